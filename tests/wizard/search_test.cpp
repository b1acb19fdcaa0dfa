// The Search for Updates page in each phase of the search. The transfers go
// through the proxy settings to a scripted server on loopback, so the page can
// be seen while a server list or a manifest is still on its way.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "engine/discovery.h"
#include "engine/manifest.h"
#include "engine/md5.h"
#include "engine/scan.h"
#include "net/http.h"
#include "tests/net/peers.h"
#include "tests/wizard/wizard_fixture.h"

namespace {

using peers::ScriptServer;
using wiztest::g_script;
using wiztest::WizardTest;

const char kChecking[] =
    "I am checking the net for the latest version of Zephrix 9 right now, and I am ";

struct SearchTest : WizardTest {
  void SetUp() override {
    WizardTest::SetUp();
    g_install_root = make_copy("Copy");
    g_wizard.preset_install_root = g_install_root;
  }
  void use_proxy(const ScriptServer& server) {
    g_prefs.proxy_host = "127.0.0.1";
    g_prefs.proxy_port_int = server.port;
  }
  // Passes (waiting on the sockets between them) until `done` holds for the page shown.
  template <class Done>
  WizardPage pass_until(Done done) {
    WizardPage page;
    for (int i = 0; i < 300; ++i) {
      page = pass();
      if (done(page)) return page;
      http_wait(20);
    }
    ADD_FAILURE() << "the page never got there; last body: " << page.body
                  << "\ncaption: " << page.caption;
    return page;
  }
};

TEST_F(SearchTest, ContactsTheDiscoveryHostWhileTheServerListIsMissing) {
  ScriptServer silent([](ScriptServer& s, int fd, int) { s.hold(fd); });
  use_proxy(silent);
  go_to(SCR_SEARCH);
  for (int i = 0; i < 3; ++i) {
    WizardPage page = pass();
    EXPECT_EQ(page.title, "Search for Updates");
    EXPECT_EQ(page.body, "I am contacting " ZX_DISCOVERY_HOST " to find an update server.");
    EXPECT_LT(page.progress, 0);
    EXPECT_EQ(page.next, SCR_NONE);
    EXPECT_EQ(page.back, SCR_PICK);  // also when the step list has no Pick Destination
    http_wait(20);
  }
  EXPECT_TRUE(g_server_list.empty());
}

TEST_F(SearchTest, ManifestTransferCaption) {
  const struct {
    const char* what;
    std::string head;  // response head; the body sent is 333 bytes, then silence
    std::string caption;
    float progress;
  } cases[] = {
      {"known length", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n",
       std::string(kChecking) + "33% done checking.", 0.33f},
      {"unknown length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
       std::string(kChecking) + "connecting to the server...", -0.01f},
      // More than announced: the figure stops at 100 %.
      {"longer than announced", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",
       std::string(kChecking) + "100% done checking.", 1.0f},
  };
  for (const auto& c : cases) {
    ScriptServer server([&](ScriptServer& s, int fd, int) {
      s.read_request(fd);
      ScriptServer::send_all(fd, c.head + std::string(333, 'z'));
      s.hold(fd);
    });
    use_proxy(server);
    http_close_all();
    g_server_list = {{"mirror.example", "/zephrix9/9.70/", "m"}};
    g_search_phase = SEARCH_FETCH;
    go_to(SCR_SEARCH);
    WizardPage page = pass_until([](const WizardPage& p) {
      const HttpConnection* conn = http_slot_connection(1);
      return conn && conn->bytes_written == 333 && !p.caption.empty();
    });
    EXPECT_EQ(page.caption, c.caption) << c.what;
    EXPECT_NEAR(page.progress, c.progress, 1e-6) << c.what;
    EXPECT_EQ(page.body, "I am downloading patch info from mirror.example.") << c.what;
    EXPECT_EQ(page.next, SCR_NONE) << c.what;
    EXPECT_EQ(g_search_phase, SEARCH_FETCH) << c.what;
    http_close_all();
  }
}

TEST_F(SearchTest, ArrivedManifestIsReadAndTheCopyScanned) {
  // The manifest names one file the copy has and one it lacks.
  const std::string have = "the file as installed";
  testutil::write_file(g_install_root + "have.txt", have);
  const std::string work = dir_ + "zip/";
  ASSERT_EQ(system(("mkdir -p '" + work + "'").c_str()), 0);
  testutil::write_file(work + "directory.txt",
                       "I\n900 version\nINSTALLER\nDIR Zephrix 9/\n"
                       "FILE x 0 0 3 7 " + md5_of(have.data(), have.size()) + " have.txt\n"
                       "FILE x 0 0 5 11 00000000000000000000000000000002 lack.txt\n");
  ASSERT_EQ(system(("cd '" + work + "' && zip -q directory.txt.zip directory.txt").c_str()), 0);
  const std::string archive = testutil::read_file(work + "directory.txt.zip");

  ScriptServer server([&](ScriptServer& s, int fd, int) {
    s.read_request(fd);
    ScriptServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                   std::to_string(archive.size()) + "\r\n\r\n" + archive);
    s.hold(fd);
  });
  use_proxy(server);
  g_server_list = {{"mirror.example", "/zephrix9/9.70/", "m"}};
  go_to(SCR_SEARCH);

  // The pass in which the archive is unpacked says it is being processed.
  WizardPage page = pass_until([](const WizardPage&) { return g_search_phase != SEARCH_FETCH; });
  EXPECT_EQ(g_search_phase, SEARCH_READ);
  EXPECT_EQ(page.body, "I am processing information about the available patches.");

  // The next pass reads it and starts the scan: all files handed out at once.
  page = pass();
  EXPECT_EQ(g_search_phase, SEARCH_DONE);
  ASSERT_EQ(g_file_plan.size(), 2u);
  EXPECT_EQ(page.body, "I am scanning " + g_install_root + " to see what files need updating.");
  EXPECT_EQ(page.caption, "Scanning 2 of 2 files.");
  EXPECT_EQ(page.progress, 1.0f);
  EXPECT_EQ(page.stop_confirmation, &wizard_stop_scan);

  // Once the scan ends the totals are known and the wizard moves on by itself.
  page = pass_until([](const WizardPage&) { return g_wizard.current != SCR_SEARCH; });
  EXPECT_EQ(g_wizard.current, SCR_DISK);
  EXPECT_EQ(page.back, SCR_NONE);
  EXPECT_EQ(g_download_total, 5);
  EXPECT_EQ(g_install_total, 11);

  // Coming back from Check Disk Space reads the manifest again and rescans from 0.
  g_file_plan.clear();
  g_wizard.scan.cursor = 77;
  go_to(SCR_SEARCH);
  page = pass();
  EXPECT_EQ(g_search_phase, SEARCH_DONE);
  EXPECT_EQ(g_file_plan.size(), 2u);
  EXPECT_EQ(page.caption, "Scanning 2 of 2 files.");
  EXPECT_EQ(g_wizard.scan.cursor, 2u);
}

TEST_F(SearchTest, UnreadableManifestLeavesOnlyBackAndQuit) {
  g_server_list = {{"mirror.example", "/zephrix9/9.70/", "m"}};
  ASSERT_EQ(discovery_temp_create(), 0);
  g_search_phase = SEARCH_FAILED;
  go_to(SCR_SEARCH);
  for (int press : {PRESS_NONE, PRESS_NEXT}) {
    WizardPage page = pass(press);
    EXPECT_EQ(page.body, "There was a problem reading information from the servers.");
    EXPECT_EQ(page.next, SCR_NONE);
    EXPECT_EQ(page.back, SCR_PICK);
    EXPECT_EQ(g_wizard.current, SCR_SEARCH);
  }
  EXPECT_EQ(g_search_phase, SEARCH_FAILED);  // no retry within the run
}

}  // namespace

// Back during a scan, then Next again: the scan's workers are stopped when the
// page is left, so reading the release information again cannot pull the
// file plan from under them (run under AddressSanitizer and ThreadSanitizer).
TEST_F(SearchTest, BackDuringAScanStopsItAndNextScansAgain) {
  const int kFiles = 400;
  const std::string body(64 * 1024, 'z');
  const std::string sig = md5_of(body.data(), body.size());
  std::string manifest = "I\n900 version\nINSTALLER\nDIR Zephrix 9/\n";
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".dat";
    testutil::write_file(g_install_root + name, body);
    // Every third file differs from the release.
    manifest += "FILE x 0 0 1 64 " + (i % 3 ? sig : std::string(32, '0')) + " " + name + "\n";
  }
  g_wizard.preset_install_root.clear();  // Back goes to Pick Destination, Next comes back
  g_server_list = {{"mirror.example", "/zephrix9/9.70/", "m"}};
  search_step();  // makes the temporary folder
  testutil::write_file(g_temp_folder + "directory.txt", manifest);
  for (int round = 0; round < 3; ++round) {
    g_search_phase = round == 0 ? SEARCH_READ : g_search_phase;
    if (round == 0) go_to(SCR_SEARCH);
    WizardPage page = pass();  // reads the release information and starts the scan
    ASSERT_EQ(g_file_plan.size(), static_cast<size_t>(kFiles)) << round;
    ASSERT_LT(g_wizard.scan.cursor, static_cast<uint32_t>(kFiles)) << round;
    EXPECT_TRUE(scan_plan_in_use());
    page = pass(PRESS_BACK);
    EXPECT_EQ(g_wizard.current, SCR_PICK);
    EXPECT_FALSE(scan_plan_in_use()) << "the scan outlived its page";
    EXPECT_EQ(g_wizard.scan.pool, nullptr);
    page = pass(PRESS_NEXT);  // Pick Destination: the copy is still chosen
    ASSERT_EQ(g_wizard.current, SCR_SEARCH);
    // A finished scan read again from the start: let one round run to its end.
    if (round == 2) {
      page = pass_until([](const WizardPage&) { return g_wizard.current != SCR_SEARCH; });
      EXPECT_EQ(g_wizard.current, SCR_DISK);
    } else {
      g_search_phase = SEARCH_DONE;  // as after the first read: entering reads again
    }
  }
  int current = 0;
  for (const FileEntry& e : g_file_plan) current += e.want().is_current;
  EXPECT_EQ(current, kFiles - (kFiles + 2) / 3);
  EXPECT_EQ(g_download_total, (kFiles + 2) / 3);
  EXPECT_NE(log().find("The scan was stopped."), std::string::npos);
}
