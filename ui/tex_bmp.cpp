// BMP decoding; see tex_bmp.h.
#include "ui/tex_bmp.h"

#include <new>

#include "base/alert.h"
#include "ui/colour.h"

namespace {

const char kModule[] = "TEX_bmp";

uint32_t le32(const uint8_t* p) {
  // The top byte is widened to uint32_t before shifting by 24, keeping the shift out of an int's
  // sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool tex_bmp_signature(const uint8_t* data, size_t size) {
  return data && size >= 2 && data[0] == 'B' && data[1] == 'M';
}

int tex_bmp_decode(const uint8_t* data, size_t size, const ImageRequest& req, Pixbuf* out,
                   ImageReport* report) {
  // Lets every failure path write report->detail without checking for null.
  ImageReport scratch;
  if (!report) report = &scratch;
  *out = Pixbuf();
  if (!tex_bmp_signature(data, size)) {
    report->detail = "not a bitmap";
    return IMG_NOT_THIS_FORMAT;
  }
  // File header (14 bytes), then the size of the information header.
  if (size < 18) {
    report->detail = "the header is cut short";
    return IMG_DAMAGED;
  }
  const uint32_t offset = le32(data + 10);
  const uint32_t info_size = le32(data + 14);
  int64_t w = 0, h = 0;
  unsigned bits = 0, compression = 0;
  if (info_size == 12) {  // the old core header: 16-bit sizes, never compressed
    if (size < 26) {
      report->detail = "the header is cut short";
      return IMG_DAMAGED;
    }
    // Core header sizes are unsigned 16-bit, so a core bitmap is never top-down.
    w = le16(data + 18);
    h = le16(data + 20);
    bits = le16(data + 24);
  } else if (info_size >= 40) {
    // The 40-byte information header must be wholly present, 54 bytes in all.
    if (size < 14 + 40) {
      report->detail = "the header is cut short";
      return IMG_DAMAGED;
    }
    // Width and height are signed 32-bit; int64_t holds them so negating the most negative height
    // cannot overflow.
    w = static_cast<int32_t>(le32(data + 18));
    h = static_cast<int32_t>(le32(data + 22));
    bits = le16(data + 28);
    compression = le32(data + 30);
  } else {
    report->detail = "unknown header size";
    return IMG_DAMAGED;
  }
  if (bits != 24) {
    report->detail = "We need 24-bit color.";
    return IMG_BMP_DEPTH;
  }
  if (compression != 0) {
    report->detail = "Bitmap is compressed!";
    return IMG_BMP_COMPRESSED;
  }
  const bool top_down = h < 0;
  if (top_down) h = -h;
  if (w < 1 || h < 1) {
    report->detail = "the picture has no pixels";
    return IMG_DAMAGED;
  }
  if (w > kImageMaxSide || h > kImageMaxSide) {
    report->detail = "the picture is too large";
    return IMG_TOO_LARGE;
  }
  const int fmt = req.format;
  if (fmt != PIX_ALPHA && fmt != PIX_RGB && fmt != PIX_RGBA) {
    report->detail = "Illegal desired format for bmp.";
    return IMG_BAD_FORMAT;
  }
  // Source rows: 3 bytes a pixel, padded to a multiple of 4 bytes.
  const size_t src_stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
  // offset is checked first so size - offset cannot wrap, and dividing rather than multiplying h
  // by the stride avoids overflow; for example, w 5 gives a 16-byte source stride.
  if (offset > size || (size - offset) / src_stride < static_cast<size_t>(h)) {
    report->detail = "the pixels are cut short";
    return IMG_DAMAGED;
  }
  try {
    // Width and height are at most kImageMaxSide here, so the casts to int keep their values.
    pixbuf_layout(*out, fmt, static_cast<int>(w), static_cast<int>(h), req.row_length, req.pow2);
  } catch (const std::bad_alloc&) {
    report->detail = "out of memory";
    return IMG_SETUP_FAILED;
  }
  const uint8_t* gamma = g_colour.gamma_table;
  const size_t dst_stride = out->stride();
  // The file's rows run bottom-up like the buffer's, so row n goes to row n; a top-down file is
  // flipped, row 0 going to row h - 1.
  for (int64_t row = 0; row < h; ++row) {
    const uint8_t* s = data + offset + static_cast<size_t>(row) * src_stride;
    const int64_t dst_row = top_down ? h - 1 - row : row;
    uint8_t* d = out->bytes.data() + static_cast<size_t>(dst_row) * dst_stride;
    for (int64_t x = 0; x < w; ++x, s += 3) {
      // The file stores each pixel as blue, green, red.
      const uint8_t b = s[0], g = s[1], r = s[2];
      // Alpha-only output averages the raw components without the gamma table: 30, 60 and 90 give
      // 60.
      if (fmt == PIX_ALPHA) {
        *d++ = static_cast<uint8_t>((r + g + b) / 3);
      } else if (fmt == PIX_RGBA && r == 255 && g == 0 && b == 255) {
        // Pure magenta (255, 0, 255) becomes fully transparent black, but only in RGBA output; RGB
        // output keeps it as a colour.
        d[0] = d[1] = d[2] = d[3] = 0;
        d += 4;
      } else {
        *d++ = gamma[r];
        *d++ = gamma[g];
        *d++ = gamma[b];
        if (fmt == PIX_RGBA) *d++ = 255;
      }
    }
  }
  return IMG_OK;
}

int tex_bmp_read(const std::string& name, const uint8_t* data, size_t size, Pixbuf* out,
                 int format, int row_length, int pow2, int mode) {
  ImageRequest req;
  req.format = format;
  req.row_length = row_length;
  req.pow2 = pow2 != 0;
  req.mode = mode;
  ImageReport report;
  // Returns 1 on success and 0 on any failure, after an alert.
  switch (tex_bmp_decode(data, size, req, out, &report)) {
    case IMG_OK:
      return 1;
    case IMG_BMP_DEPTH:
      alert(0, "Wrong bitmap color depth for texture!", "We need 24-bit color.", name, "", t_quit,
            kModule, 50);
      break;
    case IMG_BMP_COMPRESSED:
      alert(0, "Bitmap is compressed!", name, "", "", t_quit, kModule, 51);
      break;
    case IMG_BAD_FORMAT:
      alert(0, "Illegal desired format for bmp.", name, "", "", t_crash, kModule, __LINE__);
      break;
    // Every other result, including a missing signature, a picture too large or an allocation
    // failure, is reported as a damaged file with the decoder's detail.
    default:
      alert(0, "Bitmap file is damaged!", report.detail, name, "", t_info, kModule, __LINE__);
      break;
  }
  return 0;
}
