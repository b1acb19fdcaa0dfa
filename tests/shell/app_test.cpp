// Start-up and the main loop's own arithmetic: the install root the command
// line presets, and the frame clock every pass smooths for the wizard.
#include "shell/app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/alert.h"
#include "base/options.h"
#include "platform/app_clock.h"
#include "wizard/wizard.h"

namespace {

// The shell has split the command line already: the folder is the one
// argument that is not an option, blanks and dashes and all.
TEST(PresetInstallRoot, TheOneArgumentThatIsNotAnOptionExactlyAsGiven) {
  const struct {
    std::vector<const char*> args;
    std::vector<std::string> folders;
    const char* root;
  } cases[] = {
      {{}, {}, ""},
      {{"--headless", "--give_up_after=5", "-h"}, {}, ""},
      {{"/games/Zephrix 9"}, {"/games/Zephrix 9"}, "/games/Zephrix 9/"},
      {{"--headless", "/games/Zephrix 9/", "--modified=keep"}, {"/games/Zephrix 9/"},
       "/games/Zephrix 9/"},
      {{"/"}, {"/"}, "/"},
      // A copy named like its namesake with a word that begins with "-".
      {{"--headless", "/games/Zephrix 9 -backup"}, {"/games/Zephrix 9 -backup"},
       "/games/Zephrix 9 -backup/"},
      {{"  /games/Zephrix  9 "}, {"  /games/Zephrix  9 "}, "  /games/Zephrix  9 /"},
      {{"/games/My\tCopy"}, {"/games/My\tCopy"}, "/games/My\tCopy/"},
      // A value after a blank instead of "=" is a second folder word (refused at start).
      {{"--modified", "replace", "/games/Z"}, {"replace", "/games/Z"}, "replace/"},
  };
  for (const auto& c : cases) {
    opt_clear();
    std::vector<char*> argv{const_cast<char*>("zephrix-updater")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    const std::vector<std::string> folders =
        opt_parse_args(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(folders, c.folders) << c.root;
    EXPECT_EQ(app_preset_install_root(folders), c.root);
  }
  opt_clear();
  char* with_blank[] = {const_cast<char*>("zephrix-updater"),
                        const_cast<char*>("--pref:_proxy_host=my host")};
  EXPECT_TRUE(opt_parse_args(2, with_blank).empty());
  EXPECT_EQ(opt_value("--pref:_proxy_host"), "my host");
  opt_clear();
}

TEST(MainLoop, FrameTimeIsClampedThenSmoothed) {
  g_app = App();
  g_wizard = Wizard();
  g_wizard.current = SCR_NONE;  // the wizard only ends the run: no work in the pass
  const struct {
    double advance;  // application clock since the previous pass
    double counted;  // the difference after clamping
  } passes[] = {
      {0, 0.016},            // the first pass has no previous one
      {1.0, 0.05025126},     // a stall counts as a slow frame
      {0, 0.0010001},        // two passes at the same instant
      {0.02, 0.02},
      {0.0005, 0.0010001},
  };
  double now = 500, smoothed = 0.016;
  for (const auto& p : passes) {
    now += p.advance;
    app_clock_set_for_tests(now);
    main_loop_pass();
    smoothed = 0.25 * p.counted + 0.75 * smoothed;
    EXPECT_NEAR(g_app.frame_dt, smoothed, 1e-7) << p.advance;
    EXPECT_EQ(g_wizard.frame_dt, g_app.frame_dt);
  }
  EXPECT_EQ(g_app.frame, 5);
  EXPECT_EQ(g_quit_flag, 1);
  g_quit_flag = 0;
  app_clock_release_for_tests();
  g_wizard = Wizard();
  g_app = App();
}

}  // namespace
