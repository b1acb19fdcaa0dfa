// Input state: mouse mapping, wheel notches, per-pass flags and key translation.
#include "ui/input.h"

#include <gtest/gtest.h>

namespace {

// Builds a KeyEvent whose flags follow the parameter order down, repeat, shift, control, alt, so
// key('a', true, true, false, true, true) is an auto-repeat with control and alt held; the
// defaults give a plain press.
KeyEvent key(int k, bool down = true, bool repeat = false, bool shift = false, bool control = false,
             bool alt = false) {
  KeyEvent e;
  e.key = k;
  e.down = down;
  e.repeat = repeat;
  e.shift = shift;
  e.control = control;
  e.alt = alt;
  return e;
}

// The y axis is flipped against the raw position: with the default height of 600, raw y 0 becomes
// 600 and raw y 599 becomes 1. Scale divides and offsets subtract afterwards, so raw (100, 200) at
// scale 2 with offsets 5 and 7 gives x 45 and y 193.
TEST(InputTest, MousePositionCountsUpFromTheBottomInInterfaceUnits) {
  InputState in;
  InputMapping m;  // 600 high, scale 1, no offsets
  input_mouse_move(in, m, 10, 0);
  EXPECT_FLOAT_EQ(in.mouse_x, 10);
  EXPECT_FLOAT_EQ(in.mouse_y, 600);
  input_mouse_move(in, m, 799, 599);
  EXPECT_FLOAT_EQ(in.mouse_y, 1);
  m.scale = 2;
  m.offset_x = 5;
  m.offset_y = 7;
  input_mouse_move(in, m, 100, 200);
  EXPECT_FLOAT_EQ(in.mouse_x, 100 / 2.0f - 5);
  EXPECT_FLOAT_EQ(in.mouse_y, (600 - 200) / 2.0f - 7);
}

TEST(InputTest, WheelAddsWholeNotchesTruncatedTowardZero) {
  const struct {
    int delta, sum;
  } cases[] = {{120, 1}, {-240, -2}, {100, 0}, {-100, 0}, {359, 2}, {-359, -2}};
  for (const auto& c : cases) {
    InputState in;
    in.wheel = 0;
    input_wheel(in, c.delta);
    EXPECT_EQ(in.wheel, c.sum) << c.delta;
  }
  // Successive calls accumulate, so +120, +120 and -360 leave -1.
  InputState in;
  input_wheel(in, 120);
  input_wheel(in, 120);
  input_wheel(in, -360);
  EXPECT_EQ(in.wheel, -1);  // a running sum
}

TEST(InputTest, ButtonsSetThePassFlagsAndTheRightButton) {
  InputState in;
  // Button 3 is the right one and sets right_button; pressing button 1 afterwards clears it again.
  input_mouse_button(in, 3, true);
  EXPECT_EQ(in.mouse_went_down, 1);
  EXPECT_EQ(in.right_button, 1);
  input_mouse_button(in, 1, true);
  EXPECT_EQ(in.right_button, 0);
  input_mouse_button(in, 2, false);  // the middle button means nothing here
  EXPECT_EQ(in.mouse_went_up, 0);
  input_mouse_button(in, 1, false);
  EXPECT_EQ(in.mouse_went_up, 1);

  // One of each per-pass event and a wheel sum are queued so the checks below can tell what
  // input_begin_pass clears from what it keeps.
  input_key(in, key(IKEY_ENTER), nullptr);
  input_text(in, "x");
  in.wheel = 3;
  input_begin_pass(in);
  EXPECT_EQ(in.mouse_went_down + in.mouse_went_up + in.key_went_down + in.enter_pressed, 0);
  EXPECT_TRUE(in.keys.empty());
  EXPECT_TRUE(in.typed.empty());
  EXPECT_EQ(in.key_held, 1);  // held keys and the wheel sum outlive the pass
  EXPECT_EQ(in.wheel, 3);
}

// Arrows become codes 28 to 31, keypad keys become their ASCII characters and both Enter keys
// become 13. A press adds KEYBIT_DOWN and a release adds KEYBIT_UP, while an auto-repeat carries
// only its modifier bits; a modifier, lock or unknown key on its own yields code 0.
TEST(InputTest, KeyTranslation) {
  const struct {
    KeyEvent ev;
    int code, bits;
  } cases[] = {
      {key(IKEY_LEFT), 28, KEYBIT_DOWN},
      {key(IKEY_UP), 30, KEYBIT_DOWN},
      {key(IKEY_RIGHT), 29, KEYBIT_DOWN},
      {key(IKEY_DOWN), 31, KEYBIT_DOWN},
      {key(IKEY_KP_0), '0', KEYBIT_DOWN},
      {key(IKEY_KP_0 + 7), '7', KEYBIT_DOWN},
      {key(IKEY_KP_DECIMAL), '.', KEYBIT_DOWN},
      {key(IKEY_KP_ENTER), 13, KEYBIT_DOWN},
      {key(IKEY_ENTER), 13, KEYBIT_DOWN},
      {key(IKEY_ESCAPE), 27, KEYBIT_DOWN},
      {key(IKEY_BACKSPACE), 8, KEYBIT_DOWN},
      {key(IKEY_TAB, true, false, true), 9, KEYBIT_DOWN | KEYBIT_SHIFT},
      {key('a', true, false, true), 'A', KEYBIT_DOWN | KEYBIT_SHIFT},
      {key('a', true, true, false, true, true), 'a', KEYBIT_CONTROL | KEYBIT_ALT},  // repeat: no 8
      {key('1', false), '1', KEYBIT_UP},
      {key(IKEY_SHIFT, true, false, true), 0, 0},  // modifiers alone are ignored
      {key(IKEY_CONTROL, false), 0, 0},
      {key(IKEY_CAPS_LOCK), 0, 0},
      {key(IKEY_OTHER), 0, 0},
  };
  for (const auto& c : cases) {
    const KeyCode k = input_translate_key(c.ev);
    EXPECT_EQ(k.code, c.code) << c.ev.key;
    // An ignored key gives code 0, and its bits are not part of what is checked, so bits are
    // compared only for translated keys.
    if (k.code) {
      EXPECT_EQ(k.bits, c.bits) << c.ev.key;
    }
  }
}

// Delete and Backspace both raise delete_pressed, and key_held follows only whether the event is a
// press.
TEST(InputTest, EnterEscapeAndDeleteOnDownAndRepeatButNotOnRelease) {
  const struct {
    KeyEvent ev;
    int enter, escape, del;
  } cases[] = {
      {key(IKEY_ENTER), 1, 0, 0},
      {key(IKEY_ENTER, true, true), 1, 0, 0},  // every auto-repeat
      {key(IKEY_ENTER, false), 0, 0, 0},
      {key(IKEY_KP_ENTER), 1, 0, 0},
      {key(IKEY_ESCAPE), 0, 1, 0},
      {key(IKEY_ESCAPE, false), 0, 0, 0},
      {key(IKEY_DELETE), 0, 0, 1},
      {key(IKEY_BACKSPACE, true, true), 0, 0, 1},
      {key('x'), 0, 0, 0},
  };
  for (const auto& c : cases) {
    InputState in;
    input_key(in, c.ev, nullptr);
    EXPECT_EQ(in.enter_pressed, c.enter) << c.ev.key << " down " << c.ev.down;
    EXPECT_EQ(in.escape_pressed, c.escape) << c.ev.key;
    EXPECT_EQ(in.delete_pressed, c.del) << c.ev.key;
    EXPECT_EQ(in.key_held, c.ev.down ? 1 : 0);
  }
  // A focused text field that takes the key keeps it from the wizard.
  InputState in;
  // The filter returning true takes the key: it still lands in the keys queue but raises no enter
  // flag.
  input_key(in, key(IKEY_ENTER), [](const KeyCode&) { return true; });
  EXPECT_EQ(in.enter_pressed, 0);
  EXPECT_EQ(in.keys.size(), 1u);
}

}  // namespace
