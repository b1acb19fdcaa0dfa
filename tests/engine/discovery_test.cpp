// Server discovery: the server list format, the server options, and whole
// searches against nginx on loopback (reached through the proxy settings, with
// a virtual host for the discovery host and one for each mirror).
#include "engine/discovery.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"
#include "base/prefs.h"
#include "engine/hooks.h"
#include "engine/manifest.h"
#include "net/http.h"
#include "platform/app_clock.h"
#include "tests/net/peers.h"
#include "tests/testutil.h"

namespace {

// Parses text held in a buffer of exactly its size, so a read past the end
// is a fault the sanitizer sees.
ServerListParse parse(const std::string& text, bool beta = false) {
  // The bytes are copied into a vector of exactly the text's length, not read from the string's
  // own buffer, so no terminating null follows the last byte and the parser must stop on the end
  // pointer alone.
  std::vector<char> bytes(text.begin(), text.end());
  ServerListParse out;
  serverlist_parse(bytes.data(), bytes.data() + bytes.size(), beta, out);
  return out;
}

// Flattens each entry to "[host|prefix|label]" so a whole list compares as one string; an empty
// list gives "" and an empty host shows as "[|".
std::string hosts(const std::vector<ServerEntry>& list) {
  std::string s;
  for (const ServerEntry& e : list) s += "[" + e.host + "|" + e.prefix + "|" + e.label + "]";
  return s;
}

// Both release lines come before the only entry, so the chosen one decides the folder added to its
// prefix. The entry after ENDOFLIST must never appear. INS_VERSION 20600 is below 20604, the first
// value that UpdaterVersion shows is refused, so too_old stays false.
const char kExample[] =
    "FINAL 9.70\n"
    "BETA 9.70b2\n"
    "INS_VERSION 20600 http://www.zephrix.example/new/ ignored\n"
    "SERVER mirror-one\n"
    "/zephrix9/\n"
    "first mirror\n"
    "ENDOFLIST\n"
    "SERVER after-the-end\n/x/\nnever read\n";

// Traced from the table: the release name plus "/" is appended to each folder, and an entry read
// before any release line gets an empty one ("/z//"). CR line ends and leading blanks are
// stripped, but a label keeps its trailing blanks. A keyword needs a separator after it ("FINALS"
// and "SERVERX" are ignored). A last line without a newline still counts, and an entry cut short
// is dropped.
TEST(ServerList, Lines) {
  struct Case {
    const char* name;
    std::string text;
    bool beta;
    const char* release;
    const char* servers;
  } cases[] = {
      {"final", kExample, false, "9.70", "[mirror-one|/zephrix9/9.70/|first mirror]"},
      {"beta", kExample, true, "9.70b2", "[mirror-one|/zephrix9/9.70b2/|first mirror]"},
      {"servers_before_release", "SERVER m\n/z/\nl\nFINAL 9.70\nSERVER n\n/z/\nl\n", false, "9.70",
       "[m|/z//|l][n|/z/9.70/|l]"},
      {"empty_host", "FINAL 1\r\nSERVER\r\n\r\n  /p/\r\nlabel with blanks  \r\n", false, "1",
       "[|/p/1/|label with blanks  ]"},
      {"no_end_marker", "\tFINAL 2\nnoise line\nSERVER a\n/b/\nc", false, "2", "[a|/b/2/|c]"},
      {"wanted_line_missing", "BETA 9.70b2\nSERVER a\n/b/\nc\n", false, "", "[a|/b//|c]"},
      {"keyword_needs_separator", "FINALS 3\nSERVERX a\n/b/\nc\nINS_VERSION\n99999 p\n", false, "",
       ""},
      {"truncated_entry", "FINAL 4\nSERVER a", false, "4", ""},
      // net_check would end the program on these: they are dropped.
      {"unusable_entries", "SERVER a/\n/b/\nc\nSERVER a\nb/\nc\n", false, "", ""},
  };
  // Every case also checks too_old, since none of the texts carries a version line that passes as
  // one.
  for (const Case& c : cases) {
    ServerListParse p = parse(c.text, c.beta);
    EXPECT_EQ(p.release_name, c.release) << c.name;
    EXPECT_EQ(hosts(p.servers), c.servers) << c.name;
    EXPECT_FALSE(p.too_old) << c.name;
  }
}

// 20603 passes and the entries are still read. 20604 sets too_old and keeps the number and the
// first word after it as the page; a tab separator, a plus sign and extra blanks are accepted. The
// list parsed for 20603 starts with that line and has no release line, so its prefix gets an empty
// release.
TEST(ServerList, UpdaterVersion) {
  ServerListParse ok = parse("INS_VERSION 20603 http://p/ x\nSERVER a\n/b/\nc\n");
  EXPECT_FALSE(ok.too_old);
  EXPECT_EQ(ok.servers.size(), 1u);
  ServerListParse old = parse("FINAL 9\nINS_VERSION\t+20604  http://new.example/get/ x\nSERVER a\n/b/\nc\n");
  EXPECT_TRUE(old.too_old);
  EXPECT_EQ(old.ins_version, 20604);
  EXPECT_EQ(old.ins_page, "http://new.example/get/");
  EXPECT_TRUE(old.servers.empty());  // reading stopped at the version line
}

// Three entries whose prefixes already end in the 9.70 release folder, so a case that changes
// nothing must give back the same string.
std::vector<ServerEntry> three() {
  return {{"a", "/a/9.70/", "la"}, {"b", "/b/9.70/", "lb"}, {"c", "/c/9.70/", "lc"}};
}

// From the cases: --server replaces the whole list with one entry (host up to the first "/", the
// rest plus the release as prefix, the whole value as label). --install_name changes the release
// used. --add_server appends an entry. --server_clone=N appends N copies of the first entry, so
// three entries with N=2 become five.
TEST(ServerOptions, AppliedInOrder) {
  struct Case {
    const char* options;
    const char* release;
    const char* servers;
  } cases[] = {
      {"", "9.70", "[a|/a/9.70/|la][b|/b/9.70/|lb][c|/c/9.70/|lc]"},
      {"--server=mirror/zephrix9/", "9.70", "[mirror|/zephrix9/9.70/|mirror/zephrix9/]"},
      {"--install_name=9.80 --server=m/z/", "9.80", "[m|/z/9.80/|m/z/]"},
      {"--server=m/z/ --add_server=n/y/", "9.70", "[m|/z/9.70/|m/z/][n|/y/9.70/|n/y/]"},
      {"--server_clone=2",
       "9.70",
       "[a|/a/9.70/|la][b|/b/9.70/|lb][c|/c/9.70/|lc][a|/a/9.70/|la][a|/a/9.70/|la]"},
      {"--server=m/z/ --server_clone=1", "9.70", "[m|/z/9.70/|m/z/][m|/z/9.70/|m/z/]"},
      // Without a folder (or a host) the value is refused and the list stays.
      {"--server=mirror --add_server=/z/", "9.70", "[a|/a/9.70/|la][b|/b/9.70/|lb][c|/c/9.70/|lc]"},
  };
  // Options are global, so each case clears them before parsing its own and starts from a fresh
  // release and list.
  for (const Case& c : cases) {
    opt_clear();
    opt_parse(c.options);
    std::string release = "9.70";
    std::vector<ServerEntry> list = three();
    discovery_apply_options(release, list);
    EXPECT_EQ(release, c.release) << c.options;
    EXPECT_EQ(hosts(list), c.servers) << c.options;
  }
  // Leaves no option set for the tests that follow.
  opt_clear();
}

// ---------------------------------------------------------------------------
// The private temporary folder

// Runs in a child process: makes its temporary folder, reports its name on
// the pipe, then waits for a byte before it dies without any clean-up (as a
// killed run does).
pid_t run_that_dies(int report[2], int go_on[2]) {
  // The child ends with _exit, so neither atexit handlers nor the test framework's teardown run in
  // it.
  const pid_t pid = fork();
  if (pid == 0) {
    if (discovery_temp_create() != 0) _exit(1);
    // The name is followed by a newline; the parent cuts off that last byte, and the name itself
    // ends in a separator, since "run.lock" is appended to it directly.
    const std::string name = g_temp_folder + "\n";
    (void)!write(report[1], name.data(), name.size());
    char c;
    (void)!read(go_on[0], &c, 1);
    _exit(0);
  }
  return pid;
}

// A run removes the temporary folders of this user's dead runs (their lock is
// free) when it starts, and leaves a live run's, a folder without a lock, a
// link, other names and another user's alone.
TEST(TempFolder, DeadRunsFoldersGoLiveOnesStay) {
  // TMPDIR points at a fresh folder so that the temporary folders are made there and only the
  // folders planted below are seen; the old value is restored at the end.
  const std::string tmp = testutil::make_temp_dir("tempfolders");
  const char* t = getenv("TMPDIR");
  const std::string old_tmp = t ? t : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  log_open(tmp + "log.txt");
  // Each planted folder holds a partial archive; with lock set it also holds an empty run.lock,
  // which alone does not make it a dead run's folder.
  auto made = [&](const std::string& folder, bool lock) {
    std::filesystem::create_directories(tmp + folder);
    testutil::write_file(tmp + folder + "/0.zip", "partial archive");
    if (lock) testutil::write_file(tmp + folder + "/run.lock", "");
  };
  made("zephrix-updater-dead01", true);
  made("zephrix-updater-nolock", false);
  made("zephrix-updater-toolong", true);
  made("somebody-else-dead01", true);
  made("link-target", true);
  // A link named like a run's folder, pointing at a locked folder: the link and the target's lock
  // must both survive.
  std::filesystem::create_directory_symlink(tmp + "link-target", tmp + "zephrix-updater-link01");
  // Changing the owner to another user needs root, so without it that case is skipped.
  const bool root = geteuid() == 0;
  if (root) {  // another user's folder, where only root can make one
    made("zephrix-updater-other1", true);
    ASSERT_EQ(system(("chown -R 65534 '" + tmp + "zephrix-updater-other1'").c_str()), 0);
  }
  // A live run of another process, which dies later.
  int report[2], go_on[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(go_on), 0);
  const pid_t child = run_that_dies(report, go_on);
  ASSERT_GT(child, 0);
  char buf[512];
  // One read is expected to bring the whole line; n - 1 drops the newline.
  const ssize_t n = read(report[0], buf, sizeof buf);
  ASSERT_GT(n, 1);
  const std::string live(buf, static_cast<size_t>(n) - 1);

  // Creating this run's folder sweeps the dead runs' folders first: dead01 goes, while the child's
  // folder stays because its lock is still held.
  ASSERT_EQ(discovery_temp_create(), 0);
  const std::string own = g_temp_folder;
  auto there = [&](const std::string& p) { return access(p.c_str(), F_OK) == 0; };
  EXPECT_FALSE(there(tmp + "zephrix-updater-dead01"));
  for (const char* kept :
       {"zephrix-updater-nolock", "zephrix-updater-toolong", "somebody-else-dead01",
        "link-target/run.lock", "zephrix-updater-link01"})
    EXPECT_TRUE(there(tmp + kept)) << kept;
  if (root) {
    EXPECT_TRUE(there(tmp + "zephrix-updater-other1/0.zip"));
  }
  EXPECT_TRUE(there(live + "run.lock"));
  EXPECT_TRUE(there(own + "run.lock"));

  // The other run dies without cleaning up: its lock died with it.
  (void)!write(go_on[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(there(live));
  // The sweep reports one removed folder, the child's; this run's own folder stays because this
  // process still holds its lock.
  EXPECT_EQ(discovery_temp_remove_dead(), 1);
  EXPECT_FALSE(there(live));
  EXPECT_TRUE(there(own + "run.lock"));  // never this run's own

  discovery_temp_remove();
  EXPECT_FALSE(there(own));
  for (int fd : {report[0], report[1], go_on[0], go_on[1]}) close(fd);
  log_close();
  if (old_tmp.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", old_tmp.c_str(), 1);
  testutil::rm_rf(tmp);
}

// ---------------------------------------------------------------------------
// Whole searches against nginx

std::vector<std::string> g_pages;
// The hooks only record what they receive, so tests can check alerts and opened pages without any
// window.
std::vector<AlertRecord> g_alerts;
void record_page(const std::string& url) { g_pages.push_back(url); }
void record_alert(const AlertRecord& rec, const std::string&) { g_alerts.push_back(rec); }

// The signature written into the served manifest; the test checks that it reaches the file plan
// unchanged.
const std::string kSig = "0123456789abcdef0123456789abcdef";

// Each test gets its own folder and nginx; SetUp and TearDown reset every global the search reads,
// so no state crosses tests.
struct SearchTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("search");
  peers::Nginx nginx;

  void SetUp() override {
    discovery_reset();
    opt_clear();
    g_prefs = Prefs();
    g_pages.clear();
    g_alerts.clear();
    g_quit_flag = 0;
    g_engine_hooks.open_page = record_page;
    g_alert_hooks.show = record_alert;
    g_graphics_ready = 1;
    g_file_plan.clear();
    // The application clock is frozen at 100 seconds for the whole test.
    app_clock_set_for_tests(100.0);
    log_open(dir + "log.txt");
    ASSERT_EQ(discovery_temp_create(), 0);
  }
  void TearDown() override {
    // The name is kept before the folder is removed, so the check afterwards can prove it is gone.
    const std::string temp = g_temp_folder;
    http_close_all();
    discovery_temp_remove();
    EXPECT_FALSE(folder_exists_(temp));
    discovery_reset();
    opt_clear();
    g_prefs = Prefs();
    g_engine_hooks.open_page = nullptr;
    g_alert_hooks.show = nullptr;
    g_graphics_ready = 0;
    g_quit_flag = 0;
    log_close();
    testutil::rm_rf(dir);
  }
  static bool folder_exists_(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

  // Every request goes through nginx as the proxy, which picks the virtual host by the requested
  // name, so the discovery host and the mirror names need no name lookup.
  void start(const std::vector<std::string>& vhosts) {
    std::string why;
    ASSERT_TRUE(nginx.start(vhosts, &why)) << why;
    g_prefs.proxy_host = "127.0.0.1";
    g_prefs.proxy_port_int = nginx.port;
  }
  // Writes one file below the virtual host's document root, making its parent folders first.
  void serve(const std::string& vhost, const std::string& path, const std::string& data) {
    const std::string full = nginx.prefix + vhost + path;
    (void)!system(("mkdir -p '" + full.substr(0, full.rfind('/')) + "'").c_str());
    testutil::write_file(full, data);
  }
  // A manifest archive made with the zip tool.
  void serve_manifest(const std::string& vhost, const std::string& folder) {
    // A real archive made with zip, holding a manifest with one FILE line, so the plan gets
    // exactly one entry.
    const std::string work = dir + "zip/";
    (void)!system(("mkdir -p '" + work + "'").c_str());
    testutil::write_file(work + "directory.txt",
                         "I\n900 version\nINSTALLER\nFILE A 0 0 1 2 " + kSig +
                             " Zephrix 9/Resources/a.txt\n");
    (void)!system(("cd '" + work + "' && rm -f m.zip && zip -q m.zip directory.txt").c_str());
    serve(vhost, folder + "directory.txt.zip", testutil::read_file(work + "m.zip"));
  }
  // Runs passes until the phase is reached or the quit flag is set (the
  // wall-clock bound only guards against a hang).
  void run_until(int phase, int max_passes = 1000000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < max_passes && g_search_phase != phase && !g_quit_flag &&
                    std::chrono::steady_clock::now() < until;
         ++i) {
      search_step();
      usleep(50);
    }
  }
};

// The header of a server list: format 820 is read, while the 821 used further down is refused.
const char kListHead[] = "I\n820 version\nSERVERS\n";

// mirror-a serves no manifest, so the search must go on to mirror-b; the downloaded archive is
// deleted once it has been read.
TEST_F(SearchTest, FindsTheManifestOnAWorkingMirror) {
  start({ZX_DISCOVERY_HOST, "mirror-a", "mirror-b"});
  serve(ZX_DISCOVERY_HOST, "/serverlist9.txt",
        std::string(kListHead) +
            "FINAL 9.70\nINS_VERSION 20603 http://p/ x\n"
            "SERVER mirror-a\n/zephrix9/\nempty mirror\nSERVER mirror-b\n/zephrix9/\nfull\n");
  serve_manifest("mirror-b", "/zephrix9/9.70/");
  run_until(SEARCH_DONE);
  ASSERT_EQ(g_search_phase, SEARCH_DONE);
  EXPECT_EQ(g_release_name, "9.70");
  EXPECT_EQ(g_server_list.size(), 2u);
  EXPECT_EQ(g_server_list[static_cast<size_t>(g_current_server)].host, "mirror-b");
  ASSERT_EQ(g_file_plan.size(), 1u);
  EXPECT_EQ(g_file_plan[0].want().sig_want, kSig);
  EXPECT_FALSE(access((g_temp_folder + "directory.txt.zip").c_str(), F_OK) == 0);
  EXPECT_TRUE(g_alerts.empty());
  EXPECT_EQ(g_quit_flag, 0);
}

// The fetched list is read first, then the options replace its entry, so "nowhere" is never asked.
TEST_F(SearchTest, ServerOptionReplacesTheListedServers) {
  start({ZX_DISCOVERY_HOST, "mirror"});
  serve(ZX_DISCOVERY_HOST, "/serverlist9.txt",
        std::string(kListHead) + "FINAL 9.70\nSERVER nowhere\n/x/\nl\n");
  serve_manifest("mirror", "/zephrix9/9.70/");
  opt_parse("--server=mirror/zephrix9/ --server_clone=1");
  run_until(SEARCH_DONE);
  ASSERT_EQ(g_search_phase, SEARCH_DONE);
  EXPECT_EQ(hosts(g_server_list),
            "[mirror|/zephrix9/9.70/|mirror/zephrix9/][mirror|/zephrix9/9.70/|mirror/zephrix9/]");
}

// Nothing listens where the proxy points: the search keeps asking, quietly,
// and a server option cannot stand in for the list.
TEST_F(SearchTest, UnreachableDiscoveryHostKeepsTrying) {
  g_prefs.proxy_host = "127.0.0.1";
  g_prefs.proxy_port_int = peers::free_port();
  // After 300 passes the list is still empty and the phase still SEARCH_FETCH: the option does not
  // let the search skip the list.
  opt_parse("--server=mirror/zephrix9/");
  run_until(SEARCH_DONE, 300);
  EXPECT_TRUE(g_server_list.empty());
  EXPECT_EQ(g_search_phase, SEARCH_FETCH);
  EXPECT_TRUE(g_alerts.empty());
  EXPECT_EQ(g_quit_flag, 0);
}

// 20604 is too old: the run quits, shows one alert, opens the page from the list and reads no
// entries.
TEST_F(SearchTest, NewerUpdaterRequiredOpensItsPage) {
  start({ZX_DISCOVERY_HOST});
  serve(ZX_DISCOVERY_HOST, "/serverlist9.txt",
        std::string(kListHead) + "INS_VERSION 20604 http://new.example/get/ x\nSERVER a\n/b/\nc\n");
  run_until(SEARCH_DONE);
  EXPECT_EQ(g_quit_flag, 1);
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0].lines[0], "There is a newer version of the Zephrix web updater available.");
  EXPECT_EQ(g_alerts[0].module, "utils");
  EXPECT_EQ(g_alerts[0].line, 80);
  EXPECT_EQ(g_pages, std::vector<std::string>{"http://new.example/get/"});
  EXPECT_TRUE(g_server_list.empty());
}

// A list of format 821 is refused; the alert's fourth line names the saved list in the temporary
// folder, and the download page is opened.
TEST_F(SearchTest, UnknownListFormatSendsToTheDownloadPage) {
  start({ZX_DISCOVERY_HOST});
  serve(ZX_DISCOVERY_HOST, "/serverlist9.txt", "I\n821 version\nSERVERS\nSERVER a\n/b/\nc\n");
  run_until(SEARCH_DONE);
  EXPECT_EQ(g_quit_flag, 1);
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0].module, "utils");
  EXPECT_EQ(g_alerts[0].line, 89);
  EXPECT_EQ(g_alerts[0].lines[3], g_temp_folder + "serverlist9.txt");
  EXPECT_EQ(g_pages, std::vector<std::string>{ZX_DOWNLOAD_PAGE});
}

// The phase never reaches SEARCH_DONE here, so the loop waits for a second alert instead, proving
// that the archive was fetched again after the first failure.
TEST_F(SearchTest, BrokenArchiveIsReportedAndFetchedAgain) {
  start({ZX_DISCOVERY_HOST, "mirror"});
  serve(ZX_DISCOVERY_HOST, "/serverlist9.txt",
        std::string(kListHead) + "FINAL 9.70\nSERVER mirror\n/z/\nl\n");
  serve("mirror", "/z/9.70/directory.txt.zip", "this is not a zip archive");
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_alerts.size() < 2 && std::chrono::steady_clock::now() < until) {
    search_step();
    usleep(50);
  }
  ASSERT_GE(g_alerts.size(), 2u);  // one per attempt
  EXPECT_EQ(g_alerts[0].lines[0], "The installer cannot extract a file.");
  EXPECT_EQ(g_alerts[0].lines[2], "Compressed File  " + g_temp_folder + "directory.txt.zip.");
  EXPECT_EQ(g_alerts[0].lines[3], "Destination Path: " + g_temp_folder + ".");
  EXPECT_EQ(g_alerts[0].module, "main");
  EXPECT_EQ(g_alerts[0].line, 624);
  EXPECT_EQ(g_search_phase, SEARCH_FETCH);
  EXPECT_FALSE(access((g_temp_folder + "directory.txt.zip").c_str(), F_OK) == 0);
  EXPECT_EQ(g_quit_flag, 0);
}

}  // namespace
