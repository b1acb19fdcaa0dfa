// Release manifest: line parser, tiles, refused paths, the platform filter, and
// read_manifest's header check and quitting alerts.
#include "engine/manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"
#include "tests/testutil.h"

namespace {

const char kSig[] = "0123456789abcdef0123456789abcdef";

ManifestParse parse(const std::string& body) {
  ManifestParse out;
  manifest_parse(body.data(), body.data() + body.size(), out);
  return out;
}

TEST(ManifestParse, GroupsRunsOfOnePathAndReadsEveryField) {
  // Blanks before keywords, CR LF and NUL line ends, a dropped line inside a
  // run, a DIR without a blank, a look-alike keyword.
  const char raw[] =
      "DIR Zephrix 9/\n"
      "FILE + 2 7 12 40 0123456789abcdef0123456789abcdef Resources/my file.txt\r\n"
      "   FILE - 9 0 13 41 GONE\tResources/my file.txt\n"
      "FILE x 0 0 1 1 aa Earth Orbit Textures/skip.png\n"  // dropped; the run goes on
      "\tFILE x -2 0 14 42 bb Resources/my file.txt\n"
      "DISK 3 and the rest\n"
      "FILE x 1 0 1 1 cc bin/app\0"
      "DIR\n"                                      // not a DIR line
      "FILE x 1 0 1 1 dd Resources/my file.txt\n"  // the path again: a new entry
      "FILEX 1 0 1 1 ee ignored\n"
      "DIR Other Root/\n"
      "FILE x 3 0 1 1 ff b\n";
  const ManifestParse m = parse(std::string(raw, sizeof raw - 1));

  ASSERT_EQ(m.plan.size(), 4u);
  const auto& first = m.plan[0].versions;
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].path, "Zephrix 9/Resources/my file.txt");
  EXPECT_EQ(first[0].platform, 2);
  EXPECT_EQ(first[0].extra, 7);
  EXPECT_EQ(first[0].download_size, 12.0f);
  EXPECT_EQ(first[0].installed_size, 40.0f);
  EXPECT_EQ(first[0].sig_want, kSig);
  EXPECT_EQ(first[0].sig_have, "");
  EXPECT_EQ(first[0].disk, 0);
  EXPECT_EQ(first[1].platform, 6);  // 9 clamped
  EXPECT_EQ(first[1].sig_want, "GONE");
  EXPECT_EQ(first[2].platform, 0);  // -2 clamped
  EXPECT_EQ(first[2].installed_size, 42.0f);

  EXPECT_EQ(m.plan[1].want().path, "Zephrix 9/bin/app");
  EXPECT_EQ(m.plan[1].want().disk, 3);
  EXPECT_EQ(m.plan[2].want().path, "Zephrix 9/Resources/my file.txt");
  EXPECT_EQ(m.plan[2].want().sig_want, "dd");
  EXPECT_EQ(m.plan[3].want().path, "Other Root/b");
  EXPECT_EQ(m.refused, 0);
}

TEST(ManifestParse, MarksTilesByFolderAndName) {
  const struct {
    const char* path;
    int is_tile, lat, lon;
  } cases[] = {
      {"Zephrix 9/Global Scenery/+40-080/+40-080.dsf", 1, 13, 10},
      {"Zephrix 9/Global Scenery/+40-080/+40-080.DSF", 1, 13, 10},
      {"Zephrix 9/Resources/default scenery/DSF 820/-90-180.dsf", 1, 0, 0},
      {"Zephrix 9/Custom/-global terrain-/+89+179.dsf", 1, 17, 35},
      {"Zephrix 9/Global Scenery/+99-080.dsf", 0, 0, 0},  // latitude band 18
      {"Zephrix 9/Custom Scenery/+40-080.dsf", 0, 0, 0},  // not a tile folder
      {"Zephrix 9/Global Scenery/+40-080.dsf.txt", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const ManifestParse m = parse(std::string("FILE x 0 0 1 1 aa ") + c.path + "\n");
    ASSERT_EQ(m.plan.size(), 1u) << c.path;
    const FileVersion& v = m.plan[0].want();
    EXPECT_EQ(v.is_tile, c.is_tile) << c.path;
    if (c.is_tile) {
      EXPECT_EQ(v.tile_lat, c.lat) << c.path;
      EXPECT_EQ(v.tile_lon, c.lon) << c.path;
    }
  }
}

// The engine puts the install root in front of every path: a path that could
// climb out of it, or that names a file elsewhere, must never reach the plan.
TEST(ManifestParse, DropsPathsThatLeaveTheInstallRootAndLogsThem) {
  const std::string dir = testutil::make_temp_dir("manifest");
  log_open(dir + "log.txt");
  const ManifestParse m = parse(
      "FILE x 0 0 1 1 GONE Zephrix 9/../../etc/passwd\n"
      "FILE x 0 0 1 1 GONE /etc/passwd\n"
      "FILE x 0 0 1 1 GONE Zephrix 9\\..\\..\\boot.ini\n"
      "FILE x 0 0 1 1 GONE C:/boot.ini\n"
      "FILE x 0 0 1 1 GONE Zephrix 9/ok..txt\n"
      "DIR ../\n"
      "FILE x 0 0 1 1 GONE x\n");
  log_close();
  ASSERT_EQ(m.plan.size(), 1u);
  EXPECT_EQ(m.plan[0].want().path, "Zephrix 9/ok..txt");
  EXPECT_EQ(m.refused, 5);
  const std::string log = testutil::read_file(dir + "log.txt");
  EXPECT_NE(log.find("line dropped: Zephrix 9/../../etc/passwd\n"), std::string::npos) << log;
  EXPECT_NE(log.find("line dropped: ../x\n"), std::string::npos) << log;
  testutil::rm_rf(dir);
}

TEST(ManifestWanted, FollowsTheTargetPlatform) {
  const struct {
    int target, platform;
    bool wanted;
  } cases[] = {
      {3, 6, true},  {3, 2, false}, {3, 3, true}, {3, 0, true},
      {2, 6, false}, {2, 2, true},  {0, 5, true}, {1, 3, false},
  };
  const int saved = g_target_platform;
  EXPECT_EQ(saved, PLATFORM_LIN);  // the default on this platform
  for (const auto& c : cases) {
    g_target_platform = c.target;
    FileEntry e;
    e.versions.emplace_back();
    e.versions[0].platform = c.platform;
    EXPECT_EQ(is_wanted(e, e.want()), c.wanted) << c.target << " " << c.platform;
  }
  g_target_platform = saved;
}

struct ReadManifestTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("manifest");
  std::string file = dir + "directory.txt";
  std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  void SetUp() override {
    opt_clear();
    opt_parse("--qa_script");  // alerts are logged, never shown
    log_open(dir + "log.txt");
    g_quit_flag = 0;
  }
  void TearDown() override {
    log_close();
    opt_clear();
    setenv("PATH", saved_path.c_str(), 1);
    g_quit_flag = 0;
    g_file_plan.clear();
    testutil::rm_rf(dir);
  }
  std::string log() {
    log_flush();
    return testutil::read_file(dir + "log.txt");
  }
};

TEST_F(ReadManifestTest, ReadsAFileWithAnAcceptedHeader) {
  for (const char* version : {"840", "900"}) {
    testutil::write_file(file, std::string("\xEF\xBB\xBFI\n") + version +
                                   " version\nINSTALLER\nDIR Zephrix 9/\n"
                                   "FILE x 3 0 1 2 " +
                                   kSig + " a.txt\n");
    ASSERT_EQ(read_manifest(file), MANIFEST_READ) << version;
    ASSERT_EQ(g_file_plan.size(), 1u);
    EXPECT_EQ(g_file_plan[0].want().path, "Zephrix 9/a.txt");
  }
}

// A newer format: the user is told to fetch a new updater, whose page opens.
TEST_F(ReadManifestTest, NewerHeaderGivesTheNoticeOpensTheDownloadPageAndQuits) {
  testutil::write_file(file, "I\n841 version\nINSTALLER\nFILE x 3 0 1 2 aa Zephrix 9/a.txt\n");

  // No program to open the page with: the notice is logged and 2 returned.
  setenv("PATH", dir.c_str(), 1);
  g_file_plan.resize(2);
  EXPECT_EQ(read_manifest(file), MANIFEST_REJECTED);
  EXPECT_TRUE(g_file_plan.empty());
  EXPECT_EQ(g_quit_flag, 1);
  EXPECT_NE(log().find("OK I am checking the Quillon Works servers and I am finding file formats "
                       "that are newer than I can understand!\n"
                       "In other words, you need to get a new installer!\n"
                       "Please get the newest installer from the download section of " ZX_MAKER_SITE
                       ".\n" +
                       file + "\n(utils line "),
            std::string::npos)
      << log();

  // With the desktop's opener present the page is opened and the program ends.
  const std::string opened = dir + "opened.txt";
  testutil::write_file(dir + "xdg-open", "#!/bin/sh\necho \"$1\" > '" + opened +
                                             ".part' && /bin/mv '" + opened + ".part' '" + opened +
                                             "'\n");
  chmod((dir + "xdg-open").c_str(), 0755);
  EXPECT_EXIT(read_manifest(file), ::testing::ExitedWithCode(1), "");
  // The opener runs detached from the ended program: give it a moment.
  for (int i = 0; i < 500 && access(opened.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testutil::read_file(opened), std::string(ZX_DOWNLOAD_PAGE) + "\n");
}

TEST_F(ReadManifestTest, MissingEmptyOrFolderOnlyManifestsEndTheProgram) {
  const struct {
    const char* what;
    const char* content;  // null: no file at all
    std::string lines;
  } cases[] = {
      {"missing", nullptr,
       "I tried to read a directory file that does not exist!\nThe file is:\n\n" + file + "\n"},
      {"empty", "",
       "I tried to read a directory file that does not exist!\nThe file is:\n\n" + file + "\n"},
      {"folder path", "I\n900\nINSTALLER\nDIR Zephrix 9/\nFILE x 3 0 1 2 aa Resources/\n",
       "I am reading the directory text file and found a path that has no file!\n"
       "This is impossible to download or delete!\nIt is:\nZephrix 9/Resources/\n"},
  };
  for (const auto& c : cases) {
    unlink(file.c_str());
    if (c.content) testutil::write_file(file, c.content);
    EXPECT_EXIT(read_manifest(file), ::testing::ExitedWithCode(1), "") << c.what;
    EXPECT_NE(log().find(c.lines + "(utils line "), std::string::npos) << c.what << "\n" << log();
  }
  // Shown to the user (no test mode), a quitting alert ends the program with 0.
  opt_clear();
  unlink(file.c_str());
  g_alert_hooks.box = [](const std::string&) {};
  EXPECT_EXIT(read_manifest(file), ::testing::ExitedWithCode(0), "");
  g_alert_hooks = AlertHooks();
}

}  // namespace
