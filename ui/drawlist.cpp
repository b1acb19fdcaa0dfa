// Draw list queries and dump; see drawlist.h.
#include "ui/drawlist.h"

#include <cmath>
#include <cstdio>

// The pointers point into list.cmds, so they stay valid only until the vector is changed.
std::vector<const DrawCmd*> drawlist_marks(const DrawList& list, const std::string& tag) {
  std::vector<const DrawCmd*> out;
  for (const DrawCmd& c : list.cmds)
    if (c.kind == DL_MARK && c.tag == tag) out.push_back(&c);
  return out;
}

const DrawCmd* drawlist_find(const DrawList& list, const std::string& tag,
                             const std::string& text) {
  for (const DrawCmd& c : list.cmds)
    if (c.kind == DL_MARK && c.tag == tag && c.text == text) return &c;
  return nullptr;
}

// Rounds to the nearest half: 3.26 doubles to 6.52, rounds to 7 and prints "3.5", while 2.9 goes
// to 5.8, then 6, and prints "3".
static std::string num(float v) {
  char buf[32];
  const double r = std::round(v * 2.0) / 2.0;
  if (r == std::floor(r))
    snprintf(buf, sizeof buf, "%.0f", r);
  else
    snprintf(buf, sizeof buf, "%.1f", r);
  return buf;
}

std::string drawlist_dump(const DrawList& list) {
  std::string out;
  for (const DrawCmd& c : list.cmds) {
    // Only the interface colour number and alpha are printed, not r, g and b, so two tints from
    // the same number read alike.
    if (c.kind == DL_MARK) {
      out += "mark " + c.tag + " [" + num(c.x) + " " + num(c.y) + " " + num(c.w) + " " + num(c.h) +
             "] c" + std::to_string(c.colour) + " a" + num(c.a) + " \"" + c.text + "\"\n";
    } else {
      out += "quad t" + std::to_string(c.texture) + " [" + num(c.x) + " " + num(c.y) + " " +
             num(c.w) + " " + num(c.h) + "] src [" + num(c.u0) + " " + num(c.v0) + " " + num(c.u1) +
             " " + num(c.v1) + "] c" + std::to_string(c.colour) + " a" + num(c.a) + "\n";
    }
  }
  return out;
}
