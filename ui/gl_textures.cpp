// OpenGL texture backend; see gl_textures.h.
#include "ui/gl_textures.h"

#include <GL/gl.h>

namespace {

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
  return name;
}

void bind(void*, int target, unsigned name) {
  if (target == TEX_TARGET_2D) glBindTexture(GL_TEXTURE_2D, name);
}

void destroy(void*, unsigned name) {
  GLuint n = name;
  glDeleteTextures(1, &n);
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
