// Quick rescan: when the signature cache is trusted and when a file is read
// again, that an unusable cache file is never trusted in part, that a cache
// that cannot be written changes nothing, and that the scan decides the same
// with a cold cache, a warm one and --full_scan.
#include "engine/sigcache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "engine/hooks.h"
#include "engine/manifest.h"
#include "engine/md5.h"
#include "engine/scan.h"
#include "tests/engine/plan_fixture.h"
#include "tests/testutil.h"

namespace {

const long long kSecond = 1000000000LL;
const std::string kStale = "0123456789abcdef0123456789abcdef";  // no file's signature

std::string sig(const std::string& text) { return md5_of(text.data(), text.size()); }

FileStamp stamp_of(const std::string& path) {
  FileStamp s;
  EXPECT_EQ(file_stamp(path, &s), 0) << path;
  return s;
}

void set_mtime(const std::string& path, long long ns) {
  timespec t[2];
  t[0].tv_sec = t[1].tv_sec = ns / kSecond;
  t[0].tv_nsec = t[1].tv_nsec = ns % kSecond;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

// A set of environment variables, put back as they were.
class EnvGuard {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = getenv(name);
    saved_.push_back({name, old ? old : "", old != nullptr});
    setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) setenv(it->name, it->value.c_str(), 1);
      else unsetenv(it->name);
    }
  }

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool had;
  };
  std::vector<Saved> saved_;
};

class SigCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testutil::make_temp_dir("sigcache");
    root_ = dir_ + "copy/";
    env_.set("XDG_CACHE_HOME", dir_ + "cache");
    env_.set("XDG_DATA_HOME", dir_ + "data");
    log_open(dir_ + "log.txt");
    g_install_root = root_;
    g_target_platform = PLATFORM_LIN;
    g_file_plan.clear();
    g_engine_hooks = EngineHooks();
    g_engine_hooks.use_kept_choices = false;  // only the scan's signatures decide here
    opt_clear();
    // Files made by a test are as young as the scan: count them settled.
    sigcache_set_margin_for_tests(0);
  }
  void TearDown() override {
    scan_job_cancel(job_);
    sigcache_set_margin_for_tests(-1);
    opt_clear();
    g_file_plan.clear();
    g_engine_hooks = EngineHooks();
    g_sigcache = SigCache();
    log_close();
    testutil::rm_rf(dir_);
  }

  void put(const std::string& rel, const std::string& text) { plan_fixture::put(root_, rel, text); }
  void add(const std::string& rel, std::vector<std::string> sigs, int platform = 0) {
    plan_fixture::add(rel, sigs, platform, 2);
  }
  FileVersion& at(size_t i) { return g_file_plan[i].want(); }
  void scan() {
    float progress = 0;
    while (scan_job_step(job_, progress) == STEP_NOT_YET) {
    }
  }
  std::string cache_file() { return sigcache_path(folder_real_path(root_)); }
  SigCache read_cache() {
    SigCache c;
    const std::string bytes = testutil::read_file(cache_file());
    EXPECT_EQ(sigcache_parse(bytes.data(), bytes.data() + bytes.size(), folder_real_path(root_), c),
              SIGCACHE_OK);
    return c;
  }
  // Writes the cache as it stands, written at `written` by its own record and
  // by its file's modification time.
  void write_cache(const SigCache& c, long long written) {
    testutil::write_file(cache_file(), sigcache_format(c, written));
    set_mtime(cache_file(), written);
  }
  // The scan's cache as if written well after its files' last change (a
  // cache written in the same tick as a file's change does not vouch for it).
  void age_cache() {
    SigCache c = read_cache();
    long long written = 0;
    for (const auto& [rel, e] : c.entries)
      written = std::max({written, e.stamp.mtime_ns, e.stamp.ctime_ns});
    write_cache(c, written + 5 * kSecond);
  }
  std::string log_text() {
    log_flush();
    return testutil::read_file(dir_ + "log.txt");
  }

  EnvGuard env_;
  ScanJob job_;
  std::string dir_, root_;
};

// A file's signature comes from the cache only while every field of its stamp
// is the one kept and its times were settled when the cache was written. Each
// case scans a fresh copy of three files (storing the cache), puts a stale
// signature for a.txt into it, changes the copy or the cache, and scans again:
// a stale signature in the result means the cache was trusted.
TEST_F(SigCacheTest, WhenTheCacheIsTrusted) {
  using Change = std::function<void(SigCache& cache, long long& written)>;
  auto entry_with = [this](std::function<void(FileStamp&)> edit) -> Change {
    return [this, edit](SigCache& c, long long& written) {
      FileStamp s = stamp_of(root_ + "a.txt");
      edit(s);
      c.entries["a.txt"].stamp = s;
      written = std::max(s.mtime_ns, s.ctime_ns) + 5 * kSecond;
    };
  };
  auto cache_bytes = [this](std::function<void(std::string&)> edit) -> Change {
    return [this, edit](SigCache& c, long long& written) {
      std::string bytes = sigcache_format(c, written);
      edit(bytes);
      testutil::write_file(cache_file(), bytes);
      set_mtime(cache_file(), written);
      written = -1;  // written here
    };
  };
  struct Case {
    const char* name;
    Change change;
    bool trusted;          // a.txt's stale signature comes back
    unsigned from_cache;   // files whose signature came from the cache
  };
  const std::vector<Case> cases = {
      {"unchanged", nullptr, true, 3},
      {"new content and time", [this](SigCache&, long long&) { put("a.txt", "alpha, edited"); },
       false, 2},
      {"same size rewritten", [this](SigCache&, long long&) { put("a.txt", "ALPHA"); }, false, 2},
      {"replaced by a file of the same size and time",
       [this](SigCache&, long long&) {
         const FileStamp old = stamp_of(root_ + "a.txt");
         testutil::write_file(root_ + "new", "ALPHA");
         set_mtime(root_ + "new", old.mtime_ns);
         ASSERT_EQ(rename((root_ + "new").c_str(), (root_ + "a.txt").c_str()), 0);
       },
       false, 2},
      // One field of the kept stamp differs from the file's, all else equal.
      {"size differs", entry_with([](FileStamp& s) { s.size += 1; }), false, 2},
      {"mtime differs", entry_with([](FileStamp& s) { s.mtime_ns += 1; }), false, 2},
      {"ctime differs", entry_with([](FileStamp& s) { s.ctime_ns += 1; }), false, 2},
      {"inode differs", entry_with([](FileStamp& s) { s.ino += 1; }), false, 2},
      {"device differs", entry_with([](FileStamp& s) { s.dev += 1; }), false, 2},
      {"same stamp, settled", entry_with([](FileStamp&) {}), true, 3},
      // The cache was written within a second of the file's last change: a
      // same-size edit in that tick would have left the stamp as it was.
      {"changed in the tick of the cache write",
       [entry_with](SigCache& c, long long& written) {
         entry_with([](FileStamp&) {})(c, written);
         written -= 4 * kSecond + kSecond / 2;  // half a second after the change
       },
       false, 0},
      {"garbage", cache_bytes([](std::string& b) { b = std::string(300, '\x5a'); }), false, 0},
      {"empty", cache_bytes([](std::string& b) { b.clear(); }), false, 0},
      {"cut short", cache_bytes([](std::string& b) { b.resize(b.size() - 20); }), false, 0},
            // c.txt's signature, the last bytes before the checksum.
      {"one byte flipped", cache_bytes([](std::string& b) { b[b.size() - 17] ^= 1; }), false, 0},
      {"wrong magic", cache_bytes([](std::string& b) { b[0] = 'Y'; }), false, 0},
      {"another format version", cache_bytes([](std::string& b) { b[8] = 2; }), false, 0},
      {"another copy's",
       [this](SigCache& c, long long& written) {
         c.root = dir_ + "elsewhere/";
         testutil::write_file(cache_file(), sigcache_format(c, written));
         set_mtime(cache_file(), written);
         written = -1;
       },
       false, 0},
      {"--full_scan", [](SigCache&, long long&) { opt_parse("--full_scan"); }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::rm_rf(root_);
    g_file_plan.clear();
    opt_clear();
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) {
      put(f, std::string(f, 1) == "a" ? "alpha" : f);
      add(f, {sig("alpha")});
    }
    sigcache_set_margin_for_tests(0);
    scan();  // cold: stores every file
    SigCache cache = read_cache();
    ASSERT_EQ(cache.entries.size(), 3u);
    ASSERT_TRUE(sigcache_put(cache, "a.txt", cache.entries["a.txt"].stamp, kStale));
    // Written well after every file's last change, unless the case says otherwise.
    long long written = 0;
    for (const auto& [rel, e] : cache.entries)
      written = std::max({written, e.stamp.mtime_ns, e.stamp.ctime_ns});
    written += 5 * kSecond;
    if (c.change) c.change(cache, written);
    if (written >= 0) write_cache(cache, written);

    sigcache_set_margin_for_tests(kSecond);
    scan();
    EXPECT_EQ(at(0).sig_have, c.trusted ? kStale : sig(testutil::read_file(root_ + "a.txt")));
    EXPECT_EQ(at(1).sig_have, sig("b.txt"));
    EXPECT_EQ(at(2).sig_have, sig("c.txt"));
    EXPECT_EQ(job_.trusted, c.from_cache);
    EXPECT_EQ(job_.trusted + job_.hashed, 3u);
    // Whatever was found, the scan leaves a usable cache behind.
    read_cache();
  }
}

// Every prefix of a cache file is refused, as are counts and lengths out of
// bounds behind a checksum that matches: nothing of such a file is used.
TEST_F(SigCacheTest, OnlyWholeWellFormedFilesAreRead) {
  SigCache c;
  c.root = "/copy/";
  for (const char* f : {"a", "b/c", "d"}) sigcache_put(c, f, FileStamp{3, 1, 2, 4, 5}, kStale);
  const std::string whole = sigcache_format(c, 10 * kSecond);
  SigCache out;
  ASSERT_EQ(sigcache_parse(whole.data(), whole.data() + whole.size(), "/copy/", out), SIGCACHE_OK);
  EXPECT_EQ(out.entries.size(), 3u);
  for (size_t n = 0; n < whole.size(); ++n) {
    const std::string cut = whole.substr(0, n);  // its own bytes: reading past them is caught
    EXPECT_NE(sigcache_parse(cut.data(), cut.data() + n, "/copy/", out), SIGCACHE_OK) << n;
    EXPECT_TRUE(out.entries.empty() && out.root.empty()) << n;
  }

  // The bytes with a 32-bit field at `at` set to value, under a matching checksum.
  auto patched = [&whole](size_t at, uint32_t value, int width = 4) {
    std::string b = whole;
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<char>(value >> (8 * i));
    const std::string sum = md5_of(b.data(), b.size() - 16);
    for (size_t i = 0; i < 16; ++i)
      b[b.size() - 16 + i] = static_cast<char>(std::stoi(sum.substr(2 * i, 2), nullptr, 16));
    return b;
  };
  // Header: magic 8, version 4, root length 4, time 8, count 4, root "/copy/";
  // an entry: path length 4, the path, 56 bytes of stamp and signature.
  const size_t kRootLen = 12, kCount = 24, kFirstPathLen = 28 + 6;
  const size_t kThirdPath = kFirstPathLen + (4 + 1 + 56) + (4 + 3 + 56) + 4;
  ASSERT_EQ(whole[kThirdPath], 'd');
  struct Bad {
    const char* name;
    std::string bytes;
  };
  const std::vector<Bad> bad = {
      {"count far beyond the bound", patched(kCount, 0xffffffffu)},
      {"count beyond what the bytes hold", patched(kCount, 1000)},
      {"one entry more than there is", patched(kCount, 4)},
      {"bytes after the last entry", patched(kCount, 2)},
      {"root length zero", patched(kRootLen, 0)},
      {"root length beyond the file", patched(kRootLen, 0x7fffffffu)},
      {"path length zero", patched(kFirstPathLen, 0)},
      {"path length beyond the file", patched(kFirstPathLen, 0xfffffff0u)},
      {"a path twice", patched(kThirdPath, 'a', 1)},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(sigcache_parse(b.bytes.data(), b.bytes.data() + b.bytes.size(), "/copy/", out),
              SIGCACHE_DAMAGED)
        << b.name;
    EXPECT_TRUE(out.entries.empty()) << b.name;
  }
}

// A file whose times were not settled when the scan read it (it changed
// within the margin before) is not kept: the next scan reads it again.
TEST_F(SigCacheTest, FilesChangedJustBeforeTheirReadAreNotKept) {
  put("young", "just written");
  add("young", {sig("just written")});
  sigcache_set_margin_for_tests(60 * kSecond);
  scan();
  EXPECT_EQ(job_.hashed, 1u);
  EXPECT_TRUE(read_cache().entries.empty());
  scan();
  EXPECT_EQ(job_.hashed, 1u);
  EXPECT_EQ(job_.trusted, 0u);
}

// A cache folder that cannot be written: the scan finds the same signatures,
// and the failure is logged once in the run.
TEST_F(SigCacheTest, UnwritableCacheChangesNothing) {
  testutil::write_file(dir_ + "not a folder", "x");
  env_.set("XDG_CACHE_HOME", dir_ + "not a folder/cache");
  put("a.txt", "alpha");
  add("a.txt", {sig("alpha")});
  scan();
  scan();
  EXPECT_EQ(at(0).sig_have, sig("alpha"));
  EXPECT_TRUE(at(0).is_current);
  const std::string log = log_text();
  const std::string warning = "WARNING: could not save the signature cache";
  ASSERT_NE(log.find(warning), std::string::npos) << log;
  EXPECT_EQ(log.find(warning, log.find(warning) + 1), std::string::npos) << log;
}

// The same copy scanned with no cache, with the cache, and with --full_scan:
// the same signatures, totals, questions and decisions.
TEST_F(SigCacheTest, SameDecisionsColdWarmAndFull) {
  const std::string kOld = "00000000000000000000000000000001";
  const std::string kNew = "00000000000000000000000000000002";
  put("current", "current");
  add("current", {kOld, sig("current")});
  put("outdated", "old release");
  add("outdated", {sig("old release"), kNew});
  put("changed/by user", "mine");
  add("changed/by user", {kOld, kNew});
  add("missing", {kNew});
  put("dropped", "old release");
  add("dropped", {sig("old release"), "GONE"});
  put("dropped but changed/file", "mine too");
  add("dropped but changed/file", {kOld, "GONE"});
  put("windows.exe", "other platform");
  add("windows.exe", {kNew}, PLATFORM_IBM);

  static std::vector<std::string> asked;
  g_engine_hooks.ask_modified = [](const std::string& path, bool gone) -> int {
    asked.push_back(path + (gone ? " (gone)" : ""));
    return ASK_REPLACE_THIS;
  };
  auto outcome = [this]() {
    asked.clear();
    scan();
    compute_totals();
    std::string text = std::to_string(g_download_total) + " " + std::to_string(g_install_total);
    EXPECT_EQ(decide(), 1);
    for (size_t i = 0; i < g_file_plan.size(); ++i)
      text += "\n" + at(i).path + " " + at(i).sig_have + " " + std::to_string(at(i).is_current) +
              std::to_string(at(i).download) + std::to_string(at(i).remove);
    for (const std::string& a : asked) text += "\nasked " + a;
    return text;
  };
  const std::string cold = outcome();
  EXPECT_EQ(job_.trusted, 0u);
  EXPECT_EQ(asked.size(), 2u);
  age_cache();
  const std::string warm = outcome();
  EXPECT_EQ(job_.trusted, 5u);  // every present file of this platform
  EXPECT_EQ(warm, cold);
  opt_parse("--full_scan");
  const std::string full = outcome();
  EXPECT_EQ(job_.trusted, 0u);
  EXPECT_EQ(full, cold);
}

}  // namespace
