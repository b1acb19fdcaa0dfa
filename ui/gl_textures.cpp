// OpenGL texture backend; see gl_textures.h.
#include "ui/gl_textures.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Which cells of kCell x kCell texels of each texture are wholly opaque, so
// that the replay can draw quads inside them without blending (a software
// renderer's cost is its fill rate, and blending reads every pixel back).
// Written by whichever thread uploads (a loader thread too), read by the
// main thread's replay: guarded by s_mu.
constexpr int kCell = 8;
struct Opacity {
  int cols = 0, rows = 0;
  std::vector<bool> cell;  // row-major from the first stored row; true: alpha 255 throughout
};
std::mutex s_mu;
std::unordered_map<unsigned, Opacity> s_opacity;  // by texture name; none for alpha textures
std::atomic<unsigned> s_generation{0};            // uploads and deletions so far

Opacity opacity_of(const TexUpload& up) {
  Opacity o;
  o.cols = (up.width + kCell - 1) / kCell;
  o.rows = (up.height + kCell - 1) / kCell;
  o.cell.assign(static_cast<size_t>(o.cols) * o.rows, true);
  if (up.format == PIX_RGB) return o;
  const int stride = (up.row_length > up.width ? up.row_length : up.width) * 4;
  for (int y = 0; y < up.height; ++y) {
    const uint8_t* row = up.pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < up.width; ++x)
      if (row[x * 4 + 3] != 255)
        o.cell[static_cast<size_t>(y / kCell) * o.cols + x / kCell] = false;
  }
  return o;
}

GLenum gl_format(int format) {
  switch (format) {
    case PIX_ALPHA: return GL_ALPHA;
    case PIX_RGB: return GL_RGB;
    default: return GL_RGBA;
  }
}

unsigned upload(void*, const TexUpload& up) {
  // Three-dimensional textures need an entry point beyond OpenGL 1.1 and no
  // image of this program asks for one.
  if (up.target != TEX_TARGET_2D || !up.pixels || up.width < 1 || up.height < 1) return 0;
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  if (!name) return 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, up.row_length > up.width ? up.row_length : 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const GLenum f = gl_format(up.format);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f), up.width, up.height, 0, f,
               GL_UNSIGNED_BYTE, up.pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &name);
    return 0;
  }
  if (up.format == PIX_RGB || up.format == PIX_RGBA) {
    Opacity o = opacity_of(up);
    std::lock_guard<std::mutex> lock(s_mu);
    s_opacity[name] = std::move(o);
  }
  s_generation.fetch_add(1, std::memory_order_release);
  return name;
}

void bind(void*, int target, unsigned name) {
  if (target == TEX_TARGET_2D) glBindTexture(GL_TEXTURE_2D, name);
}

void destroy(void*, unsigned name) {
  GLuint n = name;
  glDeleteTextures(1, &n);
  {
    std::lock_guard<std::mutex> lock(s_mu);
    s_opacity.erase(name);
  }
  s_generation.fetch_add(1, std::memory_order_release);
}

int max_size(void*) {
  GLint v = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
  return v;
}

}  // namespace

TexBackend gl_textures_backend() {
  TexBackend b;
  b.upload = upload;
  b.bind = bind;
  b.destroy = destroy;
  b.max_size = max_size;
  return b;
}

bool gl_textures_opaque(unsigned name, float x0, float y0, float x1, float y1, bool exact) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  std::lock_guard<std::mutex> lock(s_mu);
  const auto it = s_opacity.find(name);
  if (it == s_opacity.end()) return false;
  const Opacity& o = it->second;
  // Scaled, linear sampling reads one texel more on each side; drawn texel
  // for texel it reads the texel centres alone. Beyond the texture's edge
  // sampling repeats the edge texel (clamped).
  auto cell = [](int texel, int cells) { return std::clamp(texel, 0, cells * kCell - 1) / kCell; };
  const int m = exact ? 0 : 1;
  const int c0 = cell(static_cast<int>(std::floor(x0)) - m, o.cols);
  const int c1 = cell(static_cast<int>(std::ceil(x1)) - 1 + m, o.cols);
  const int r0 = cell(static_cast<int>(std::floor(y0)) - m, o.rows);
  const int r1 = cell(static_cast<int>(std::ceil(y1)) - 1 + m, o.rows);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      if (!o.cell[static_cast<size_t>(r) * o.cols + c]) return false;
  return true;
}

unsigned gl_textures_generation() { return s_generation.load(std::memory_order_acquire); }
