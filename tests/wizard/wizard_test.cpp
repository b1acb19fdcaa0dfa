// The wizard's frame and screens, driven pass by pass with a scripted
// presenter and engine state set directly: navigation rules, each screen's
// texts and targets, and the smoothed install progress.
#include "wizard/wizard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/alert.h"
#include "base/prefs.h"
#include "engine/apply.h"
#include "engine/copies.h"
#include "engine/discovery.h"
#include "engine/download.h"
#include "engine/scan.h"
#include "l10n/msg.h"
#include "platform/file_ops.h"
#include "tests/wizard/wizard_fixture.h"

namespace {

using wiztest::g_script;
using wiztest::WizardTest;

const std::vector<std::string> kAllSteps = {"Welcome",          "Pick Destination",
                                            "Search for Updates", "Check Disk Space",
                                            "Install Updates",  "Finish"};

// --- The frame --------------------------------------------------------------

// The Install page with its streams on hold: a pass does no network work, the
// page has a stop confirmation and Back to Check Disk Space.
struct InstallOnHold : WizardTest {
  void SetUp() override {
    WizardTest::SetUp();
    hold();
  }
  void hold() {
    g_install_root = dir_;
    g_server_list = {{"mirror.example", "/zephrix9/9.70/", "m"}};
    FileEntry e;
    e.versions.resize(1);
    e.want().path = "Zephrix 9/a.txt";
    g_file_plan = {e};
    g_install_total = 100;
    StreamSlot held;
    held.needs_next = 0;
    held.hold_time = app_clock_now() + 1000;
    g_download.slots = {held};
    go_to(SCR_INSTALL, false);
  }
};

// Stopping also removes the folders that the files deleted so far left empty,
// as the end of the update would: a resumed update then ends like an
// uninterrupted one.
TEST_F(InstallOnHold, QuitEndsTheProgramOnlyWhenTheStopQuestionSaysStop) {
  const struct {
    const char* what;
    std::deque<int> answers;  // empty: the question was dismissed
    int quit;
  } cases[] = {{"stop", {0}, 1}, {"continue", {1}, 0}, {"dismissed", {}, 0}};
  for (const auto& c : cases) {
    hold();
    const std::string emptied = dir_ + "emptied/";
    ASSERT_EQ(folder_create(emptied), 0);
    apply_reset();
    g_apply.cleanup.insert(emptied);
    g_quit_flag = 0;
    g_script.questions.clear();
    g_script.answers = c.answers;
    pass(PRESS_QUIT);
    EXPECT_EQ(g_quit_flag, c.quit) << c.what;
    EXPECT_EQ(folder_is_present(emptied), !c.quit) << c.what;
    file_delete(emptied);
    EXPECT_EQ(g_wizard.current, SCR_INSTALL) << c.what;
    ASSERT_EQ(g_script.questions.size(), 1u) << c.what;
    EXPECT_EQ(g_script.questions[0],
              "Are you sure you want to stop the update? Zephrix 9 will not be usable until the "
              "update is finished.  You can resume the update later.|Stop|the update.|Continue|the "
              "update process.");
  }
}

TEST_F(WizardTest, PressesMoveToTheirTargetsWhenEnabled) {
  // Welcome (no preset): Next goes to Pick Destination, Quit needs no question.
  go_to(SCR_WELCOME);
  pass(PRESS_NEXT);
  EXPECT_EQ(g_wizard.current, SCR_PICK);

  // Pick Destination without a copy: Next is disabled, Settings does nothing,
  // Back returns to Welcome.
  for (int press : {PRESS_NEXT, PRESS_SETTINGS, PRESS_NONE}) {
    WizardPage page = pass(press);
    EXPECT_EQ(page.next, SCR_NONE);
    EXPECT_EQ(g_wizard.current, SCR_PICK) << press;
  }
  pass(PRESS_BACK);
  EXPECT_EQ(g_wizard.current, SCR_WELCOME);
  EXPECT_EQ(g_quit_flag, 0);
  pass(PRESS_QUIT);
  EXPECT_EQ(g_quit_flag, 1);
  EXPECT_TRUE(g_script.questions.empty());
}

TEST_F(WizardTest, AutomaticAdvanceWinsOverAPress) {
  // Check Disk Space of an up-to-date copy advances to Finish whatever was pressed.
  for (int press : {PRESS_BACK, PRESS_NEXT, PRESS_NONE}) {
    go_to(SCR_DISK);
    g_install_total = 0;
    pass(press);
    EXPECT_EQ(g_wizard.current, SCR_FINISH) << press;
  }
}

TEST_F(WizardTest, FinishChoiceLaunchesAndNextIsTheQuitAction) {
  g_install_root = dir_;
  go_to(SCR_FINISH);
  // Quit is not offered on Finish (its Next quits), and a choice out of range is no choice.
  pass(PRESS_QUIT);
  pass(PRESS_CHOICE, 1);
  pass(PRESS_CHOICE, -1);
  EXPECT_EQ(g_wizard.current, SCR_FINISH);
  EXPECT_EQ(g_quit_flag, 0);

  pass(PRESS_CHOICE, 0);
  EXPECT_EQ(g_wizard.current, SCR_LAUNCH);
  // A failed launch leaves the launch screen current; it is tried again on each pass.
  pass();
  pass();
  EXPECT_EQ(g_script.launched, std::vector<std::string>(2, dir_ + "Zephrix"));
  EXPECT_EQ(g_wizard.current, SCR_LAUNCH);
  EXPECT_EQ(g_quit_flag, 0);

  go_to(SCR_FINISH);
  pass(PRESS_NEXT);
  EXPECT_EQ(g_wizard.current, SCR_QUIT);
  EXPECT_EQ(g_quit_flag, 0);
  const size_t shown = g_script.pages.size();
  pass();
  EXPECT_EQ(g_quit_flag, 1);
  EXPECT_EQ(g_script.pages.size(), shown);  // the quit action shows no page
}

TEST_F(WizardTest, NoCurrentScreenEndsTheRun) {
  go_to(SCR_NONE);
  pass();
  EXPECT_EQ(g_quit_flag, 1);
  EXPECT_TRUE(g_script.pages.empty());
}

// --- Welcome and Pick Destination ---------------------------------------------

TEST_F(WizardTest, WelcomeStepListInstallRootAndNext) {
  const std::string one = make_copy("One");
  const std::string two = make_copy("Two");
  const struct {
    const char* what;
    std::string preset;
    std::vector<std::string> copies;
    std::string root_before;
    std::string root_after;
    int next;
  } cases[] = {
      {"no copy", "", {}, "", "", SCR_PICK},
      {"one copy fills the root", "", {one}, "", one, SCR_PICK},
      {"two copies: the user picks", "", {one, two}, "", "", SCR_PICK},
      {"a chosen copy stays chosen", "", {one, two}, two, two, SCR_PICK},
      {"a root that is no copy is dropped", "", {one, two}, dir_ + "other/", "", SCR_PICK},
      {"preset wins", dir_ + "Preset/", {one}, one, dir_ + "Preset/", SCR_SEARCH},
  };
  for (const auto& c : cases) {
    testutil::rm_rf(copies_registration_path());
    for (const std::string& copy : c.copies) copies_register(copy);
    g_wizard.preset_install_root = c.preset;
    g_install_root = c.root_before;
    go_to(SCR_WELCOME);
    WizardPage page = pass();

    std::vector<std::string> steps = kAllSteps;
    if (!c.preset.empty()) steps.erase(steps.begin() + 1);
    EXPECT_EQ(wizard_step_titles(), steps) << c.what;
    EXPECT_EQ(wizard_current_step_index(), 0) << c.what;
    EXPECT_EQ(g_copies.known, c.copies) << c.what;
    EXPECT_EQ(g_install_root, c.root_after) << c.what;
    EXPECT_EQ(page.next, c.next) << c.what;
    EXPECT_EQ(page.back, SCR_NONE) << c.what;
  }
  WizardPage page = g_script.pages.back();
  EXPECT_EQ(page.title, "Zephrix 9 Web Updater");
  EXPECT_EQ(page.body,
            "I will guide you through the process of updating your copy of Zephrix 9 to the latest "
            "version.");
  EXPECT_TRUE(page.settings);
  EXPECT_EQ(page.check_flag, &g_prefs.get_beta);
  EXPECT_EQ(page.check_label,
            "|Check for new betas as well as updates. Leave this off unless you want to "
            "participate in the Zephrix beta program!");
  EXPECT_LT(page.progress, 0);
}

TEST_F(WizardTest, PickDestinationBodyAndNext) {
  const std::string second = "Please select which copy of Zephrix 9 you would like to update.";
  const struct {
    const char* what;
    std::vector<std::string> copies;
    std::string root_before;
    std::string body;
    int next;
  } cases[] = {
      {"no copy", {}, "", second, SCR_NONE},
      {"one copy is chosen", {"/a/"}, "", second, SCR_SEARCH},
      {"several copies, none chosen", {"/a/", "/b/"}, "",
       "You have more than one copy of Zephrix 9 installed on this computer.  " + second,
       SCR_NONE},
      {"several copies, one chosen", {"/a/", "/b/"}, "/b/",
       "You have more than one copy of Zephrix 9 installed on this computer.  " + second,
       SCR_SEARCH},
  };
  for (const auto& c : cases) {
    g_copies.known = c.copies;
    g_install_root = c.root_before;
    go_to(SCR_PICK);
    WizardPage page = pass();
    EXPECT_EQ(page.title, "Pick Destination") << c.what;
    EXPECT_EQ(page.body, c.body) << c.what;
    EXPECT_EQ(page.next, c.next) << c.what;
    EXPECT_EQ(page.back, SCR_WELCOME) << c.what;
    EXPECT_TRUE(page.settings) << c.what;
  }
  EXPECT_EQ(g_install_root, "/b/");
}

// --- Check Disk Space and Finish ----------------------------------------------

TEST_F(WizardTest, CheckDiskSpaceVerdicts) {
  g_install_root = dir_;
  g_release_name = "9.70";
  g_download_total = 1;

  // Up to date: straight on to Finish in the first pass, no disk figures.
  g_install_total = 0;
  go_to(SCR_DISK);
  WizardPage page = pass();
  EXPECT_EQ(g_wizard.current, SCR_FINISH);
  EXPECT_EQ(page.title, "Check Disk Space");
  EXPECT_EQ(page.fixed_text, "");

  // A kilobyte fits anywhere.
  g_install_total = 1;
  go_to(SCR_DISK);
  page = pass();
  EXPECT_EQ(g_wizard.current, SCR_DISK);
  EXPECT_EQ(page.next, SCR_INSTALL);
  EXPECT_EQ(page.back, SCR_SEARCH);
  EXPECT_EQ(page.body, "You are about to download " + msg_size(1) +
                           " of compressed data to update to 9.70.");
  EXPECT_NE(page.fixed_text.find("You have enough free disk space to update Zephrix 9"),
            std::string::npos)
      << page.fixed_text;

  // A petabyte does not: Next is disabled, Back still goes to the search.
  g_install_total = 1e12f;
  page = pass(PRESS_NEXT);
  EXPECT_EQ(g_wizard.current, SCR_DISK);
  EXPECT_EQ(page.next, SCR_NONE);
  EXPECT_EQ(page.back, SCR_SEARCH);
  // The folder that lacks room is named.
  EXPECT_EQ(page.body.rfind(
                "There is a newer version of Zephrix 9 available, but you do not have enough free "
                "disk space to download and install the update.\n\nPlease free some space on your "
                "hard drive.\n\nThe disk of " + g_install_root + " has ",
                0),
            0u)
      << page.body;
  EXPECT_NE(page.fixed_text.find("You do not have enough free disk space to update Zephrix 9."),
            std::string::npos)
      << page.fixed_text;
  pass(PRESS_BACK);
  EXPECT_EQ(g_wizard.current, SCR_SEARCH);
}

TEST_F(WizardTest, FinishBodies) {
  g_install_root = "/games/Zephrix 9/";
  const struct {
    float install_total;
    int problems;
    const char* body;
    bool fly;
  } cases[] = {
      {0, 0, "This copy of Zephrix (/games/Zephrix 9/) is already up to date.", true},
      {0, 1, "This copy of Zephrix (/games/Zephrix 9/) is already up to date.", true},
      {5, 0, "I have finished updating /games/Zephrix 9/.", true},
      {5, 1,
       "There were problems updating Zephrix.  You can try this updater again using a different "
       "server.",
       false},
  };
  for (const auto& c : cases) {
    g_install_total = c.install_total;
    g_apply.problems = c.problems;
    go_to(SCR_FINISH);
    WizardPage page = pass();
    EXPECT_EQ(page.title, "Finshed Web Update");
    EXPECT_EQ(page.body, c.body);
    EXPECT_EQ(page.next, SCR_QUIT);
    EXPECT_EQ(page.back, SCR_NONE);
    EXPECT_EQ(page.choices, c.fly ? std::vector<std::string>{"Fly Zephrix Now"}
                                  : std::vector<std::string>{})
        << c.body;
    EXPECT_EQ(page.choice_targets, c.fly ? std::vector<int>{SCR_LAUNCH} : std::vector<int>{});
  }
}

// --- Install Updates --------------------------------------------------------------

TEST_F(InstallOnHold, SmoothedProgressFollowsTheInstalledShareAndStaysInRange) {
  const struct {
    const char* what;
    float before, dt, installed, total, after;
  } cases[] = {
      {"a fifth of the way per 0.04 s toward the target", 0, 0.04f, 100, 100, 0.2f},
      {"half way and on target", 0.5f, 0.016f, 50, 100, 0.5f},
      {"nothing to install counts as done", 0, 0.02f, 0, 0, 0.1f},
      {"more installed than planned stops at 1", 1, 0.05f, 300, 100, 1},
      {"a long frame cannot go below 0", 1, 0.4f, 0, 100, 0},
  };
  for (const auto& c : cases) {
    g_wizard.smoothed_progress = c.before;
    g_wizard.frame_dt = c.dt;
    g_download.installed_so_far = c.installed;
    g_install_total = c.total;
    WizardPage page = pass();
    EXPECT_NEAR(g_wizard.smoothed_progress, c.after, 1e-6) << c.what;
    EXPECT_EQ(page.progress, g_wizard.smoothed_progress) << c.what;
    EXPECT_EQ(page.title, "Installing");
    EXPECT_EQ(page.back, SCR_DISK);
    EXPECT_EQ(page.next, SCR_NONE);
    EXPECT_NE(page.stop_confirmation, nullptr);
    EXPECT_EQ(g_wizard.current, SCR_INSTALL);
  }
}

TEST_F(InstallOnHold, BodyAppearsOnceTheProgressPassesOnePercent) {
  g_wizard.frame_dt = 0.02f;
  g_download.installed_so_far = 5;  // target 0.05: p grows by a tenth of it per pass
  WizardPage page = pass();
  EXPECT_NEAR(g_wizard.smoothed_progress, 0.005f, 1e-6);
  EXPECT_EQ(page.body, "");
  EXPECT_FALSE(page.caption.empty());
  g_wizard.smoothed_progress = 0.5f;
  page = pass();
  EXPECT_EQ(page.body, download_body_text());
  EXPECT_NE(page.body.find("mirror.example"), std::string::npos) << page.body;
}

}  // namespace
