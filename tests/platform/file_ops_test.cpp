// Paths and file operations: listing, existence, copying, error texts, the
// output stream, and bad input that must never crash.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/alert.h"
#include "platform/file_ops.h"
#include "tests/testutil.h"

namespace {

// Each test gets a fresh temporary folder that is also set as the program root, so relative paths
// passed to the file functions resolve inside it. TearDown deletes the folder and puts back
// default alert hooks, so a hook one test installs, such as a silent box, does not carry over into
// the next test.
struct FileOpsTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("fileops");
  void SetUp() override { file_set_zephroot_for_tests(dir); }
  void TearDown() override {
    testutil::rm_rf(dir);
    g_alert_hooks = AlertHooks();
  }
  // Makes one folder level only: the parent must already exist, and the assertion fails on any
  // error, including a folder that is already there.
  void mkdir_p(const std::string& rel) { ASSERT_EQ(mkdir((dir + rel).c_str(), 0777), 0) << rel; }
  // The name is appended directly to dir, so dir must end with a slash; every path in these tests
  // relies on that.
  void write(const std::string& rel, const std::string& data) {
    testutil::write_file(dir + rel, data);
  }
};

// Uses no fixture, so it sets the root itself. A leading slash, a leading backslash, and a drive
// letter followed by a backslash all count as absolute. A drive letter with no separator after it
// ("C:x") does not, and neither does the empty string.
TEST(Paths, AbsoluteRuleAndZephrootPrefix) {
  struct Case {
    const char* path;
    bool absolute;
  };
  const Case cases[] = {{"/usr/x", true}, {"\\server\\x", true}, {"C:\\x", true},
                        {"C:x", false},   {"a/b", false},        {"", false}};
  for (const Case& c : cases) EXPECT_EQ(is_absolute_path(c.path), c.absolute) << c.path;
  // path_absolute puts the root in front of a relative path, turning "Resources/a.txt" into
  // "/opt/zx/Resources/a.txt", and returns an absolute path unchanged.
  file_set_zephroot_for_tests("/opt/zx/");
  EXPECT_EQ(path_absolute("Resources/a.txt"), "/opt/zx/Resources/a.txt");
  EXPECT_EQ(path_absolute("/etc/hosts"), "/etc/hosts");
}

// Seven entries are made and six are listed, because the dot-prefixed name is skipped. Sorting
// ignores case: A, b.TXT, c.png, D.oz, e, plane.ACF. plane.ACF is tagged as a folder although its
// name looks like a file with an extension.
TEST_F(FileOpsTest, ListingSkipsHiddenTagsAndSortsWithoutCase) {
  write(".hidden", "x");
  write("b.TXT", "x");
  mkdir_p("A");
  mkdir_p("plane.ACF");
  write("c.png", "x");
  write("D.oz", "x");
  write("e", "x");
  std::vector<std::string> names;
  std::vector<int> tags;
  // folder_list returns the entry count and fills names and tags in parallel, one tag per name.
  EXPECT_EQ(folder_list(dir, names, tags), 6);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b.TXT", "c.png", "D.oz", "e", "plane.ACF"}));
  EXPECT_EQ(tags, (std::vector<int>{LIST_FOLDER, LIST_FILE, LIST_FILE, LIST_FILE, LIST_FILE,
                                    LIST_FOLDER}));

  // Relative to the program folder; a missing folder is simply empty.
  EXPECT_EQ(folder_list("A/", names, tags), 0);
  // A missing folder is not an error: the count is 0 and both output vectors end up empty.
  EXPECT_EQ(folder_list(dir + "missing/", names, tags), 0);
  EXPECT_TRUE(names.empty() && tags.empty());
}

// Listing a folder path that lacks its trailing slash must end the process with exit code 1. The
// child first moves into the temporary folder so anything written relative to the working
// directory stays there. It also replaces the box hook with one that does nothing.
TEST_F(FileOpsTest, ListingAFolderPathWithoutSlashIsFatal) {
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) abort();  // the crash report lands here
        g_alert_hooks.box = [](const std::string&) {};
        std::vector<std::string> n;
        std::vector<int> t;
        folder_list(dir + "A", n, t);
      },
      ::testing::ExitedWithCode(1), "");
}

// A folder must match by its whole name. A leading part ("Cust"), a trailing part ("Scenery"), a
// file, and the empty path all give false. A relative path resolves against the root, and "/"
// itself counts as present.
TEST_F(FileOpsTest, FolderPresenceIsExact) {
  mkdir_p("Custom Scenery");
  mkdir_p("plane.ACF");
  write("file.txt", "x");
  struct Case {
    std::string path;
    bool exact;  // folder_is_present
  };
  const Case cases[] = {
      {dir + "Cust", false},  // only part of a folder's name
      {dir + "Custom Scenery/", true},
      {"Custom Scenery/", true},
      {dir + "Scenery", false},
      {dir + "Other", false},
      {dir + "file.txt", false},
      {dir + "plane.ACF", true},
      {"/", true},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder_is_present(c.path), c.exact) << c.path;
  }
}

TEST_F(FileOpsTest, CreateDeleteAndTheirCodes) {
  EXPECT_EQ(file_delete(""), 2);
  EXPECT_EQ(folder_create(dir + "f/"), 0);
  // Creating a folder that already exists returns the same nonzero code whether or not the path
  // has a trailing slash. is_real_mkdir_failure treats that code as harmless, and likewise 183 and
  // 0.
  const int again = folder_create(dir + "f");
  EXPECT_EQ(again, 17);
  EXPECT_FALSE(is_real_mkdir_failure(again));
  EXPECT_FALSE(is_real_mkdir_failure(183));
  EXPECT_FALSE(is_real_mkdir_failure(0));
  // folder_create makes only the last level of the path, so a path missing several parents is a
  // real failure; folder_create_all below handles whole chains.
  EXPECT_TRUE(is_real_mkdir_failure(folder_create(dir + "no/such/parent/")));

  write("f/x", "1");
  // A folder that still holds a file is kept and a distinct code is returned. Once the file is
  // gone, the same call removes the folder. A second delete of the file then returns the same code
  // as deleting "".
  EXPECT_EQ(file_delete(dir + "f/"), 39);  // not empty: kept
  EXPECT_EQ(file_delete(dir + "f/x"), 0);
  EXPECT_EQ(file_delete(dir + "f/"), 0);
  EXPECT_FALSE(folder_is_present(dir + "f"));
  EXPECT_EQ(file_delete(dir + "f/x"), 2);
}

// Only the owner's write bit is added: 0444 becomes 0644, and group and others stay read-only. A
// second call on the now-writable file still returns 0. A missing file returns a nonzero code.
TEST_F(FileOpsTest, MakeWritableClearsOnlyTheMissingOwnerBit) {
  write("ro", "x");
  ASSERT_EQ(chmod((dir + "ro").c_str(), 0444), 0);
  EXPECT_EQ(file_make_writable(dir + "ro"), 0);
  struct stat st;
  ASSERT_EQ(stat((dir + "ro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(file_make_writable(dir + "ro"), 0);  // already writable
  EXPECT_EQ(file_make_writable(dir + "missing"), 2);
  // A link's target may be anybody's file: its mode stays as it is.
  write("outside", "x");
  ASSERT_EQ(chmod((dir + "outside").c_str(), 0444), 0);
  // The link's target is read-only. The call on the link reports success, yet the target stays at
  // 0444, so the mode is never changed through a link.
  ASSERT_EQ(symlink((dir + "outside").c_str(), (dir + "link").c_str()), 0);
  EXPECT_EQ(file_make_writable(dir + "link"), 0);
  ASSERT_EQ(stat((dir + "outside").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// Whether a folder stays inside a copy once its links are resolved.
TEST_F(FileOpsTest, InsideTheCopyMeansItsRealFolder) {
  // Layout: copy/out links to a folder outside, copy/in is a relative link to copy/a, to-copy is a
  // link naming the copy itself, and copy2 begins with the same letters as copy.
  mkdir_p("copy");
  mkdir_p("copy/a");
  mkdir_p("elsewhere");
  ASSERT_EQ(symlink((dir + "elsewhere").c_str(), (dir + "copy/out").c_str()), 0);
  ASSERT_EQ(symlink("a", (dir + "copy/in").c_str()), 0);
  ASSERT_EQ(symlink((dir + "copy").c_str(), (dir + "to-copy").c_str()), 0);
  mkdir_p("copy2");  // a name that begins like the copy's
  const struct {
    const char* root;
    const char* folder;
    int rc;
  } cases[] = {
      {"copy/", "copy/", 0},
      {"copy/", "copy/a/", 0},
      {"copy", "copy/a", 0},
      {"copy/", "copy/in/", 0},  // a link that stays inside
      {"copy/", "copy/out/", ERR_OUTSIDE_FOLDER},
      {"copy/", "copy/a/../../elsewhere/", ERR_OUTSIDE_FOLDER},
      {"copy/", "copy2/", ERR_OUTSIDE_FOLDER},
      {"copy/", "", ENOENT},
      {"copy/", "copy/missing/", ENOENT},
      {"to-copy/", "copy/a/", 0},  // the copy named through a link is the same copy
      {"to-copy/", "to-copy/out/", ERR_OUTSIDE_FOLDER},
  };
  // An empty string in the table stands for an empty argument, not for dir, so the empty-folder
  // case passes "" and expects ENOENT. The copy2 case shows the check compares whole path
  // components after resolving links, not string prefixes. The slashless "copy" and "copy/a"
  // behave like the slashed forms.
  for (const auto& c : cases)
    EXPECT_EQ(folder_check_inside(c.root[0] ? dir + c.root : "", c.folder[0] ? dir + c.folder : ""),
              c.rc)
        << c.root << " " << c.folder;
  // Writable means an existing folder that can be written to. A missing folder, a plain file, and
  // (for non-root users) a 0555 folder all give false.
  EXPECT_TRUE(folder_is_writable(dir + "copy/"));
  EXPECT_FALSE(folder_is_writable(dir + "copy/missing/"));
  write("file", "x");
  EXPECT_FALSE(folder_is_writable(dir + "file"));
  if (geteuid() != 0) {  // root writes into a read-only folder all the same
    ASSERT_EQ(chmod((dir + "copy/a").c_str(), 0555), 0);
    EXPECT_FALSE(folder_is_writable(dir + "copy/a/"));
    // The mode is restored so the folder's contents can still be deleted in TearDown.
    chmod((dir + "copy/a").c_str(), 0755);
  }
}

// Work files of interrupted writers go; everything else stays, and nothing is
// removed through a link to a folder elsewhere.
TEST_F(FileOpsTest, WorkFilesOfInterruptedWritersAreRemovedInsideTheFolderOnly) {
  mkdir_p("copy");
  mkdir_p("copy/a");
  mkdir_p("copy/a/b");
  mkdir_p("elsewhere");
  std::string made;
  // The work file is created in the same folder as the destination. Its path comes back through
  // made, and its name is a dot, the destination's name and ".zx-" followed by more characters.
  // file_is_work_name recognises the bare name without its folder.
  int fd = file_create_beside(dir + "copy/a/b/data.bin", 0644, &made);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(made.rfind(dir + "copy/a/b/.data.bin.zx-", 0), 0u) << made;
  EXPECT_TRUE(file_is_work_name(made.substr(made.rfind('/') + 1)));
  std::string second;
  fd = file_create_beside(dir + "copy/a/b/data.bin", 0644, &second);
  ASSERT_GE(fd, 0);
  close(fd);
  // Two calls for one destination give different names, so two writers never share a work file.
  EXPECT_NE(second, made);  // unique to each writer
  // The kept names each differ from a work name in one way: no leading dot, a shorter suffix, a
  // suffix containing a dash, a file in a folder outside copy, or the real destination.
  const std::vector<std::string> work = {"copy/.zx-part-Zephrix", "copy/a/.x.txt.zx-Ab3dE9"};
  const std::vector<std::string> kept = {"copy/.hidden",       "copy/a/x.zx-Ab3dE9",
                                         "copy/a/.x.zx-Ab3d",   "copy/a/.x.zx-Ab3d-9",
                                         "elsewhere/.y.zx-Ab3dE9", "copy/a/b/data.bin"};
  for (const std::string& f : work) write(f, "partial");
  for (const std::string& f : kept) write(f, "keep");
  // The directory entries below test the type rule. A folder with a work-file name is kept. The
  // link copy/link leads elsewhere and is not followed. A link whose own name looks like a work
  // file is kept too.
  mkdir_p("copy/.folder.zx-Ab3dE9");  // a folder with such a name is not a work file
  ASSERT_EQ(symlink((dir + "elsewhere").c_str(), (dir + "copy/link").c_str()), 0);
  ASSERT_EQ(symlink((dir + "elsewhere/.y.zx-Ab3dE9").c_str(), (dir + "copy/.l.zx-Ab3dE9").c_str()),
            0);
  std::vector<std::string> removed;
  // Four files go: the two planted ones and the two made by file_create_beside two levels down, so
  // the search descends into subfolders. Removal order is not fixed, so both lists are sorted
  // before comparing.
  EXPECT_EQ(folder_remove_work_files(dir + "copy/", &removed), 4);
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> want = {dir + work[0], dir + work[1], made, second};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(removed, want);
  struct stat st;
  for (const std::string& f : kept) EXPECT_EQ(lstat((dir + f).c_str(), &st), 0) << f;
  EXPECT_EQ(lstat((dir + "copy/.folder.zx-Ab3dE9").c_str(), &st), 0);
  EXPECT_EQ(lstat((dir + "copy/.l.zx-Ab3dE9").c_str(), &st), 0);
  // A missing folder removes nothing and returns 0, and the list of removed paths may be null.
  EXPECT_EQ(folder_remove_work_files(dir + "missing/", nullptr), 0);
}

TEST_F(FileOpsTest, CopyReplacesFilesAndCopiesTrees) {
  mkdir_p("src");
  mkdir_p("src/sub");
  write("src/a.txt", "alpha");
  write("src/sub/b", std::string(200000, 'b'));
  write("dst-file", "old contents that are longer");
  // The destination's longer old contents must not survive: after the copy the file holds exactly
  // "alpha".
  EXPECT_EQ(file_copy(dir + "src/a.txt", dir + "dst-file"), 0);
  EXPECT_EQ(testutil::read_file(dir + "dst-file"), "alpha");

  // A folder source is copied as a whole tree, nested files included, one of them 200000 bytes.
  EXPECT_EQ(file_copy(dir + "src", dir + "copy"), 0);
  EXPECT_EQ(testutil::read_file(dir + "copy/a.txt"), "alpha");
  EXPECT_EQ(testutil::read_file(dir + "copy/sub/b"), std::string(200000, 'b'));

  // A failed copy reports its code and leaves the destination as it was.
  EXPECT_EQ(file_copy(dir + "src/missing", dir + "dst-file"), 2);
  // Both failures return a nonzero code, and the first leaves the existing destination with its
  // earlier bytes.
  EXPECT_EQ(testutil::read_file(dir + "dst-file"), "alpha");
  EXPECT_EQ(file_copy(dir + "src/a.txt", dir + "no/such/folder/x"), 2);
  std::vector<std::string> names;
  std::vector<int> tags;
  folder_list(dir, names, tags);
  // The failed copy into no/such/folder created none of the missing folders.
  EXPECT_EQ(names, (std::vector<std::string>{"copy", "dst-file", "src"}));  // no leftovers
}

TEST_F(FileOpsTest, CopyingATreeNeverRecursesWithoutEnd) {
  mkdir_p("tree");
  mkdir_p("tree/sub");
  write("tree/sub/f", "f");
  // up points back to tree, which makes a cycle. The copy stops with ELOOP instead of descending
  // forever.
  ASSERT_EQ(symlink((dir + "tree").c_str(), (dir + "tree/sub/up").c_str()), 0);
  EXPECT_EQ(file_copy(dir + "tree/", dir + "copy/"), ELOOP);
  // A tree copied into one of its own subfolders is refused with EINVAL before anything is made,
  // which the presence check then confirms.
  EXPECT_EQ(file_copy(dir + "tree/", dir + "tree/sub/inside/"), EINVAL);
  EXPECT_FALSE(folder_is_present(dir + "tree/sub/inside"));
}

TEST_F(FileOpsTest, BadInputNeverCrashes) {
  mkdir_p("folder");
  write("read only", "r");
  chmod((dir + "read only").c_str(), 0444);
  // The file is named with spaces, a valid UTF-8 sequence and one byte that is not valid UTF-8.
  const std::string odd = "sp ace \xC3\xA9t\xE9";  // spaces, UTF-8 and a stray Latin-1 byte
  write(odd, "odd");
  // Each 4000-character name is far beyond the usual Linux limit of 255 bytes for a single path
  // component.
  const std::string long_path = dir + std::string(4000, 'x');
  const std::string long_folder = dir + std::string(4000, 'y') + "/";

  EXPECT_FALSE(file_exists(dir + "missing"));
  EXPECT_FALSE(file_exists(dir + "folder"));
  EXPECT_FALSE(file_exists(long_path));
  EXPECT_FALSE(folder_is_present(long_path));
  EXPECT_TRUE(file_exists(dir + "read only"));
  EXPECT_TRUE(file_exists(dir + odd));

  // Each call below must return a nonzero code rather than succeed or crash.
  EXPECT_NE(file_delete(dir + "folder"), 0);  // a folder named as a file
  EXPECT_NE(file_delete(long_path), 0);
  EXPECT_NE(folder_create(long_folder), 0);
  EXPECT_NE(file_copy(dir + "folder/", long_folder), 0);
  EXPECT_NE(file_copy(long_path, dir + "x"), 0);
  EXPECT_NE(file_make_writable(long_path), 0);
  uint64_t total = 0, avail = 0;
  EXPECT_NE(disk_space(long_folder + "f", &total, &avail), 0);
  std::vector<std::string> names;
  std::vector<int> tags;
  // Listing a folder whose name is too long behaves like listing a missing one: the count is 0.
  EXPECT_EQ(folder_list(long_folder, names, tags), 0);

  // Names that are not valid UTF-8 come back as they are, so they open again.
  folder_list(dir, names, tags);
  // The three names sort as folder, read only, then the odd name, so index 2 holds the odd name.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2], odd);
  // The name returned by the listing, invalid byte included, opens again as the source of a copy.
  EXPECT_EQ(file_copy(dir + names[2], dir + "copy of " + odd), 0);
  EXPECT_EQ(testutil::read_file(dir + "copy of " + odd), "odd");
  // A read-only source can still be copied.
  EXPECT_EQ(file_copy(dir + "read only", dir + "copy"), 0);
  EXPECT_EQ(file_delete(dir + odd), 0);
}

TEST_F(FileOpsTest, DiskSpaceOfAFileAsksItsFolder) {
  write("f", "x");
  uint64_t total = 0, avail = 0;
  // Given a file, the space of its folder's file system is reported, and the available space never
  // exceeds the total.
  EXPECT_EQ(disk_space(dir + "f", &total, &avail), 0);
  EXPECT_GT(total, 0u);
  EXPECT_LE(avail, total);
  // Both output pointers may be null. A path whose folder is missing returns a nonzero code.
  EXPECT_EQ(disk_space(dir, nullptr, nullptr), 0);
  EXPECT_EQ(disk_space(dir + "missing/f", &total, nullptr), 2);
}

// 0 gives an empty text. Some system numbers get a longer sentence, the rest read as the Linux
// message. The program's own codes have sentences of their own. Any other number, negative ones
// included, falls back to "Error code N".
TEST(ErrorText, LinuxNumbersByMeaningOwnCodesAndFallback) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {0, ""},
      {ENOSPC, "No space left on device. Perhaps your hard drive is full"},
      {EIO, "Input/output error"},
      {EACCES, "Permission denied. Perhaps you do not have access to a directory or file system"},
      {EROFS, "The destination file system is read-only"},
      {ENOTEMPTY, "Directory not empty"},
      {EDEADLK, "Resource deadlock avoided"},
      {ENOLCK, "No locks available"},
      {EILSEQ, "Wide character encoding error"},
      // Numbers whose sentence belonged to another system read as Linux says.
      {ELOOP, "Too many levels of symbolic links"},
      {ETXTBSY, "Text file busy"},
      {EADDRNOTAVAIL, "Cannot assign requested address"},
      {ENOTSOCK, "Socket operation on non-socket"},
      {ECONNREFUSED, "Connection refused"},
      // The program's own codes.
      {20011, "We could not find the server over the network"},
      {ERR_STOPPED, "The work was stopped before it was finished"},
      {987654, "Error code 987654"},
      {-3, "Error code -3"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(c.code), c.text) << c.code;
}

// Saves each environment variable before changing it. The string "\x01" marks a variable that was
// unset, because an empty value is a real value that must be restored as it was.
struct SpecialFolderTest : ::testing::Test {
  std::vector<std::pair<std::string, std::string>> saved;
  void set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved.emplace_back(name, old ? old : std::string("\x01"));
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  void TearDown() override {
    // Restoring in reverse order lets a variable set twice end at its original value. For example,
    // HOME saved as (original) and then ("/home/pilot") is restored first to "/home/pilot" and
    // then to the original.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second == "\x01") unsetenv(it->first.c_str());
      else setenv(it->first.c_str(), it->second.c_str(), 1);
    }
  }
};

TEST_F(SpecialFolderTest, KindsFollowTheDesktopConventions) {
  // The program folder is filled in by file_init. The program file is that folder plus the
  // executable's name, "test_platform".
  file_init();
  EXPECT_EQ(special_folder(FOLDER_PROGRAM), zephroot_folder());
  EXPECT_EQ(special_folder(FOLDER_PROGRAM_FILE).rfind(zephroot_folder(), 0), 0u);
  EXPECT_EQ(special_folder(FOLDER_PROGRAM_FILE).substr(zephroot_folder().size()), "test_platform");

  set("HOME", "/home/pilot");
  set("XDG_DESKTOP_DIR", nullptr);
  set("XDG_DATA_HOME", nullptr);
  set("TMPDIR", nullptr);
  // With only HOME set, the desktop is HOME/Desktop/, the default apps folder is the same, temp is
  // /tmp/ and user data is HOME/.local/share/.
  EXPECT_EQ(special_folder(FOLDER_DESKTOP), "/home/pilot/Desktop/");
  EXPECT_EQ(special_folder(FOLDER_DEFAULT_APPS), "/home/pilot/Desktop/");
  EXPECT_EQ(special_folder(FOLDER_TEMP), "/tmp/");
  EXPECT_EQ(special_folder(FOLDER_USER_DATA), "/home/pilot/.local/share/");

  set("XDG_DESKTOP_DIR", "/d/desk");
  set("XDG_DATA_HOME", "/d/data/");
  set("TMPDIR", "/d/t\xE9mp");  // not UTF-8: kept as it is, it names a real folder
  // Absolute overrides are used as given, with one trailing slash added where missing and no
  // second slash where one is already present. The non-UTF-8 byte in TMPDIR is kept.
  EXPECT_EQ(special_folder(FOLDER_DESKTOP), "/d/desk/");
  EXPECT_EQ(special_folder(FOLDER_USER_DATA), "/d/data/");
  EXPECT_EQ(special_folder(FOLDER_TEMP), "/d/t\xE9mp/");

  set("XDG_DATA_HOME", "relative/data");  // relative values are ignored
  EXPECT_EQ(special_folder(FOLDER_USER_DATA), "/home/pilot/.local/share/");
  set("HOME", nullptr);
  set("XDG_DATA_HOME", nullptr);
  // With HOME unset and no data override, user data has no answer and comes back empty.
  EXPECT_EQ(special_folder(FOLDER_USER_DATA), "");
}

TEST(Utf8, ValidityAndLatin1Repair) {
  // Two-, three- and four-byte sequences are valid. A lone high byte and a sequence cut short are
  // not.
  EXPECT_TRUE(utf8_valid("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(utf8_valid("caf\xE9"));
  EXPECT_FALSE(utf8_valid("\xE2\x82"));  // cut short
  // Repair reads invalid bytes as Latin-1 and re-encodes them as UTF-8. Text that is already valid
  // is returned unchanged.
  EXPECT_EQ(utf8_repair("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(utf8_repair("ok \xC3\xA9"), "ok \xC3\xA9");
}

TEST_F(FileOpsTest, OutputStreamWritesHeadersAndMakesOneMissingFolder) {
  // The relative path resolves against the root, the missing folder new/ is created, and the name
  // is written in lower case (Prefs.PRF becomes Prefs.prf).
  ASSERT_TRUE(ouf_open("new/Prefs.PRF", TEXT_FILE, 10, " (c) Zephrix"));
  fputs("body\n", ouf_file());
  EXPECT_EQ(ouf_close(), 0);
  EXPECT_EQ(testutil::read_file(dir + "new/Prefs.prf"), "I\n10 version (c) Zephrix\nbody\n");

  ASSERT_TRUE(ouf_open(dir + "t.txt", TEXT_FILE, 7, "no-copyright-string"));
  EXPECT_EQ(ouf_close(), 0);
  EXPECT_EQ(testutil::read_file(dir + "t.txt"), "I\n7 version\n");

  // A binary header is "i" followed by the version as four bytes, lowest byte first: 0x01020304 is
  // written as 04 03 02 01.
  ASSERT_TRUE(ouf_open(dir + "b.bin", BINARY_FILE, 0x01020304, ""));
  EXPECT_EQ(ouf_close(), 0);
  EXPECT_EQ(testutil::read_file(dir + "b.bin"), std::string("i\x04\x03\x02\x01", 5));

  // Static so the capture-free hook lambda can write it.
  static std::string shown;
  g_alert_hooks.box = [](const std::string& text) { shown = text; };
  // Only one missing folder level is created. With two missing, the open fails, the box text names
  // the path, and no stream is left open.
  EXPECT_FALSE(ouf_open(dir + "a/b/c.txt", TEXT_FILE, 1, ""));  // two levels missing
  EXPECT_NE(shown.find(dir + "a/b/c.txt"), std::string::npos);
  EXPECT_EQ(ouf_file(), nullptr);
}

TEST(OutputStream, AWriteThatFailsIsReportedAtClose) {
  // On Linux /dev/full opens normally, but every write to it fails for lack of space.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_TRUE(ouf_open("/dev/full", BINARY_FILE, 1, ""));
  // The stream is buffered, so the failure may only surface when the data is flushed at close;
  // that is why ouf_close must return nonzero.
  fwrite(std::string(100000, 'x').data(), 1, 100000, ouf_file());
  EXPECT_NE(ouf_close(), 0);  // the stream drops the system code; any failure will do
}

TEST_F(FileOpsTest, ShellOpenStartsAProgramAndEnds) {
  // The script writes "$1 $2". The expected "--one two" with no trailing space shows the argument
  // string was split into two words.
  write("prog", "#!/bin/sh\necho \"$1 $2\" > '" + dir + "started'\n");
  chmod((dir + "prog").c_str(), 0755);
  // Static so the capture-free shutdown hook can name the file.
  static std::string marker;
  marker = dir + "shut down";
  // On success the child runs the shutdown hook and exits with code 1. The _exit(3) after the call
  // turns a return from shell_open into a wrong exit code.
  EXPECT_EXIT(
      {
        g_alert_hooks.shutdown = [](int) { testutil::write_file(marker, "1"); };
        shell_open("prog", "--one two", 1);
        _exit(3);  // not reached on success
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(file_exists(marker));  // the orderly shutdown ran first
  // The program is detached from us: give it a moment to write its answer.
  for (int i = 0; i < 500 && testutil::read_file(dir + "started").empty(); ++i) usleep(10000);
  EXPECT_EQ(testutil::read_file(dir + "started"), "--one two\n");

  // Failures come back as codes and the program goes on.
  EXPECT_EQ(shell_open(dir + "missing", "", 0), 2);
  // A missing program returns a code and a script with no usable interpreter returns nonzero, and
  // in both cases the test process carries on.
  write("noexec.sh", "#!/no/such/interpreter\n");
  chmod((dir + "noexec.sh").c_str(), 0755);
  EXPECT_NE(shell_open(dir + "noexec.sh", "", 0), 0);
}

TEST_F(FileOpsTest, ShellOpenHandsPagesToTheDesktopOpener) {
  mkdir_p("bin");
  write("bin/xdg-open", "#!/bin/sh\necho \"$1\" > '" + dir + "opened'\n");
  chmod((dir + "bin/xdg-open").c_str(), 0755);
  // Puts the fake xdg-open ahead of the system one on PATH. The change is made inside the child
  // process only.
  const std::string path = dir + "bin:" + (getenv("PATH") ? getenv("PATH") : "");
  EXPECT_EXIT(
      {
        setenv("PATH", path.c_str(), 1);
        shell_open("http://www.zephrix.example/download/", "", 0);
      },
      ::testing::ExitedWithCode(1), "");
  // The opener runs detached, so the test polls for up to about five seconds until its output file
  // appears.
  for (int i = 0; i < 500 && testutil::read_file(dir + "opened").empty(); ++i) usleep(10000);
  EXPECT_EQ(testutil::read_file(dir + "opened"), "http://www.zephrix.example/download/\n");
}

}  // namespace

namespace {

// record_step is a plain function, so the steps go into a vector at file scope, which SetUp clears
// for each test.
std::vector<std::string> s_steps;  // what the sync observer saw, in order
void record_step(const char* step, const std::string& path) {
  s_steps.push_back(std::string(step) + " " + path);
}

// The observer is installed after the base SetUp and removed before the base TearDown, so it never
// outlives the test.
struct DurableTest : FileOpsTest {
  void SetUp() override {
    FileOpsTest::SetUp();
    s_steps.clear();
    file_set_sync_observer(record_step);
  }
  void TearDown() override {
    file_set_sync_observer(nullptr);
    FileOpsTest::TearDown();
  }
  // Every name in the folder, hidden ones included: leftovers of a write show here.
  std::vector<std::string> names_in(const std::string& rel) {
    std::vector<std::string> names;
    if (DIR* d = opendir((dir + rel).c_str())) {
      while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
};

TEST_F(DurableTest, FolderChainIsMadeWholeAndAFileInTheWayIsAnError) {
  // The whole chain is created in one call. Repeating it without the trailing slash returns 0, and
  // a file standing where a folder should be gives ENOTDIR.
  EXPECT_EQ(folder_create_all(dir + "a/b/c/"), 0);
  EXPECT_TRUE(folder_is_present(dir + "a/b/c/"));
  EXPECT_EQ(folder_create_all(dir + "a/b/c"), 0);  // already there
  write("a/file", "x");
  EXPECT_EQ(folder_create_all(dir + "a/file/d/"), ENOTDIR);
}

TEST_F(DurableTest, AtomicWriteFlushesTheDataBeforeTheRenameAndTheFolderAfter) {
  write("f.txt", "old");
  ASSERT_EQ(chmod((dir + "f.txt").c_str(), 0640), 0);
  // Expected order: flush the work file, rename it over the destination, then flush the folder so
  // the rename itself lasts. The old file's mode 0640 is carried over, and only f.txt is left in
  // the folder.
  ASSERT_EQ(file_write_atomic(dir + "f.txt", "new bytes"), 0);
  EXPECT_EQ(testutil::read_file(dir + "f.txt"), "new bytes");
  struct stat st;
  ASSERT_EQ(stat((dir + "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's permissions stay
  ASSERT_EQ(s_steps.size(), 3u);
  EXPECT_EQ(s_steps[0].rfind("sync " + dir + ".f.txt.zx-", 0), 0u) << s_steps[0];
  EXPECT_EQ(s_steps[1], "rename " + dir + "f.txt");
  EXPECT_EQ(s_steps[2], "sync folder " + dir);
  EXPECT_EQ(names_in(""), std::vector<std::string>{"f.txt"});
}

// Many files for about one flush: every file's bytes first, then the renames,
// then each folder once. A file that cannot be flushed or renamed keeps its
// old destination and leaves no work file.
TEST_F(DurableTest, ABatchFlushesEveryFileBeforeAnyRenameAndEachFolderOnce) {
  // a/1.txt exists beforehand and a/2.txt and b/3.txt do not, so renames both replace and create.
  // gone/4.txt names a work file that was never made.
  mkdir_p("a");
  mkdir_p("b");
  write("a/1.txt", "old 1");
  std::vector<FileReplacement> batch;
  for (const char* dest : {"a/1.txt", "a/2.txt", "b/3.txt", "gone/4.txt"}) {
    FileReplacement r;
    r.dest = dir + dest;
    if (std::string(dest) == "gone/4.txt") {
      r.temp = dir + "gone/.4.txt.zx-Ab3dE9";  // its work file vanished
    } else {
      int fd = file_create_beside(r.dest, 0644, &r.temp);
      ASSERT_GE(fd, 0);
      const std::string text = std::string("new ") + dest;
      ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      close(fd);
    }
    batch.push_back(r);
  }
  // The return of 1 matches the single failed entry, whose rc is ENOENT. The other entries are
  // flushed, renamed and counted as successes.
  EXPECT_EQ(file_replace_batch(batch), 1);
  EXPECT_EQ(batch[0].rc, 0);
  EXPECT_EQ(batch[3].rc, ENOENT);
  EXPECT_EQ(testutil::read_file(dir + "a/1.txt"), "new a/1.txt");
  EXPECT_EQ(testutil::read_file(dir + "b/3.txt"), "new b/3.txt");
  // All three flushes come before any rename, and each folder is flushed once after them: a/ once
  // though two files landed there, and gone/ never.
  const std::vector<std::string> want = {
      "sync " + batch[0].temp,  "sync " + batch[1].temp,  "sync " + batch[2].temp,
      "rename " + dir + "a/1.txt", "rename " + dir + "a/2.txt", "rename " + dir + "b/3.txt",
      "sync folder " + dir + "a/", "sync folder " + dir + "b/"};
  EXPECT_EQ(s_steps, want);
  std::vector<std::string> in_a = names_in("a");
  std::sort(in_a.begin(), in_a.end());
  EXPECT_EQ(in_a, (std::vector<std::string>{"1.txt", "2.txt"}));
}

// The destination is a link to a read-only file outside. The write swaps in a regular file at the
// link's place; the target keeps its bytes and its 0444 mode.
TEST_F(DurableTest, AtomicWriteReplacesALinkAndNeverWritesThroughIt) {
  write("outside.txt", "outside");
  ASSERT_EQ(chmod((dir + "outside.txt").c_str(), 0444), 0);
  mkdir_p("copy");
  ASSERT_EQ(symlink((dir + "outside.txt").c_str(), (dir + "copy/f.txt").c_str()), 0);
  ASSERT_EQ(file_write_atomic(dir + "copy/f.txt", "mine"), 0);
  EXPECT_EQ(testutil::read_file(dir + "outside.txt"), "outside");
  struct stat st;
  ASSERT_EQ(stat((dir + "outside.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  ASSERT_EQ(lstat((dir + "copy/f.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(testutil::read_file(dir + "copy/f.txt"), "mine");
}

TEST_F(DurableTest, AFailedAtomicWriteKeepsTheOldFileAndLeavesNothing) {
  // Nothing exists at "folder/" in this test, so a path ending in a slash gives EISDIR by itself.
  EXPECT_EQ(file_write_atomic(dir + "missing/f.txt", "x"), ENOENT);
  EXPECT_EQ(file_write_atomic(dir + "folder/", "x"), EISDIR);
  // Root writes into a read-only folder anyway, so the EACCES case runs only for other users.
  if (geteuid() != 0) {  // root writes into a read-only folder all the same
    mkdir_p("ro");
    write("ro/f.txt", "old");
    ASSERT_EQ(chmod((dir + "ro").c_str(), 0555), 0);
    EXPECT_EQ(file_write_atomic(dir + "ro/f.txt", "new"), EACCES);
    EXPECT_EQ(testutil::read_file(dir + "ro/f.txt"), "old");
    chmod((dir + "ro").c_str(), 0755);
  }
  // Failed writes make no observer steps: nothing was flushed, renamed or left behind.
  EXPECT_TRUE(s_steps.empty());
}

TEST_F(DurableTest, OutputStreamReplacesTheFileOnlyAtClose) {
  write("prefs.prf", "I\n1 version\nold\n");
  // The stream writes to a work file, so the destination keeps its old bytes until close.
  ASSERT_TRUE(ouf_open(dir + "prefs.prf", TEXT_FILE, 2, "no-copyright-string"));
  fputs("new\n", ouf_file());
  EXPECT_EQ(testutil::read_file(dir + "prefs.prf"), "I\n1 version\nold\n");  // not yet
  EXPECT_EQ(ouf_close(), 0);
  EXPECT_EQ(testutil::read_file(dir + "prefs.prf"), "I\n2 version\nnew\n");
  // Close follows the same path as file_write_atomic: flush the work file, then rename it. Only
  // the first two of the three steps are checked.
  ASSERT_EQ(s_steps.size(), 3u);
  EXPECT_EQ(s_steps[0].rfind("sync " + dir + ".prefs.prf.zx-", 0), 0u) << s_steps[0];
  EXPECT_EQ(s_steps[1], "rename " + dir + "prefs.prf");
  EXPECT_EQ(names_in(""), std::vector<std::string>{"prefs.prf"});
}

TEST_F(FileOpsTest, ALockIsExclusiveAcrossProcessesAndDiesWithItsHolder) {
  // Each pass runs the same checks on a lock file and on the folder itself as the target.
  for (const std::string& target : {dir + "run.lock", dir}) {
    SCOPED_TRACE(target);
    int first = -1, second = -1;
    ASSERT_EQ(file_lock_take(target, &first), 0);
    // A second take inside the same process fails with EWOULDBLOCK, so the lock excludes its own
    // holder too, not just other processes.
    EXPECT_EQ(file_lock_take(target, &second), EWOULDBLOCK);
    file_lock_release(first);
    // A child takes it and dies without releasing: the lock goes with it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
      int h = -1;
      // The child reports through the pipe rather than its exit status, because it is killed
      // before it can exit.
      char c = file_lock_take(target, &h) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      sleep(1);
      _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    // The child holds the lock for one second, long enough for this check, and SIGKILL makes sure
    // it never releases the lock itself.
    EXPECT_EQ(file_lock_take(target, &second), EWOULDBLOCK);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // After the killed child is reaped, the lock can be taken again, because it went away with its
    // holder.
    EXPECT_EQ(file_lock_take(target, &second), 0);
    file_lock_release(second);
    close(ready[0]);
    close(ready[1]);
  }
  int none = -1;
  // A lock in a missing folder returns ENOENT; the missing folder is not created.
  EXPECT_EQ(file_lock_take(dir + "missing/run.lock", &none), ENOENT);
}

}  // namespace
