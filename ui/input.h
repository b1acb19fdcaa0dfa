// Input state (module input): what the window's events did during one
// main-loop pass, as plain values that widgets read, and the key translation.
//
// The window file (ui/window.cpp) turns each SDL event into one of the calls
// below; nothing here knows SDL, so the rules are tested with tables of plain
// events. Positions arrive in client pixels with y counted down from the top,
// as the window system counts; the state holds interface units with y counted
// up from the bottom edge, as the drawing code counts.
// State: g_input, one process-wide instance, written by the event pump and
// read by widgets. Main thread only.
#pragma once

#include <string>
#include <vector>

// Keys the window file reports by name; any other key is reported by the
// character it types without Shift (SDL's key code for printable keys).
enum InputKey {
  IKEY_NONE = 0,
  IKEY_BACKSPACE = 8,
  IKEY_TAB = 9,
  IKEY_ENTER = 13,
  IKEY_ESCAPE = 27,
  IKEY_DELETE = 127,
  IKEY_NAMED = 0x10000,  // named keys below have no character of their own
  IKEY_LEFT,
  IKEY_RIGHT,
  IKEY_UP,
  IKEY_DOWN,
  IKEY_KP_0,  // keypad digits 0..9 follow in order
  IKEY_KP_9 = IKEY_KP_0 + 9,
  IKEY_KP_DECIMAL,
  IKEY_KP_ENTER,
  IKEY_SHIFT,  // modifier keys alone are ignored
  IKEY_CONTROL,
  IKEY_ALT,
  IKEY_CAPS_LOCK,
  IKEY_NUM_LOCK,
  IKEY_SCROLL_LOCK,
  IKEY_OTHER,  // a key without a character (function keys, Home, ...)
};

// Modifier and event bits of a translated key.
enum {
  KEYBIT_SHIFT = 1,
  KEYBIT_ALT = 2,
  KEYBIT_CONTROL = 4,
  KEYBIT_DOWN = 8,  // a key-down that is not an auto-repeat
  KEYBIT_UP = 16,   // a key-up
};

struct KeyEvent {
  int key = IKEY_NONE;  // InputKey, or the character for printable keys
  bool down = true;     // false: key-up
  bool repeat = false;  // an auto-repeated key-down
  bool shift = false, control = false, alt = false;  // modifiers held
};

// One translated key: the character code the interface sees and its bits.
// code 0 means the key is ignored (a modifier alone, a key without a code).
struct KeyCode {
  int code = 0;
  int bits = 0;
};

struct InputState {
  float mouse_x = 0, mouse_y = 0;  // interface units; y up from the bottom edge
  int mouse_went_down = 0;         // per pass: a left or right button went down
  int right_button = 0;            // the last button that went down was the right one
  int mouse_went_up = 0;           // per pass: a button went up
  int wheel = 0;                   // running sum of wheel notches (signed)
  int key_went_down = 0;           // per pass: a key went down
  int key_held = 0;                // from a key-down to the next key-up
  int enter_pressed = 0, escape_pressed = 0, delete_pressed = 0;  // per pass
  int custom_cursor = 0;      // per pass: a widget set its own cursor
  int quit_requested = 0;     // the window's close button (or its key combination)
  std::vector<KeyCode> keys;  // per pass: translated keys in order
  std::string typed;          // per pass: text typed (UTF-8)
};

extern InputState g_input;  // lives for the whole run

// How positions are mapped: client height, interface scale and layout offsets.
struct InputMapping {
  int client_height = 600;
  float scale = 1.0f;
  float offset_x = 0, offset_y = 0;
};

// Start of a pass: clears the per-pass flags, the keys and the typed text.
void input_begin_pass(InputState& in);
void input_mouse_move(InputState& in, const InputMapping& m, int x, int y);
// button: 1 left, 3 right (others are ignored).
void input_mouse_button(InputState& in, int button, bool down);
// delta in hundred-twentieths of a notch, as wheels report; adds delta / 120
// truncated toward zero.
void input_wheel(InputState& in, int delta);
// The character code and bits of a key event (no state).
KeyCode input_translate_key(const KeyEvent& ev);
// A text field may take a key before the wizard sees it; answers true when it did.
using KeyOffer = bool (*)(const KeyCode& key);
// Translates the key, records it, offers it to the focused text field (offer
// may be null) and, when nobody took it and it is not a key-up, sets Enter,
// Escape or Delete pressed.
void input_key(InputState& in, const KeyEvent& ev, KeyOffer offer);
void input_text(InputState& in, const char* utf8);
