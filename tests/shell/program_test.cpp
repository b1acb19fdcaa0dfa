// The program as a user starts it: informational options, the log beside it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/testutil.h"

namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs a copy of the program that lives in `folder`.
Outcome run_in(const std::string& folder, const std::string& args, const std::string& env = "") {
  const std::string err_file = folder + "stderr.txt";
  std::string cmd = env + " '" + folder + "zephrix-updater' " + args + " 2>'" + err_file + "'";
  Outcome r{-1, "", ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = testutil::read_file(err_file);
  unlink(err_file.c_str());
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

// Values that cannot be read end the program with status 1 before it does
// anything (no temporary folder, no preferences written); an unknown option
// is only named. Both go to standard error and the log.
TEST_F(ProgramTest, UnreadableOptionValuesAreRefusedBeforeAnythingStarts) {
  const std::string home = dir + "home/";
  ASSERT_EQ(system(("mkdir -p '" + home + "tmp'").c_str()), 0);
  const std::string env = "HOME='" + home + "' XDG_DATA_HOME='" + home + "data' TMPDIR='" + home +
                          "tmp' ";
  const Outcome r =
      run_in(dir, "--headless --frobnicate --give_up_after=abc --os=lin /nowhere", env);
  EXPECT_EQ(r.status, 1);
  const std::string err = r.err;
  EXPECT_EQ(err,
            "Warning: unknown option --frobnicate (ignored).\n"
            "The option --give_up_after cannot take the value \"abc\": it takes a whole number of "
            "seconds, 1 or more.\n"
            "The option --os cannot take the value \"lin\": it takes ALL, APL, IBM or LIN (in "
            "capitals).\n"
            "Nothing was done. See --help for the options.\n");
  EXPECT_NE(log().find(err), std::string::npos) << log();
  EXPECT_EQ(testutil::read_file(home + "data/Zephrix Installer.prf"), "");
  DIR* tmp = opendir((home + "tmp").c_str());
  ASSERT_NE(tmp, nullptr);
  int entries = 0;
  while (dirent* e = readdir(tmp)) entries += e->d_name[0] != '.';
  closedir(tmp);
  EXPECT_EQ(entries, 0) << "a temporary folder was made";
}

// A log that cannot be written beside the program goes to the per-user
// state folder; without any place for it the program still runs.
TEST_F(ProgramTest, LogThatCannotBeWrittenBesideTheProgramGoesToTheStateFolder) {
  // A folder where the log file would go: the log cannot be opened there.
  ASSERT_EQ(system(("mkdir '" + dir + "Zephrix Installer Log.txt'").c_str()), 0);
  Outcome r = run_in(dir, "--version", "XDG_STATE_HOME='" + dir + "state'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Zephrix Web Updater 2.06r1\n");
  const std::string moved = testutil::read_file(dir + "state/zephrix-updater/Zephrix Installer Log.txt");
  EXPECT_EQ(moved.rfind("Installer log.txt for Zephrix Web Updater 2.06r1", 0), 0u) << moved;

  ASSERT_EQ(system(("touch '" + dir + "state-file'").c_str()), 0);
  r = run_in(dir, "--version", "XDG_STATE_HOME='" + dir + "state-file' HOME=/nonexistent");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Zephrix Web Updater 2.06r1\n");
}

}  // namespace
