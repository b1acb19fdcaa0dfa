// Backdrop and start-up status display; see screen.h.
#include "ui/screen.h"

#include <algorithm>

#include "ui/colour.h"
#include "ui/drawlist.h"
#include "ui/font.h"
#include "ui/gl_draw.h"
#include "ui/gl_drawlist.h"
#include "ui/gl_textures.h"
#include "ui/sheet.h"
#include "ui/tman.h"
#include "ui/window.h"

namespace {

// A slot's texture and the share of it the picture covers.
struct Tex {
  unsigned name = 0;
  float s = 1, t = 1;         // picture extent in texture coordinates
  int width = 1, height = 1;  // texture size in pixels
};

Tex tex(int number) {
  Tex t;
  const TexObject* o = tman_get(number);
  if (!o || !o->loaded.load(std::memory_order_acquire) || !o->gl_name || o->width < 1 ||
      o->height < 1)
    return t;
  t.name = o->gl_name;
  t.width = o->width;
  t.height = o->height;
  const int iw = o->image_width ? o->image_width : o->width;
  const int ih = o->image_height ? o->image_height : o->height;
  t.s = static_cast<float>(iw) / o->width;
  t.t = static_cast<float>(ih) / o->height;
  return t;
}

// Draws the part (sx, sy, sw, sh) of a sheet (y from the top of the picture)
// at (x, y, w, h); the picture fills the texture's lower-left corner.
void part(const Tex& t, int pic_h, float sx, float sy, float sw, float sh, float x, float y,
          float w, float h) {
  if (!t.name || w <= 0 || h <= 0) return;
  const float s0 = sx / t.width, s1 = (sx + sw) / t.width;
  const float t1 = (pic_h - sy) / t.height, t0 = (pic_h - sy - sh) / t.height;
  gl_draw_quad(t.name, x, y, w, h, s0, t0, s1, t1);
}

Tex sheet_tex(int sheet, int* pic_h) {
  const Tex t = tex(sheet == SHEET_INTERFACE ? TEX_NUM_INTERFACE : TEX_NUM_ELEMENTS);
  *pic_h = sheet == SHEET_INTERFACE ? kInterfaceSheetSide : kElementsSheetHeight;
  return t;
}

// What the back buffer and the window hold. A frame is the backdrop, then
// at most one draw list; when a pass asks for the frame the window already
// shows, nothing is drawn or presented (idle passes then cost the layout
// alone, not a software renderer's whole window). Main thread.
struct Frames {
  bool backdrop_wanted = false;  // this frame starts with the backdrop, not drawn yet
  bool map = true;               // the backdrop of this frame shows the map
  bool backdrop_asked = false;   // this frame was started with a backdrop (drawn or not)
  bool drawn = false;            // something was drawn since the last present
  bool simple = false;           // what was drawn is the backdrop and `list` alone
  DrawList list;                 // the list drawn over the backdrop this frame
  bool shown_valid = false;      // the window shows the backdrop and `shown`
  DrawList shown;                // the list of the frame the window shows
  bool shown_map = true;         // whether that frame's backdrop shows the map
  unsigned generation = 0;       // the textures' generation when `shown` was drawn
  bool redraw = false;           // the window must be drawn again (exposed, a read-back)
  bool every_pass = false;       // draw every frame (benchmarks, to time the drawing)
};
Frames s_frames;

bool same_quads(const DrawList& a, const DrawList& b) {
  if (a.cmds.size() != b.cmds.size()) return false;
  for (size_t i = 0; i < a.cmds.size(); ++i) {
    const DrawCmd &x = a.cmds[i], &y = b.cmds[i];
    if (x.kind != y.kind) return false;
    if (x.kind != DL_QUAD) continue;  // markers draw nothing
    if (x.texture != y.texture || x.x != y.x || x.y != y.y || x.w != y.w || x.h != y.h ||
        x.u0 != y.u0 || x.v0 != y.v0 || x.u1 != y.u1 || x.v1 != y.v1 || x.r != y.r || x.g != y.g ||
        x.b != y.b || x.a != y.a)
      return false;
  }
  return true;
}

void draw_backdrop_now(bool with_map);

// Draws the backdrop when this frame still wants it; anything drawn after
// it is drawn over it.
void backdrop_first() {
  if (!s_frames.backdrop_wanted) return;
  s_frames.backdrop_wanted = false;
  s_frames.generation = gl_textures_generation();  // before drawing: a later upload redraws
  draw_backdrop_now(s_frames.map);
  s_frames.drawn = true;
  s_frames.simple = true;
  s_frames.list.clear();
}

// Something other than the backdrop and one list goes into this frame.
void other_drawing() {
  backdrop_first();
  if (!s_frames.drawn) s_frames.generation = gl_textures_generation();
  s_frames.drawn = true;
  s_frames.simple = false;
}

}  // namespace

MapPlace screen_map_place() { return {528, 120, 252, 378}; }  // half size, right of the pages

void screen_draw_backdrop(bool with_map) {
  const int cw = g_screen.client_width ? g_screen.client_width : 800;
  const int ch = g_screen.client_height ? g_screen.client_height : 600;
  gl_begin_frame(cw, ch, 0, 0, 0, false);  // the projection now; the pictures when drawn
  s_frames.backdrop_wanted = s_frames.backdrop_asked = true;
  s_frames.map = with_map;
}

namespace {

void draw_backdrop_now(bool with_map) {
  const int cw = g_screen.client_width ? g_screen.client_width : 800;
  const int ch = g_screen.client_height ? g_screen.client_height : 600;
  const float ox = g_screen.offset_x, oy = g_screen.offset_y;
  const Tex bg = tex(TEX_NUM_BACKGROUND);
  // The opaque background covers an 800 x 600 window: no clearing, no blending.
  const bool covered = bg.name && ox <= 0 && oy <= 0 && cw <= 800 && ch <= 600;
  gl_begin_frame(cw, ch, 0, 0, 0, !covered);
  gl_blend(false);
  if (bg.name) {
    // Drawn pixel for pixel at scale 1.
    if (g_screen.scale == 1.0f) gl_texture_nearest(bg.name, true);
    gl_draw_quad(bg.name, ox, oy, 800, 600, 0, 0, bg.s, bg.t);
  }
  const Tex map = tex(TEX_NUM_MAP);
  const MapPlace m = screen_map_place();
  if (map.name && with_map)
    gl_draw_quad(map.name, ox + m.x, oy + m.y, m.width, m.height, 0, 0, map.s, map.t);
  gl_blend(true);
}

}  // namespace

void screen_draw_list(const DrawList& list) {
  Frames& f = s_frames;
  if (f.backdrop_wanted && !f.drawn && f.shown_valid && !f.redraw && !f.every_pass &&
      f.map == f.shown_map && f.generation == gl_textures_generation() &&
      same_quads(list, f.shown)) {
    f.backdrop_wanted = false;  // the window shows this frame already
    return;
  }
  const bool over_backdrop = f.backdrop_wanted;
  if (over_backdrop) {
    backdrop_first();
  } else {
    other_drawing();
  }
  gl_drawlist_replay(list);
  if (over_backdrop)
    f.list = list;
  else
    f.simple = false;
}

bool screen_frame_end(bool go_on) {
  Frames& f = s_frames;
  if (f.backdrop_wanted) screen_draw_list(DrawList());  // the backdrop alone
  const bool again = go_on && f.backdrop_asked;
  f.backdrop_asked = false;
  // After a present the back buffer's content is undefined: the rest of the
  // pass draws over the backdrop again.
  if (again) f.backdrop_wanted = f.backdrop_asked = true;
  if (!f.drawn) return false;
  f.shown_valid = f.simple;
  f.shown_map = f.map;
  if (f.simple) std::swap(f.shown, f.list);
  f.list.clear();
  f.drawn = f.simple = f.redraw = false;
  return true;
}

void screen_redraw() { s_frames.redraw = true; }

void screen_draw_every_frame(bool on) { s_frames.every_pass = on; }

void screen_draw_panel(const PanelSprite& p, float x, float y, float w, float h) {
  int pic_h = 0;
  const Tex t = sheet_tex(p.rect.sheet, &pic_h);
  const float c = static_cast<float>(p.corner);
  const float sx[3] = {float(p.rect.x), float(p.rect.x) + c, float(p.rect.x + p.rect.width) - c};
  const float sw[3] = {c, p.rect.width - 2 * c, c};
  // Rows from the top of the sprite; drawn from the top of the panel down.
  const float sy[3] = {float(p.rect.y), float(p.rect.y) + c, float(p.rect.y + p.rect.height) - c};
  const float sh[3] = {c, p.rect.height - 2 * c, c};
  const float dx[3] = {x, x + c, x + w - c};
  const float dw[3] = {c, w - 2 * c, c};
  const float dy[3] = {y + h - c, y + c, y};
  const float dh[3] = {c, h - 2 * c, c};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      part(t, pic_h, sx[col], sy[row], sw[col], sh[row], dx[col], dy[row], dw[col], dh[row]);
}

void screen_draw_frame(const FrameSprite& f, float x, float y, float w) {
  int pic_h = 0;
  const Tex t = sheet_tex(f.rect.sheet, &pic_h);
  const float c = std::min(static_cast<float>(f.cap), w / 2);
  const float h = static_cast<float>(f.rect.height);
  const float sy = static_cast<float>(f.rect.y);
  part(t, pic_h, f.rect.x, sy, c, h, x, y, c, h);
  part(t, pic_h, f.rect.x + f.cap, sy, f.rect.width - 2 * f.cap, h, x + c, y, w - 2 * c, h);
  part(t, pic_h, f.rect.x + f.rect.width - c, sy, c, h, x + w - c, y, c, h);
}

void screen_status_bar_extent(int client_width, float* x0, float* x1) {
  // The bar was laid out for a 1024-pixel layout; in the 800-pixel window it
  // ends inside the window, or a bar that looks full would not be.
  const float m = g_screen.offset_x;
  *x0 = m + 8;
  *x1 = std::min(m + 1016, static_cast<float>(client_width) - 8);
}

void screen_draw_status(float fraction, const std::string& text) {
  other_drawing();
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  const float m = g_screen.offset_x;
  if (const PanelSprite* p = sheet_panel(18)) screen_draw_panel(*p, m + 10, 31, 460, 200);
  float x0 = 0, x1 = 0;
  screen_status_bar_extent(g_screen.client_width ? g_screen.client_width : 800, &x0, &x1);
  const FrameSprite* trough = sheet_frame(4);
  const FrameSprite* fill = sheet_frame(5);
  if (trough) screen_draw_frame(*trough, x0, 15, x1 - x0);
  if (fill && fraction > 0) {
    const float min_w = 2.0f * fill->cap;
    screen_draw_frame(*fill, x0, 15, std::max(min_w, fraction * (x1 - x0)));
  }
  if (!text.empty()) {
    DrawList words;
    font_draw(words, COLOUR_STATUS_TEXT, m + 22, 60, text, 440, FONT_REGULAR, FONT_LEFT);
    gl_drawlist_replay(words);
  }
}
