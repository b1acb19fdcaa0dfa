// Alert call: where-line, logging, test-mode exits, crash reports.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "base/alert.h"
#include "base/crash.h"
#include "base/log.h"
#include "base/options.h"
#include "tests/testutil.h"

namespace {

// The where-line has the form "(name line N)", and a negative number keeps its minus sign.
TEST(Alert, WhereLineWritesNegativeNumbersWithHyphenMinus) {
  EXPECT_EQ(alert_where_line("hl_init", -805), "(hl_init line -805)");
  EXPECT_EQ(alert_where_line("utils", 89), "(utils line 89)");
}

// Each test gets a fresh temp folder and log file. TearDown also restores the default hooks, so a
// capturing box hook cannot leak into later tests.
struct AlertLogTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("alert");
  void SetUp() override {
    opt_clear();
    log_open(dir + "log.txt");
  }
  void TearDown() override {
    log_close();
    opt_clear();
    g_alert_hooks = AlertHooks();
    testutil::rm_rf(dir);
  }
};

std::string s_boxed;
void capture_box(const std::string& text) { s_boxed = text; }

// The box joins the four lines with a blank line between each, so an empty third line yields four
// newlines in a row. The log instead starts with a newline, writes each line on its own, then the
// where-line. An information alert returns 0.
TEST_F(AlertLogTest, InformationAlertIsBoxedLoggedAndReturns) {
  g_alert_hooks.box = capture_box;
  s_boxed.clear();
  EXPECT_EQ(alert(0, "one", "two", "", "four", t_info, "utils", 89), 0);
  EXPECT_EQ(s_boxed, "one\n\ntwo\n\n\n\nfour");
  log_flush();
  EXPECT_EQ(testutil::read_file(dir + "log.txt"), "\none\ntwo\n\nfour\n(utils line 89)\n");
}

// Under --qa_script a quit alert must show nothing, because the aborting hook would change the
// exit code. It must log all four lines and exit with 1.
TEST_F(AlertLogTest, QaScriptQuitAlertLogsAndExitsWithOne) {
  opt_parse("--qa_script");
  const std::string log = dir + "log.txt";
  EXPECT_EXIT(
      {
        g_alert_hooks.box = [](const std::string&) { abort(); };  // nothing may be shown
        alert(0, "a", "b", "c", "d", t_quit, "utils", 512);
      },
      ::testing::ExitedWithCode(1), "");
  // Taking the text from the alert's first line skips whatever the log held before it.
  EXPECT_EQ(testutil::read_file(log).substr(testutil::read_file(log).find("a\n")),
            "a\nb\nc\nd\n(utils line 512)\n");
}

// Without a test mode, a quit alert exits with 0 and a crash alert exits with 1.
TEST_F(AlertLogTest, QuitAndCrashAlertsExitWithTheirCodes) {
  g_alert_hooks.box = [](const std::string&) {};
  EXPECT_EXIT(alert(0, "q", "", "", "", t_quit, "utils", 1), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(alert(0, "c", "", "", "", t_crash, "xmap", 2), ::testing::ExitedWithCode(1), "");
}

// Each row pairs a signal and its si_code with the expected code and name. The SIGABRT row expects
// a code that has no name, so nullptr.
TEST(Crash, SignalsMapToTheStandardExceptionCodes) {
  struct Case {
    int sig, code;
    unsigned expected;
    const char* name;
  };
  const Case cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
      {SIGFPE, FPE_INTDIV, 0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {SIGILL, ILL_ILLOPC, 0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
      {SIGTRAP, TRAP_BRKPT, 0x80000003u, "EXCEPTION_BREAKPOINT"},
      {SIGBUS, BUS_ADRERR, 0xC0000006u, "EXCEPTION_IN_PAGE_ERROR"},
      {SIGABRT, 0, 0x40000015u, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crash_code_for_signal(c.sig, c.code), c.expected) << c.sig;
    const char* name = crash_exception_name(c.expected);
    if (c.name) EXPECT_STREQ(name, c.name);
    else EXPECT_EQ(name, nullptr);
  }
}

// The noinline attribute and the volatile pointer keep the null write from being removed or
// folded, so it faults at run time.
__attribute__((noinline)) void crash_now() {
  volatile int* volatile p = nullptr;
  *p = 1;
}

// The report and the log line are written whatever state the crash left: a
// crash while a thread holds the log's lock (inside a log write) must still
// end the process (the alarm ends a handler that waits for the lock), and the
// log lines written before the crash are in the file.
TEST(Crash, AccessViolationWritesCrashLogAndLogLine) {
  // Each case uses its own temp folder, which is removed after the checks.
  for (const bool log_locked : {false, true}) {
    SCOPED_TRACE(log_locked ? "log locked" : "log free");
    std::string dir = testutil::make_temp_dir("crash");
    // The child is expected to die by SIGSEGV rather than exit with a code.
    EXPECT_EXIT(
        {
          log_open(dir + "log.txt");
          crash_install_filter(dir);
          g_log << "before the crash\n";
          alarm(10);
          if (log_locked) g_log.mu.lock();
          crash_now();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // rfind from position 0 returns 0 only when the report begins with the exception line followed
    // by the flags and address text.
    std::string report = testutil::read_file(dir + "crash_log.txt");
    EXPECT_EQ(report.rfind("Unhandled exception: EXCEPTION_ACCESS_VIOLATION (C0000005)\n"
                           "Flags=0, Address = 0x",
                           0),
              0u)
        << report;
    // The report must hold at least the entries numbered 0 and 1.
    EXPECT_NE(report.find(" 0) "), std::string::npos) << report;
    EXPECT_NE(report.find(" 1) "), std::string::npos) << report;
    // The log holds exactly the line written before the crash and the crash notice naming the
    // report file.
    EXPECT_EQ(testutil::read_file(dir + "log.txt"),
              "before the crash\nThis application has crashed.  Please send the file " + dir +
                  "crash_log.txt to Quillon Works.\n");
    testutil::rm_rf(dir);
  }
}

}  // namespace
