// The download scheduler against real peers on loopback: nginx with one
// virtual host per mirror (reached through the proxy settings), mirror trees
// published by tools/make_release.py, and a scripted server behind one of the
// virtual hosts for a mirror that fails. The application clock is frozen and
// moved by hand, so holds of 30 seconds cost nothing.
#include "engine/download.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"
#include "base/prefs.h"
#include "engine/apply.h"
#include "engine/discovery.h"
#include "engine/manifest.h"
#include "engine/md5.h"
#include "engine/scan.h"
#include "net/http.h"
#include "platform/app_clock.h"
#include "platform/file_ops.h"
#include "tests/engine/archives.h"
#include "tests/net/peers.h"
#include "tests/testutil.h"

namespace {

using Files = std::map<std::string, std::string>;  // path below "Zephrix 9/" -> content

std::vector<AlertRecord> g_alerts;
void record_alert(const AlertRecord& rec, const std::string&) { g_alerts.push_back(rec); }

const char kPrefix[] = "/zephrix9/9.70/";
const double kStart = 1000.0;

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The path of a request line, of either form: "GET http://host/p HTTP/1.1" or "GET /p HTTP/1.0".
std::string request_path(const std::string& request) {
  size_t from = request.find(' ') + 1;
  size_t to = request.find(' ', from);
  std::string target = request.substr(from, to - from);
  if (target.rfind("http://", 0) == 0) target = target.substr(target.find('/', 7));
  return unescape(target);
}

std::string ok_response(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class DownloadTest : public ::testing::Test {
 protected:
  // A loop of cases starts each case on an empty copy, stopped servers and an idle scheduler.
  void fresh_round() {
    testutil::rm_rf(root_);
    std::filesystem::create_directories(root_);
    nginx_.stop();
    testutil::rm_rf(nginx_.prefix);
    http_close_all();
    download_reset();
    apply_reset();
  }
  void SetUp() override {
    dir_ = testutil::make_temp_dir("download");
    root_ = dir_ + "copy/";
    std::filesystem::create_directories(root_);
    g_install_root = root_;
    g_target_platform = PLATFORM_LIN;
    g_file_plan.clear();
    g_server_list.clear();
    g_prefs = Prefs();
    opt_clear();
    g_alerts.clear();
    g_alert_hooks.show = record_alert;
    g_graphics_ready = 1;
    app_clock_set_for_tests(kStart);
    log_open(dir_ + "log.txt");
    ASSERT_EQ(discovery_temp_create(), 0);
    apply_reset();
    download_reset();
  }
  void TearDown() override {
    download_reset();
    http_close_all();
    const std::string temp = g_temp_folder;
    discovery_temp_remove();
    g_file_plan.clear();
    g_server_list.clear();
    g_prefs = Prefs();
    opt_clear();
    apply_reset();
    g_alert_hooks.show = nullptr;
    g_graphics_ready = 0;
    log_close();
    app_clock_release_for_tests();
    testutil::rm_rf(dir_);
  }

  // Publishes a release folder as a mirror tree below out (ending "/") and
  // answers the manifest's path.
  std::string publish(const Files& files, const std::string& out, const std::string& previous = "") {
    const std::string rel = out + "release/";
    for (const auto& [path, text] : files) {
      std::filesystem::create_directories(std::filesystem::path(rel + "Zephrix 9/" + path).parent_path());
      testutil::write_file(rel + "Zephrix 9/" + path, text);
    }
    std::string cmd = std::string("python3 '") + ZX_SOURCE_DIR + "/tools/make_release.py' '" + rel +
                      "' '" + out + "mirror' --name 9.70 > /dev/null";
    if (!previous.empty()) cmd += " --previous '" + previous + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    return out + "mirror" + kPrefix + "directory.txt";
  }

  void start_nginx(const std::vector<std::string>& hosts) {
    std::string why;
    ASSERT_TRUE(nginx_.start(hosts, &why)) << why;
    g_prefs.proxy_host = "127.0.0.1";
    g_prefs.proxy_port_int = nginx_.port;
  }
  // The published tree goes to the host's document root.
  void serve_tree(const std::string& host, const std::string& out) {
    EXPECT_EQ(system(("cp -r '" + out + "mirror/zephrix9' '" + nginx_.prefix + host + "/'").c_str()), 0);
  }
  void use_servers(const std::vector<std::string>& hosts) {
    g_server_list.clear();
    for (const std::string& h : hosts) g_server_list.push_back({h, kPrefix, "mirror " + h});
  }

  // Reads the manifest, scans the copy, settles the plan and makes the folders.
  void plan(const std::string& manifest) {
    ASSERT_EQ(read_manifest(manifest), MANIFEST_READ);
    ScanJob job;
    float progress = 0;
    while (scan_job_step(job, progress) == STEP_NOT_YET) {
    }
    compute_totals();
    ASSERT_EQ(apply_prepare_install(), 0);
  }

  bool on_hold(size_t i) const {
    return i < g_download.slots.size() && app_clock_now() < g_download.slots[i].hold_time;
  }
  // Nothing can move but streams on hold.
  bool only_holds_left() const {
    if (g_download.slots.size() < g_server_list.size() || g_download.unpacking > 0) return false;
    // Checked files waiting for their batch, or being put in place, move on their own.
    if (g_download.committing || !g_download.ready.empty()) return false;
    bool any_hold = false;
    for (size_t i = 0; i < g_download.slots.size(); ++i) {
      if (on_hold(i)) any_hold = true;
      else if (g_download.slots[i].file_index < g_file_plan.size()) return false;
    }
    return any_hold;
  }
  // Steps until the work is over; the time of holds is skipped, never waited
  // for. check runs after every step. False when it did not end (bounded).
  template <typename Check>
  bool run(Check check) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      const bool over = download_step() == STEP_DONE;
      check();
      if (over) return true;
      if (only_holds_left()) {
        double next = 1e300;
        for (const StreamSlot& s : g_download.slots)
          if (s.hold_time > app_clock_now()) next = std::min(next, s.hold_time);
        app_clock_set_for_tests(next);
      }
      http_wait(2);
    }
    return false;
  }
  bool run() {
    return run([] {});
  }
  void step_once() {
    download_step();
    http_wait(2);
  }

  // Every file of the release is in the copy with its content, and nothing
  // else but folders and the listed extras.
  void expect_copy_holds(const Files& files, const std::set<std::string>& extras = {}) {
    std::map<std::string, std::string> want;
    for (const auto& [path, text] : files) want[path] = text;
    std::map<std::string, std::string> got;
    for (const auto& [path, text] : archives::tree(root_))
      if (text != "<dir>" && !extras.count(path)) got[path] = text;
    EXPECT_EQ(got, want);
  }
  bool temp_holds_archives() const {
    for (const auto& [path, text] : archives::tree(g_temp_folder))
      if (path.size() > 4 && path.substr(path.size() - 4) == ".zip") return true;
    return false;
  }
  std::string log_text() {
    log_flush();
    return testutil::read_file(dir_ + "log.txt");
  }

  std::string dir_, root_;
  peers::Nginx nginx_;
};

Files numbered(int n) {
  Files f;
  for (int i = 0; i < n; ++i)
    f["Resources/n" + std::to_string(i) + ".txt"] = "file number " + std::to_string(i) + "\n";
  return f;
}

// Without a file, or when every file is settled without the network, the
// work ends in the first step. The overall line appears once a rate is known
// (never "0 seconds left" from nothing) and counts servers with the singular
// or plural template.
TEST_F(DownloadTest, EmptyPlanEndsAtOnceAndTheOverallLineCountsServers) {
  struct Case {
    std::vector<std::string> hosts;
    const char* overall;
  } cases[] = {
      {{"mirror-a"}, " with 1 download stream."},
      {{"mirror-a", "mirror-b"}, " with 2 simultaneous servers."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overall);
    download_reset();
    use_servers(c.hosts);
    EXPECT_EQ(download_step(), STEP_DONE);
    ASSERT_EQ(g_download.slots.size(), c.hosts.size());
    for (const StreamSlot& s : g_download.slots) EXPECT_EQ(s.file_index, 0u);
    std::string finished;
    for (const std::string& h : c.hosts) finished += "\n\n" + h + " is finished.";
    EXPECT_EQ(download_body_text(), finished) << "no rate yet, no time left";
    g_download.done_total = 40;  // 40 KB in the first second
    g_download_total = 100;
    const std::string body = download_body_text();
    EXPECT_EQ(body.rfind("About 2 seconds left in the install, downloading at 40 kilobytes/second", 0), 0u)
        << body;
    const size_t at = body.find(c.overall);
    ASSERT_NE(at, std::string::npos) << body;
    EXPECT_EQ(body.substr(at + std::string(c.overall).size()), finished) << body;
  }
}

// The caption's file percentage stays within 0 to 100: an archive whose length
// is not known yet reads 0 %, one that ran past its announced length 100 %.
TEST_F(DownloadTest, CaptionPercentageStaysWithinZeroAndHundred) {
  const struct {
    float progress;
    const char* shown;
  } cases[] = {{-0.01f, "0%"}, {0, "0%"}, {0.425f, "42%"}, {1, "100%"}, {1.7f, "100%"}};
  g_download.activity = ACT_DOWNLOADING;
  g_download.current_file_name = "a.txt.zip";
  for (const auto& c : cases) {
    g_download.file_progress = c.progress;
    EXPECT_EQ(download_caption(), std::string("Downloading and installing a.txt.zip, currently ") +
                                      c.shown + " done with that file.");
  }
}

// Three mirrors, the first one failing once (through a scripted server behind
// its virtual host): its file goes to the next free stream ahead of new files,
// its paragraph counts down from 30 seconds, then it takes new work; the
// update ends with the copy exactly the release, the dropped file deleted and
// its emptied folder removed.
TEST_F(DownloadTest, FailingMirrorIsHeldAndItsFileRetriedByTheOthers) {
  Files old_files = {{"Resources/a.txt", "a, old"},
                     {"Resources/same.txt", "unchanged"},
                     {"Old/sub/dropped.txt", "no longer used"}};
  Files new_files = numbered(16);
  new_files["Resources/a.txt"] = "a, new";
  new_files["Resources/same.txt"] = "unchanged";
  new_files["Aircraft/Cessna/plane.acf"] = std::string(200000, 'p');
  for (const auto& [path, text] : old_files) {
    std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
    testutil::write_file(root_ + path, text);
  }
  const std::string old_manifest = publish(old_files, dir_ + "old/");
  const std::string out = dir_ + "new/";
  const std::string manifest = publish(new_files, out, old_manifest);

  peers::ScriptServer failing([&](peers::ScriptServer& s, int fd, int index) {
    const std::string request = s.read_request(fd);
    if (index == 0) {
      peers::ScriptServer::reset(fd);
      return;
    }
    peers::ScriptServer::send_all(
        fd, ok_response(testutil::read_file(out + "mirror" + request_path(request))));
  });
  nginx_.upstreams["mirror-x"] = failing.port;
  start_nginx({"mirror-x", "mirror-a", "mirror-b"});
  serve_tree("mirror-a", out);
  serve_tree("mirror-b", out);
  use_servers({"mirror-x", "mirror-a", "mirror-b"});
  plan(manifest);
  const uint32_t count = static_cast<uint32_t>(g_file_plan.size());

  // Up to the failure, then until another stream takes a file. A slot that
  // does not exist yet counts as holding no file.
  auto files_of_slots = [] {
    std::vector<uint32_t> at(3, UINT32_MAX);
    for (size_t i = 0; i < g_download.slots.size() && i < 3; ++i)
      at[i] = g_download.slots[i].file_index;
    return at;
  };
  std::vector<uint32_t> before;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!on_hold(0) && std::chrono::steady_clock::now() < until) {
    before = files_of_slots();
    step_once();
  }
  ASSERT_TRUE(on_hold(0));
  const uint32_t failed = g_download.slots[0].file_index;
  ASSERT_LT(failed, count);
  EXPECT_NE(download_body_text().find(
                "\n\nmirror-x: Server is not responding normally.  Will retry in 30 seconds."),
            std::string::npos);
  uint32_t taken = count + 1;
  while (taken > count && std::chrono::steady_clock::now() < until) {
    const std::vector<uint32_t> now = files_of_slots();
    for (size_t i = 1; i < 3 && taken > count; ++i)
      if (now[i] != before[i]) taken = now[i];
    before = now;
    if (taken > count) step_once();
  }
  EXPECT_EQ(taken, failed);  // ahead of every new file
  EXPECT_TRUE(g_download.retry.empty());

  app_clock_set_for_tests(kStart + 29.0);
  EXPECT_NE(download_body_text().find("\n\nmirror-x: Server is not responding normally.  Will "
                                      "retry in 1 second.\n\n"),
            std::string::npos)
      << download_body_text();
  app_clock_set_for_tests(kStart + 30.0);
  const uint32_t next_new = g_download.cursor;
  step_once();
  EXPECT_FALSE(on_hold(0));
  EXPECT_EQ(g_download.slots[0].file_index, next_new);  // new work, or finished when none is left

  ASSERT_TRUE(run());
  expect_copy_holds(new_files);
  EXPECT_FALSE(std::filesystem::exists(root_ + "Old/sub"));
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "Old"));
  EXPECT_FALSE(temp_holds_archives());
  EXPECT_EQ(g_apply.problems, 0);
  EXPECT_TRUE(g_alerts.empty());
  for (const FileEntry& e : g_file_plan)
    if (e.want().download) {
      EXPECT_EQ(e.want().is_current, 1) << e.want().path;
    }
}

// "--server_clone=2" on one entry: three streams against the same host, on
// HTTP slots 3 to 5, each writing its own archive 0.zip to 2.zip (an empty
// file among the release's files goes through like the others).
std::mutex g_steps_mutex;
std::vector<std::string> g_steps;  // durable steps seen, from the workers
void record_step(const char* step, const std::string& path) {
  std::lock_guard<std::mutex> lock(g_steps_mutex);
  g_steps.push_back(std::string(step) + " " + path);
}

// Unpacked on the workers and put in place in batches: each file's bytes are
// flushed before it takes its name, and its folder after.
TEST_F(DownloadTest, EveryInstalledFileIsFlushedBeforeItTakesItsName) {
  const Files files = numbered(12);
  const std::string manifest = publish(files, dir_ + "rel/");
  start_nginx({"mirror-a", "mirror-b"});
  serve_tree("mirror-a", dir_ + "rel/");
  serve_tree("mirror-b", dir_ + "rel/");
  use_servers({"mirror-a", "mirror-b"});
  plan(manifest);
  g_steps.clear();
  file_set_sync_observer(record_step);
  const bool over = run();
  file_set_sync_observer(nullptr);
  ASSERT_TRUE(over);
  expect_copy_holds(files);
  for (const auto& [path, text] : files) {
    SCOPED_TRACE(path);
    const std::string dest = root_ + path;
    const std::string leaf = path.substr(path.rfind('/') + 1);
    const std::string work = "sync " + root_ + "Resources/." + leaf + ".zx-";
    auto renamed = std::find(g_steps.begin(), g_steps.end(), "rename " + dest);
    ASSERT_NE(renamed, g_steps.end());
    EXPECT_TRUE(std::any_of(g_steps.begin(), renamed,
                            [&](const std::string& s) { return s.rfind(work, 0) == 0; }));
    EXPECT_NE(std::find(renamed, g_steps.end(), "sync folder " + root_ + "Resources/"),
              g_steps.end());
  }
}

TEST_F(DownloadTest, ClonedEntriesRunThreeStreamsOnTheirOwnSlotsAndArchives) {
  const std::string out = dir_ + "rel/";
  Files files = numbered(9);
  files["Resources/empty.txt"] = "";
  const std::string manifest = publish(files, out);
  start_nginx({"mirror-a"});
  serve_tree("mirror-a", out);
  opt_parse("--server=mirror-a/zephrix9/ --server_clone=2");
  std::string release = "9.70";
  discovery_apply_options(release, g_server_list);
  ASSERT_EQ(g_server_list.size(), 3u);
  plan(manifest);

  std::map<int, std::string> archive_of_slot;
  ASSERT_TRUE(run([&] {
    for (int slot = 0; slot < 8; ++slot)
      if (const HttpConnection* c = http_slot_connection(slot)) archive_of_slot[slot] = c->dest_path;
  }));
  const std::map<int, std::string> want = {{3, g_temp_folder + "0.zip"},
                                           {4, g_temp_folder + "1.zip"},
                                           {5, g_temp_folder + "2.zip"}};
  EXPECT_EQ(archive_of_slot, want);
  EXPECT_NE(download_body_text().find(" with 3 simultaneous servers."), std::string::npos);
  expect_copy_holds(files);
  EXPECT_FALSE(temp_holds_archives());
  // Three connections to the one host.
  std::set<std::string> connections;
  std::istringstream log(nginx_.access_log());
  for (std::string line; std::getline(log, line);) connections.insert(line.substr(0, line.find(' ')));
  EXPECT_EQ(connections.size(), 3u);
}

// A mirror tree whose every archive is wrong in some way.
void publish_bad(const std::string& root, const Files& files) {
  int i = 0;
  for (const auto& [path, text] : files) {
    const std::string zip = root + "zephrix9/9.70/Zephrix 9/" + path + ".zip";
    std::filesystem::create_directories(std::filesystem::path(zip).parent_path());
    const std::string name = path.substr(path.rfind('/') + 1);
    switch (i++ % 3) {
      case 0:  // well-formed, right name, wrong bytes
        EXPECT_TRUE(archives::make_zip(zip, {{name, "tampered " + text}}));
        break;
      case 1:  // another file
        EXPECT_TRUE(archives::make_zip(zip, {{"other.txt", text}}));
        break;
      default:  // an error page served as the archive
        testutil::write_file(zip, "<html>maintenance</html>");
    }
  }
}

// One mirror serves bad copies: nothing of them reaches the copy, the server
// is held with its own reason, and the other mirrors finish the update. A
// single file makes the others run out of work before the bad copy shows.
TEST_F(DownloadTest, BadCopiesNeverReachTheCopyAndOtherMirrorsFinish) {
  for (int n : {1, 6}) {
    SCOPED_TRACE(n);
    fresh_round();
    const std::string out = dir_ + "rel" + std::to_string(n) + "/";
    const Files files = numbered(n);
    const std::string manifest = publish(files, out);
    start_nginx({"mirror-bad", "mirror-a", "mirror-b"});
    publish_bad(nginx_.prefix + "mirror-bad/", files);
    serve_tree("mirror-a", out);
    serve_tree("mirror-b", out);
    use_servers({"mirror-bad", "mirror-a", "mirror-b"});
    plan(manifest);

    bool saw_reason = false;
    ASSERT_TRUE(run([&] {
      for (const auto& [path, text] : archives::tree(root_)) {
        // A worker unpacking a copy writes beside the file under a hidden
        // name; only the final name must never hold a bad copy.
        if (file_is_work_name(path.substr(path.rfind('/') + 1))) continue;
        if (text != "<dir>") {
          ASSERT_TRUE(files.count(path)) << path;
          ASSERT_EQ(files.at(path), text) << path;
        }
      }
      saw_reason = saw_reason || download_body_text().find(
                                     "\n\nmirror-bad: Server sent a damaged or wrong copy of a "
                                     "file.  Will retry in 30 seconds.") != std::string::npos;

    }));
    EXPECT_TRUE(saw_reason);
    expect_copy_holds(files);
    EXPECT_EQ(g_apply.problems, 0);
    EXPECT_TRUE(g_alerts.empty());
    EXPECT_FALSE(temp_holds_archives());
    const std::string first = files.begin()->first;
    EXPECT_NE(log_text().find("Bad copy of " + root_ + first + " from server mirror-bad" + kPrefix +
                              "Zephrix 9/" + first + ".zip: sig_want=" +
                              md5_of(files.begin()->second.data(), files.begin()->second.size()) +
                              " got signature "),
              std::string::npos)
        << log_text();
  }
}

// Archives larger than their file can be: one that inflates to 20 MB for a
// file of a few bytes (a "zip bomb") and one padded to more than an honest
// archive of the file could hold. Either is that server's failure (it is
// held, the file comes from another mirror), never a full disk, and nothing
// large is ever written.
TEST_F(DownloadTest, ArchivesLargerThanTheirFileAreThatServersFailure) {
  const struct {
    const char* what;
    const char* reason;  // the held server's paragraph
  } cases[] = {
      {"inflates to 20 MB", "Server sent a damaged or wrong copy of a file."},
      {"padded to 3 MB", "Server is not responding normally."},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_round();
    const std::string out = dir_ + "rel" + std::to_string(round++) + "/";
    const Files files = numbered(1);
    const std::string manifest = publish(files, out);
    start_nginx({"mirror-bad", "mirror-a"});
    serve_tree("mirror-a", out);
    const std::string first = files.begin()->first;
    const std::string bad = nginx_.prefix + "mirror-bad/zephrix9/9.70/Zephrix 9/" + first + ".zip";
    std::filesystem::create_directories(std::filesystem::path(bad).parent_path());
    if (round == 1) {
      ASSERT_TRUE(archives::make_zip(bad, {{"n0.txt", std::string(20 << 20, '\0')}}));
    } else {
      ASSERT_TRUE(archives::make_zip(bad, {{"n0.txt", files.begin()->second}}));
      std::string padded = testutil::read_file(bad);
      padded.insert(0, std::string(3 << 20, 'p'));  // zip readers find the directory at the end
      testutil::write_file(bad, padded);
    }
    use_servers({"mirror-bad", "mirror-a"});
    plan(manifest);

    bool held = false;
    uintmax_t largest = 0;
    ASSERT_TRUE(run([&] {
      for (const std::string& folder : {root_, g_temp_folder}) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
          if (it->is_regular_file(ec)) {
            std::error_code gone;  // a file may go between the listing and its size
            const uintmax_t size = it->file_size(gone);
            if (!gone) largest = std::max(largest, size);
          }
      }
      held = held || download_body_text().find(std::string("\n\nmirror-bad: ") + c.reason) !=
                         std::string::npos;
    }));
    EXPECT_TRUE(held) << log_text();
    expect_copy_holds(files);
    EXPECT_EQ(g_apply.problems, 0);
    EXPECT_EQ(g_apply.local_error, 0);
    EXPECT_TRUE(g_alerts.empty());
    EXPECT_LT(largest, uintmax_t{2} << 20);
    if (round == 1) {  // refused for its size before a byte was unpacked, not for its signature
      EXPECT_NE(log_text().find(" from server mirror-bad" + std::string(kPrefix) + "Zephrix 9/" + first +
                                ".zip: sig_want=" + md5_of(files.begin()->second.data(),
                                                           files.begin()->second.size()) +
                                " got " + error_text(ERR_ZIP_TOO_BIG)),
                std::string::npos)
          << log_text();
    }
  }
}

// The archive cannot be written into the temporary folder (here the folder is
// gone): a fault of this computer. The install ends at once with the error
// and the folder kept for the report, and no server is asked again.
TEST_F(DownloadTest, ArchiveThatCannotBeWrittenEndsTheInstallWithoutRetries) {
  const std::string out = dir_ + "rel/";
  const Files files = numbered(3);
  const std::string manifest = publish(files, out);
  start_nginx({"mirror-a", "mirror-b"});
  serve_tree("mirror-a", out);
  serve_tree("mirror-b", out);
  use_servers({"mirror-a", "mirror-b"});
  plan(manifest);
  const std::string temp = g_temp_folder;
  testutil::rm_rf(temp);

  ASSERT_TRUE(run());
  EXPECT_EQ(g_apply.problems, 1);
  EXPECT_EQ(g_apply.local_error, ENOENT);
  EXPECT_EQ(g_apply.local_folder, temp);
  ASSERT_EQ(g_alerts.size(), 1u) << log_text();
  EXPECT_EQ(g_alerts[0].lines[0], "I could not save a downloaded file in the folder for temporary files.");
  EXPECT_EQ(g_alerts[0].lines[1], "Error: " + error_text(ENOENT));
  EXPECT_EQ(g_alerts[0].lines[2], "Folder: " + temp);
  // One request per stream at most: a local failure is never tried on a server again.
  size_t requests = 0;
  for (char ch : nginx_.access_log()) requests += ch == '\n';
  EXPECT_LE(requests, 2u) << nginx_.access_log();
  for (const StreamSlot& s : g_download.slots) EXPECT_EQ(s.hold_time, kStart) << "a server was held";
}

// A bad copy is found only once it is unpacked, when its server may already
// be sending the next file: that file goes back to the other streams at
// once instead of waiting out the server's hold (here the server would never
// send it at all), and the update ends when the others are done.
TEST_F(DownloadTest, HeldServerGivesBackTheFileItHadBegun) {
  const std::string out = dir_ + "rel/";
  Files files = numbered(3);
  files["Resources/big.dat"] = std::string(16 << 20, 'b');  // unpacked and checked a while
  const std::string manifest = publish(files, out);
  const std::string impostor_zip = dir_ + "impostor.zip";
  ASSERT_TRUE(archives::make_zip(impostor_zip, {{"big.dat", std::string(16 << 20, 'x')}}));
  const std::string impostor = testutil::read_file(impostor_zip);
  peers::ScriptServer bad([&](peers::ScriptServer& s, int fd, int index) {
    s.read_request(fd);
    if (index > 0) return s.hold(fd);  // the next file never comes
    peers::ScriptServer::send_all(fd, "HTTP/1.0 200 OK\r\nContent-Length: " +
                                          std::to_string(impostor.size()) + "\r\n\r\n" + impostor);
  });
  nginx_.upstreams["mirror-bad"] = bad.port;
  start_nginx({"mirror-bad", "mirror-a"});
  serve_tree("mirror-a", out);
  use_servers({"mirror-bad", "mirror-a"});
  plan(manifest);
  ASSERT_EQ(g_file_plan[0].want().path, "Zephrix 9/Resources/big.dat");  // the bad server's first

  bool held = false, held_with_a_file = false;
  ASSERT_TRUE(run([&] {
    if (!on_hold(0)) return;
    held = true;
    const StreamSlot& s = g_download.slots[0];
    held_with_a_file = held_with_a_file || (!s.needs_next && s.file_index < g_file_plan.size());
  }));
  EXPECT_TRUE(held);
  EXPECT_FALSE(held_with_a_file);
  // Nothing was left for the held server: the update did not wait out its hold.
  EXPECT_LT(app_clock_now(), kStart + 30);
  expect_copy_holds(files);
  EXPECT_EQ(g_apply.problems, 0);
}

// When every mirror sends a bad copy of a file the step ends with the
// problems flag, and the copy never holds a wrong file.
TEST_F(DownloadTest, EveryMirrorBadEndsWithProblems) {
  const std::string out = dir_ + "rel/";
  const Files files = numbered(1);  // the second stream runs out of work at once
  const std::string manifest = publish(files, out);
  start_nginx({"mirror-a", "mirror-b"});
  serve_tree("mirror-a", out);
  serve_tree("mirror-b", out);
  // Both mirrors carry a tampered copy of the first file.
  const std::string first = files.begin()->first;
  for (const char* host : {"mirror-a", "mirror-b"})
    ASSERT_TRUE(archives::make_zip(nginx_.prefix + host + "/zephrix9/9.70/Zephrix 9/" + first + ".zip",
                                   {{"n0.txt", "tampered"}}));
  use_servers({"mirror-a", "mirror-b"});
  plan(manifest);

  ASSERT_TRUE(run());
  EXPECT_EQ(g_apply.problems, 1);
  EXPECT_FALSE(std::filesystem::exists(root_ + first));
  const std::string log = log_text();
  for (const char* host : {"mirror-a", "mirror-b"})
    EXPECT_NE(log.find("Bad copy of " + root_ + first + " from server " + host), std::string::npos)
        << host;
  EXPECT_NE(log.find("Every server sent a bad copy of " + root_ + first), std::string::npos);
  EXPECT_FALSE(temp_holds_archives());
}

// Abandoning the streams in the middle of an archive deletes only the
// stream's own archive in the temporary folder; the slot's next use sends a
// fresh request. The scripted server is the proxy itself here.
TEST_F(DownloadTest, ResetDuringATransferDeletesOnlyTheStreamsArchive) {
  const std::string out = dir_ + "rel/";
  const Files files = {{"Resources/big.dat", std::string(300000, 'b')}};
  const std::string manifest = publish(files, out);
  const std::string archive_bytes =
      testutil::read_file(out + "mirror" + kPrefix + "Zephrix 9/Resources/big.dat.zip");
  peers::ScriptServer server([&](peers::ScriptServer& s, int fd, int index) {
    const std::string request = s.read_request(fd);
    if (index == 0) {  // part of the archive, then silence
      peers::ScriptServer::send_all(
          fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive_bytes.size()) +
                  "\r\n\r\n" + archive_bytes.substr(0, 100));
      s.hold(fd);
      return;
    }
    peers::ScriptServer::send_all(fd, ok_response(archive_bytes));
  });
  g_prefs.proxy_host = "127.0.0.1";
  g_prefs.proxy_port_int = server.port;
  use_servers({"mirror-s"});
  plan(manifest);
  // A file of the copy named like the file's archive: a reset must leave it alone.
  testutil::write_file(root_ + "Resources/big.dat.zip", "the user's own file");
  const auto copy_before = archives::tree(root_);

  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const HttpConnection* c = nullptr;
  while (!(c && c->bytes_written == 100) && std::chrono::steady_clock::now() < until) {
    step_once();
    c = http_slot_connection(3);
  }
  ASSERT_TRUE(c && c->bytes_written == 100);
  EXPECT_TRUE(std::filesystem::exists(g_temp_folder + "0.zip"));
  EXPECT_FLOAT_EQ(g_download.file_progress, 100.0f / archive_bytes.size());

  download_reset();
  EXPECT_FALSE(std::filesystem::exists(g_temp_folder + "0.zip"));
  EXPECT_EQ(archives::tree(root_), copy_before);
  EXPECT_TRUE(g_download.slots.empty());

  ASSERT_TRUE(run());
  EXPECT_EQ(server.connections.load(), 2);
  const std::string received = server.all_received();
  const std::string line = "GET http://mirror-s/zephrix9/9.70/Zephrix%209/Resources/big.dat.zip HTTP/1.1\r\n";
  ASSERT_NE(received.find(line), std::string::npos) << received;
  EXPECT_NE(received.find(line, received.find(line) + 1), std::string::npos) << received;
  expect_copy_holds(files, {"Resources/big.dat.zip"});
}

}  // namespace
