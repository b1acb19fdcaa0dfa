// Zip extraction: archives made by real writers (zip, Python's zipfile), some
// of them damaged on purpose after writing.
#include "platform/zip.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/file_ops.h"
#include "tests/testutil.h"

namespace {

int run(const std::string& cmd) { return system(cmd.c_str()); }

// Runs a Python snippet with `out` bound to the archive path and the helpers
// below; the archive is written by zipfile.
void make_zip(const std::string& out, const std::string& body) {
  const std::string script = testutil::make_temp_dir("zipgen") + "gen.py";
  testutil::write_file(script, R"(import sys, zipfile
out = sys.argv[1]
def entry(z, name, data, mode=0, method=zipfile.ZIP_DEFLATED):
    zi = zipfile.ZipInfo(name)
    zi.compress_type = method
    if mode:
        zi.create_system = 3
        zi.external_attr = mode << 16
    z.writestr(zi, data)
def patch(old, new, count=1):
    raw = open(out, 'rb').read()
    assert raw.count(old) == count, 'pattern count'
    open(out, 'wb').write(raw.replace(old, new))
)" + body + "\n");
  ASSERT_EQ(run("python3 '" + script + "' '" + out + "'"), 0) << body;
  testutil::rm_rf(script.substr(0, script.rfind('/') + 1));
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Names in a folder, to prove that no temporary file was left behind.
std::string listing(const std::string& folder) {
  std::string out;
  FILE* p = popen(("ls -A '" + folder + "'").c_str(), "r");
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

struct ZipTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("zip");
  std::string out = dir + "out/";
  std::string zip = dir + "a.zip";
  void SetUp() override {
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    log_open(dir + "log.txt");
  }
  void TearDown() override {
    log_close();
    testutil::rm_rf(dir);
  }
  std::string log() {
    log_flush();
    return testutil::read_file(dir + "log.txt");
  }
};

TEST_F(ZipTest, WritesFoldersAndLargeEntriesAndReplacesOldFiles) {
  // Larger than one piece and not a multiple of it.
  make_zip(zip, R"(
data = bytes((i * 7 + i // 4096) % 251 for i in range(700 * 1024 + 13))
with zipfile.ZipFile(out, 'w') as z:
    z.mkdir('sub') if hasattr(z, 'mkdir') else entry(z, 'sub/', b'')
    entry(z, 'sub/big.bin', data)
    entry(z, 'small.txt', b'new text', method=zipfile.ZIP_STORED)
    entry(z, 'empty.txt', b'')
open(out + '.expect', 'wb').write(data)
)");
  testutil::write_file(out + "small.txt", "an older and longer text");
  EXPECT_EQ(zip_to_file(zip, out), 0) << log();
  EXPECT_EQ(testutil::read_file(out + "sub/big.bin"), testutil::read_file(zip + ".expect"));
  EXPECT_EQ(testutil::read_file(out + "small.txt"), "new text");
  EXPECT_TRUE(exists(out + "empty.txt"));
  EXPECT_EQ(listing(out), "empty.txt\nsmall.txt\nsub\n");
  EXPECT_EQ(listing(out + "sub/"), "big.bin\n");
}

TEST_F(ZipTest, SkipsMacResourceForksAndSymbolicLinks) {
  // Made with the zip program: __MACOSX/ folder and file entries, and a
  // symbolic link stored as a link (-y).
  const std::string src = dir + "src/";
  ASSERT_EQ(run("mkdir -p '" + src + "__MACOSX' && cd '" + src +
                "' && printf plain > a.txt && printf fork > __MACOSX/._a.txt && "
                "ln -s /etc/passwd link && zip -qry '" +
                zip + "' a.txt __MACOSX link"),
            0);
  EXPECT_EQ(zip_to_file(zip, out), 0) << log();
  EXPECT_EQ(listing(out), "a.txt\n");
  EXPECT_EQ(testutil::read_file(out + "a.txt"), "plain");
}

TEST_F(ZipTest, MissingArchiveGives20001AndTheOpenFailureLines) {
  const std::string missing = dir + "none.zip";
  EXPECT_EQ(zip_to_file(missing, out), ERR_ZIP_OPEN);
  const std::string n = std::to_string(missing.size());
  EXPECT_NE(log().find("OK I am about to report that I could not open a zip file for extraction!\n"
                       "That incoming file is " +
                       missing +
                       "\n"
                       "In c-form, it is " +
                       missing +
                       "\n"
                       "The size is " +
                       n + "\n"),
            std::string::npos)
      << log();
  EXPECT_NE(log().find("Zip to file failed with error err = 20001. file = FILE_compress line = 1. "
                       "zip_file=" +
                       missing + ", out_dir=" + out + ".\n"),
            std::string::npos)
      << log();
}

TEST_F(ZipTest, NamesLeavingTheOutputFolderAreRefusedAndNothingIsWrittenOutside) {
  // out/ lies one level below dir/, so each of these would land in dir/ or /.
  const std::string abs_target = dir + "abs.txt";
  const struct {
    std::string name;
  } cases[] = {{"../x.txt"}, {"sub/../../x.txt"}, {abs_target}, {"..?x.txt"}, {"C:x.txt"}};
  for (const auto& c : cases) {
    make_zip(zip,
             "with zipfile.ZipFile(out, 'w') as z:\n    entry(z, 'ok.txt', b'ok')\n"
             "    entry(z, '" +
                 c.name + "'.replace('?', '\\\\'), b'evil')\n");
    EXPECT_EQ(zip_to_file(zip, out), ERR_ZIP_UNSAFE_NAME) << c.name;
    EXPECT_EQ(listing(dir), "a.zip\nlog.txt\nout\n") << c.name;
    EXPECT_EQ(listing(out), "ok.txt\n") << c.name;  // earlier entries stay written
    EXPECT_NE(log().find("UNZIP zip_to_file failed with err=20013\n"), std::string::npos);
  }
  EXPECT_NE(error_text(ERR_ZIP_UNSAFE_NAME).find("outside the folder"), std::string::npos);
}

TEST(ZipNames, OnlyNamesThatStayInsideAreSafe) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"a.txt", true},   {"sub/dir/", true}, {"..a/b..", true}, {"a/./b", true},
      {"", false},       {"..", false},      {"a/../b", false}, {"a/..", false},
      {"/etc/x", false}, {"a\\b", false},    {"D:/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zip_name_is_safe(c.name), c.safe) << c.name;
  EXPECT_FALSE(zip_name_is_safe(std::string("a\0/../../x", 10)));
}

// A damaged entry must leave the file it would replace exactly as it was, and
// neither a partial file nor a temporary one behind.
TEST_F(ZipTest, DamagedEntriesFailAndKeepTheOldFile) {
  const struct {
    const char* what;
    const char* python;
    int expected;
  } cases[] = {
      {"stated size larger than the data", R"(
import struct
with zipfile.ZipFile(out, 'w') as z:
    entry(z, 'f.txt', b'0123456789' * 100)
# uncompressed size 1000 -> 1200 in the local and the central header
patch(struct.pack('<IHH', 1000, 5, 0), struct.pack('<IHH', 1200, 5, 0), count=2)
)",
       ERR_ZIP_SHORT_READ},
      {"data that does not match its CRC", R"(
with zipfile.ZipFile(out, 'w') as z:
    entry(z, 'f.txt', b'payload-' * 64 + b'TAIL', method=zipfile.ZIP_STORED)
patch(b'TAIL', b'TAIX')
)",
       -105 /* UNZ_CRCERROR */},
  };
  for (const auto& c : cases) {
    make_zip(zip, c.python);
    testutil::write_file(out + "f.txt", "the old file");
    EXPECT_EQ(zip_to_file(zip, out), c.expected) << c.what << "\n" << log();
    EXPECT_EQ(testutil::read_file(out + "f.txt"), "the old file") << c.what;
    EXPECT_EQ(listing(out), "f.txt\n") << c.what;
    EXPECT_NE(log().find("Zip to file failed with error " + std::to_string(c.expected) +
                         ". file = FILE_compress line = "),
              std::string::npos)
        << log();
  }
}

// A write that fails part-way (here the file-size limit, as a full disk would)
// must not cost the old file either.
TEST_F(ZipTest, FailedWriteKeepsTheOldFile) {
  make_zip(zip, R"(
import os
with zipfile.ZipFile(out, 'w') as z:
    entry(z, 'f.bin', os.urandom(600 * 1024))
)");
  testutil::write_file(out + "f.bin", "the old file");
  auto expand_with_small_file_limit = [&] {
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead
    rlimit limit{300 * 1024, 300 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::exit(zip_to_file(zip, out));
  };
  EXPECT_EXIT(expand_with_small_file_limit(), ::testing::ExitedWithCode(EFBIG), "");
  EXPECT_EQ(testutil::read_file(out + "f.bin"), "the old file");
  EXPECT_EQ(listing(out), "f.bin\n");
}

TEST_F(ZipTest, MissingParentFolderGivesTheSystemCode) {
  make_zip(zip, "with zipfile.ZipFile(out, 'w') as z:\n    entry(z, 'nowhere/f.txt', b'x')\n");
  EXPECT_EQ(zip_to_file(zip, out), 2);
  EXPECT_EQ(listing(out), "");
}

TEST_F(ZipTest, ExecutableFilesStayExecutable) {
  make_zip(zip, R"(
with zipfile.ZipFile(out, 'w') as z:
    entry(z, 'tool', b'#!/bin/sh\n', mode=0o100755)
    entry(z, 'Zephrix', b'new program')
    entry(z, 'data.txt', b'text')
)");
  testutil::write_file(out + "Zephrix", "old program");
  chmod((out + "Zephrix").c_str(), 0755);
  ASSERT_EQ(zip_to_file(zip, out), 0) << log();
  struct stat st;
  for (const char* name : {"tool", "Zephrix"}) {
    ASSERT_EQ(stat((out + name).c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << name;
  }
  ASSERT_EQ(stat((out + "data.txt").c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & S_IXUSR);
  EXPECT_TRUE(st.st_mode & S_IRUSR);
}


// ---- one file per archive, checked before it replaces the old file --------

struct Expected {
  std::string want;
  std::string seen;
};

void collect(void* ctx, const void* data, size_t n) {
  static_cast<Expected*>(ctx)->seen.append(static_cast<const char*>(data), n);
}

bool same_bytes(void* ctx) {
  auto* e = static_cast<Expected*>(ctx);
  return e->seen == e->want;
}

TEST_F(ZipTest, SingleFileIsCheckedBeforeItReplacesTheOldOne) {
  struct Case {
    const char* what;
    const char* body;  // Python writing `out`
    const char* want;  // content the check accepts
    int rc;
  };
  const Case cases[] = {
      {"right file", "with zipfile.ZipFile(out, 'w') as z: entry(z, 'f.txt', b'new')", "new", 0},
      {"mac companion beside it",
       "with zipfile.ZipFile(out, 'w') as z:\n"
       "    entry(z, '__MACOSX/', b'')\n    entry(z, '__MACOSX/._f.txt', b'x')\n"
       "    entry(z, 'f.txt', b'new')",
       "new", 0},
      {"other name", "with zipfile.ZipFile(out, 'w') as z: entry(z, 'g.txt', b'new')", "new",
       ERR_ZIP_WRONG_CONTENT},
      {"extra file",
       "with zipfile.ZipFile(out, 'w') as z:\n    entry(z, 'f.txt', b'new')\n"
       "    entry(z, 'planted.txt', b'x')",
       "new", ERR_ZIP_WRONG_CONTENT},
      {"file in a sub-folder", "with zipfile.ZipFile(out, 'w') as z: entry(z, 'd/f.txt', b'new')",
       "new", ERR_ZIP_WRONG_CONTENT},
      {"wrong content", "with zipfile.ZipFile(out, 'w') as z: entry(z, 'f.txt', b'evil')", "new",
       ERR_ZIP_WRONG_SIGNATURE},
      {"not a zip", "open(out, 'wb').write(b'<html>502</html>')", "new", ERR_ZIP_OPEN},
  };
  for (const Case& c : cases) {
    testutil::write_file(out + "f.txt", "old");
    make_zip(zip, c.body);
    Expected e{c.want, ""};
    ZipSingleFile check;
    check.entry_name = "f.txt";
    check.on_data = collect;
    check.accept = same_bytes;
    check.ctx = &e;
    EXPECT_EQ(zip_expand_single(zip, out + "f.txt", check), c.rc) << c.what;
    EXPECT_FALSE(zip_failure_is_local(c.rc)) << c.what;
    EXPECT_EQ(testutil::read_file(out + "f.txt"), c.rc == 0 ? "new" : "old") << c.what;
    EXPECT_EQ(listing(out), "f.txt\n") << c.what;  // nothing else, no temporary file
  }
}

// An archive that inflates to far more than its file can be (a "zip bomb")
// stops before it fills the disk, and the failure is the archive's, not the
// disk's: run under a file-size limit far below the inflated size, it must
// neither write up to that limit nor report a local failure.
TEST_F(ZipTest, ArchiveInflatingBeyondItsFileStopsBeforeTheDiskFills) {
  const struct {
    const char* what;
    const char* python;
    uint64_t max_size;
    int rc;
  } cases[] = {
      {"20 MB of zeros for a file of at most 4 KB", R"(
with zipfile.ZipFile(out, 'w') as z:
    entry(z, 'f.txt', bytes(20 << 20))
)",
       4096, ERR_ZIP_TOO_BIG},
      {"a header that understates the size", R"(
import struct
with zipfile.ZipFile(out, 'w') as z:
    entry(z, 'f.txt', bytes(20 << 20))
patch(struct.pack("<I", 20 << 20), struct.pack('<I', 3000), count=2)
)",
       4096, -105 /* UNZ_CRCERROR: only the declared 3000 bytes were inflated */},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make_zip(zip, c.python);
    testutil::write_file(out + "f.txt", "old");
    auto expand_under_a_small_file_limit = [&] {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{1 << 20, 1 << 20};
      setrlimit(RLIMIT_FSIZE, &limit);
      ZipSingleFile check;
      check.entry_name = "f.txt";
      check.max_size = c.max_size;
      const int rc = zip_expand_single(zip, out + "f.txt", check);
      std::exit(rc == c.rc ? 0 : 1);
    };
    EXPECT_EXIT(expand_under_a_small_file_limit(), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(zip_failure_is_local(c.rc));
    EXPECT_EQ(testutil::read_file(out + "f.txt"), "old");
    EXPECT_EQ(listing(out), "f.txt\n");
  }
}

std::vector<std::string> s_steps;  // what the sync observer saw, in order
void record_step(const char* step, const std::string& path) {
  s_steps.push_back(std::string(step) + " " + path);
}

// After a crash or power cut an installed file holds the old or the new bytes,
// never a cut one: each file reaches the disk before it takes its name, under
// a work name of its own, and the folder entry is flushed after the rename.
TEST_F(ZipTest, FilesReachTheDiskBeforeTheyReplaceTheOldOnes) {
  make_zip(zip, R"(
with zipfile.ZipFile(out, 'w') as z:
    entry(z, 'sub/', b'')
    entry(z, 'sub/a.txt', b'a')
    entry(z, 'b.txt', b'b')
)");
  s_steps.clear();
  file_set_sync_observer(record_step);
  ASSERT_EQ(zip_to_file(zip, out), 0) << log();
  make_zip(zip, "with zipfile.ZipFile(out, 'w') as z: entry(z, 'b.txt', b'again')");
  ZipSingleFile check;
  check.entry_name = "b.txt";
  ASSERT_EQ(zip_expand_single(zip, out + "b.txt", check), 0) << log();
  file_set_sync_observer(nullptr);
  const struct {
    std::string folder, name;
  } files[] = {{out + "sub/", "a.txt"}, {out, "b.txt"}, {out, "b.txt"}};
  ASSERT_EQ(s_steps.size(), 9u);
  for (size_t i = 0; i < 3; ++i) {
    const std::string& synced = s_steps[3 * i];
    const std::string work = "sync " + files[i].folder + "." + files[i].name + ".zx-";
    EXPECT_EQ(synced.rfind(work, 0), 0u) << synced;
    EXPECT_EQ(synced.size(), work.size() + 6) << synced;
    EXPECT_EQ(s_steps[3 * i + 1], "rename " + files[i].folder + files[i].name);
    EXPECT_EQ(s_steps[3 * i + 2], "sync folder " + files[i].folder);
  }
  EXPECT_NE(s_steps[3], s_steps[6]);  // the same file twice: a work name of its own each time
  EXPECT_EQ(testutil::read_file(out + "b.txt"), "again");
  EXPECT_EQ(listing(out), "b.txt\nsub\n");
}

// Left for a batch: the checked file waits under its work name, the old file
// stays in place until file_replace_batch flushes it and renames it.
TEST_F(ZipTest, ACheckedFileCanWaitForABatchUnderItsWorkName) {
  make_zip(zip, "with zipfile.ZipFile(out, 'w') as z: entry(z, 'f.txt', b'new')");
  testutil::write_file(out + "f.txt", "old");
  s_steps.clear();
  file_set_sync_observer(record_step);
  std::string ready;
  ZipSingleFile check;
  check.entry_name = "f.txt";
  check.ready = &ready;
  ASSERT_EQ(zip_expand_single(zip, out + "f.txt", check), 0) << log();
  EXPECT_TRUE(s_steps.empty());  // nothing flushed or renamed yet
  EXPECT_EQ(testutil::read_file(out + "f.txt"), "old");
  EXPECT_EQ(ready.rfind(out + ".f.txt.zx-", 0), 0u) << ready;
  EXPECT_EQ(testutil::read_file(ready), "new");
  std::vector<FileReplacement> batch(1);
  batch[0].temp = ready;
  batch[0].dest = out + "f.txt";
  EXPECT_EQ(file_replace_batch(batch), 0);
  file_set_sync_observer(nullptr);
  EXPECT_EQ(s_steps, (std::vector<std::string>{"sync " + ready, "rename " + out + "f.txt",
                                               "sync folder " + out}));
  EXPECT_EQ(testutil::read_file(out + "f.txt"), "new");
  EXPECT_EQ(listing(out), "f.txt\n");
}

// The program is ending: the unpacking stops at the next piece, its work file
// goes and the old file stays.
TEST_F(ZipTest, StoppedUnpackingLeavesTheOldFileAndNoWorkFile) {
  make_zip(zip, R"(
import os
with zipfile.ZipFile(out, 'w') as z:
    entry(z, 'f.bin', os.urandom(3 * 256 * 1024), method=zipfile.ZIP_STORED)
)");
  testutil::write_file(out + "f.bin", "the old file");
  std::atomic<int> stop{0};
  ZipSingleFile check;
  check.entry_name = "f.bin";
  check.ctx = &stop;
  check.on_data = [](void* ctx, const void*, size_t) {  // Stop comes while the first piece is written
    static_cast<std::atomic<int>*>(ctx)->store(1);
  };
  check.stop = &stop;
  EXPECT_EQ(zip_expand_single(zip, out + "f.bin", check), ERR_STOPPED);
  EXPECT_EQ(testutil::read_file(out + "f.bin"), "the old file");
  EXPECT_EQ(listing(out), "f.bin\n");
  EXPECT_FALSE(zip_failure_is_local(ERR_STOPPED));
}

TEST_F(ZipTest, SingleFileIntoAMissingFolderIsALocalFailure) {
  make_zip(zip, "with zipfile.ZipFile(out, 'w') as z: entry(z, 'f.txt', b'new')");
  ZipSingleFile check;
  check.entry_name = "f.txt";
  int rc = zip_expand_single(zip, out + "missing/f.txt", check);
  EXPECT_EQ(rc, ENOENT);
  EXPECT_TRUE(zip_failure_is_local(rc));
}

}  // namespace
