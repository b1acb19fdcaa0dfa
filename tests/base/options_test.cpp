// Command-line parsing: tokens, repeats, echo lines, informational options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "tests/testutil.h"

namespace {

// Every test starts with no parsed options and an empty log file in its own scratch folder, so the
// echo lines can be compared exactly.
struct OptionsTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("opt");
  std::string log_path = dir + "log.txt";
  void SetUp() override {
    // Options are process-wide, so they are cleared on both setup and teardown to keep one test's
    // tokens from reaching the next.
    opt_clear();
    log_open(log_path);
  }
  void TearDown() override {
    log_close();
    opt_clear();
    testutil::rm_rf(dir);
  }
  std::string log_text() {
    // Flushing first puts buffered echo lines on disk before the file is read back.
    log_flush();
    return testutil::read_file(log_path);
  }
};

TEST_F(OptionsTest, ParsesNamesValuesAndRepeats) {
  // The double space before x is a run of separators, and it yields no empty token: six echo lines
  // come out for six tokens.
  opt_parse("--lang=French --lang=German --pref:_proxy_host=a=b --server_clone  x");
  EXPECT_EQ(opt_value("--lang"), "German");
  // Only the first '=' splits name from value, so "a=b" stays whole.
  EXPECT_EQ(opt_value("--pref:_proxy_host"), "a=b");
  EXPECT_TRUE(opt_has("--server_clone"));
  EXPECT_EQ(opt_value("--server_clone"), "");
  EXPECT_EQ(opt_int("--server_clone"), 0);
  EXPECT_TRUE(opt_has("x"));  // any token counts, dashes or not
  EXPECT_FALSE(opt_has("--missing"));
  EXPECT_EQ(log_text(),
            "     '--lang'='French'\n"
            "WARNING: command line option --lang=Germanused twice.\n"
            "     '--lang'='German'\n"
            "     '--pref:_proxy_host'='a=b'\n"
            "     '--server_clone'\n"
            "     'x'\n");
}

TEST_F(OptionsTest, QuotedValueSplitsAtTheSpace) {
  opt_parse("--install_name=\"my release\"");
  // Quotes are not honoured: the space splits the value and leaves a second token.
  EXPECT_EQ(opt_value("--install_name"), "\"my");
  EXPECT_TRUE(opt_has("release\""));
}

TEST_F(OptionsTest, OddInputIsTakenWithoutCrash) {
  struct Case {
    std::string text;
    size_t expected_echo_lines;
  };
  std::string many;
  // 5000 tokens check that parsing sets no fixed cap on the count.
  for (int i = 0; i < 5000; ++i) many += "--o" + std::to_string(i) + "=v ";
  const Case cases[] = {
      {"", 0},
      {"   \t  ", 0},
      {"=value --a", 1},  // a token starting with "=" is dropped
      {"==", 0},
      {"--bad=\xff\xfe\x80 --ok", 2},
      {many, 5000},
  };
  for (const Case& c : cases) {
    opt_clear();
    // Reopening the log per case makes the line count cover only this parse.
    log_close();
    log_open(log_path);
    opt_parse(c.text);
    std::string log = log_text();
    size_t lines = 0;
    // Each echoed token writes exactly one line, so newlines count tokens.
    for (char ch : log) lines += ch == '\n';
    EXPECT_EQ(lines, c.expected_echo_lines) << c.text.substr(0, 40);
  }
}

TEST(OptionsJoin, ArgumentsJoinWithSingleSpaces) {
  char a0[] = "prog", a1[] = "--a=1", a2[] = "two words";
  char* argv[] = {a0, a1, a2};
  EXPECT_EQ(opt_join_args(3, argv), "--a=1 two words");
  // With argc 1 only the program name is there, and it is skipped.
  EXPECT_EQ(opt_join_args(1, argv), "");
}

TEST(OptionsUsage, DocumentsTheOptionsInOrder) {
  const std::string u = opt_usage_text();
  // rfind at position 0 is a starts-with test.
  ASSERT_EQ(u.rfind("Usage: Zephrix [options...]\n\n", 0), 0u);
  const char* order[] = {"--help",       "-h",           "--no_sound",  "--missing_strings",
                         "--lang=<lang code>", "--allow_rosetta", "--pref:<key>=<value>",
                         "--dref:<ref>=<value>", "--no_vbos", "--no_threaded_ogl",
                         "--use_vbos", "--force_run", "FRAMERATE TEST", "--fps_test=n",
                         "--require_fps=n", "--qa_script=<file>", "--headless",
                         "--modified=keep|replace",
                         // then how the terminal is used
                         "USING THE UPDATER FROM A TERMINAL", "--headless", "--modified=keep|replace",
                         "--give_up_after=SECONDS", "--pref:_proxy_host= ", "Exit status:",
                         "4  not enough disk space", "8  the release information"};
  size_t pos = 0;
  // Each flag is searched from where the previous one matched, so the list must appear in this
  // order.
  for (const char* flag : order) {
    size_t at = u.find(flag, pos);
    ASSERT_NE(at, std::string::npos) << flag;
    pos = at;
  }
}

}  // namespace
