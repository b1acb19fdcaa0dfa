// Applying an update on small trees made by each test: the folders an update
// needs, deleting dropped files and the empty-folder cleanup, installing
// fetched archives (good, damaged or wrong ones, and a local disk that cannot
// take them), the action log, and the changed-file questions at the start.
#include "engine/apply.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/alert.h"
#include "base/log.h"
#include "base/prefs.h"
#include "engine/hooks.h"
#include "engine/manifest.h"
#include "engine/md5.h"
#include "engine/scan.h"
#include "platform/file_ops.h"
#include "tests/engine/archives.h"
#include "tests/testutil.h"

namespace {

std::vector<AlertRecord> g_alerts;
void record_alert(const AlertRecord& rec, const std::string&) { g_alerts.push_back(rec); }

std::vector<std::pair<std::string, bool>> g_asked;
std::vector<int> g_answers;
int scripted_answer(const std::string& path, bool gone) {
  g_asked.emplace_back(path, gone);
  return g_asked.size() <= g_answers.size() ? g_answers[g_asked.size() - 1] : ASK_CANCEL;
}

std::string sig(const std::string& text) { return md5_of(text.data(), text.size()); }

bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testutil::make_temp_dir("apply");
    root_ = dir_ + "copy/";
    mkdir(root_.c_str(), 0755);
    // The per-user data folder (the changed files kept are remembered there).
    const char* d = getenv("XDG_DATA_HOME");
    old_data_ = d ? d : "";
    setenv("XDG_DATA_HOME", (dir_ + "data").c_str(), 1);
    g_install_root = root_;
    g_target_platform = PLATFORM_LIN;
    g_file_plan.clear();
    g_prefs = Prefs();
    apply_reset();
    g_alerts.clear();
    g_asked.clear();
    g_answers.clear();
    g_alert_hooks.show = record_alert;
    g_graphics_ready = 1;
    g_engine_hooks.ask_modified = scripted_answer;
    log_open(dir_ + "log.txt");
  }
  void TearDown() override {
    log_close();
    g_alert_hooks.show = nullptr;
    g_graphics_ready = 0;
    g_engine_hooks.ask_modified = nullptr;
    g_file_plan.clear();
    g_prefs = Prefs();
    apply_reset();
    testutil::rm_rf(dir_);
    if (old_data_.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", old_data_.c_str(), 1);
  }

  void put(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root_ + rel).parent_path());
    testutil::write_file(root_ + rel, text);
  }
  // A plan entry for "Zephrix 9/" + rel.
  FileVersion& add(const std::string& rel, const std::string& sig_want, int download = 1,
                   int platform = 0) {
    FileEntry e;
    FileVersion v;
    v.path = "Zephrix 9/" + rel;
    v.sig_want = sig_want;
    v.platform = platform;
    v.download = download;
    e.versions.push_back(v);
    g_file_plan.push_back(e);
    return g_file_plan.back().want();
  }
  std::string log_text() {
    log_flush();
    return testutil::read_file(dir_ + "log.txt");
  }
  std::string archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::string path = dir_ + "fetched.zip";
    EXPECT_TRUE(archives::make_zip(path, entries));
    return path;
  }

  std::string dir_, root_, old_data_;
};

const char* const kStandardFolders[] = {"Output",           "Output/FMS plans", "Output/logbooks",
                                        "Output/replays",   "Output/situations", "Resources",
                                        "Output/preferences"};

TEST_F(ApplyTest, MakeFoldersBuildsTheRootTheNeededFoldersAndTheStandardOnes) {
  g_install_root = root_ + "not yet/made/";
  add("a/b/c.txt", "x");
  add("a/d.txt", "x");
  add("e f/g.txt", "x");
  add("top.txt", "x");
  add("skipped/h.txt", "x", 0);         // not fetched
  add("windows/i.exe", "x", 1, PLATFORM_IBM);  // another platform's file
  ASSERT_EQ(apply_make_folders(), 0);
  EXPECT_TRUE(g_alerts.empty());
  std::vector<std::string> want = {"a", "a/b", "e f"};
  want.insert(want.end(), std::begin(kStandardFolders), std::end(kStandardFolders));
  for (const std::string& f : want) EXPECT_TRUE(is_dir(g_install_root + f)) << f;
  EXPECT_FALSE(exists(g_install_root + "skipped"));
  EXPECT_FALSE(exists(g_install_root + "windows"));
  // Running again over existing folders is no failure.
  EXPECT_EQ(apply_make_folders(), 0);
  EXPECT_TRUE(g_alerts.empty());
}

// A root of one level below "/" makes only that folder: nothing is attempted
// for the part before the first "/". Run in a child confined to a scratch
// folder with chroot, so that "/" is the test's own.
TEST_F(ApplyTest, RootOfOneLevelMakesOnlyThatFolder) {
  const std::string jail = dir_ + "jail/";
  mkdir(jail.c_str(), 0755);
  log_close();
  pid_t pid = fork();
  if (pid == 0) {
    if (chroot(jail.c_str()) != 0 || chdir("/") != 0) _exit(77);
    g_install_root = "/one/";
    g_file_plan.clear();
    add("sub/x.txt", "x");
    int rc = apply_make_folders();
    _exit(rc != 0 ? 1 : !g_alerts.empty() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "chroot needs root";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::map<std::string, std::string> want = {{"one", "<dir>"}, {"one/sub", "<dir>"}};
  for (const char* f : kStandardFolders) want[std::string("one/") + f] = "<dir>";
  EXPECT_EQ(archives::tree(jail), want);
}

// Something that is not a folder where a folder must go: the folder alert,
// its code, and nothing made after it. Standard folders are only reported.
TEST_F(ApplyTest, FolderThatCannotBeMade) {
  struct Case {
    const char* name;
    const char* file_in_the_way;  // below the copy's folder
    std::string root;             // install root below the copy's folder
    const char* needed;           // a file the update fetches, below the install root
    const char* failing;          // folder in the alert, below the copy's folder
    bool stops;
  } cases[] = {
      {"needed_folder", "a", "", "a/x.txt", "a", true},
      {"parent_of_needed_folder", "a", "", "a/b/x.txt", "a", true},
      {"install_root_level", "lvl", "lvl/copy/", "a/x.txt", "lvl", true},
      {"standard_folder", "Output", "", "a/x.txt", "Output/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::rm_rf(root_);
    mkdir(root_.c_str(), 0755);
    put(c.file_in_the_way, "in the way");
    g_install_root = root_ + c.root;
    g_file_plan.clear();
    add(c.needed, "x");
    add("z/x.txt", "x");
    g_alerts.clear();
    const int rc = apply_make_folders();
    // A blocked standard folder also blocks the ones inside it: each is reported.
    ASSERT_EQ(g_alerts.size(), c.stops ? 1u : 6u);
    const AlertRecord& a = g_alerts[0];
    EXPECT_EQ(a.lines[0],
              "I am unable to install or update Zephrix. An error occurred while creating new "
              "folders. Make sure you are installing to a directory that you have access to!");
    EXPECT_EQ(a.lines[2], "Install Location: " + g_install_root);
    EXPECT_EQ(a.lines[3], "Install Path:" + root_ + c.failing);
    EXPECT_EQ(a.kind, t_info);
    EXPECT_EQ(a.module, "utils");
    if (c.stops) {
      EXPECT_NE(rc, 0);
      EXPECT_EQ(a.lines[1], "Error: " + error_text(rc));
      EXPECT_FALSE(exists(root_ + "z"));
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(is_dir(root_ + "z"));
      EXPECT_TRUE(is_dir(root_ + "Resources"));
    }
  }
}

// Deleting dropped files, then the cleanup: b (emptied) goes, a (which then
// holds nothing) stays, a folder that still holds a file stays; with the
// action log on, each step writes its line.
TEST_F(ApplyTest, DeleteAndCleanupWithActionLog) {
  for (bool log_actions : {true, false}) {
    SCOPED_TRACE(log_actions);
    testutil::rm_rf(root_);
    put("a/b/last.txt", "old");
    put("c/gone.txt", "old");
    put("c/kept.txt", "mine");
    chmod((root_ + "c/gone.txt").c_str(), 0444);
    log_close();
    log_open(dir_ + "log.txt");
    apply_reset();
    g_prefs.log_actions = log_actions;
    apply_delete_unwanted_file(root_ + "a/b/last.txt");
    apply_delete_unwanted_file(root_ + "c/gone.txt");
    apply_delete_unwanted_file(root_ + "c/never-there.txt");
    apply_final_cleanup();
    EXPECT_TRUE(is_dir(root_ + "a"));
    EXPECT_FALSE(exists(root_ + "a/b"));
    EXPECT_FALSE(exists(root_ + "c/gone.txt"));
    EXPECT_TRUE(exists(root_ + "c/kept.txt"));
    EXPECT_TRUE(is_dir(root_));
    const std::string expect =
        log_actions ? "now we want to nuke a file: DELETING  file " + root_ +
                          "a/b/last.txt, with result=0.\n"
                          "now we want to nuke a file: DELETING  file " + root_ +
                          "c/gone.txt, with result=0.\n"
                          "now we want to nuke a file: DELETING  file " + root_ +
                          "c/never-there.txt, with result=" + std::to_string(ENOENT) + ".\n"
                          "cleanup: DELETING  file " + root_ + "a/b/, with result=0.\n"
                    : "";
    EXPECT_EQ(log_text(), expect);
  }
}

// A run stopped or killed after deleting dropped files and before its
// cleanup leaves their emptied folders. A later run, whether it updates
// something or finds nothing to fetch, removes exactly what an uninterrupted
// update would have (e and a/b, but not a, which held only the emptied a/b),
// leaves folders that still hold something and other platforms' folders
// alone, and removes nothing more when run again.
TEST_F(ApplyTest, FoldersOfDroppedFilesAreCleanedOnALaterRun) {
  for (bool nothing_to_fetch : {false, true}) {
    SCOPED_TRACE(nothing_to_fetch);
    testutil::rm_rf(root_);
    for (const char* f : {"a/b/", "d/", "e/"}) std::filesystem::create_directories(root_ + f);
    put("c/kept.txt", "mine");
    g_file_plan.clear();
    for (const char* f : {"a/b/last.txt", "a/first.txt", "c/gone.txt", "e/only.txt"})
      add(f, "GONE", 0).sig_have = "NONE";
    add("d/other.exe", "GONE", 0, PLATFORM_IBM);
    for (int run = 0; run < 2; ++run) {
      apply_reset();
      if (nothing_to_fetch) {
        apply_tidy_up_to_date();
      } else {
        ASSERT_EQ(apply_prepare_install(), 0);
        apply_final_cleanup();
      }
      EXPECT_TRUE(is_dir(root_ + "a")) << run;
      EXPECT_FALSE(exists(root_ + "a/b")) << run;
      EXPECT_TRUE(exists(root_ + "c/kept.txt")) << run;
      EXPECT_TRUE(is_dir(root_ + "d")) << run;
      EXPECT_FALSE(exists(root_ + "e")) << run;
    }
  }
}

// With nothing to fetch, a dropped file that an update would delete without a
// question (an unchanged copy of an older release) still goes; one the user
// changed, and another platform's, stay.
TEST_F(ApplyTest, NothingToFetchStillDeletesUnchangedDroppedFiles) {
  put("old/unchanged.txt", "9.60");
  put("old/changed.txt", "mine");
  put("win/plugin.xpl", "9.60");
  for (const char* rel : {"old/unchanged.txt", "old/changed.txt", "win/plugin.xpl"}) {
    FileVersion& v = add(rel, "GONE", 0, std::string(rel) == "win/plugin.xpl" ? PLATFORM_IBM : 0);
    v.sig_have = sig(testutil::read_file(root_ + rel));
    FileVersion older = v;
    older.sig_want = sig("9.60");
    g_file_plan.back().versions.insert(g_file_plan.back().versions.begin(), older);
  }
  apply_tidy_up_to_date();
  EXPECT_FALSE(exists(root_ + "old/unchanged.txt"));
  EXPECT_TRUE(exists(root_ + "old/changed.txt"));
  EXPECT_TRUE(exists(root_ + "win/plugin.xpl"));
}

TEST_F(ApplyTest, ExpandInstallsTheCheckedFileOverTheOldOne) {
  g_prefs.log_actions = true;
  put("Resources/x.txt", "old");
  chmod((root_ + "Resources/x.txt").c_str(), 0444);
  // Another platform's archiver adds companions; they are passed over.
  const std::string zip =
      archive({{"x.txt", "new content"}, {"__MACOSX/._x.txt", "resource fork"}});
  std::string why;
  EXPECT_EQ(apply_expand_archive(zip, root_ + "Resources/x.txt", sig("new content"), &why),
            EXPAND_OK);
  EXPECT_EQ(archives::tree(root_),
            (std::map<std::string, std::string>{{"Resources", "<dir>"},
                                                {"Resources/x.txt", "new content"}}));
  EXPECT_FALSE(exists(zip));
  EXPECT_EQ(g_apply.problems, 0);
  EXPECT_TRUE(g_alerts.empty());
  EXPECT_NE(log_text().find("EXPANDING file " + root_ + "Resources/x.txt, with result=0.\n"),
            std::string::npos);
}

// The archive is not the file the release names: the server's failure. The
// copy stays exactly as it was and nothing is shown.
TEST_F(ApplyTest, BadCopyLeavesTheCopyAlone) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;  // empty: not a zip at all
    const char* why;  // start of the reason
  } cases[] = {
      {"wrong_content", {{"x.txt", "tampered"}}, "signature "},
      {"other_name", {{"y.txt", "new content"}}, ""},
      {"same_name_in_a_folder", {{"sub/x.txt", "new content"}}, ""},
      {"extra_entry", {{"x.txt", "new content"}, {"extra.txt", "more"}}, ""},
      {"name_twice", {{"x.txt", "new content"}, {"x.txt", "new content"}}, ""},
      {"no_entries", {}, ""},
      {"not_a_zip", {}, ""},
  };
  put("Resources/x.txt", "old");
  const auto before = archives::tree(root_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string zip = dir_ + "fetched.zip";
    if (std::string(c.name) == "not_a_zip") {
      testutil::write_file(zip, "<html>Not Found</html>");
    } else {
      zip = archive(c.entries);
    }
    std::string why;
    EXPECT_EQ(apply_expand_archive(zip, root_ + "Resources/x.txt", sig("new content"), &why),
              EXPAND_BAD_COPY);
    EXPECT_EQ(archives::tree(root_), before);
    EXPECT_FALSE(exists(zip));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    if (std::string(c.name) == "wrong_content") {
      EXPECT_EQ(why, "signature " + sig("tampered"));
    }
  }
  EXPECT_EQ(g_apply.problems, 0);
  EXPECT_TRUE(g_alerts.empty());
}

// The local disk cannot take the file: the four-line alert, the archive is
// deleted and the problems flag is set.
TEST_F(ApplyTest, LocalFailureIsShownAndSetsProblems) {
  struct Case {
    const char* name;
    const char* in_the_way;  // a file where the destination folder must be, or null
    int code;
  } cases[] = {
      {"folder_missing", nullptr, ENOENT},
      {"file_in_place_of_folder", "Resources", ENOTDIR},
      // The folder is a link to a folder outside the copy: nothing is written there.
      {"folder_links_outside", nullptr, ERR_OUTSIDE_FOLDER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::rm_rf(root_);
    testutil::rm_rf(dir_ + "outside");
    mkdir(root_.c_str(), 0755);
    if (c.in_the_way) put(c.in_the_way, "a file");
    if (c.code == ERR_OUTSIDE_FOLDER) {
      mkdir((dir_ + "outside").c_str(), 0755);
      ASSERT_EQ(symlink((dir_ + "outside").c_str(), (root_ + "Resources").c_str()), 0);
    }
    apply_reset();
    g_alerts.clear();
    const std::string zip = archive({{"x.txt", "new content"}});
    const std::string dest = root_ + "Resources/x.txt";
    EXPECT_EQ(apply_expand_archive(zip, dest, sig("new content"), nullptr), EXPAND_LOCAL_FAILURE);
    EXPECT_EQ(g_apply.problems, 1);
    EXPECT_FALSE(exists(zip));
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0].lines[0], "The installer cannot extract a file.");
    EXPECT_EQ(g_alerts[0].lines[1], "Error: " + error_text(c.code));
    EXPECT_EQ(g_alerts[0].lines[2], "Compressed File: " + zip);
    EXPECT_EQ(g_alerts[0].lines[3], "Destination: " + dest);
    EXPECT_EQ(g_alerts[0].kind, t_info);
    if (c.code == ERR_OUTSIDE_FOLDER) {
      EXPECT_TRUE(archives::tree(dir_ + "outside/").empty());
    }
  }
}

// A folder of the copy that links elsewhere: the folders an update needs are
// not made through it (the installation does not start), and a dropped file
// there is not deleted.
TEST_F(ApplyTest, NothingIsMadeOrDeletedThroughALinkOutOfTheCopy) {
  const std::string outside = dir_ + "outside/";
  std::filesystem::create_directories(outside + "old");
  testutil::write_file(outside + "old/gone.txt", "not the copy's");
  ASSERT_EQ(symlink(outside.c_str(), (root_ + "Resources").c_str()), 0);
  add("Resources/new/x.txt", sig("x"));
  EXPECT_EQ(apply_make_folders(), ERR_OUTSIDE_FOLDER);
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0].lines[1], "Error: " + error_text(ERR_OUTSIDE_FOLDER));
  EXPECT_EQ(g_alerts[0].lines[3], "Install Path:" + root_ + "Resources");
  apply_delete_unwanted_file(root_ + "Resources/old/gone.txt");
  apply_final_cleanup();
  EXPECT_EQ(archives::tree(outside),
            (std::map<std::string, std::string>{{"old", "<dir>"}, {"old/gone.txt", "not the copy's"}}));
  // The standard folders are not made through such a link either (reported only).
  g_file_plan.clear();
  g_alerts.clear();
  testutil::rm_rf(root_ + "Resources");
  ASSERT_EQ(symlink(outside.c_str(), (root_ + "Output").c_str()), 0);
  EXPECT_EQ(apply_make_folders(), 0);
  EXPECT_EQ(archives::tree(outside).count("FMS plans"), 0u);
  EXPECT_TRUE(is_dir(root_ + "Resources"));
  EXPECT_EQ(g_alerts.size(), 6u);  // Output and its five folders
}

// Keep-every answers for the whole folder: a later changed file there is kept
// without a question; other folders are still asked. The folders are made only
// for what will be fetched.
TEST_F(ApplyTest, PrepareInstallAsksOncePerFolderForKeepEvery) {
  for (const char* f : {"mine/a.txt", "mine/b.txt", "theirs/c.txt"}) put(f, "changed by the user");
  for (const char* f : {"mine/a.txt", "mine/b.txt", "theirs/c.txt", "new/d.txt"}) {
    FileVersion& v = add(f, sig("release"), 0);
    v.sig_have = exists(root_ + f) ? sig("changed by the user") : "NONE";
  }
  g_answers = {ASK_KEEP_EVERY, ASK_REPLACE_THIS};
  ASSERT_EQ(apply_prepare_install(), 0);
  const std::vector<std::pair<std::string, bool>> asked = {{root_ + "mine/a.txt", false},
                                                           {root_ + "theirs/c.txt", false}};
  EXPECT_EQ(g_asked, asked);
  const int download[] = {0, 0, 1, 1};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(g_file_plan[i].want().download, download[i]) << i;
  EXPECT_TRUE(is_dir(root_ + "new"));

  // Cancelling makes nothing.
  for (const char* f : {"new", "Output", "Resources"}) testutil::rm_rf(root_ + f);
  g_asked.clear();
  g_answers = {ASK_CANCEL};
  EXPECT_EQ(apply_prepare_install(), STEP_CANCELLED);
  EXPECT_FALSE(exists(root_ + "new"));
  EXPECT_FALSE(exists(root_ + "Output"));
}

}  // namespace
