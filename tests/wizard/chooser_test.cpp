// Find It on Pick Destination: the folder chooser as a stand-in dialog program
// first on PATH (or none, and the path typed on the page), the walk up to the
// copy, its registration, and the refusal of a folder in no copy.
#include "wizard/chooser.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/wizard/wizard_fixture.h"

namespace {

using namespace wiztest;

// Every alert shown during a test lands here through record_alert; it is cleared in SetUp and
// again before each case, so its size counts only the alerts of the current press.
std::vector<AlertRecord> g_alerts;

void record_alert(const AlertRecord& rec, const std::string&) { g_alerts.push_back(rec); }

struct FindIt : WizardTest {
  void SetUp() override {
    WizardTest::SetUp();
    old_path_ = env_or_empty("PATH");
    bin_ = dir_ + "bin/";
    mkdir(bin_.c_str(), 0700);
    // Setting PATH replaces the whole search path with bin_. Only the scripts written by dialog()
    // can then be found, and with none there the chooser falls back to a typed path.
    setenv("PATH", bin_.c_str(), 1);  // no dialog program but the test's own
    g_alerts.clear();
    g_alert_hooks.show = record_alert;
    g_graphics_ready = 1;
    // The copy's name holds a space and ends with a separator. The expected install root is always
    // this exact string, never the subfolder the dialog printed.
    copy_ = dir_ + "Zephrix 9/";
    for (const char* sub : {"", "Airfoils", "Instructions", "Output", "Resources",
                            "Resources/plugins"})
      mkdir((copy_ + sub).c_str(), 0700);
    // A folder inside no copy. The walk up from it goes all the way to "/", which is what the
    // refusal alert shows.
    mkdir((dir_ + "elsewhere").c_str(), 0700);
  }
  void TearDown() override {
    // Closing the chooser here ends any dialog child a failed test left running.
    chooser_close();
    g_graphics_ready = 0;
    g_alert_hooks = AlertHooks();
    restore_env("PATH", old_path_);
    WizardTest::TearDown();
  }
  // A dialog program that notes its arguments and prints a line, or fails.
  void dialog(const char* name, const std::string& prints, int status) {
    std::ofstream f(bin_ + name);
    // The script writes each argument on its own line to dir_ + name + ".args", then prints
    // `prints` and exits with `status`. `prints` is wrapped in single quotes, so a path such as
    // ".../Zephrix 9/" arrives as one line.
    f << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << dir_ << name
      << ".args'\nprintf '%s\\n' '" << prints << "'\nexit " << status << "\n";
    f.close();
    // The script must be executable to be found on PATH.
    chmod((bin_ + name).c_str(), 0755);
  }
  // Passes of Pick Destination until the chooser has answered (at most 5 s).
  WizardPage wait_for_answer() {
    WizardPage page;
    // At most 500 tries with 10 ms sleeps gives the 5 s limit; the sleep is skipped once the
    // answer is in.
    for (int i = 0; i < 500 && g_chooser.state == CHOOSER_DIALOG; ++i) {
      page = pass();
      if (g_chooser.state == CHOOSER_DIALOG) usleep(10000);
    }
    // One more pass after the chooser closes, so the returned page shows the copies list and next
    // page that the answer produced.
    return pass();
  }
  std::string registration() {
    // When the registration file does not exist, the stream fails and the result is an empty
    // string, which is what the cases without a copy expect.
    std::ifstream f(copies_registration_path());
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string old_path_, bin_, copy_;
};

// The cases share one page and one registration file and run in order: the third registers copy_,
// and the fourth chooses it again, showing the file still holds a single line.
TEST_F(FindIt, TheDialogsAnswerIsWalkedUpToTheCopyRegisteredOnceAndChosen) {
  const struct {
    const char* program;  // the dialog on PATH
    std::string prints;
    int status;
    bool found;
  } cases[] = {
      {"zenity", dir_ + "elsewhere", 0, false},
      {"zenity", copy_, 1, false},  // cancelled: no alert
      {"zenity", copy_ + "Resources/plugins", 0, true},
      {"kdialog", copy_ + "Resources/", 0, true},  // chosen again: still one line
  };
  go_to(SCR_PICK);
  pass();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.prints);
    // Both programs are removed before each case, so only c.program is on PATH. The kdialog case
    // shows it is used when zenity is absent.
    unlink((bin_ + "zenity").c_str());
    unlink((bin_ + "kdialog").c_str());
    dialog(c.program, c.prints, c.status);
    g_alerts.clear();
    pass(PRESS_FIND);
    EXPECT_EQ(g_chooser.state, CHOOSER_DIALOG);
    WizardPage page = wait_for_answer();
    EXPECT_EQ(g_chooser.state, CHOOSER_CLOSED);
    EXPECT_EQ(g_install_root, c.found ? copy_ : "");
    if (c.found) {
      ASSERT_EQ(page.copies, std::vector<std::string>{copy_});
      EXPECT_EQ(page.copy_chosen, 0);
      EXPECT_EQ(page.next, SCR_SEARCH);
    }
    EXPECT_EQ(registration(), c.found ? copy_ + "\n" : "");
    if (!c.found && c.status == 0) {
      ASSERT_EQ(g_alerts.size(), 1u);
      EXPECT_EQ(g_alerts[0].lines[0], "You selected the folder path:");
      EXPECT_EQ(g_alerts[0].lines[1], "/");  // the walk ends at the root
      EXPECT_EQ(g_alerts[0].lines[2],
                "But it does not appear to be an installed copy of Zephrix 9.");
      EXPECT_EQ(g_alerts[0].module, "main");
      EXPECT_EQ(g_alerts[0].line, 409);
      EXPECT_EQ(g_alerts[0].kind, t_info);
    } else {
      EXPECT_TRUE(g_alerts.empty());
    }
  }
  // Each zenity run overwrites this file, so it holds the arguments of the last zenity case.
  std::ifstream args(dir_ + "zenity.args");
  std::stringstream a;
  a << args.rdbuf();
  EXPECT_EQ(a.str(),
            "--file-selection\n--directory\n--title=Please select your Zephrix 9 folder.\n"
            "--ok-label=Select\n");
}

TEST_F(FindIt, APreviousChoiceStaysWhenTheChosenFolderIsInNoCopy) {
  dialog("zenity", dir_ + "elsewhere", 0);
  // Registering and reloading before entering the page makes copy_ the only known copy, so the
  // page chooses it without a press.
  copies_register(copy_);
  copies_reload();
  go_to(SCR_PICK);
  pass();
  EXPECT_EQ(g_install_root, copy_);  // the only copy, chosen without a click
  pass(PRESS_FIND);
  wait_for_answer();
  EXPECT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_install_root, copy_);
}

TEST_F(FindIt, WithoutADialogProgramThePathIsTypedOnThePage) {
  const struct {
    std::string typed;
    int press;
    bool found;
    size_t alerts;
  } cases[] = {
      {dir_ + "elsewhere", PRESS_FOLDER_SELECT, false, 1},
      {copy_, PRESS_FOLDER_CANCEL, false, 0},
      {"", PRESS_FOLDER_SELECT, false, 0},  // nothing typed: as a cancel
      {copy_ + "Output", PRESS_FOLDER_SELECT, true, 0},
  };
  go_to(SCR_PICK);
  pass();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    g_alerts.clear();
    pass(PRESS_FIND);
    // The extra pass after the press is needed before the page offers typed_folder.
    WizardPage page = pass();
    ASSERT_EQ(g_chooser.state, CHOOSER_TYPING);
    ASSERT_NE(page.typed_folder, nullptr);
    EXPECT_EQ(page.typed_prompt, "Please select your Zephrix 9 folder.");
    *page.typed_folder = c.typed;
    pass(c.press);
    page = pass();
    EXPECT_EQ(g_chooser.state, CHOOSER_CLOSED);
    EXPECT_EQ(page.typed_folder, nullptr);
    EXPECT_EQ(g_install_root, c.found ? copy_ : "");
    EXPECT_EQ(g_alerts.size(), c.alerts);
  }
}

TEST_F(FindIt, LeavingThePageEndsAnOpenDialog) {
  std::ofstream f(bin_ + "zenity");
  f << "#!/bin/sh\nexec sleep 30\n";
  f.close();
  chmod((bin_ + "zenity").c_str(), 0755);
  go_to(SCR_PICK);
  pass();
  pass(PRESS_FIND);
  ASSERT_EQ(g_chooser.state, CHOOSER_DIALOG);
  // The pid is read now, while the dialog is still open.
  const int pid = g_chooser.child.pid;
  pass(PRESS_BACK);
  EXPECT_EQ(g_chooser.state, CHOOSER_CLOSED);
  // A zombie still answers signal 0, so this failing also shows the chooser waited for the child.
  EXPECT_NE(kill(pid, 0), 0);  // ended and reaped
}

TEST(ChooserAnswer, FirstLineEndingWithASeparator) {
  const struct {
    std::string output, folder;
  } cases[] = {{"/a/b\n", "/a/b/"}, {"/a/b/\n", "/a/b/"}, {"/x y\r\nmore\n", "/x y/"},
               {"", ""},            {"\n", ""},           {"/", "/"}};
  // The answer keeps the first line only, drops a trailing "\r" and adds one separator: "/x
  // y\r\nmore\n" gives "/x y/". A blank answer gives "" and "/" stays "/".
  for (const auto& c : cases) EXPECT_EQ(chooser_parse_answer(c.output), c.folder) << c.output;
}

}  // namespace
