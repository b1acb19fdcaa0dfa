// Widgets (module butn): immediate-mode buttons, frames, panels, check
// boxes, text fields, pop-up selectors and the progress bar, drawn from the
// sprites of the interface and elements sheets into the pass's draw list.
//
// Each call first decides from the pass's input whether the widget is
// hovered, held or pressed, then records its quads, then answers its result.
// Nothing survives a pass but the keyboard focus, the edit state of the
// focused field, an open pop-up menu and whether the mouse is held.
// Press rules, pass by pass (mouse over the widget unless said otherwise):
//
//   pass  mouse                 label button       check box     choice button
//   N     goes down inside      pressed, held look toggles, 1    pressed
//   N+1   still down            held look, 0       0             0
//   N+2   goes up (in or out)   hover/normal, 0    0             0
//   -     down outside, moved in  held look, 0     0             0
//
// A disabled label button still answers its press; the caller ignores it.
// Called by the wizard's window presentation and the alerts drawn in the
// window; the window's event pump offers keys (butn_offer_key) and hands the
// clipboard and the early present through the hooks below.
// State: g_butn, one process-wide instance. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/drawlist.h"

// Key codes as the window's key translation gives them.
enum {
  BKEY_BACKSPACE = 8,
  BKEY_TAB = 9,
  BKEY_ENTER = 13,
  BKEY_ESCAPE = 27,
  BKEY_LEFT = 28,
  BKEY_RIGHT = 29,
  BKEY_UP = 30,
  BKEY_DOWN = 31,
  BKEY_DELETE = 127,
};
enum { BKEYBIT_SHIFT = 1, BKEYBIT_ALT = 2, BKEYBIT_CONTROL = 4, BKEYBIT_DOWN = 8, BKEYBIT_UP = 16 };

// One pass's input, as plain values (interface units, y up).
struct ButnInput {
  float mouse_x = 0, mouse_y = 0;
  bool went_down = false;  // a mouse button went down during the pass
  bool went_up = false;    // a mouse button went up during the pass
  std::string typed;       // text typed during the pass (UTF-8); goes to the focused field
  bool enter = false;      // Enter went down during the pass (no text field took it)
  bool escape = false;     // Escape went down during the pass (no text field took it)
};

struct ButnKey {
  int code = 0;  // BKEY_* or the character
  int bits = 0;  // BKEYBIT_*
};

// A keyboard-focusable text field, registered by each draw.
struct HitRegion {
  int id = 0;  // round(x) * 8192 + round(y)
  float x = 0, y = 0, w = 0, h = 0;
  bool accepts_tab = false, accepts_enter = false, accepts_delete = true;
};

// The focused field's text being edited.
struct EditState {
  int field = 0;  // id of the field it belongs to; 0 none
  std::string text;
  size_t caret = 0;   // byte positions on character boundaries
  size_t anchor = 0;  // the other end of the selection (== caret: none)
};

struct PopupMenu {
  bool open = false;
  int owner = 0;  // id of the selector that opened it
  std::vector<std::string> items;
  float x = 0, y = 0, w = 0, row = 16;  // lower-left corner of the menu, its width, row height
  int chosen = -1;                      // an item picked, waiting for its selector's next call
};

struct ButnContext {
  ButnInput in;                    // this pass's input (butn_begin_pass); went_down is cleared when
                                   //   an open pop-up menu took the click
  bool mouse_held = false;         // from the pass a button went down to the pass it went up
  std::string help;                // help part of the widget under the mouse; cleared every pass
  std::vector<HitRegion> regions;  // text fields of this pass in drawing order; the pump's
                                   //   keys meet the previous pass's, as they arrive first
  int focus = 0;                   // focused text field, 0 none; survives passes
  std::vector<ButnKey> field_keys;  // keys the focused field took, applied at its next draw
  EditState edit;                   // of the focused field
  PopupMenu popup;                  // the one pop-up menu
  bool alert_shown = false;         // an in-window alert covers the page: keys are not offered
  int language = 0;                 // interface language: label extents and the elements sheet
  DrawList list;                    // what this pass draws
  // Hooks filled by the window (null: no clipboard, no early present).
  std::string (*clipboard_get)() = nullptr;
  void (*clipboard_set)(const std::string& text) = nullptr;
  void (*present_now)() = nullptr;  // draws the list so far and shows it
};

extern ButnContext g_butn;

// Start of a pass: takes the input, updates the held state, clears the help
// line, the hit regions and the draw list; a click while the pop-up menu is
// open picks an item or closes it and reaches no other widget.
void butn_begin_pass(const ButnInput& in);
// End of a pass: draws the open pop-up menu over everything.
void butn_end_pass();
// The window's pump offers every key here first (focus rules); true when a
// text field took it.
bool butn_offer_key(const ButnKey& key);

// Label button: label 0 "QUIT" .. 6 "OPTIONS" of the elements sheet; anchor
// 0 centre, 1 left edge at x, -1 right edge at x; look 0 normal, 2 disabled.
// Answers 1 when the mouse went down inside it this pass; *out_width (when
// asked for) is the label width + 20, rounded.
int butn_label_button(float x, float y, int label, int anchor, int* out_width, bool enabled,
                      int look);
// The label's width in the elements sheet of the language (0 for bad labels).
int butn_label_width(int language, int label);
// Three-slice frame of a kind, centred on (x, y), width wide, tinted by colour.
void butn_frame(int kind, float x, float y, float width, int colour);
// Nine-slice panel with its lower-left corner at (x, y).
void butn_panel(int kind, float x, float y, float width, float height, const std::string& title,
                float opacity);
// Choice button centred at x, y (width <= 0: fitted to the label); mode 0
// plain, 1 press feedback, 2 also a highlighted label when selected.
int butn_choice(float x, float y, float width, bool selected, int mode, const std::string& label,
                const std::string& second);
// Text on buttons and check boxes; kind 0 right-aligned at x, 1 centred,
// 2 left-aligned. Long texts (kinds 0 and 2) split into two lines.
void butn_button_label(float x, float y, int kind, const std::string& text, bool highlighted);
// Where a button label splits into two lines: the byte position of the
// break, or npos for one line. A "-" or "/" stays on the first line, a space
// is dropped.
size_t butn_label_split(const std::string& text);
// Check box centred at x, bottom y; answers 1 when toggled this pass.
int butn_check_box(float x, float y, bool* value, const std::string& label);
// Radio entry: a check box that is set while *current == value; a press sets
// *current to value. The label's right part is drawn to the right of the box.
// Answers 1 when the press changed *current.
int butn_radio(float x, float y, int* current, int value, const std::string& label);
// Text field from x, baseline y - 1, width wide, at most max_len bytes;
// answers 1 when the text changed this pass.
int butn_text_field(float x, float y, std::string* text, size_t max_len, const std::string& label,
                    float width, bool take_focus);
// Pop-up selector at x, y: items separated by sep; *index is clamped and set
// by a pick from the menu.
void butn_popup_selector(float x, float y, int* index, const std::string& items,
                         const std::string& label, char sep);
// Fill fraction of a progress bar: 0.04 + 0.96 f, within 0.04 .. 1.
float butn_fill_fraction(float f);
// Progress bar: trough from x0, width wide, centred on y; the fill from x0.
void butn_progress_bar(float x0, float y, float width, float f);
