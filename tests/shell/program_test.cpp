// The program as a user starts it: informational options, the log beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/testutil.h"

namespace {

struct Outcome {
  int status;
  std::string out;
};

// Runs a copy of the program that lives in `folder`.
Outcome run_in(const std::string& folder, const std::string& args) {
  std::string cmd = "'" + folder + "zephrix-updater' " + args + " 2>/dev/null";
  Outcome r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

struct ProgramTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("prog");
  void SetUp() override {
    ASSERT_EQ(system(("cp '" ZX_BINARY_DIR "/zephrix-updater' '" + dir + "'").c_str()), 0);
  }
  void TearDown() override { testutil::rm_rf(dir); }
  std::string log() { return testutil::read_file(dir + "Zephrix Installer Log.txt"); }
};

TEST_F(ProgramTest, VersionWinsOverHelpAndLogsTheEcho) {
  Outcome r = run_in(dir, "--lang=French --lang=German -h --version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Zephrix Web Updater 2.06r1\n");
  const std::string l = log();
  EXPECT_EQ(l.rfind("Installer log.txt for Zephrix Web Updater 2.06r1 compiled on ", 0), 0u);
  EXPECT_NE(l.find("Zephroot folder:'" + dir + "'"), std::string::npos);
  EXPECT_NE(l.find("\n     '--lang'='French'\n"
                   "WARNING: command line option --lang=Germanused twice.\n"
                   "     '--lang'='German'\n"),
            std::string::npos)
      << l;
}

TEST_F(ProgramTest, HelpPrintsUsage) {
  Outcome r = run_in(dir, "-h --lang=de");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: Zephrix [options...]\n", 0), 0u);
}

TEST_F(ProgramTest, UnwritableLogOnlySilencesTheLog) {
  // A folder where the log file would go: the log cannot be opened.
  ASSERT_EQ(system(("mkdir '" + dir + "Zephrix Installer Log.txt'").c_str()), 0);
  Outcome r = run_in(dir, "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Zephrix Web Updater 2.06r1\n");
}

}  // namespace
