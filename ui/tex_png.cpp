// PNG decoding; see tex_png.h.
//
// libpng reports errors by calling our error function, which must not return:
// it jumps back to the setjmp in png_decode_job. Everything that must survive
// the jump lives in the PngJob of the caller's frame, and no object with a
// destructor is created between the setjmp and a possible jump except through
// that job.
#include "ui/tex_png.h"

#include <png.h>

#include <cstring>
#include <new>

#include "base/alert.h"
#include "base/log.h"
#include "ui/colour.h"

namespace {

const char kModule[] = "TEX_png";
const char kOverran[] = "PNG Read Error, overran end of buffer!";
// Display exponent the stored samples are meant for: a file without a gAMA
// chunk is taken to be encoded for it, so an interface gamma of 1.0 changes
// no sample of such a file.
const double kDisplayGamma = 2.2;

struct PngJob {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;  // next byte libpng reads
  const ImageRequest* req = nullptr;
  Pixbuf* out = nullptr;
  ImageReport* report = nullptr;
  std::vector<png_bytep> rows;
  bool overran = false;  // the read function ran out of bytes
};

void on_error(png_structp png, png_const_charp msg) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  job->report->detail = msg ? msg : "";
  png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp msg) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  if (job->report->warnings.size() < 16) job->report->warnings.push_back(msg ? msg : "");
}

void on_read(png_structp png, png_bytep dst, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (n > job->size - job->pos) {
    job->overran = true;
    png_error(png, kOverran);
  }
  memcpy(dst, job->data + job->pos, n);
  job->pos += n;
}

// The format the caller gets, from the wanted one and the decode mode.
int adjusted_format(int wanted, int mode, bool grey, bool has_alpha) {
  if (mode == 1) {
    if (wanted == PIX_RGB && has_alpha) return PIX_RGBA;
    if (wanted == PIX_RGBA && !has_alpha) return PIX_RGB;
  } else if (mode == 2) {
    if (has_alpha) return PIX_RGBA;
    return grey ? PIX_ALPHA : PIX_RGB;
  }
  return wanted;
}

int png_decode_job(PngJob* job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, on_error, on_warning);
  if (!png) {
    job->report->detail = "!png_ptr";
    return IMG_SETUP_FAILED;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    job->report->detail = "!info_ptr";
    return IMG_SETUP_FAILED;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return IMG_DAMAGED;
  }
  png_set_read_fn(png, job, on_read);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
  png_read_info(png, info);

  png_uint_32 w = 0, h = 0;
  int depth = 0, colour_type = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour_type, nullptr, nullptr, nullptr);
  const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool has_alpha = (colour_type & PNG_COLOR_MASK_ALPHA) || has_trns;
  const bool grey = !(colour_type & PNG_COLOR_MASK_COLOR);
  const ImageRequest& req = *job->req;

  if (req.gamma) {
    double file_gamma = 0;
    if (!png_get_gAMA(png, info, &file_gamma) || file_gamma <= 0) file_gamma = 1.0 / kDisplayGamma;
    png_set_gamma(png, kDisplayGamma * g_colour.interface_gamma, file_gamma);
  }
  if (colour_type == PNG_COLOR_TYPE_PALETTE || depth < 8 || has_trns) png_set_expand(png);
  if (depth == 16) png_set_strip_16(png);

  const int fmt = adjusted_format(req.format, req.mode, grey, has_alpha);
  switch (fmt) {
    case PIX_RGBA:
      if (grey) png_set_gray_to_rgb(png);
      if (!has_alpha) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
      break;
    case PIX_RGB:
      if (grey) png_set_gray_to_rgb(png);
      if (has_alpha) png_set_strip_alpha(png);
      break;
    case PIX_ALPHA:
      if (!grey) png_set_rgb_to_gray(png, PNG_ERROR_ACTION_NONE, -1, -1);
      if (has_alpha) png_set_strip_alpha(png);
      break;
    default:
      png_destroy_read_struct(&png, &info, nullptr);
      job->report->detail = "Illegal bits per pixel";
      return IMG_BAD_FORMAT;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != fmt || png_get_bit_depth(png, info) != 8 ||
      png_get_rowbytes(png, info) != static_cast<size_t>(w) * fmt) {
    png_destroy_read_struct(&png, &info, nullptr);
    job->report->detail = "Illegal bits per pixel";
    return IMG_BAD_FORMAT;
  }

  try {
    pixbuf_layout(*job->out, fmt, static_cast<int>(w), static_cast<int>(h), req.row_length,
                  req.pow2);
    job->rows.resize(h);
  } catch (const std::bad_alloc&) {
    png_destroy_read_struct(&png, &info, nullptr);
    job->report->detail = "out of memory";
    return IMG_SETUP_FAILED;
  }
  // Picture row i (from the top) goes to stored row h - 1 - i.
  const size_t stride = job->out->stride();
  for (png_uint_32 i = 0; i < h; ++i) job->rows[i] = job->out->bytes.data() + (h - 1 - i) * stride;
  png_read_image(png, job->rows.data());
  // The trailing chunks are not read: the picture is complete here.
  png_destroy_read_struct(&png, &info, nullptr);
  return IMG_OK;
}

}  // namespace

bool tex_png_signature(const uint8_t* data, size_t size) {
  return data && size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

int tex_png_decode(const uint8_t* data, size_t size, const ImageRequest& req, Pixbuf* out,
                   ImageReport* report) {
  ImageReport scratch;
  if (!report) report = &scratch;
  *out = Pixbuf();
  if (!tex_png_signature(data, size)) {
    report->detail = "is_png=!png_sig_cmp(png_io_buf,0,8)";
    return IMG_NOT_THIS_FORMAT;
  }
  PngJob job;
  job.data = data;
  job.size = size;
  job.pos = 8;
  job.req = &req;
  job.out = out;
  job.report = report;
  const int rc = png_decode_job(&job);
  if (rc != IMG_OK) {
    if (job.overran) report->detail = kOverran;
    *out = Pixbuf();
  }
  return rc;
}

int tex_png_read(const std::string& name, const uint8_t* data, size_t size, Pixbuf* out,
                 int format, int row_length, int pow2, int mode, int gamma) {
  ImageRequest req;
  req.format = format;
  req.row_length = row_length;
  req.pow2 = pow2 != 0;
  req.mode = mode;
  req.gamma = gamma != 0;
  ImageReport report;
  const int rc = tex_png_decode(data, size, req, out, &report);
  for (const std::string& w : report.warnings)
    g_log << "PNG warning! " << w << " (" << name << ")\n";
  switch (rc) {
    case IMG_OK:
      return 1;
    case IMG_NOT_THIS_FORMAT:
      alert(0, "PING-FILE ERROR!", report.detail, name, "", t_info, kModule, __LINE__);
      break;
    case IMG_SETUP_FAILED:
      alert(0, "PING-FILE ERROR!", report.detail, name, "", t_crash, kModule, __LINE__);
      break;
    case IMG_BAD_FORMAT:
      alert(0, "Illegal bits per pixel", name, "", "", t_crash, kModule, __LINE__);
      break;
    default:
      if (report.detail == kOverran)
        alert(0, kOverran, name, "", "", t_info, kModule, __LINE__);
      else
        alert(0, "PNG error!", report.detail, name, "", t_info, kModule, __LINE__);
      break;
  }
  return 0;
}
