// Fuzz target: the BMP decoder over arbitrary bytes. The last byte also picks
// the request (format, padding), so one input covers every path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/tex_bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t pick = size ? data[size - 1] : 0;
  static const int kFormats[] = {PIX_ALPHA, PIX_RGB, PIX_RGBA, 2};
  ImageRequest req;
  req.format = kFormats[pick & 3];
  req.pow2 = pick & 4;
  req.row_length = (pick & 8) ? 37 : 0;
  Pixbuf px;
  const int rc = tex_bmp_decode(data, size, req, &px, nullptr);
  if (rc != IMG_OK) {
    if (!px.bytes.empty() || px.format != PIX_NONE) abort();
    return 0;
  }
  if (px.format != req.format) abort();
  if (px.image_width < 1 || px.image_height < 1 || px.width < px.image_width ||
      px.height < px.image_height || px.image_width > kImageMaxSide)
    abort();
  if (px.bytes.size() != px.stride() * static_cast<size_t>(px.height)) abort();
  // Transparent pixels are transparent black.
  if (px.format == PIX_RGBA)
    for (size_t i = 0; i + 3 < px.bytes.size(); i += 4)
      if (px.bytes[i + 3] == 0 && (px.bytes[i] | px.bytes[i + 1] | px.bytes[i + 2])) abort();
  return 0;
}
