// Installed copies: the registration file and the walk up to a copy.
#include "engine/copies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "base/log.h"
#include "platform/file_ops.h"
#include "tests/testutil.h"

namespace {

struct CopiesTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("copies");
  std::string data = dir + "data/";
  std::string old_data;
  void SetUp() override {
    const char* d = getenv("XDG_DATA_HOME");
    old_data = d ? d : "";
    setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
    log_open(dir + "log.txt");
  }
  void TearDown() override {
    log_close();
    if (old_data.empty()) unsetenv("XDG_DATA_HOME");
    else setenv("XDG_DATA_HOME", old_data.c_str(), 1);
    testutil::rm_rf(dir);
  }
  std::string make_copy(const std::string& name, const char* airfoils = "Airfoils") {
    std::string root = dir + name + "/";
    for (const char* sub : {airfoils, "Instructions", "Output", "Resources"})
      EXPECT_EQ(system(("mkdir -p '" + root + sub + "'").c_str()), 0);
    return root;
  }
};

TEST_F(CopiesTest, AFreshAccountGetsItsDataFolderChainAndOldLinesStayAsTheyWere) {
  // No data folder at all, two levels deep: the first registration makes them.
  setenv("XDG_DATA_HOME", (dir + "home/.local/share").c_str(), 1);
  std::string a = make_copy("Copy A");
  copies_register(a);
  EXPECT_EQ(testutil::read_file(dir + "home/.local/share/zephrix_install.txt"), a + "\n");
  // A file written by hand without its last line end keeps its bytes; the new line follows.
  testutil::write_file(copies_registration_path(), "/old/copy/\r\n/other/");
  std::string b = make_copy("Copy B");
  copies_register(b);
  EXPECT_EQ(testutil::read_file(copies_registration_path()),
            "/old/copy/\r\n/other/\n" + b + "\n");
}

TEST_F(CopiesTest, RegistersOnceAndListsOnlyExistingFolders) {
  std::string a = make_copy("Copy A");
  std::string b = make_copy("Copy B");
  copies_register(a);
  copies_register(a);
  copies_register(b);
  copies_register(b.substr(0, b.size() - 1));  // differs by the trailing separator: a new line
  copies_register(dir + "Gone/");
  EXPECT_EQ(testutil::read_file(copies_registration_path()),
            a + "\n" + b + "\n" + b.substr(0, b.size() - 1) + "\n" + dir + "Gone/\n");
  copies_reload();
  ASSERT_EQ(g_copies.known.size(), 3u);  // the missing folder is skipped, not removed
  EXPECT_EQ(g_copies.known[0], a);
  EXPECT_EQ(g_copies.known[1], b);
}

TEST_F(CopiesTest, NoRegistrationFileListsNothing) {
  copies_reload();
  EXPECT_TRUE(g_copies.known.empty());
}

TEST_F(CopiesTest, CopyNeedsTheFourFoldersBySubstring) {
  EXPECT_TRUE(copies_is_installed(make_copy("Sub", "Airfoils old")));
  std::string partial = dir + "Partial/";
  ASSERT_EQ(system(("mkdir -p '" + partial + "Airfoils' '" + partial + "Output'").c_str()), 0);
  EXPECT_FALSE(copies_is_installed(partial));
  EXPECT_FALSE(copies_is_installed(dir + "Missing/"));
}

TEST_F(CopiesTest, ChosenSubFolderWalksUpToTheCopy) {
  std::string root = make_copy("Zephrix 9");
  ASSERT_EQ(system(("mkdir -p '" + root + "Resources/plugins/x'").c_str()), 0);
  std::string found, last;
  EXPECT_TRUE(copies_find_from(root + "Resources/plugins/x/", &found, &last));
  EXPECT_EQ(found, root);
  EXPECT_TRUE(copies_find_from(root + "Resources", &found, &last));
  EXPECT_EQ(found, root);
}

TEST_F(CopiesTest, FolderOutsideAnyCopyFails) {
  std::string found, last;
  EXPECT_FALSE(copies_find_from(dir, &found, &last));
  EXPECT_FALSE(last.empty());
  EXPECT_FALSE(copies_find_from("/", &found, &last));
  EXPECT_EQ(last, "/");
}

// A check (--verify) shares the copy with other checks and with nothing
// else, says who is in its way, and removes nothing from the copy.
TEST_F(CopiesTest, ChecksShareTheCopyAndUpdatesHaveItAlone) {
  const std::string root = make_copy("Zephrix 9");
  const struct {
    const char* what;
    bool other_shared;  // another run holds the copy: a check (shared) or an update
    bool check_only;    // this run
    int rc;
    const char* said;  // start of the refusal
  } cases[] = {
      {"check beside a check", true, true, 0, ""},
      {"update during a check", true, false, EWOULDBLOCK, "A check of "},
      {"check during an update", false, true, EWOULDBLOCK, "An update of "},
      {"update during an update", false, false, EWOULDBLOCK, "An update of "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int other = -1;
    ASSERT_EQ(c.other_shared ? file_lock_take_shared(root, &other) : file_lock_take(root, &other),
              0);
    EXPECT_EQ(copies_lock(root, c.check_only), c.rc);
    if (c.rc != 0) {
      const std::string why = copies_lock_refusal(c.rc, root, c.check_only);
      EXPECT_EQ(why.rfind(c.said + root, 0), 0u) << why;
      EXPECT_EQ(why.find("already running") != std::string::npos, !c.check_only && !c.other_shared)
          << why;
    }
    copies_unlock();
    file_lock_release(other);
  }
  // Work files of an interrupted update stay for the next update to remove.
  const std::string work = root + "Resources/.terrain.dat.zx-Ab12Cd";
  testutil::write_file(work, "partial");
  ASSERT_TRUE(file_is_work_name(".terrain.dat.zx-Ab12Cd"));
  ASSERT_EQ(copies_lock(root, true), 0);
  EXPECT_TRUE(file_exists(work));
  // This run's own check gives way to its update, which removes them.
  ASSERT_EQ(copies_lock(root), 0);
  EXPECT_FALSE(file_exists(work));
  copies_unlock();
}

}  // namespace
