// Window size and placement rules for the desktops the program meets.
#include <gtest/gtest.h>

#include "ui/window.h"

namespace {

// A desktop of the given size at 24 bits and 60 Hz, the depth and rate that a mode switch must
// carry over.
DisplayMode desk(int w, int h) {
  DisplayMode d;
  d.width = w;
  d.height = h;
  d.bpp = 24;
  d.refresh = 60;
  return d;
}

// A desktop of at least 1024 by 768 keeps a titled 800 by 600 window at the given offsets. Smaller
// desktops get a borderless window at 0, 0: switched to 1024 by 768 when that mode exists,
// otherwise sized to the desktop, with a log line in the 640 by 480 case.
TEST(WindowPlanTest, DesktopsAndModes) {
  const struct {
    const char* name;
    int dw, dh;
    bool mode_available;
    int ox, oy;
    // expected
    int x, y, cw, ch;
    bool borderless, set_mode, logged;
  } cases[] = {
      {"large desktop: titled 800x600 at the offsets", 1280, 1024, false, 40, 30, 40, 30, 800, 600,
       false, false, false},
      {"1024x768: still windowed", 1024, 768, false, 0, 0, 0, 0, 800, 600, false, false, false},
      {"800x600 with a 1024x768 mode: switched", 800, 600, true, 40, 30, 0, 0, 1024, 768, true,
       true, false},
      {"800x600 without the mode: pop-up of the desktop", 800, 600, false, 40, 30, 0, 0, 800, 600,
       true, false, false},
      {"640x480: the window had to shrink", 640, 480, false, 0, 0, 0, 0, 640, 480, true, false,
       true},
      {"1280x600: too low, full screen", 1280, 600, false, 0, 0, 0, 0, 1280, 600, true, false,
       false},
  };
  for (const auto& c : cases) {
    ScreenState s;
    // window_display_check fills the ScreenState from the desktop first, and window_plan then
    // writes the client size back into it.
    window_display_check(s, desk(c.dw, c.dh));
    const WindowPlan p = window_plan(s, desk(c.dw, c.dh), c.ox, c.oy, c.mode_available);
    EXPECT_EQ(p.x, c.x) << c.name;
    EXPECT_EQ(p.y, c.y) << c.name;
    EXPECT_EQ(p.client_width, c.cw) << c.name;
    EXPECT_EQ(p.client_height, c.ch) << c.name;
    EXPECT_EQ(s.client_width, c.cw) << c.name;
    EXPECT_EQ(p.borderless, c.borderless) << c.name;
    EXPECT_EQ(p.set_mode, c.set_mode) << c.name;
    EXPECT_EQ(!p.log_line.empty(), c.logged) << c.name;
    if (c.set_mode) {
      EXPECT_EQ(p.mode_width, 1024);
      EXPECT_EQ(p.mode_height, 768);
      EXPECT_EQ(p.mode_bpp, 24);  // the desktop's depth and refresh rate
      EXPECT_EQ(p.mode_refresh, 60);
    }
  }
}

TEST(WindowPlanTest, ShrinkLineAndTheBorderlessWindowOfDesktopHeight) {
  ScreenState s;
  window_display_check(s, desk(640, 480));
  // A 640 by 480 desktop is too small for the 800 by 600 window, which brings the log line.
  WindowPlan p = window_plan(s, desk(640, 480), 0, 0, false);
  EXPECT_EQ(p.log_line,
            "The window was last: 800,600 and my monitor is 640,480.  Setting window to 1024x768 "
            "it fits on screen.\n");
  // A window as high as the desktop gets no title bar even when windowed.
  ScreenState tall;
  // A stored window height equal to the 1024-high desktop makes the window borderless while
  // full_screen stays 0.
  tall.window_height = 1024;
  window_display_check(tall, desk(1280, 1024));
  p = window_plan(tall, desk(1280, 1024), 0, 0, false);
  EXPECT_EQ(tall.full_screen, 0);
  EXPECT_TRUE(p.borderless);
  EXPECT_EQ(p.client_height, 1024);
}

}  // namespace
