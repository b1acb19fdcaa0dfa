// Draw list (module drawlist): what one main-loop pass draws, recorded as
// plain quads so that widgets and text are laid out without OpenGL and
// replayed by one file that does (gl_drawlist.cpp).
//
// A quad names a texture slot of the texture manager (0: untextured) and its
// source rectangle in texture pixels counted from the first stored row, so
// the replay divides by the texture's size at the time it draws: a glyph atlas
// that grows later in the same pass still maps its older quads right.
// Text runs and widget frames leave a marker (a quad of kind DL_MARK) that
// the replay skips; tests read the markers to find what was drawn where.
// State: a DrawList belongs to whoever records into it (the window's pass
// list lives in g_butn). Main thread only.
#pragma once

#include <string>
#include <vector>

enum DrawKind {
  DL_QUAD = 0,  // a quad to draw
  DL_MARK = 1,  // a marker: bounds and text of a text run or widget, not drawn
};

struct DrawCmd {
  int kind = DL_QUAD;
  int texture = 0;     // texture slot number; 0 draws the colour alone (markers of
                       //   text runs: the font face, 0 regular or 1 bold)
  float x = 0, y = 0;  // lower-left corner, interface units (y up)
  float w = 0, h = 0;
  float u0 = 0, v0 = 0;  // source pixels at the lower-left corner
  float u1 = 0, v1 = 0;  //   and at the upper-right corner
  float r = 1, g = 1, b = 1, a = 1;
  int colour = -1;   // interface colour number the tint came from (-1: none)
  std::string tag;   // markers: what this is ("text", "button", "frame 11", ...)
  std::string text;  // markers: the text drawn, or the widget's label
};

struct DrawList {
  std::vector<DrawCmd> cmds;  // in drawing order
  void clear() { cmds.clear(); }
};

// Markers named tag, in order.
std::vector<const DrawCmd*> drawlist_marks(const DrawList& list, const std::string& tag);
// The first marker of that tag whose text equals text; null when none.
const DrawCmd* drawlist_find(const DrawList& list, const std::string& tag, const std::string& text);
// One line per command in drawing order, numbers rounded to 0.5: a readable
// record of a pass for tests and for the log of a failed pixel check.
std::string drawlist_dump(const DrawList& list);
