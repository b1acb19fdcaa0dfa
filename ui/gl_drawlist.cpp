// Draw list replay; see gl_drawlist.h.
#include "ui/gl_drawlist.h"

#include <GL/gl.h>

#include "ui/drawlist.h"
#include "ui/tman.h"

namespace {

// Sprites and glyphs are drawn pixel for pixel (and flat colours stretched):
// nearest sampling gives the same picture at a fraction of a software
// renderer's cost. Set at each bind (a name may be reused by a new texture;
// setting a value a texture already has costs next to nothing).
void sample_nearest() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

}  // namespace

void gl_drawlist_replay(const DrawList& list) {
  int bound = -1;
  bool open = false;
  float sw = 1, sh = 1;  // the bound texture's size, for its source pixels
  float r = -1, g = -1, b = -1, a = -1;
  auto close = [&] {
    if (open) glEnd();
    open = false;
  };
  for (const DrawCmd& c : list.cmds) {
    if (c.kind != DL_QUAD) continue;
    if (c.texture != bound) {
      close();
      bound = c.texture;
      const TexObject* t = c.texture ? tman_get(c.texture) : nullptr;
      if (t) {
        tman_bind(c.texture);  // loads a deferred texture first
        glEnable(GL_TEXTURE_2D);
        sample_nearest();
        sw = t->width > 0 ? static_cast<float>(t->width) : 1;
        sh = t->height > 0 ? static_cast<float>(t->height) : 1;
      } else {
        glDisable(GL_TEXTURE_2D);
        sw = sh = 1;
      }
    }
    if (c.r != r || c.g != g || c.b != b || c.a != a) {
      close();
      r = c.r, g = c.g, b = c.b, a = c.a;
      glColor4f(r, g, b, a);
    }
    if (!open) glBegin(GL_QUADS);
    open = true;
    const float s0 = c.u0 / sw, s1 = c.u1 / sw, t0 = c.v0 / sh, t1 = c.v1 / sh;
    // Clockwise as seen by the viewer: the front faces of this program.
    glTexCoord2f(s0, t0);
    glVertex2f(c.x, c.y);
    glTexCoord2f(s0, t1);
    glVertex2f(c.x, c.y + c.h);
    glTexCoord2f(s1, t1);
    glVertex2f(c.x + c.w, c.y + c.h);
    glTexCoord2f(s1, t0);
    glVertex2f(c.x + c.w, c.y);
  }
  close();
  glDisable(GL_TEXTURE_2D);
}
