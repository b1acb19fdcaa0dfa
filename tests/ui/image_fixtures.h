// Small PNG and BMP files made in memory for the decoder and texture tests.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct PngRecipe {
  int width = 1, height = 1;
  int colour_type = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  std::vector<uint8_t> rows;  // packed as stored in the file, top row first
  std::vector<png_color> palette;
  std::vector<uint8_t> palette_alpha;  // tRNS for palette images
  int trns_grey = -1;                  // tRNS for grey images: the transparent grey value
  double gamma = 0;                    // a gAMA chunk when > 0
  bool interlaced = false;
};

inline void append(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

inline std::string png(const PngRecipe& s) {
  std::string out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return "";
  }
  png_set_write_fn(p, &out, append, nullptr);
  png_set_IHDR(p, info, s.width, s.height, s.depth, s.colour_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty())
    png_set_PLTE(p, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.palette_alpha.empty())
    png_set_tRNS(p, info, s.palette_alpha.data(), static_cast<int>(s.palette_alpha.size()),
                 nullptr);
  if (s.trns_grey >= 0) {
    png_color_16 c = {};
    c.gray = static_cast<png_uint_16>(s.trns_grey);
    png_set_tRNS(p, info, nullptr, 0, &c);
  }
  if (s.gamma > 0) png_set_gAMA(p, info, s.gamma);
  png_write_info(p, info);
  const size_t stride = s.rows.size() / s.height;
  std::vector<png_bytep> rows(s.height);
  for (int i = 0; i < s.height; ++i)
    rows[i] = const_cast<png_bytep>(s.rows.data() + i * stride);
  png_write_image(p, rows.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return out;
}

// An 8-bit RGB picture of w x h whose pixel (x, y from the top) is (x, y, 200).
inline std::string rgb_ramp(int w, int h) {
  PngRecipe s;
  s.width = w;
  s.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s.rows.push_back(static_cast<uint8_t>(x));
      s.rows.push_back(static_cast<uint8_t>(y));
      s.rows.push_back(200);
    }
  return png(s);
}

inline void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// A bitmap with a 40-byte information header. pixels: blue-green-red triples,
// rows in file order (bottom row first unless height < 0), each row padded to
// 4 bytes with 0xEE.
inline std::string bmp(int width, int height, const std::vector<uint8_t>& bgr, int bits = 24,
                       int compression = 0) {
  const int rows = height < 0 ? -height : height;
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
  std::string s = "BM";
  put32(s, static_cast<uint32_t>(54 + stride * rows));
  put32(s, 0);
  put32(s, 54);
  put32(s, 40);
  put32(s, static_cast<uint32_t>(width));
  put32(s, static_cast<uint32_t>(height));
  put16(s, 1);
  put16(s, bits);
  put32(s, compression);
  put32(s, static_cast<uint32_t>(stride * rows));
  put32(s, 2835);
  put32(s, 2835);
  put32(s, 0);
  put32(s, 0);
  for (int r = 0; r < rows; ++r) {
    s.append(reinterpret_cast<const char*>(bgr.data()) + r * width * 3, width * 3);
    s.append(stride - width * 3, static_cast<char>(0xEE));
  }
  return s;
}

inline const uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

}  // namespace fixtures
