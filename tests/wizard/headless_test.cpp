// The terminal presentation's decisions: which page ends the run with which
// exit status, giving up on silent servers by the application clock, Ctrl-C,
// and the changed-file answer without a terminal.
#include "wizard/headless.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/alert.h"
#include "base/options.h"
#include "base/prefs.h"
#include "engine/apply.h"
#include "engine/discovery.h"
#include "engine/download.h"
#include "engine/hooks.h"
#include "engine/md5.h"
#include "engine/scan.h"
#include "net/http.h"
#include "platform/file_ops.h"
#include "tests/net/peers.h"
#include "tests/wizard/wizard_fixture.h"

namespace {

using wiztest::WizardTest;

struct HeadlessTest : WizardTest {
  void SetUp() override {
    WizardTest::SetUp();
    saved_stdin_ = dup(STDIN_FILENO);
    stdin_from("/dev/null");
    g_headless = Headless();
  }
  void TearDown() override {
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
    clearerr(stdin);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    g_alert_hooks = AlertHooks();
    g_headless = Headless();
    WizardTest::TearDown();
  }
  void stdin_from(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, STDIN_FILENO);
    close(fd);
    clearerr(stdin);
  }
  void install(const std::string& options) {
    opt_clear();
    opt_parse(options);
    headless_install();
  }
  // Passes until the run ends; false when it did not within `limit` passes.
  bool run(int limit = 20) {
    for (int i = 0; i < limit && !g_quit_flag; ++i) wizard_frame();
    return g_quit_flag != 0;
  }
  // The Install page with every stream on hold: passes move nothing.
  void install_page_on_hold() {
    g_install_root = dir_;
    g_server_list = {{"mirror.example", "/zephrix9/9.70/", "m"}};
    g_file_plan.resize(1);
    g_file_plan[0].versions.resize(1);
    g_install_total = 100;
    StreamSlot held;
    held.needs_next = 0;
    held.hold_time = app_clock_now() + 1e6;
    g_download.slots = {held};
    go_to(SCR_INSTALL, false);
  }
  // One plan entry for a file of the copy that the user changed.
  void changed_file(const std::string& root) {
    g_install_root = root;
    const std::string text = "edited by the user";
    testutil::write_file(root + "a.txt", text);
    g_file_plan.resize(1);
    FileVersion& v = g_file_plan[0].versions.emplace_back();
    v.path = "Zephrix 9/a.txt";
    v.sig_want = "00000000000000000000000000000002";
    v.sig_have = md5_of(text.data(), text.size());
    v.installed_size = 1;
    g_install_total = 1;
  }

  int saved_stdin_ = -1;
};

TEST_F(HeadlessTest, ExitStatusChosenByThePageTheRunEndsOn) {
  const struct {
    const char* what;
    std::function<void(HeadlessTest&)> setup;
    int status;
  } cases[] = {
      {"not enough space",
       [](HeadlessTest& t) {
         g_install_root = t.dir_;
         g_install_total = 1e12f;
         t.go_to(SCR_DISK);
       },
       HS_NO_SPACE},
      {"release information unreadable",
       [](HeadlessTest& t) {
         g_install_root = t.dir_;
         g_server_list = {{"mirror.example", "/zephrix9/9.70/", "m"}};
         ASSERT_EQ(discovery_temp_create(), 0);
         g_search_phase = SEARCH_FAILED;
         t.go_to(SCR_SEARCH);
       },
       HS_BAD_RELEASE_INFO},
      {"already up to date",
       [](HeadlessTest& t) {
         g_install_root = t.dir_;
         t.go_to(SCR_DISK);
       },
       HS_UP_TO_DATE},
      {"updated",
       [](HeadlessTest& t) {
         g_install_total = 5;
         t.go_to(SCR_FINISH);
       },
       HS_UP_TO_DATE},
      {"updated with problems",
       [](HeadlessTest& t) {
         g_install_total = 5;
         g_apply.problems = 1;
         t.go_to(SCR_FINISH);
       },
       HS_PROBLEMS},
      {"the disk filled up during the install",
       [](HeadlessTest& t) {
         g_install_total = 5;
         apply_local_failure(ENOSPC, "/tmp/zephrix-updater-x/");
         t.go_to(SCR_FINISH);
       },
       HS_NO_SPACE},
      {"a file could not be written during the install",
       [](HeadlessTest& t) {
         g_install_total = 5;
         apply_local_failure(EACCES, "/games/Zephrix 9/");
         t.go_to(SCR_FINISH);
       },
       HS_PROBLEMS},
  };
  for (const auto& c : cases) {
    g_headless = Headless();
    g_quit_flag = 0;
    g_install_root.clear();
    g_install_total = 0;
    apply_reset();
    install("--headless");
    c.setup(*this);
    EXPECT_TRUE(run()) << c.what;
    EXPECT_EQ(headless_exit_status(), c.status) << c.what;
  }
}

TEST_F(HeadlessTest, NoInstallFolderSaysWhy) {
  const struct {
    std::vector<std::string> copies;
    const char* said;
  } cases[] = {
      {{}, "No install folder was given and no installed copy is known.\n"},
      {{"/a/", "/b/"},
       "No install folder was given and several copies are installed: name the one to update "
       "on the command line.\n"},
  };
  for (const auto& c : cases) {
    g_headless = Headless();
    g_quit_flag = 0;
    install("--headless");
    g_copies.known = c.copies;
    go_to(SCR_PICK);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(run());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    EXPECT_EQ(headless_exit_status(), HS_NO_FOLDER);
  }
}

// A run the wizard did not end (a quitting notice) has a status of its own.
TEST_F(HeadlessTest, RunEndedOutsideTheWizard) {
  install("--headless");
  EXPECT_EQ(headless_exit_status(), HS_QUIT_ALERT);
}

TEST_F(HeadlessTest, GivesUpOnTheInstallWhenNothingMovesForTheGivenTime) {
  install("--headless --give_up_after=30");
  install_page_on_hold();
  app_clock_set_for_tests(1000);
  wizard_frame();
  app_clock_set_for_tests(1029);
  wizard_frame();
  // Something arrived: the wait starts over.
  g_download.done_total += 1;
  app_clock_set_for_tests(1050);
  wizard_frame();
  app_clock_set_for_tests(1080);
  wizard_frame();
  EXPECT_EQ(g_quit_flag, 0);
  // Giving up stops the update: the folders emptied so far go too.
  const std::string emptied = dir_ + "emptied/";
  ASSERT_EQ(folder_create(emptied), 0);
  g_apply.cleanup.insert(emptied);
  app_clock_set_for_tests(1081);
  ::testing::internal::CaptureStdout();
  wizard_frame();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // nobody was asked
  EXPECT_EQ(g_quit_flag, 1);
  EXPECT_EQ(headless_exit_status(), HS_UNREACHABLE);
  EXPECT_FALSE(folder_is_present(emptied));
}

// Only a new high of what arrived counts as progress: a transfer that falls
// back (a server resetting half-way, again and again) does not keep the run
// waiting for ever.
TEST_F(HeadlessTest, ProgressThatFallsBackIsNotProgress) {
  install("--headless --give_up_after=30");
  install_page_on_hold();
  const struct {
    double at;
    float done;
  } passes[] = {{1000, 0}, {1010, 10}, {1020, 4}, {1030, 10}, {1039, 10}};
  for (const auto& p : passes) {
    g_download.done_total = p.done;
    app_clock_set_for_tests(p.at);
    wizard_frame();
  }
  EXPECT_EQ(g_quit_flag, 0);
  app_clock_set_for_tests(1041);  // 30 s after the last new high, at 1010
  wizard_frame();
  EXPECT_EQ(g_quit_flag, 1);
  EXPECT_EQ(headless_exit_status(), HS_UNREACHABLE);
}

// The message that gives up names what could not be reached: a proxy that
// refuses connections (with how to stop using it), else the server list host.
TEST_F(HeadlessTest, GivesUpWhenTheServerListNeverArrives) {
  peers::ScriptServer silent([](peers::ScriptServer& s, int fd, int) { s.hold(fd); });
  const uint16_t refusing = peers::free_port();
  const struct {
    uint16_t port;
    std::string said;
  } cases[] = {
      {silent.port, "The update server list could not be fetched from " ZX_DISCOVERY_HOST ".\n"},
      {refusing, "The proxy 127.0.0.1:" + std::to_string(refusing) +
                     " could not be reached (Connection refused).\n"
                     "To stop using a proxy saved by an earlier run, start the updater once with "
                     "--pref:_proxy_host= (nothing after the \"=\").\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    http_close_all();
    g_headless = Headless();
    g_quit_flag = 0;
    g_prefs.proxy_host = "127.0.0.1";
    g_prefs.proxy_port_int = c.port;
    install("--headless --give_up_after=30");
    g_wizard.preset_install_root = g_install_root = dir_;
    app_clock_set_for_tests(1000);
    go_to(SCR_SEARCH);
    for (int i = 0; i < 50; ++i) wizard_frame(), usleep(200);
    app_clock_set_for_tests(1030);
    wizard_frame();
    EXPECT_EQ(g_quit_flag, 0);
    app_clock_set_for_tests(1031);
    ::testing::internal::CaptureStderr();
    wizard_frame();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_quit_flag, 1);
    EXPECT_EQ(headless_exit_status(), HS_UNREACHABLE);
    EXPECT_EQ(said.substr(0, c.said.size()), c.said);
    EXPECT_NE(said.find("Details are in the log: "), std::string::npos) << said;
  }
  g_prefs = Prefs();
}

// A copy chosen without the command line (the one registered copy) is locked
// when the search begins: another run's lock ends this run before any request.
TEST_F(HeadlessTest, ACopyThatAnotherRunUpdatesEndsTheRunWithItsOwnStatus) {
  int other_run = -1;
  ASSERT_EQ(file_lock_take(dir_, &other_run), 0);
  install("--headless");
  g_install_root = dir_;
  go_to(SCR_SEARCH);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run());
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string want = "An update of " + dir_ +
                           " is already running. Let it finish, then run the updater again if "
                           "you need to.\n";
  EXPECT_EQ(said.substr(0, want.size()), want);
  EXPECT_EQ(headless_exit_status(), HS_COPY_BUSY);
  EXPECT_TRUE(g_server_list.empty());
  EXPECT_EQ(http_slot_connection(0), nullptr);  // the server list was never asked for
  file_lock_release(other_run);
}

// --verify: once the scan has ended the report is printed and the run ends
// with its status; nothing after the search runs (Check Disk Space would
// delete the dropped file of an otherwise current copy), and standard output
// holds the report alone.
TEST_F(HeadlessTest, VerifyPrintsTheReportAndEndsAfterTheScan) {
  const std::string older = "an older release's copy";
  const struct {
    const char* options;
    bool dropped_file;  // on disk: the copy differs
    int status;
    std::string out;
  } cases[] = {
      {"--headless --verify", true, HS_DIFFERS,
       "dropped by the release  old.txt\n"
       "{root} differs from release 9.70: missing 0, outdated 0, changed by you 0, dropped by "
       "the release 1 (files checked: 1).\n"},
      {"--verify=json", true, HS_DIFFERS,
       "{\"type\":\"file\",\"path\":\"old.txt\",\"state\":\"dropped\",\"local_md5\":\"" +
           md5_of(older.data(), older.size()) +
           "\",\"release_md5\":null,\"size\":23,\"user_changed\":false,\"kept\":false}\n"
           "{\"type\":\"summary\",\"copy\":\"{root}\",\"release\":\"9.70\",\"checked\":1,"
           "\"missing\":0,\"outdated\":0,\"changed\":0,\"dropped\":1,\"matches\":false}\n"},
      {"--verify", false, HS_UP_TO_DATE,
       "{root} matches release 9.70 (files checked: 1).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string root = make_copy(std::string("copy ") + c.options);
    if (c.dropped_file) testutil::write_file(root + "old.txt", older);
    g_wizard = Wizard();
    g_wizard.verify = true;  // start-up's, from --verify
    g_quit_flag = 0;
    install(c.options);
    g_install_root = root;
    g_release_name = "9.70";
    g_server_list = {{"mirror.example", "/zephrix9/9.70/", "m"}};
    g_search_phase = SEARCH_DONE;
    g_file_plan.assign(1, FileEntry());
    for (const std::string& sig : {md5_of(older.data(), older.size()), std::string("GONE")}) {
      FileVersion& v = g_file_plan[0].versions.emplace_back();
      v.path = "Zephrix 9/old.txt";
      v.sig_want = sig;
    }
    go_to(SCR_SEARCH, false);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The scan's workers take their time: passes until the run ends (10 s at most).
    for (int i = 0; i < 10000 && !g_quit_flag; ++i) {
      wizard_frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool ended = g_quit_flag != 0;
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended) << err;
    EXPECT_EQ(headless_exit_status(), c.status);
    std::string want = c.out;
    for (size_t at; (at = want.find("{root}")) != std::string::npos;) want.replace(at, 6, root);
    EXPECT_EQ(out, want);
    EXPECT_EQ(err.find("{\""), std::string::npos) << err;
    EXPECT_EQ(testutil::read_file(root + "old.txt"), c.dropped_file ? older : "");
    copies_unlock();
  }
}

TEST_F(HeadlessTest, InstallThatCannotStartEndsTheRun) {
  // A folder of the update cannot be made: the install root lies below a file.
  install("--headless");
  testutil::write_file(dir_ + "file", "");
  g_install_root = dir_ + "file/Zephrix 9/";
  g_file_plan.resize(1);
  FileVersion& v = g_file_plan[0].versions.emplace_back();
  v.path = "Zephrix 9/Resources/a.txt";
  v.sig_want = "00000000000000000000000000000002";
  v.sig_have = "NONE";
  g_install_total = 1;
  go_to(SCR_DISK);
  EXPECT_TRUE(run());
  EXPECT_EQ(headless_exit_status(), HS_PROBLEMS);

  // The user cancels the whole installation at the changed-file question.
  g_headless = Headless();
  g_quit_flag = 0;
  install("--headless");
  g_headless.ask_on_terminal = true;
  testutil::write_file(dir_ + "answers", "5\n5\n5\n");
  stdin_from(dir_ + "answers");
  changed_file(make_copy("Copy"));
  go_to(SCR_DISK);
  EXPECT_TRUE(run());
  EXPECT_EQ(headless_exit_status(), HS_CANCELLED);
}

TEST_F(HeadlessTest, ChangedFileAnswerWithoutATerminal) {
  const struct {
    const char* options;
    bool gone;
    int answer;
    const char* said;
  } cases[] = {
      {"--headless", false, ASK_KEEP_THIS, "Keeping your changed file: /c/a.txt\n"},
      {"--headless --modified=keep", true, ASK_KEEP_THIS, "Keeping your changed file: /c/a.txt\n"},
      {"--headless --modified=replace", false, ASK_REPLACE_THIS,
       "Replacing your changed file: /c/a.txt\n"},
      {"--headless --modified=replace", true, ASK_REPLACE_THIS,
       "Deleting your changed file: /c/a.txt\n"},
  };
  for (const auto& c : cases) {
    install(c.options);
    EXPECT_FALSE(g_headless.ask_on_terminal);
    ::testing::internal::CaptureStdout();
    const int answer = g_engine_hooks.ask_modified("/c/a.txt", c.gone);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.said) << c.options;
    EXPECT_EQ(answer, c.answer) << c.options;
  }
}

// Ctrl-C: each case runs in a child that exits with the run's status (99: the
// run did not end).
using HeadlessCtrlC = HeadlessTest;

TEST_F(HeadlessCtrlC, QuitsWithTheCancelledStatus) {
  const struct {
    const char* what;
    std::function<void(HeadlessTest&)> setup;
    int status;
  } cases[] = {
      {"welcome", [](HeadlessTest& t) { t.go_to(SCR_WELCOME); }, HS_CANCELLED},
      // The stop question is answered Stop.
      {"install", [](HeadlessTest& t) { t.install_page_on_hold(); }, HS_CANCELLED},
      // The update is complete: the run ends with its status, nothing is launched.
      {"finish", [](HeadlessTest& t) { t.go_to(SCR_FINISH); }, HS_UP_TO_DATE},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          install("--headless --launch");
          c.setup(*this);
          raise(SIGINT);
          _exit(run() ? headless_exit_status() : 99);
        },
        ::testing::ExitedWithCode(c.status), "")
        << c.what;
  }
}

// A second Ctrl-C while the run stops does not cut the clean-up short: the
// stop still removes what the deleted files left empty, and the run ends with
// the cancelled status (the child exits with 40 + that status).
TEST_F(HeadlessCtrlC, CancelsTheChangedFileQuestionAndASecondOneWaitsForTheCleanUp) {
  EXPECT_EXIT(
      {
        install("--headless --modified=replace");
        raise(SIGINT);
        const int answer = g_engine_hooks.ask_modified("/c/a.txt", false);
        if (answer != ASK_CANCEL) _exit(50 + answer);
        raise(SIGINT);
        install_page_on_hold();
        const std::string emptied = dir_ + "emptied/";
        folder_create(emptied);
        g_apply.cleanup.insert(emptied);
        raise(SIGINT);
        if (!run()) _exit(99);
        _exit(folder_is_present(emptied) ? 98 : 40 + headless_exit_status());
      },
      ::testing::ExitedWithCode(40 + HS_CANCELLED),
      "Stopping: the updater cleans up and ends in a moment");
}

// The application clock starts at 0: a reading of 0 is a real time, and the
// first progress line of a run is printed at once; later ones at most once a
// second without a terminal.
TEST_F(HeadlessTest, FirstProgressLineIsPrintedAtClockZero) {
  install("--headless");
  g_headless.tty = false;
  g_wizard.current = SCR_WELCOME;
  WizardPage page;
  page.progress = 0.5f;
  auto show_at = [&](double t, const char* caption) {
    app_clock_set_for_tests(t);
    page.caption = caption;
    PresenterInput in;
    ::testing::internal::CaptureStdout();
    g_wizard.presenter.show(page, &in);
    return ::testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(show_at(0, "one"), " 50% one\n");
  EXPECT_EQ(show_at(0.5, "two"), "");
  EXPECT_EQ(show_at(1.0, "three"), " 50% three\n");
}

}  // namespace
