// Shared set-up for the wizard tests: a scratch folder that stands in for the
// user's data and temporary folders, the engine and wizard state back at the
// start of a run, the application clock frozen, and a scripted presenter that
// records the pages it is shown and answers with scripted presses.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"
#include "base/prefs.h"
#include "engine/apply.h"
#include "engine/copies.h"
#include "engine/discovery.h"
#include "engine/download.h"
#include "engine/hooks.h"
#include "engine/manifest.h"
#include "engine/scan.h"
#include "net/http.h"
#include "platform/app_clock.h"
#include "tests/testutil.h"
#include "wizard/wizard.h"

namespace wiztest {

// What the scripted presenter was shown and what it answers.
struct Script {
  std::deque<PresenterInput> presses;  // one per show; none left: no press
  std::vector<WizardPage> pages;       // every page shown, in order
  std::deque<int> answers;             // two-choice answers; none left: dismissed
  std::vector<std::string> questions;
  std::vector<std::string> launched;
  bool launch_result = false;
};
inline Script g_script;

inline void scripted_show(const WizardPage& page, PresenterInput* in) {
  g_script.pages.push_back(page);
  if (g_script.presses.empty()) return;
  *in = g_script.presses.front();
  g_script.presses.pop_front();
}

inline int scripted_ask_two(const std::string& question, const std::string& first,
                            const std::string& first2, const std::string& second,
                            const std::string& second2) {
  g_script.questions.push_back(question + "|" + first + "|" + first2 + "|" + second + "|" +
                               second2);
  if (g_script.answers.empty()) return -1;
  int a = g_script.answers.front();
  g_script.answers.pop_front();
  return a;
}

inline bool scripted_launch(const std::string& program) {
  g_script.launched.push_back(program);
  return g_script.launch_result;
}

inline std::string env_or_empty(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

inline void restore_env(const char* name, const std::string& value) {
  if (value.empty()) unsetenv(name);
  else setenv(name, value.c_str(), 1);
}

class WizardTest : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = testutil::make_temp_dir("wizard");
    ASSERT_FALSE(dir_.empty());
    old_data_ = env_or_empty("XDG_DATA_HOME");
    old_tmp_ = env_or_empty("TMPDIR");
    mkdir((dir_ + "data").c_str(), 0700);
    mkdir((dir_ + "tmp").c_str(), 0700);
    setenv("XDG_DATA_HOME", (dir_ + "data").c_str(), 1);
    setenv("TMPDIR", (dir_ + "tmp").c_str(), 1);
    log_open(dir_ + "log.txt");
    opt_clear();

    g_script = Script();
    g_wizard = Wizard();
    g_wizard.presenter.show = scripted_show;
    g_wizard.presenter.ask_two = scripted_ask_two;
    g_wizard.presenter.launch = scripted_launch;
    g_copies = Copies();
    g_install_root.clear();
    discovery_reset();
    g_file_plan.clear();
    g_download_total = 0;
    g_install_total = 0;
    apply_reset();
    g_download = DownloadState();
    g_prefs = Prefs();
    g_engine_hooks = EngineHooks();
    g_target_platform = PLATFORM_LIN;
    g_quit_flag = 0;
    app_clock_set_for_tests(1000);
  }

  void TearDown() override {
    copies_unlock();
    scan_job_cancel(g_wizard.scan);
    http_close_all();
    discovery_temp_remove();
    g_download = DownloadState();
    g_file_plan.clear();
    g_wizard = Wizard();
    g_prefs = Prefs();
    g_engine_hooks = EngineHooks();
    g_quit_flag = 0;
    opt_clear();
    app_clock_release_for_tests();
    log_close();
    restore_env("XDG_DATA_HOME", old_data_);
    restore_env("TMPDIR", old_tmp_);
    testutil::rm_rf(dir_);
  }

  // One pass of the wizard with the given press; answers the page shown.
  WizardPage pass(int press = PRESS_NONE, int choice = -1) {
    PresenterInput in;
    in.press = press;
    in.choice = choice;
    g_script.presses = {in};
    const size_t before = g_script.pages.size();
    wizard_frame();
    g_script.presses.clear();
    return g_script.pages.size() > before ? g_script.pages.back() : WizardPage();
  }

  // Makes the wizard call `screen` on the next pass, as entered (or not).
  void go_to(int screen, bool entering = true) {
    g_wizard.current = screen;
    g_wizard.previous = entering ? SCR_NONE : screen;
  }

  // A folder that passes for an installed copy.
  std::string make_copy(const std::string& name) {
    const std::string root = dir_ + name + "/";
    for (const char* sub : {"Airfoils", "Instructions", "Output", "Resources"})
      EXPECT_EQ(system(("mkdir -p '" + root + sub + "'").c_str()), 0);
    return root;
  }

  std::string log() {
    log_flush();
    return testutil::read_file(dir_ + "log.txt");
  }

  std::string dir_;
  std::string old_data_, old_tmp_;
};

}  // namespace wiztest
