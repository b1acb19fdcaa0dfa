// Fuzz target: the PNG decoder over arbitrary bytes. The last byte also picks
// the request (format, mode, padding, gamma), so one input covers every path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/tex_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t pick = size ? data[size - 1] : 0;
  static const int kFormats[] = {PIX_ALPHA, PIX_RGB, PIX_RGBA, 2};
  ImageRequest req;
  req.format = kFormats[pick & 3];
  req.mode = (pick >> 2) % 3;
  req.pow2 = pick & 16;
  req.row_length = (pick & 32) ? 37 : 0;
  req.gamma = pick & 64;
  Pixbuf px;
  ImageReport report;
  const int rc = tex_png_decode(data, size, req, &px, &report);
  if (rc != IMG_OK) {
    if (!px.bytes.empty() || px.format != PIX_NONE) abort();
    return 0;
  }
  // What the texture manager relies on.
  if (px.format != PIX_ALPHA && px.format != PIX_RGB && px.format != PIX_RGBA) abort();
  if (px.image_width < 1 || px.image_height < 1 || px.width < px.image_width ||
      px.height < px.image_height || px.image_width > kImageMaxSide)
    abort();
  if (px.bytes.size() != px.stride() * static_cast<size_t>(px.height)) abort();
  if (req.pow2 && ((px.width & (px.width - 1)) || (px.height & (px.height - 1)))) abort();
  return 0;
}
