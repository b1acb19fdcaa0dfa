// Input state and key translation; see input.h.
#include "ui/input.h"

#include <cctype>

InputState g_input;

// Leaves the mouse position, the wheel sum, key_held, right_button and quit_requested alone, so
// they carry over between passes.
void input_begin_pass(InputState& in) {
  in.mouse_went_down = 0;
  in.mouse_went_up = 0;
  in.key_went_down = 0;
  in.enter_pressed = in.escape_pressed = in.delete_pressed = 0;
  in.custom_cursor = 0;
  in.keys.clear();
  in.typed.clear();
}

void input_mouse_move(InputState& in, const InputMapping& m, int x, int y) {
  // The window system's positions are read as unsigned 16-bit values.
  const int ux = x & 0xFFFF, uy = y & 0xFFFF;
  const float scale = m.scale > 0 ? m.scale : 1.0f;
  in.mouse_x = static_cast<float>(ux) / scale - m.offset_x;
  // Flips y to count up: client_height 600, scale 2, no offsets and y 100 give (600 - 100) / 2 =
  // 250.
  in.mouse_y = static_cast<float>(m.client_height - uy) / scale - m.offset_y;
}

void input_mouse_button(InputState& in, int button, bool down) {
  if (button != 1 && button != 3) return;
  if (down) {
    in.mouse_went_down = 1;
    // right_button changes only on a press, so after a release it still tells which button went
    // down.
    in.right_button = button == 3 ? 1 : 0;
  } else {
    in.mouse_went_up = 1;
  }
}

// Each call truncates on its own: two deltas of 60 add nothing, while one of 120 adds one notch.
void input_wheel(InputState& in, int delta) { in.wheel += delta / 120; }

KeyCode input_translate_key(const KeyEvent& ev) {
  KeyCode k;
  switch (ev.key) {
    case IKEY_NONE:
    case IKEY_SHIFT:
    case IKEY_CONTROL:
    case IKEY_ALT:
    case IKEY_CAPS_LOCK:
    case IKEY_NUM_LOCK:
    case IKEY_SCROLL_LOCK:
    case IKEY_OTHER:
      // Returns before any bits are set, so a modifier alone yields code 0 and bits 0.
      return k;
    case IKEY_LEFT:
      k.code = 28;
      break;
    case IKEY_RIGHT:
      k.code = 29;
      break;
    case IKEY_UP:
      k.code = 30;
      break;
    case IKEY_DOWN:
      k.code = 31;
      break;
    case IKEY_KP_DECIMAL:
      k.code = '.';
      break;
    case IKEY_KP_ENTER:
      // Keypad Enter becomes IKEY_ENTER so input_key sets enter_pressed for it as well.
      k.code = IKEY_ENTER;
      break;
    default:
      if (ev.key >= IKEY_KP_0 && ev.key <= IKEY_KP_9) {
        k.code = '0' + (ev.key - IKEY_KP_0);
      } else if (ev.key > 0 && ev.key < IKEY_NAMED) {
        k.code = ev.key;
        // The character the key types with the modifiers held.
        if (ev.shift && k.code < 128 && std::islower(k.code)) k.code = std::toupper(k.code);
      }
  }
  if (ev.shift) k.bits |= KEYBIT_SHIFT;
  if (ev.alt) k.bits |= KEYBIT_ALT;
  if (ev.control) k.bits |= KEYBIT_CONTROL;
  // An auto-repeated key-down gets neither KEYBIT_DOWN nor KEYBIT_UP.
  if (!ev.down)
    k.bits |= KEYBIT_UP;
  else if (!ev.repeat)
    k.bits |= KEYBIT_DOWN;
  return k;
}

void input_key(InputState& in, const KeyEvent& ev, KeyOffer offer) {
  if (ev.down) {
    // Set before the translation, so an ignored key such as Shift still counts as going down and
    // being held.
    in.key_went_down = 1;
    in.key_held = 1;
  } else {
    in.key_held = 0;
  }
  const KeyCode k = input_translate_key(ev);
  if (k.code == 0) return;
  // Recorded before the offer, so keys also lists the keys a text field takes.
  in.keys.push_back(k);
  if (offer && offer(k)) return;
  if (k.bits & KEYBIT_UP) return;
  if (k.code == IKEY_ENTER) in.enter_pressed = 1;
  if (k.code == IKEY_ESCAPE) in.escape_pressed = 1;
  if (k.code == IKEY_DELETE || k.code == IKEY_BACKSPACE) in.delete_pressed = 1;
}

void input_text(InputState& in, const char* utf8) {
  if (utf8) in.typed += utf8;
}
