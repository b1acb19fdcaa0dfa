// Pixel buffers (module pixbuf): what the image decoders fill and the texture
// manager uploads, and the result codes the decoders share.
//
// Rows are stored bottom-up (the first stored row is the picture's bottom row,
// as OpenGL expects), components in R, G, B, A order. A buffer padded to
// powers of two holds the picture in its lower-left corner; the rest is zero
// (transparent black).
// State: none; a buffer belongs to whoever made it. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Formats are named by their bytes per pixel.
enum PixFormat { PIX_NONE = 0, PIX_ALPHA = 1, PIX_RGB = 3, PIX_RGBA = 4 };

// Decoder results: 0 or what went wrong.
enum ImageRc {
  IMG_OK = 0,
  IMG_NOT_THIS_FORMAT = 1,  // the bytes do not begin with this format's signature
  IMG_SETUP_FAILED = 2,     // the decoder could not be set up (out of memory)
  IMG_DAMAGED = 3,          // damaged or truncated data
  IMG_BAD_FORMAT = 4,       // the format asked for has no bytes-per-pixel form here
  IMG_TOO_LARGE = 5,        // a side beyond kImageMaxSide
  IMG_BMP_DEPTH = 6,        // a bitmap with other than 24 bits per pixel
  IMG_BMP_COMPRESSED = 7,   // a compressed bitmap
};

// Largest side the decoders accept (textures are at most 2048).
constexpr int kImageMaxSide = 4096;

struct Pixbuf {
  int format = PIX_NONE;   // PIX_*
  int width = 0;           // pixels per row, after any power-of-two widening
  int height = 0;          // rows, after any power-of-two heightening
  int image_width = 0;     // the picture's own size; texture coordinates of the
  int image_height = 0;    //   picture are image_width / width, image_height / height
  int row_padding = 0;     // extra bytes at the end of each row (a row length asked for)
  std::vector<uint8_t> bytes;

  size_t stride() const { return static_cast<size_t>(width) * format + row_padding; }
  // Pixel (x, y) with y counted from the top of the picture, as image editors
  // count; null outside the buffer.
  const uint8_t* pixel_from_top(int x, int y) const;
};

// Smallest power of two that is >= v (v >= 1).
int pixbuf_next_pow2(int v);
bool pixbuf_is_pow2(int v);

// Sizes the buffer for a picture of w x h in format, padded as asked: each
// row to row_length pixels (0: none), or both sides to powers of two.
// Every byte starts at zero.
void pixbuf_layout(Pixbuf& buf, int format, int w, int h, int row_length, bool pow2);
