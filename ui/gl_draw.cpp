// OpenGL state and drawing; see gl_draw.h.
#include "ui/gl_draw.h"

#include <GL/gl.h>

#include "ui/caps.h"

#ifndef GL_MAX_TEXTURE_UNITS
// Enum values from later OpenGL versions and extensions, defined here when the included header
// lacks them; a driver that does not know one answers GL_INVALID_ENUM, which the callers below
// drain with clear_errors.
#define GL_MAX_TEXTURE_UNITS 0x84E2
#endif
#ifndef GL_MAX_TEXTURE_IMAGE_UNITS
#define GL_MAX_TEXTURE_IMAGE_UNITS 0x8872
#endif
#ifndef GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS
#define GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS 0x8B4C
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif
#ifndef GL_SHADING_LANGUAGE_VERSION
#define GL_SHADING_LANGUAGE_VERSION 0x8B8C
#endif
#ifndef GL_LIGHT_MODEL_COLOR_CONTROL
#define GL_LIGHT_MODEL_COLOR_CONTROL 0x81F8
#define GL_SEPARATE_SPECULAR_COLOR 0x81FA
#endif
#ifndef GL_MULTISAMPLE
#define GL_MULTISAMPLE 0x809D
#endif

namespace {

// glGetString gives null when it fails (an unknown enum, say), and that becomes an empty string
// instead of a null pointer handed to std::string.
std::string gl_string(GLenum which) {
  const GLubyte* s = glGetString(which);
  return s ? reinterpret_cast<const char*>(s) : "";
}

// OpenGL may hold several error flags at once, so it reads until none is left; afterwards the next
// glGetError reports only later calls.
void clear_errors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace

void gl_default_state(bool multisample) {
  const GLfloat none[4] = {0, 0, 0, 0};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Fragments of alpha 0 are discarded, so wholly transparent texels write nothing even where
  // blending is off.
  glAlphaFunc(GL_GREATER, 0.0f);
  glEnable(GL_ALPHA_TEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthFunc(GL_LEQUAL);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glHint(GL_FOG_HINT, GL_FASTEST);
  // Clockwise is the front in this program (gl_draw_quad and the draw list replay wind that way);
  // with back faces culled, a counter-clockwise quad would not be drawn.
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  glEnable(GL_CULL_FACE);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_DITHER);
  glDisable(GL_COLOR_LOGIC_OP);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_NORMALIZE);
  glDisable(GL_SCISSOR_TEST);
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  if (multisample)
    glEnable(GL_MULTISAMPLE);
  else
    glDisable(GL_MULTISAMPLE);
  glDepthMask(GL_FALSE);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glEnableClientState(GL_VERTEX_ARRAY);
  // Drops the errors of settings the driver may not know, such as the separate specular colour.
  clear_errors();
}

void gl_read_strings(GlStrings* out) {
  out->vendor = gl_string(GL_VENDOR);
  out->renderer = gl_string(GL_RENDERER);
  out->version = gl_string(GL_VERSION);
  out->extensions = gl_string(GL_EXTENSIONS);
  // Cleared before and after, so a driver without a shading language leaves no error behind and
  // glsl_version stays empty.
  clear_errors();
  out->glsl_version = gl_string(GL_SHADING_LANGUAGE_VERSION);
  clear_errors();
}

void gl_read_limits(bool shaders, bool aniso, GlLimits* out) {
  GLint v = 0;
  clear_errors();
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &v);
  // An error or a non-positive answer counts as one unit: a driver without the query still gets 1,
  // not 0.
  out->max_tex_units = glGetError() == GL_NO_ERROR && v > 0 ? v : 1;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
  out->max_tex_size = v;
  if (shaders) {
    // Reset before each query, so a failed one reports 0 instead of the previous limit.
    v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &v);
    out->fs_units = v;
    v = 0;
    glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &v);
    out->vs_units = v;
  }
  if (aniso) {
    GLfloat a = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &a);
    out->max_aniso = a;
  }
  // A failed query leaves the array unchanged, so the largest point size is then 1.
  GLfloat range[2] = {1, 1};
  glGetFloatv(GL_POINT_SIZE_RANGE, range);
  out->max_point_size = range[1];
  clear_errors();
}

void gl_reset_state() {
  glFlush();
  // Bounded, so a driver that keeps reporting errors cannot stop the screen from drawing.
  for (int i = 0; i < 30 && glGetError() != GL_NO_ERROR; ++i) {
  }
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_SCISSOR_TEST);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

void gl_begin_frame(int width, int height, float r, float g, float b, bool clear) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit per pixel, origin at the lower-left corner: for 800 x 600, (0, 0) is the bottom-left
  // pixel and (800, 600) the top-right corner.
  glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (clear) {
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  gl_blend(true);
}

void gl_blend(bool on) {
  if (on) {
    glEnable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
  } else {
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
  }
}

void gl_draw_quad(unsigned texture, float x, float y, float w, float h, float s0, float t0,
                  float s1, float t1, float r, float g, float b, float a) {
  // Texture 0 means a flat colour: texturing is turned off and the coordinates go unused.
  if (texture) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  glColor4f(r, g, b, a);
  // Clockwise seen from the viewer: the front faces of this program.
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0);
  glVertex2f(x, y);
  glTexCoord2f(s0, t1);
  glVertex2f(x, y + h);
  glTexCoord2f(s1, t1);
  glVertex2f(x + w, y + h);
  glTexCoord2f(s1, t0);
  glVertex2f(x + w, y);
  glEnd();
}

void gl_texture_nearest(unsigned texture, bool nearest) {
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLint f = nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

void gl_draw_rect(float x, float y, float w, float h, float r, float g, float b, float a) {
  gl_draw_quad(0, x, y, w, h, 0, 0, 0, 0, r, g, b, a);
}

void gl_read_pixels(int x, int y, int w, int h, std::vector<uint8_t>* out) {
  // Sized in size_t before multiplying, so a large area cannot overflow int: 1920 x 1080 gives
  // 8294400 bytes, zeroed before the read.
  out->assign(static_cast<size_t>(w) * h * 4, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out->data());
}

void gl_finish() { glFinish(); }
