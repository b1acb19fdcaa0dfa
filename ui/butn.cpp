// Widgets; see butn.h.
#include "ui/butn.h"

#include <algorithm>
#include <cmath>

#include "base/alert.h"
#include "l10n/lang.h"
#include "ui/colour.h"
#include "ui/font.h"
#include "ui/sheet.h"
#include "ui/tman.h"

// Per-pass state shared by every widget. butn_begin_pass clears the help text, hit regions and
// draw list. Widgets append their commands and regions. butn_end_pass draws any open popup last.
// mouse_held, focus, edit state and popup persist between passes.
ButnContext g_butn;

namespace {

constexpr const char* kModule = "butn";
constexpr size_t kNpos = std::string::npos;
// butn_popup_selector raises an alert and draws nothing once a list has more than this many items.
constexpr int kMaxListItems = 300;

// Any sheet other than SHEET_ELEMENTS is taken from the interface texture.
int sheet_texture(int sheet) {
  return sheet == SHEET_ELEMENTS ? TEX_NUM_ELEMENTS : TEX_NUM_INTERFACE;
}
// Used by quad to flip sprite rows, because the sheet is stored bottom row first.
int sheet_height(int sheet) {
  return sheet == SHEET_ELEMENTS ? kElementsSheetHeight : kInterfaceSheetSide;
}

// Edges are inclusive, and the test uses this pass's mouse position. Screen y grows upward, as the
// popup row arithmetic in butn_begin_pass relies on.
bool inside(float x0, float y0, float x1, float y1) {
  const ButnInput& in = g_butn.in;
  return in.mouse_x >= x0 && in.mouse_x <= x1 && in.mouse_y >= y0 && in.mouse_y <= y1;
}

// Adds an untextured command that names the widget (tag), its text and its box alongside the
// drawing commands. A colour of -1 means none.
void mark(const std::string& tag, const std::string& text, float x, float y, float w, float h,
          int colour = -1, float alpha = 1) {
  DrawCmd m;
  m.kind = DL_MARK;
  m.tag = tag;
  m.text = text;
  m.x = x, m.y = y, m.w = w, m.h = h;
  m.colour = colour;
  m.a = alpha;
  g_butn.list.cmds.push_back(m);
}

// A part of a sheet: sx, sy from the sprite's top-left corner (y down), sw x sh
// pixels, drawn into (x, y, w, h).
void quad(const SpriteRect& r, float sx, float sy, float sw, float sh, float x, float y, float w,
          float h, int colour, float alpha) {
  // A zero or negative size adds no command, so a frame no wider than its caps or a panel with no
  // middle simply leaves those pieces out.
  if (w <= 0 || h <= 0) return;
  DrawCmd q;
  q.texture = sheet_texture(r.sheet);
  q.x = x, q.y = y, q.w = w, q.h = h;
  const float H = static_cast<float>(sheet_height(r.sheet));
  q.u0 = r.x + sx;
  q.u1 = r.x + sx + sw;
  // Example: with H 256, r.y 10, sy 0 and sh 20, v0 is 226 and v1 is 246.
  q.v0 = H - (r.y + sy + sh);  // the sheets are stored bottom row first
  q.v1 = H - (r.y + sy);
  // An out-of-range colour draws white but keeps its index in q.colour.
  const InterfaceColour c =
      colour >= 0 && colour < kInterfaceColours ? g_ui_colours[colour] : InterfaceColour{1, 1, 1};
  q.r = c.r, q.g = c.g, q.b = c.b, q.a = alpha;
  q.colour = colour;
  g_butn.list.cmds.push_back(q);
}

// Counts characters rather than bytes by stepping with font_next_char.
size_t char_count(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    font_next_char(s.data(), s.size(), &i);
    ++n;
  }
  return n;
}

// Byte position in text of a mouse x, relative to the text's left end.
size_t caret_at(const std::string& text, float dx) {
  // Returns the boundary nearest dx: a character counts as passed once dx reaches its midpoint.
  // Example: with advances 6 and 8, dx 2 gives 0 and dx 4 gives the second character's start. A dx
  // past the end gives text.size().
  float sum = 0;
  for (size_t i = 0; i < text.size();) {
    size_t next = i;
    const uint32_t c = font_next_char(text.data(), text.size(), &next);
    const float adv = font_glyph(0, c).advance;
    if (sum + adv / 2 > dx) return i;
    sum += adv;
    i = next;
  }
  return text.size();
}

// Cuts text to at most max bytes without splitting a character.
void cut_to(std::string& text, size_t max) {
  // Example: with max 4 and "ab" followed by a 3-byte character, that character would end at 5, so
  // the text is cut to 2 bytes.
  if (text.size() <= max) return;
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    size_t next = i;
    font_next_char(text.data(), text.size(), &next);
    if (next > max) break;
    end = i = next;
  }
  text.resize(end);
}

// Works whichever way the selection runs, and leaves caret and anchor together at its start. An
// empty selection erases nothing.
void erase_selection(EditState& e) {
  const size_t a = std::min(e.caret, e.anchor), b = std::max(e.caret, e.anchor);
  e.text.erase(a, b - a);
  e.caret = e.anchor = a;
}

// Removes control characters from pasted or typed text.
std::string printable(const std::string& s) {
  // Only bytes below 32 and 127 are dropped, so bytes of 128 and above (multi-byte characters)
  // pass through.
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 32 && c != 127) out += c;
  return out;
}

// Replaces any selection. Afterwards the caret sits after the inserted bytes, with no selection.
void insert_text(EditState& e, const std::string& s) {
  if (s.empty()) return;
  erase_selection(e);
  e.text.insert(e.caret, s);
  e.caret += s.size();
  e.anchor = e.caret;
}

// Applies one queued key to the edit state; typed characters are inserted separately by
// butn_text_field. Cut still erases the selection when no clipboard callback is set, and copying
// an empty selection does nothing.
void apply_key(EditState& e, const ButnKey& k) {
  const bool control = k.bits & BKEYBIT_CONTROL, shift = k.bits & BKEYBIT_SHIFT;
  const size_t a = std::min(e.caret, e.anchor), b = std::max(e.caret, e.anchor);
  if (control && (k.code == 'x' || k.code == 'X' || k.code == 'c' || k.code == 'C')) {
    if (a != b && g_butn.clipboard_set) g_butn.clipboard_set(e.text.substr(a, b - a));
    if (k.code == 'x' || k.code == 'X') erase_selection(e);
    return;
  }
  if (control && (k.code == 'v' || k.code == 'V')) {
    // Pasted text is filtered like typed text and replaces the selection.
    if (g_butn.clipboard_get) insert_text(e, printable(g_butn.clipboard_get()));
    return;
  }
  switch (k.code) {
    case BKEY_BACKSPACE:
      if (a != b)
        erase_selection(e);
      else if (e.caret > 0) {
        // Without a selection, removes the whole character before the caret, not just one byte.
        const size_t p = font_prev_char(e.text.data(), e.caret);
        e.text.erase(p, e.caret - p);
        e.caret = e.anchor = p;
      }
      return;
    case BKEY_DELETE:
      if (a != b)
        erase_selection(e);
      else if (e.caret < e.text.size()) {
        size_t n = e.caret;
        font_next_char(e.text.data(), e.text.size(), &n);
        e.text.erase(e.caret, n - e.caret);
      }
      return;
    case BKEY_LEFT:
    case BKEY_UP:
      // Up jumps to the start. With Shift held the anchor stays, extending the selection from
      // wherever the caret was.
      e.caret = k.code == BKEY_UP ? 0 : e.caret > 0 ? font_prev_char(e.text.data(), e.caret) : 0;
      if (!shift) e.anchor = e.caret;
      return;
    case BKEY_RIGHT:
    case BKEY_DOWN:
      // Down jumps to the end; Right steps one whole character forward in place.
      if (k.code == BKEY_DOWN)
        e.caret = e.text.size();
      else if (e.caret < e.text.size())
        font_next_char(e.text.data(), e.text.size(), &e.caret);
      if (!shift) e.anchor = e.caret;
      return;
    default:
      break;  // characters arrive as typed text
  }
}

// Searches only the regions registered since the last butn_begin_pass; returns -1 if the field was
// not drawn this pass.
int region_index(int id) {
  for (size_t i = 0; i < g_butn.regions.size(); ++i)
    if (g_butn.regions[i].id == id) return static_cast<int>(i);
  return -1;
}

// Moving focus to another field drops the keys queued for the old one.
void focus_field(int id) {
  if (g_butn.focus != id) g_butn.field_keys.clear();
  g_butn.focus = id;
}

// Selector ids are kept apart from text field ids by their sign.
int selector_id(float x, float y) {
  // Text field ids are x*8192+y. Negating and subtracting 1 gives a selector at (100, 50) the id
  // -819251, and a selector at (0, 0) -1 rather than 0.
  return -(static_cast<int>(std::lround(x)) * 8192 + static_cast<int>(std::lround(y))) - 1;
}

}  // namespace

// Must run before this pass's widgets. A press while the popup is open belongs to the menu: it
// picks a row if it is inside the menu and only closes the menu if outside. The owning selector
// collects the choice on its next draw.
void butn_begin_pass(const ButnInput& in) {
  g_butn.in = in;
  if (in.went_down) g_butn.mouse_held = true;
  if (in.went_up) g_butn.mouse_held = false;
  g_butn.help.clear();
  g_butn.regions.clear();
  g_butn.list.clear();
  PopupMenu& p = g_butn.popup;
  if (p.open && in.went_down) {
    const float top = p.y + p.row * p.items.size();
    if (inside(p.x, p.y, p.x + p.w, top)) {
      // Row 0 is the top item. Example: p.y 100, row 16, three items gives top 148; mouse_y 140
      // picks row 0 and 110 picks row 2. The clamp turns a press exactly on p.y (row 3) into row
      // 2.
      const int row = static_cast<int>((top - in.mouse_y) / p.row);
      p.chosen = std::clamp(row, 0, static_cast<int>(p.items.size()) - 1);
    }
    p.open = false;
    // Clearing the press keeps widgets under the menu from also reacting to it.
    g_butn.in.went_down = false;  // the click belonged to the menu
  }
}

// Draws the open popup after all widgets, so its commands come last in the list and it covers
// them. Item i's row runs down from p.y + h - row*i, and the row under the mouse is highlighted.
void butn_end_pass() {
  PopupMenu& p = g_butn.popup;
  if (!p.open) return;
  const float h = p.row * p.items.size();
  butn_panel(14, p.x - 4, p.y - 4, p.w + 8, h + 8, "", 1.0f);
  for (size_t i = 0; i < p.items.size(); ++i) {
    const float top = p.y + h - p.row * i;
    const bool hover = inside(p.x, top - p.row, p.x + p.w, top);
    font_draw(g_butn.list, hover ? COLOUR_HIGHLIGHT : COLOUR_BUTTON_TEXT, p.x + 6, top - 12,
              p.items[i], 0, FONT_REGULAR, FONT_LEFT);
  }
}

// Returns whether the key was taken. Taken keys are queued and applied by the focused
// butn_text_field on its next draw. Regions are rebuilt each pass, so calling this before the
// widgets are drawn finds no field and drops focus. Keys are refused while an alert is shown.
bool butn_offer_key(const ButnKey& key) {
  if (g_butn.alert_shown) return false;
  const bool up = key.bits & BKEYBIT_UP;
  const bool tab_down = key.code == BKEY_TAB && !up;
  const auto& regions = g_butn.regions;
  if (g_butn.focus && region_index(g_butn.focus) < 0) {
    g_butn.focus = 0;  // its field is no longer drawn
    g_butn.field_keys.clear();
  }
  if (!g_butn.focus) {
    // With nothing focused, a Tab press focuses the first field registered in draw order.
    if (tab_down && !regions.empty()) {
      focus_field(regions.front().id);
      return true;
    }
    return false;
  }
  const HitRegion& r = regions[region_index(g_butn.focus)];
  if (tab_down && !r.accepts_tab) {
    const int n = static_cast<int>(regions.size());
    const int i = region_index(g_butn.focus);
    // Tab order wraps around. Example: with three fields, Shift+Tab from index 0 gives index 2.
    const int next = (key.bits & BKEYBIT_SHIFT) ? (i + n - 1) % n : (i + 1) % n;
    focus_field(regions[next].id);
    return true;
  }
  // Releases are never queued.
  if (up) return false;
  bool take;
  switch (key.code) {
    case BKEY_BACKSPACE:
    case BKEY_DELETE:
      take = r.accepts_delete;
      break;
    case BKEY_TAB:
      take = r.accepts_tab;
      break;
    case BKEY_ENTER:
      take = r.accepts_enter;
      break;
    case BKEY_LEFT:
    case BKEY_RIGHT:
    case BKEY_UP:
    case BKEY_DOWN:
      take = true;
      break;
    default:
      // Control combinations have letter codes of 32 or more, so they are queued here and handled
      // as cut, copy or paste by apply_key.
      take = key.code >= 32;  // printable, or a Control combination
  }
  if (take) g_butn.field_keys.push_back(key);
  return take;
}

// The label's width is the gap between two neighbouring edges in its language's row, so each row
// holds one more edge than labels. Anything out of range gives 0.
int butn_label_width(int language, int label) {
  if (language < 0 || language >= kLanguages || label < 0 || label >= kLabelCount) return 0;
  return g_label_edges[language][label + 1] - g_label_edges[language][label];
}

// Anchor 0 centres the label on x, 1 puts its left edge at x, and any other value puts its right
// edge there. out_width adds 20 for the frame drawn around it. It returns 1 for a press over the
// label whatever enabled says; enabled only changes the hover and held looks.
int butn_label_button(float x, float y, int label, int anchor, int* out_width, bool enabled,
                      int look) {
  const int lang = std::clamp(g_butn.language, 0, kLanguages - 1);
  if (label < 0 || label >= kLabelCount) label = 0;
  const float w = static_cast<float>(butn_label_width(lang, label));
  if (out_width) *out_width = static_cast<int>(std::lround(w + 20));
  const float x0 = anchor == 0 ? x - w / 2 : anchor == 1 ? x : x - w;
  const bool over = inside(x0, y, x0 + w, y + kLabelHeight);
  const bool disabled_look = look == 2;
  int face = disabled_look ? 13 : 11;
  int row = kLabelRowNormal;
  std::string state = disabled_look ? "disabled" : "normal";
  if (enabled && over) {
    face = g_butn.mouse_held ? 12 : 11;
    row = g_butn.mouse_held ? kLabelRowHeld : kLabelRowHover;
    state = g_butn.mouse_held ? "held" : "hover";
  }
  // Text for the marks, indexed by the label after out-of-range labels have become 0.
  static const char* const kNames[kLabelCount] = {
      "QUIT", "GO BACK", "CONTINUE", "SELECT ALL", "SELECT NONE", "BUY ONLINE", "OPTIONS"};
  // A mark without the state, dimmed like the look, and one that includes it.
  mark("button", kNames[label], x0, y, w, kLabelHeight, -1, disabled_look && !over ? 0.5f : 1.0f);
  mark("button " + state, kNames[label], x0, y, w, kLabelHeight);
  butn_frame(face, x0 + w / 2, y + 10.5f, w + 20, COLOUR_WHITE);
  const SpriteRect sheet = {SHEET_ELEMENTS, 0, 0, kElementsSheetWidth, kElementsSheetHeight};
  const float alpha = disabled_look && !(enabled && over) ? 0.5f : 1.0f;
  // The label's left pixel within the elements sheet for this language.
  const int left = g_label_edges[lang][label];
  // Label rows count from the sheet's bottom edge.
  quad(sheet, static_cast<float>(left),
       static_cast<float>(kElementsSheetHeight - row - kLabelHeight), w, kLabelHeight, x0, y, w,
       kLabelHeight, COLOUR_WHITE, alpha);
  return g_butn.in.went_down && over ? 1 : 0;
}

// Three-slice frame centred on (x, y): a left cap, a tiled middle and a right cap. Caps shrink to
// half the width for narrow frames. An unknown kind raises an alert and draws nothing.
void butn_frame(int kind, float x, float y, float width, int colour) {
  const FrameSprite* f = sheet_frame(kind);
  if (!f) {
    alert(0, "Bad BTN_frame1 call!", "", "", "", t_crash, kModule, 517);
    return;
  }
  if (kind == 0 || kind == 1) y -= 3;
  const SpriteRect& r = f->rect;
  const float h = static_cast<float>(r.height);
  const float x0 = x - width / 2, y0 = y - h / 2;
  const float cap = std::min(static_cast<float>(f->cap), width / 2);
  mark("frame " + std::to_string(kind), "", x0, y0, width, h, colour);
  quad(r, 0, 0, cap, h, x0, y0, cap, h, colour, 1);
  const float piece = static_cast<float>(r.width - 2 * f->cap);
  const float middle = width - 2 * cap;
  // Example: a 40-pixel sprite with caps of 8 gives a 24-pixel piece. A 100-wide frame then tiles
  // 24, 24, 24 and 12 from the middle's left side. The piece > 0 test stops the loop when the
  // sprite is all caps.
  for (float done = 0; done < middle && piece > 0; done += piece) {
    const float seg = std::min(piece, middle - done);
    quad(r, static_cast<float>(f->cap), 0, seg, h, x0 + cap + done, y0, seg, h, colour, 1);
  }
  quad(r, r.width - cap, 0, cap, h, x0 + width - cap, y0, cap, h, colour, 1);
}

// Nine-slice panel with its bottom-left corner at (x, y). Corners shrink to k when the panel is
// smaller than two corners, and then sample only k pixels of the sprite's corner. Edges and middle
// are stretched, not tiled. An unknown kind raises an alert.
void butn_panel(int kind, float x, float y, float width, float height, const std::string& title,
                float opacity) {
  const PanelSprite* p = sheet_panel(kind);
  if (!p) {
    alert(0, "Bad BTN_frame2 call!", "", "", "", t_crash, kModule, __LINE__);
    return;
  }
  const SpriteRect& r = p->rect;
  const float k = std::min({static_cast<float>(p->corner), width / 2, height / 2});
  const float c = static_cast<float>(p->corner);
  const float sw = r.width - 2 * c, sh = r.height - 2 * c;  // the sprite's middle
  const float mw = width - 2 * k, mh = height - 2 * k;      // the panel's middle
  mark("panel " + std::to_string(kind), title, x, y, width, height, -1, opacity);
  // Rows from the top of the sprite: top edge, middle, bottom edge.
  const float sy[3] = {0, c, r.height - c}, shs[3] = {k, sh, k};
  // The sprite's top row is drawn at the panel's top, because screen y grows upward.
  const float dy[3] = {y + height - k, y + k, y}, dh[3] = {k, mh, k};
  const float sx[3] = {0, c, r.width - c}, sws[3] = {k, sw, k};
  const float dx[3] = {x, x + k, x + width - k}, dw[3] = {k, mw, k};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      quad(r, sx[col], sy[row], sws[col], shs[row], dx[col], dy[row], dw[col], dh[row],
           COLOUR_WHITE, opacity);
  if (!title.empty())
    font_draw(g_butn.list, COLOUR_PAGE_TEXT, x + width / 2, y + height - 16, title, 0, FONT_BOLD,
              FONT_CENTRE);
}

// A width of 0 or less fits the label plus 21. A press inside returns 1 even on an already
// selected choice. While a popup is open it neither shows help nor takes presses. Mode 2
// highlights the label of a selected choice; mode 0 never redraws early.
int butn_choice(float x, float y, float width, bool selected, int mode, const std::string& label,
                const std::string& second) {
  const LabelParts parts = lang_split_label(label);
  if (width <= 0) width = font_measure(parts.left) + 21;
  // Remembered so the mark can be retagged when pressed.
  const size_t first = g_butn.list.cmds.size();
  mark("choice", parts.left, x - width / 2, y - 10, width, 20);
  butn_frame(2, x, y, width, COLOUR_WHITE);
  if (selected) butn_frame(3, x, y, width, COLOUR_WHITE);
  butn_button_label(x, y - 3, 1, parts.left, mode == 2 && selected);
  if (second != "-")
    font_draw(g_butn.list, COLOUR_LIST_TEXT, x + width / 2 + 10, y + 7, second, 0, FONT_REGULAR,
              FONT_LEFT);
  if (g_butn.popup.open) return 0;
  if (!inside(x - width / 2, y - 10, x + width / 2, y + 10)) return 0;
  g_butn.help = parts.help;
  if (!g_butn.in.went_down) return 0;
  g_butn.list.cmds[first].tag = "choice pressed";
  if (!selected && mode != 0) {
    // Show the press before the caller starts what may be a slow action.
    butn_frame(3, x, y, width, COLOUR_WHITE);
    butn_button_label(x, y - 3, 1, parts.left, mode == 2);
    // present_now is optional; without it the pressed look appears with the pass's normal drawing.
    if (g_butn.present_now) g_butn.present_now();
  }
  return 1;
}

// Returns the byte index of the break character, or npos when the label has 12 characters or
// fewer, has no space, "-" or "/", or one line would be empty. Example: "Select all files" (middle
// 8) has spaces at 6 and 10, both 2 away; the first one found wins.
size_t butn_label_split(const std::string& text) {
  if (char_count(text) <= 12) return kNpos;
  const double middle = text.size() / 2.0;
  size_t best = kNpos;
  double best_d = 1e9;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != ' ' && c != '-' && c != '/') continue;
    // A space is dropped, so the break is at it; "-" and "/" stay on the first line.
    const size_t at = c == ' ' ? i : i + 1;
    const double d = std::fabs(at - middle);
    if (d < best_d) best_d = d, best = i;
  }
  if (best == kNpos) return kNpos;
  const size_t end_first = text[best] == ' ' ? best : best + 1;
  const size_t start_second = best + 1;
  if (end_first == 0 || start_second >= text.size()) return kNpos;
  return best;
}

void butn_button_label(float x, float y, int kind, const std::string& text, bool highlighted) {
  std::string s = text;
  bool may_split = kind != 1;
  if (!s.empty() && s[0] == '-') {
    s.erase(0, 1);
    may_split = false;
  }
  if (s.empty()) return;
  const int colour = highlighted ? COLOUR_HIGHLIGHT : COLOUR_BUTTON_TEXT;
  const int align = kind == 0 ? FONT_RIGHT : kind == 1 ? FONT_CENTRE : FONT_LEFT;
  const size_t at = may_split ? butn_label_split(s) : kNpos;
  if (at == kNpos) {
    font_draw(g_butn.list, colour, x, y, s, 0, FONT_REGULAR, align);
    return;
  }
  // A space is dropped at the break, while "-" or "/" ends the first line.
  const std::string first = s.substr(0, s[at] == ' ' ? at : at + 1);
  const std::string second = s.substr(at + 1);
  font_draw(g_butn.list, colour, x, y - 1 + 5, first, 0, FONT_REGULAR, align);
  font_draw(g_butn.list, colour, x, y - 11 + 5, second, 0, FONT_REGULAR, align);
}

// The box is 16 by 16 with its left edge at x-8 and bottom at y. The hit area runs from y-4 to
// y+12. A press toggles the value and returns 1.
int butn_check_box(float x, float y, bool* value, const std::string& label) {
  const LabelParts parts = lang_split_label(label);
  mark(*value ? "check box on" : "check box off", parts.left + "|" + parts.right, x - 8, y, 16, 16);
  quad(kSheetCheckBox, 0, 0, 16, 16, x - 8, y, 16, 16, COLOUR_WHITE, 1);
  if (*value) quad(kSheetCheckMark, 0, 0, 16, 16, x - 8, y, 16, 16, COLOUR_WHITE, 1);
  butn_button_label(x - 12, y + 4, 0, parts.left, false);
  butn_button_label(x + 12, y + 4, 2, parts.right, false);
  if (!inside(x - 8, y - 4, x + 8, y + 12)) return 0;
  g_butn.help = parts.help;
  if (!g_butn.in.went_down) return 0;
  *value = !*value;
  return 1;
}

// Returns 1 only when a press changes *current; pressing the radio that is already on returns 0.
int butn_radio(float x, float y, int* current, int value, const std::string& label) {
  const bool on = *current == value;
  const LabelParts parts = lang_split_label(label);
  mark(on ? "radio on" : "radio off", parts.left + "|" + parts.right, x - 8, y, 16, 16);
  quad(kSheetCheckBox, 0, 0, 16, 16, x - 8, y, 16, 16, COLOUR_WHITE, 1);
  if (on) quad(kSheetCheckMark, 0, 0, 16, 16, x - 8, y, 16, 16, COLOUR_WHITE, 1);
  butn_button_label(x - 12, y + 4, 0, parts.left, false);
  butn_button_label(x + 12, y + 4, 2, parts.right, false);
  // The name beside the box takes the click too.
  const float right = x + 12 + (parts.right.empty() ? -4 : font_measure(parts.right));
  if (g_butn.popup.open || !inside(x - 8, y - 4, right, y + 12) || !g_butn.in.went_down) return 0;
  *current = value;
  return on ? 0 : 1;
}

int butn_text_field(float x, float y, std::string* text, size_t max_len, const std::string& label,
                    float width, bool take_focus) {
  // The id comes from the rounded position, so two fields drawn at the same rounded spot share
  // focus and edit state.
  const int id = static_cast<int>(std::lround(x)) * 8192 + static_cast<int>(std::lround(y));
  HitRegion region;
  region.id = id;
  region.x = x, region.y = y, region.w = width, region.h = 8;
  // Registered in draw order, which sets the Tab order in butn_offer_key.
  g_butn.regions.push_back(region);
  const bool popup = g_butn.popup.open;
  const bool clicked = !popup && g_butn.in.went_down && inside(x, y, x + width, y + 8);
  if (clicked || (take_focus && g_butn.focus == 0)) focus_field(id);
  // One edit state serves all fields. It is reseeded with the caret at the end when focus reaches
  // a new field, and released when that field loses focus.
  EditState& e = g_butn.edit;
  const std::string before = *text;
  const bool focused = g_butn.focus == id;
  if (focused) {
    if (e.field != id) {
      e.field = id;
      e.text = *text;
      e.caret = e.anchor = e.text.size();
    } else {
      e.text = *text;  // the caller's text wins over a stale copy
      e.caret = std::min(e.caret, e.text.size());
      e.anchor = std::min(e.anchor, e.text.size());
    }
    // The visible part starts where the caret stays in view.
    const size_t shown_from = font_fit_end(e.text.data(), e.caret, width);
    // Converts the mouse x into a position along the whole text by adding back the width of the
    // part scrolled out on the left.
    const float dx = g_butn.in.mouse_x - x + font_measure_range(e.text.data(), shown_from);
    if (clicked) {
      e.caret = e.anchor = caret_at(e.text, dx);
    } else if (g_butn.mouse_held && !g_butn.in.went_down && inside(x, y - 5, x + width, y + 15)) {
      e.caret = caret_at(e.text, dx);  // dragging extends the selection
    }
    for (const ButnKey& k : g_butn.field_keys) apply_key(e, k);
    g_butn.field_keys.clear();
    insert_text(e, printable(g_butn.in.typed));
    // Cleared so that no later field in the same pass inserts the same typing.
    g_butn.in.typed.clear();
    cut_to(e.text, max_len);
    e.caret = std::min(e.caret, e.text.size());
    e.anchor = std::min(e.anchor, e.text.size());
    *text = e.text;
  } else if (e.field == id) {
    e.field = 0;
  }
  // Also trims a caller's text that is too long while unfocused, which then counts as a change in
  // the return value.
  cut_to(*text, max_len);

  const LabelParts parts = lang_split_label(label);
  mark(focused ? "text field focused" : "text field", *text, x, y, width, 8);
  butn_frame(9, x + width / 2 - 2, y + 3, width + 10, COLOUR_WIDGET_TINT);
  butn_button_label(x - 12, y, 0, parts.left, false);
  butn_button_label(x + width + 6, y, 2, parts.right, false);
  // Shows the window [from, to) that keeps the caret in view. base is x moved left by the hidden
  // prefix, and the selection is clamped to the window.
  if (focused) {
    const size_t from = font_fit_end(e.text.data(), e.caret, width);
    const size_t to = from + font_fit_start(e.text.data() + from, e.text.size() - from, width);
    const float base = x - font_measure_range(e.text.data(), from);
    const size_t a = std::clamp(std::min(e.caret, e.anchor), from, to);
    const size_t b = std::clamp(std::max(e.caret, e.anchor), from, to);
    if (a != b) {
      DrawCmd sel;
      sel.x = base + font_measure_range(e.text.data(), a);
      sel.y = y - 4;
      sel.w = font_measure_range(e.text.data() + a, b - a);
      sel.h = 13;
      const InterfaceColour c = g_ui_colours[COLOUR_HIGHLIGHT];
      sel.r = c.r, sel.g = c.g, sel.b = c.b, sel.a = 0.35f;
      sel.colour = COLOUR_HIGHLIGHT;
      g_butn.list.cmds.push_back(sel);
    }
    font_draw(g_butn.list, COLOUR_LIST_TEXT, x, y - 1, e.text.substr(from, to - from), 0,
              FONT_REGULAR, FONT_LEFT);
    DrawCmd caret;
    caret.x = std::round(base + font_measure_range(e.text.data(), e.caret));
    caret.y = y - 4;
    caret.w = 1;
    caret.h = 13;
    const InterfaceColour c = g_ui_colours[COLOUR_LIST_TEXT];
    caret.r = c.r, caret.g = c.g, caret.b = c.b;
    caret.colour = COLOUR_LIST_TEXT;
    g_butn.list.cmds.push_back(caret);
  } else {
    // Unfocused fields show as much of the start as fits.
    const size_t fit = font_fit_start(text->data(), text->size(), width);
    font_draw(g_butn.list, COLOUR_LIST_TEXT, x, y - 1, text->substr(0, fit), 0, FONT_REGULAR,
              FONT_LEFT);
  }
  if (inside(x, y - 5, x + width, y + 15)) g_butn.help = parts.help;
  return *text != before ? 1 : 0;
}

// Empty pieces are kept: "a||b" gives three items. On overflow the function returns early, leaving
// *index unchanged and drawing nothing.
void butn_popup_selector(float x, float y, int* index, const std::string& items,
                         const std::string& label, char sep) {
  std::vector<std::string> list;
  size_t start = 0;
  for (;;) {
    const size_t at = items.find(sep, start);
    list.push_back(items.substr(start, at == kNpos ? kNpos : at - start));
    if (list.size() > static_cast<size_t>(kMaxListItems)) {
      alert(0, "BTN_text_list overflow!", "", "", "", t_crash, kModule, 964);
      return;
    }
    if (at == kNpos) break;
    start = at + 1;
  }
  const int id = selector_id(x, y);
  PopupMenu& p = g_butn.popup;
  // Takes the row that butn_begin_pass picked for this selector's menu, then clears it so it
  // applies once.
  if (p.chosen >= 0 && p.owner == id) {
    *index = p.chosen;
    p.chosen = -1;
  }
  *index = std::clamp(*index, 0, static_cast<int>(list.size()) - 1);
  float widest = 0;
  for (const std::string& s : list) widest = std::max(widest, std::round(font_measure(s)));
  widest = std::max(widest, 20.0f);
  const int lang = g_butn.language;
  if (lang == 1 || lang == 4 || lang == 5) widest *= 0.95f;  // French, Italian, Spanish
  if (lang == 2 || lang == 3) widest *= 0.9f;                // German, Russian
  // The width is the widest item rounded, at least 20, scaled for some languages, then at least 20
  // again.
  const float width = std::max(widest, 20.0f);
  const LabelParts parts = lang_split_label(label);
  mark("selector", list[*index], x - width / 2 - 4, y - 7, width + 28, 24);
  butn_frame(10, x + 10, y + 5, width + 28, COLOUR_WIDGET_TINT);
  font_draw(g_butn.list, COLOUR_BUTTON_TEXT, x + 10, y + 1, list[*index], 0, FONT_REGULAR,
            FONT_CENTRE);
  butn_button_label(x - width / 2 - 5, y + 1, 0, parts.left, false);
  butn_button_label(x + width / 2 + 30, y + 1, 2, parts.right, false);
  const bool over = inside(x + 10 - (width + 28) / 2, y - 7, x + 10 + (width + 28) / 2, y + 17);
  if (over) g_butn.help = parts.help;
  if (over && g_butn.in.went_down && !p.open) {
    p.open = true;
    p.owner = id;
    p.items = list;
    p.row = 16;
    p.w = width + 28;
    p.x = x + 10 - p.w / 2;
    // The menu is centred on the selector but kept at least 8 above the bottom. Example: y 100
    // with five items of 16 gives 65.
    p.y = std::max(8.0f, y + 5 - p.row * list.size() / 2);
    p.chosen = -1;
  }
}

// Maps 0..1 onto 0.04..1 so the fill never vanishes. Example: 0.5 gives 0.52, -1 gives 0.04 and 2
// gives 1.
float butn_fill_fraction(float f) { return std::max(0.04f, std::min(1.0f, 0.04f + 0.96f * f)); }

// Frame 4 is the full-width track; frame 5 is the fill, starting at x0 and centred on its own
// width.
void butn_progress_bar(float x0, float y, float width, float f) {
  const float fill = butn_fill_fraction(f);
  mark("progress", "", x0, y - 8, width * fill, 16);
  butn_frame(4, x0 + width / 2, y, width, COLOUR_WHITE);
  butn_frame(5, x0 + width * fill / 2, y, width * fill, COLOUR_WHITE);
}
