// Scan and per-file decisions on small copies made by each test: signatures,
// every branch of the decision, the keep-every / do-every folder choices, the
// scenery regions, totals and progress starts.
#include "engine/scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/hooks.h"
#include "engine/kept.h"
#include "engine/manifest.h"
#include "engine/md5.h"
#include "engine/verify.h"
#include "tests/engine/plan_fixture.h"
#include "tests/testutil.h"

namespace {

const std::string kOld = "00000000000000000000000000000001";  // an older release's file
const std::string kNew = "00000000000000000000000000000002";  // this release's file

std::string sig(const std::string& text) { return md5_of(text.data(), text.size()); }

// Scripted answers to the changed-file question, and what was asked.
std::vector<int> g_answers;
std::vector<std::pair<std::string, bool>> g_asked;
int scripted_answer(const std::string& path, bool gone) {
  g_asked.emplace_back(path, gone);
  if (g_asked.size() > g_answers.size()) return ASK_CANCEL;
  return g_answers[g_asked.size() - 1];
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testutil::make_temp_dir("scan");
    // The per-user data folder, where the changed files kept are remembered.
    data_ = testutil::make_temp_dir("scan-data");
    const char* d = getenv("XDG_DATA_HOME");
    old_data_ = d ? d : "";
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
    g_install_root = root_;
    g_target_platform = PLATFORM_LIN;
    g_file_plan.clear();
    g_answers.clear();
    g_asked.clear();
    g_engine_hooks.ask_modified = scripted_answer;
  }
  void TearDown() override {
    scan_job_cancel(job_);
    g_engine_hooks = EngineHooks();
    g_file_plan.clear();
    testutil::rm_rf(root_);
    testutil::rm_rf(data_);
    if (old_data_.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", old_data_.c_str(), 1);
  }

  void put(const std::string& rel, const std::string& text) { plan_fixture::put(root_, rel, text); }
  FileVersion& add(const std::string& rel, std::vector<std::string> sigs, int platform = 0,
                   float installed_kb = 1) {
    return plan_fixture::add(rel, sigs, platform, installed_kb);
  }
  FileVersion& tile(const std::string& name, int lat, int lon, std::vector<std::string> sigs) {
    FileVersion& v = add("Global Scenery/Earth nav data/" + name, std::move(sigs));
    v.is_tile = 1;
    v.tile_lat = lat;
    v.tile_lon = lon;
    return v;
  }
  FileVersion& at(size_t i) { return g_file_plan[i].want(); }

  // Polls a whole scan; answers the number of polls.
  int scan() {
    int polls = 1;
    while (scan_job_step(job_, progress_) == STEP_NOT_YET) ++polls;
    return polls;
  }

  ScanJob job_;
  float progress_ = -1;

  std::string root_, data_, old_data_;
};

TEST_F(ScanTest, SignaturesOfWantedFilesOnly) {
  // Enough entries for many tasks and a full pool.
  for (int i = 0; i < 95; ++i) {
    const std::string rel = "Resources/f" + std::to_string(i) + ".txt";
    put(rel, "file " + std::to_string(i));
    add(rel, {i % 2 ? sig("file " + std::to_string(i)) : kNew});
  }
  put("Resources/other.exe", "windows only");
  add("Resources/other.exe", {kNew}, PLATFORM_IBM);
  add("Resources/missing.txt", {kNew}, 6);
  scan();
  EXPECT_EQ(job_.cursor, 97u);
  EXPECT_EQ(progress_, 1.0f);
  for (int i = 0; i < 95; ++i) {
    EXPECT_EQ(at(i).sig_have, sig("file " + std::to_string(i)));
    EXPECT_EQ(at(i).is_current, i % 2);
  }
  EXPECT_EQ(at(95).sig_have, "");  // another platform: never read
  EXPECT_EQ(at(96).sig_have, "NONE");
  EXPECT_EQ(at(96).is_current, 0);
}

TEST_F(ScanTest, MissingRootFetchesEverythingInOnePoll) {
  g_install_root = root_ + "not there/";
  add("a.txt", {kOld, kNew});
  add("b.txt", {kOld, "GONE"});
  add("c.exe", {kNew}, PLATFORM_IBM);
  EXPECT_EQ(scan(), 1);
  compute_totals();
  EXPECT_EQ(g_install_total, 1.0f);
  ASSERT_EQ(decide(), 1);
  EXPECT_TRUE(at(0).download);
  EXPECT_FALSE(at(1).download || at(1).remove);
  EXPECT_FALSE(at(2).download || at(2).remove);
  EXPECT_TRUE(g_asked.empty());
}

TEST_F(ScanTest, EmptyPlanFinishesAtFirstPoll) {
  EXPECT_EQ(scan(), 1);
  EXPECT_EQ(progress_, 0.0f);
  compute_totals();
  EXPECT_EQ(g_install_total, 0.0f);
  EXPECT_EQ(decide(), 1);
}

// One entry per branch of the decision; changed files are answered by script.
TEST_F(ScanTest, DecisionBranches) {
  struct Case {
    const char* name;
    std::vector<std::string> sigs;  // versions; the file holds "text" when has_file
    bool has_file;
    int platform;
    bool download, remove, asks;
  };
  const std::string text = "the user's copy";
  const std::vector<Case> cases = {
      {"absent_gone", {kOld, "GONE"}, false, 0, false, false, false},
      {"present_same", {kOld, sig(text)}, true, 0, false, false, false},
      {"absent_wanted", {kNew}, false, 0, true, false, false},
      {"older_release_replaced", {sig(text), kNew}, true, 0, true, false, false},
      {"older_release_deleted", {sig(text), "GONE"}, true, 0, false, true, false},
      {"changed_overwrite", {kOld, kNew}, true, 0, true, false, true},
      {"changed_delete", {kOld, "GONE"}, true, 0, false, true, true},
      {"changed_keep", {kOld, kNew}, true, 0, false, false, true},
      {"other_platform_gone", {sig(text), "GONE"}, true, PLATFORM_APL, false, false, false},
      {"other_platform_changed", {kNew}, true, PLATFORM_IBM, false, false, false},
  };
  for (const Case& c : cases) {
    const std::string rel = std::string(c.name) + "/file";  // own folder each
    if (c.has_file) put(rel, text);
    add(rel, c.sigs, c.platform);
  }
  g_answers = {ASK_REPLACE_THIS, ASK_REPLACE_THIS, ASK_KEEP_THIS};
  scan();
  ASSERT_EQ(decide(), 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(at(i).download, cases[i].download) << cases[i].name;
    EXPECT_EQ(at(i).remove, cases[i].remove) << cases[i].name;
  }
  const std::vector<std::pair<std::string, bool>> asked = {
      {root_ + "changed_overwrite/file", false},
      {root_ + "changed_delete/file", true},
      {root_ + "changed_keep/file", false},
  };
  EXPECT_EQ(g_asked, asked);
}

// A folder choice covers later changed files of exactly that folder, for
// installs and deletions alike, and not its sub-folders.
TEST_F(ScanTest, FolderChoicesAreExactAndNotRecursive) {
  const char* files[] = {"keep/a", "keep/b", "keep/sub/c", "do/a", "do/b", "do/sub/c", "keep/d"};
  for (const char* f : files) put(f, "changed");
  add("keep/a", {kNew});
  add("keep/b", {kOld, "GONE"});
  add("keep/sub/c", {kNew});
  add("do/a", {kOld, "GONE"});
  add("do/b", {kNew});
  add("do/sub/c", {kNew});
  add("keep/d", {kNew});
  g_answers = {ASK_KEEP_EVERY, ASK_REPLACE_THIS, ASK_REPLACE_EVERY, ASK_KEEP_THIS};
  scan();
  ASSERT_EQ(decide(), 1);
  ASSERT_EQ(g_asked.size(), 4u);
  EXPECT_EQ(g_asked[1].first, root_ + "keep/sub/c");
  EXPECT_EQ(g_asked[2], std::make_pair(root_ + "do/a", true));
  EXPECT_EQ(g_asked[3].first, root_ + "do/sub/c");
  const int expect[][2] = {{0, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 0}, {0, 0}};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(at(i).download, expect[i][0]) << files[i];
    EXPECT_EQ(at(i).remove, expect[i][1]) << files[i];
  }
}

TEST_F(ScanTest, CancelStopsAtOnce) {
  add("a", {kNew});
  put("b", "changed");
  add("b", {kNew});
  add("c", {kNew});
  at(2).download = 1;  // left over from an earlier attempt
  g_answers = {ASK_CANCEL};
  scan();
  EXPECT_EQ(decide(), 0);
  EXPECT_TRUE(at(0).download);
  EXPECT_FALSE(at(1).download);
  EXPECT_FALSE(at(2).download);
  EXPECT_EQ(g_asked.size(), 1u);
}

TEST_F(ScanTest, ProgressStartsFollowInstalledSizes) {
  add("a", {kNew}, 0, 10);
  put("b", "same");
  add("b", {sig("same")}, 0, 500);
  add("c", {kNew}, 0, 30);
  scan();
  ASSERT_EQ(decide(), 1);
  EXPECT_FLOAT_EQ(at(0).progress_start, 0.0f);
  EXPECT_FLOAT_EQ(at(1).progress_start, 0.25f);
  EXPECT_FLOAT_EQ(at(2).progress_start, 0.25f);

  g_file_plan.clear();
  add("a", {kNew}, 0, 0);
  add("c", {kNew}, 0, 0);
  job_ = ScanJob();
  scan();
  ASSERT_EQ(decide(), 1);
  EXPECT_EQ(at(0).progress_start, 0.5f);
  EXPECT_EQ(at(1).progress_start, 0.5f);
}

// Regions with a tile on disk are updated and completed; others are left alone.
TEST_F(ScanTest, SceneryRegionsFollowTilesOnDisk) {
  put("Global Scenery/Earth nav data/+40-080.dsf", "tile");
  tile("+40-080.dsf", 13, 10, {sig("tile")});           // on disk, current
  tile("+41-080.dsf", 13, 10, {kNew});                  // same region, missing: fetched
  tile("+41-079.dsf", 13, 10, {kOld, "GONE"});          // same region, absent and gone
  tile("+50-080.dsf", 14, 10, {kNew});                  // region without tiles: left alone
  add("Resources/plain.txt", {kNew}, 0, 4);
  scan();
  EXPECT_TRUE(g_regions.on[10][13]);
  EXPECT_FALSE(g_regions.on[10][14]);
  compute_totals();
  EXPECT_EQ(g_install_total, 5.0f);
  EXPECT_EQ(g_download_total, 2.5f);
  ASSERT_EQ(decide(), 1);
  const int expect[][2] = {{0, 0}, {1, 0}, {0, 0}, {0, 0}, {1, 0}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(at(i).download, expect[i][0]) << i;
    EXPECT_EQ(at(i).remove, expect[i][1]) << i;
  }
}

// A changed file the user kept is remembered with both signatures: a later
// run neither counts it nor asks again while both stay the same, and names it
// once; an edit, a new release of the file, or replacing changed files without
// asking brings the question back. Other copies' lines are left alone.
std::vector<std::string> g_noted;
void note_kept(const std::string& path, bool) { g_noted.push_back(path); }
// The file's lines in order, so the check does not depend on where the test
// folder sorts against the other copy's path.
std::multiset<std::string> kept_lines(const std::string& text) {
  std::multiset<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.insert(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST_F(ScanTest, KeptChangeIsRememberedWhileBothSignaturesStay) {
  const std::string other = "/elsewhere/Zephrix 9/Resources/b.txt";
  const std::string other_line = kOld + " " + kNew + " " + other + "\n";
  const std::string rel = "Resources/a.txt";
  const struct {
    const char* what;
    const char* text_later;  // the file on the later run
    std::string want_later;  // the release's signature on the later run
    bool use_kept;
    bool asked;
  } cases[] = {
      {"unchanged", "edited", kNew, true, false},
      {"edited again", "edited twice", kNew, true, true},
      {"a new release of the file", "edited", "00000000000000000000000000000003", true, true},
      {"changed files replaced without asking", "edited", kNew, false, true},
  };
  for (const auto& c : cases) {
    testutil::write_file(data_ + "zephrix_kept.txt", other_line);
    g_engine_hooks.note_kept = note_kept;
    g_engine_hooks.use_kept_choices = true;
    // First run: asked, kept.
    put(rel, "edited");
    g_file_plan.clear();
    add(rel, {kOld, kNew});
    g_asked.clear();
    g_answers = {ASK_KEEP_THIS};
    job_ = ScanJob();
    scan();
    compute_totals();
    EXPECT_EQ(g_install_total, 1.0f) << c.what;
    ASSERT_EQ(decide(), 1) << c.what;
    EXPECT_EQ(g_asked.size(), 1u) << c.what;
    const std::string ours = sig("edited") + " " + kNew + " " + root_ + rel + "\n";
    EXPECT_EQ(kept_lines(testutil::read_file(data_ + "zephrix_kept.txt")),
              kept_lines(other_line + ours))
        << c.what;

    // The later run.
    put(rel, c.text_later);
    g_file_plan.clear();
    add(rel, {kOld, c.want_later});
    g_engine_hooks.use_kept_choices = c.use_kept;
    g_asked.clear();
    g_noted.clear();
    g_answers = {ASK_REPLACE_THIS};
    job_ = ScanJob();
    scan();
    compute_totals();
    EXPECT_EQ(g_install_total, c.asked ? 1.0f : 0.0f) << c.what;
    EXPECT_EQ(g_noted.size(), c.asked ? 0u : 1u) << c.what;
    ASSERT_EQ(decide(), 1) << c.what;
    EXPECT_EQ(g_asked.size(), c.asked ? 1u : 0u) << c.what;
    EXPECT_EQ(at(0).download, c.asked) << c.what;
    // Replaced: forgotten. Still kept: remembered as before.
    EXPECT_EQ(kept_lines(testutil::read_file(data_ + "zephrix_kept.txt")),
              kept_lines(c.asked ? other_line : other_line + ours))
        << c.what;
  }
}

// The verify report of a copy with a file in each state lists exactly the
// files an update then acts on (or asks about), and nothing it leaves alone.
TEST_F(ScanTest, VerifyReportListsWhatAnUpdateActsOn) {
  const std::string mine = "the user's copy";
  const std::string older = "an older release's copy";
  put("up/same", "as released");
  add("up/same", {kOld, sig("as released")});
  add("miss/file", {kOld, kNew});
  put("old/file", older);
  add("old/file", {sig(older), kNew});
  put("mine/file", mine);
  add("mine/file", {kOld, kNew});
  put("drop/file", older);
  add("drop/file", {sig(older), "GONE"});
  put("dropmine/file", mine);
  add("dropmine/file", {kOld, "GONE"});
  add("gone/absent", {kOld, "GONE"});
  put("ibm/file", mine);
  add("ibm/file", {kOld, kNew}, PLATFORM_IBM);
  put("kept/file", mine);
  add("kept/file", {kOld, kNew});
  // Kept as the user chose on an earlier update: still differs, but is left alone.
  ASSERT_EQ(kept_store({root_ + "kept/file"}, {{root_ + "kept/file", {sig(mine), kNew}}}), 0);
  scan();

  VerifyReport r;
  verify_collect(r);
  struct Want {
    const char* path;
    int state;
    std::string local, release;
    int64_t size;
    bool user_changed, kept;
  };
  const std::vector<Want> want = {
      {"miss/file", VERIFY_MISSING, "", kNew, -1, false, false},
      {"old/file", VERIFY_OUTDATED, sig(older), kNew, int64_t(older.size()), false, false},
      {"mine/file", VERIFY_CHANGED, sig(mine), kNew, int64_t(mine.size()), true, false},
      {"drop/file", VERIFY_DROPPED, sig(older), "", int64_t(older.size()), false, false},
      {"dropmine/file", VERIFY_DROPPED, sig(mine), "", int64_t(mine.size()), true, false},
      {"kept/file", VERIFY_CHANGED, sig(mine), kNew, int64_t(mine.size()), true, true},
  };
  ASSERT_EQ(r.items.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const VerifyItem& it = r.items[i];
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(it.path, want[i].path);
    EXPECT_EQ(it.state, want[i].state);
    EXPECT_EQ(it.local_md5, want[i].local);
    EXPECT_EQ(it.release_md5, want[i].release);
    EXPECT_EQ(it.size, want[i].size);
    EXPECT_EQ(it.user_changed, want[i].user_changed);
    EXPECT_EQ(it.kept, want[i].kept);
  }
  EXPECT_EQ(r.checked, 8);  // every file but the other platform's
  EXPECT_EQ(r.count[VERIFY_MISSING], 1);
  EXPECT_EQ(r.count[VERIFY_OUTDATED], 1);
  EXPECT_EQ(r.count[VERIFY_CHANGED], 2);
  EXPECT_EQ(r.count[VERIFY_DROPPED], 2);
  EXPECT_FALSE(r.matches());

  EXPECT_EQ(verify_text_lines(r),
            "missing                 miss/file\n"
            "outdated                old/file\n"
            "changed by you          mine/file\n"
            "dropped by the release  drop/file\n"
            "dropped by the release  dropmine/file  (changed by you)\n"
            "changed by you          kept/file  (changed by you, kept as you chose in an earlier "
            "update)\n");
  EXPECT_EQ(verify_json_line(r.items[0]),
            "{\"type\":\"file\",\"path\":\"miss/file\",\"state\":\"missing\",\"local_md5\":null,"
            "\"release_md5\":\"" +
                kNew + "\",\"size\":null,\"user_changed\":false,\"kept\":false}");
  EXPECT_EQ(verify_json_line(r.items[4]),
            "{\"type\":\"file\",\"path\":\"dropmine/file\",\"state\":\"dropped\",\"local_md5\":\"" +
                sig(mine) +
                "\",\"release_md5\":null,\"size\":15,\"user_changed\":true,\"kept\":false}");
  EXPECT_EQ(
      verify_json_summary(r, "/games/Zephrix 9/", "9.70"),
      "{\"type\":\"summary\",\"copy\":\"/games/Zephrix 9/\",\"release\":\"9.70\",\"checked\":8,"
      "\"missing\":1,\"outdated\":1,\"changed\":2,\"dropped\":2,\"matches\":false}");
  EXPECT_EQ(verify_summary_text(r, "/games/Zephrix 9/", "9.70"),
            "/games/Zephrix 9/ differs from release 9.70: missing 1, outdated 1, changed by you 2, "
            "dropped by the release 2 (files checked: 8).");

  // The update of the same scan: it fetches, deletes or asks about exactly
  // the files listed, the kept one aside.
  g_answers.assign(8, ASK_REPLACE_THIS);
  ASSERT_EQ(decide(), 1);
  std::set<std::string> acted, listed, asked, changed;
  for (const FileEntry& e : g_file_plan)
    if (e.want().download || e.want().remove) acted.insert(scan_local_path(e.want().path));
  for (const VerifyItem& it : r.items) {
    if (!it.kept) listed.insert(root_ + it.path);
    if (it.user_changed && !it.kept) changed.insert(root_ + it.path);
  }
  for (const auto& a : g_asked) asked.insert(a.first);
  EXPECT_EQ(acted, listed);
  EXPECT_EQ(asked, changed);

  // Once the copy is as the release has it, nothing is listed.
  g_file_plan.clear();
  add("up/same", {kOld, sig("as released")});
  add("gone/absent", {kOld, "GONE"});
  job_ = ScanJob();
  scan();
  verify_collect(r);
  EXPECT_TRUE(r.matches());
  EXPECT_EQ(r.checked, 2);
  EXPECT_EQ(verify_text_lines(r), "");
  EXPECT_EQ(verify_summary_text(r, "/games/Zephrix 9/", "9.70"),
            "/games/Zephrix 9/ matches release 9.70 (files checked: 2).");
}

TEST_F(ScanTest, StopDuringScanThenRescan) {
  for (int i = 0; i < 200; ++i) add("f" + std::to_string(i), {kNew});
  ScanJob job;
  float progress = 0;
  EXPECT_EQ(scan_job_step(job, progress), STEP_NOT_YET);
  EXPECT_LT(progress, 1.0f);
  EXPECT_TRUE(scan_plan_in_use());
  scan_job_cancel(job);
  EXPECT_FALSE(scan_plan_in_use());
  EXPECT_EQ(job.pool, nullptr);
  EXPECT_EQ(job.cursor, 0u);
  scan_job_cancel(job);  // nothing left to stop
  job_ = ScanJob();
  scan();
  EXPECT_EQ(at(199).sig_have, "NONE");
}

}  // namespace
