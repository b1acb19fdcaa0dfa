// Draw list replay; see gl_drawlist.h.
#include "ui/gl_drawlist.h"

#include <GL/gl.h>

#include <vector>

#include "ui/drawlist.h"
#include "ui/gl_draw.h"
#include "ui/gl_textures.h"
#include "ui/tman.h"

namespace {

struct Vertex {
  float x, y, s, t;
  float r, g, b, a;
};

// The batch being gathered; kept between calls so that its memory is reused.
std::vector<Vertex> s_batch;  // main thread

void flush() {
  if (s_batch.empty()) return;
  const Vertex* v = s_batch.data();
  glVertexPointer(2, GL_FLOAT, sizeof(Vertex), &v->x);
  glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &v->s);
  glColorPointer(4, GL_FLOAT, sizeof(Vertex), &v->r);
  glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(s_batch.size()));
  s_batch.clear();
}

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
  unsigned name = 0;     // the bound slot's texture name (0: none)
  float sw = 1, sh = 1;  // the bound texture's size, for its source pixels
  int blending = -1;     // blending of the batch: 1 on, 0 off, -1 not set yet
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  for (const DrawCmd& c : list.cmds) {
    if (c.kind != DL_QUAD) continue;
    if (c.texture != bound) {
      flush();
      bound = c.texture;
      const TexObject* t = c.texture ? tman_get(c.texture) : nullptr;
      if (t) {
        tman_bind(c.texture);  // loads a deferred texture first
        glEnable(GL_TEXTURE_2D);
        sample_nearest();
        name = t->gl_name;
        sw = t->width > 0 ? static_cast<float>(t->width) : 1;
        sh = t->height > 0 ? static_cast<float>(t->height) : 1;
      } else {
        glDisable(GL_TEXTURE_2D);
        name = 0;
        sw = sh = 1;
      }
    }
    // Opaque quads (opaque texels, or no texture, at full alpha) are copied
    // without blending: a software renderer then writes the pixels without
    // reading them back first.
    bool opaque = c.a >= 1.0f;
    if (opaque && bound && name) {
      // Sampled nearest: only the texels inside the source rectangle are read.
      opaque = gl_textures_opaque(name, c.u0, c.v0, c.u1, c.v1, true);
    } else if (opaque && bound) {
      opaque = false;  // a slot without a texture yet: unknown
    }
    if (blending != (opaque ? 0 : 1)) {
      flush();
      blending = opaque ? 0 : 1;
      gl_blend(blending != 0);
    }
    const float s0 = c.u0 / sw, s1 = c.u1 / sw, t0 = c.v0 / sh, t1 = c.v1 / sh;
    // Clockwise as seen by the viewer: the front faces of this program.
    s_batch.push_back({c.x, c.y, s0, t0, c.r, c.g, c.b, c.a});
    s_batch.push_back({c.x, c.y + c.h, s0, t1, c.r, c.g, c.b, c.a});
    s_batch.push_back({c.x + c.w, c.y + c.h, s1, t1, c.r, c.g, c.b, c.a});
    s_batch.push_back({c.x + c.w, c.y, s1, t0, c.r, c.g, c.b, c.a});
  }
  flush();
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisable(GL_TEXTURE_2D);
  gl_blend(true);
}
