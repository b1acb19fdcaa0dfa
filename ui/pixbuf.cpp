// Pixel buffers; see pixbuf.h.
#include "ui/pixbuf.h"

const uint8_t* Pixbuf::pixel_from_top(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= image_height) return nullptr;
  // Rows are stored bottom-up, so y 0 of a picture 3 rows high is stored row 2.
  const size_t row = static_cast<size_t>(image_height - 1 - y);
  return bytes.data() + row * stride() + static_cast<size_t>(x) * format;
}

int pixbuf_next_pow2(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

bool pixbuf_is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

void pixbuf_layout(Pixbuf& buf, int format, int w, int h, int row_length, bool pow2) {
  buf.format = format;
  buf.image_width = w;
  buf.image_height = h;
  buf.width = pow2 ? pixbuf_next_pow2(w) : w;
  buf.height = pow2 ? pixbuf_next_pow2(h) : h;
  // Padding is counted in bytes: RGB, width 100 and row_length 128 give 84 extra bytes and a
  // 384-byte stride.
  buf.row_padding = row_length > buf.width ? (row_length - buf.width) * format : 0;
  buf.bytes.assign(buf.stride() * static_cast<size_t>(buf.height), 0);
}
