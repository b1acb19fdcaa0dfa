// HTTP client against real peers on loopback: a scripted server for exact
// bytes and faults, nginx for keep-alive, virtual hosts and large files.
// The application clock is frozen, so nothing here ever times out unless a
// test moves the clock on purpose.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "base/prefs.h"
#include "net/http.h"
#include "platform/app_clock.h"
#include "platform/file_ops.h"
#include "platform/thread.h"
#include "tests/net/peers.h"
#include "tests/testutil.h"

namespace {

using peers::ScriptServer;

// The User-agent value every request must carry, byte for byte.
const char* kAgent = "Installer-LIN/Zephrix Web Updater 2.06r1";
// The frozen app clock's starting time in seconds; the time-out tests move the clock from here.
constexpr double kT0 = 500.0;

// Calls net_check until it answers (the wall-clock bound only guards against
// a hang; it is never what a test measures).
int drive(int slot, std::string server, std::string path, const std::string& local) {
  // Twenty seconds of wall-clock time; if net_check is still working then, drive returns -1, which
  // no expected result equals.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    int r = net_check(slot, server, path, local);
    if (r != NET_WORKING) return r;
    usleep(50);
  }
  return -1;
}

// Each test gets a fresh temporary folder with the log inside it, reset preferences and the app
// clock frozen at kT0. Resetting the preferences in both SetUp and TearDown keeps one test's proxy
// out of the next.
struct HttpTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("http");
  void SetUp() override {
    g_prefs = Prefs();
    app_clock_set_for_tests(kT0);
    log_open(dir + "log.txt");
  }
  void TearDown() override {
    http_close_all();
    log_close();
    g_prefs = Prefs();
    testutil::rm_rf(dir);
  }
  std::string log_text() {
    // The log is flushed before the file is read, so that records still buffered are seen.
    log_flush();
    return testutil::read_file(dir + "log.txt");
  }
  // Every connection goes to this local port. Since the request carries the absolute URL and Host,
  // made-up server names need not resolve.
  void use_proxy(uint16_t port) {
    g_prefs.proxy_host = "127.0.0.1";
    g_prefs.proxy_port_int = port;
  }
};

// Builds the exact record the client logs for a failed transfer. The fields come in the order
// done, complete, error flag, status, OS error and response; the 404 case, for example, passes 1,
// 1, 0, 3, 0 and "Not Found (#404)".
std::string error_record(const std::string& local, const std::string& server,
                         const std::string& path, int done, int complete, int err, int stat,
                         int os_err, const std::string& response) {
  std::ostringstream s;
  s << "HTTP Error for " << local << "\n   server     =" << server << "\n   file       =" << path
    << "\n   IsDone     =" << done << "\n   IsComplete =" << complete << "\n   IsErr      =" << err
    << "\n   GetStat    =" << stat << "\n   GetOSErr   =" << os_err << "\n   response   =" << response
    << "\n\n";
  return s.str();
}

std::string timeout_record(const std::string& local, const std::string& server,
                           const std::string& path) {
  // A time-out record names only the local file, server and path.
  return "Timeout for " + local + "\n   server     =" + server + "\n   file       =" + path + "\n\n";
}

// ---------------------------------------------------------------------------
// Scripted server

TEST_F(HttpTest, RequestIsTheAbsoluteFormWithHostAndAgentOnly) {
  // Reads one request, answers with a five-byte body, then records everything the client sends
  // until it closes, and flags that the close was seen.
  ScriptServer srv([](ScriptServer& s, int fd, int) {
    s.read_request(fd);
    ScriptServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    s.drain(fd);  // anything else the client sends is recorded too
    s.sent = true;
  });
  use_proxy(srv.port);
  const std::string local = dir + "a.txt";
  ASSERT_EQ(drive(3, "s", "/a b.txt", local), NET_COMPLETE);
  EXPECT_EQ(testutil::read_file(local), "hello");
  const HttpConnection* c = http_slot_connection(3);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->expected_length, 5);
  EXPECT_EQ(c->bytes_written, 5);
  http_close_all();
  // Waits up to two seconds for the server to see the close, so that all_received holds the whole
  // stream: exactly one request of four lines, with the space escaped.
  for (int i = 0; i < 2000 && !srv.sent; ++i) usleep(1000);  // the server sees the close
  EXPECT_EQ(srv.all_received(), std::string("GET http://s/a%20b.txt HTTP/1.1\r\nHost: s\r\n") +
                                    "User-agent: " + kAgent + "\r\n\r\n");
  EXPECT_EQ(log_text(), "");
}

// Builds requests without any network and checks only the request line. Reserved and control bytes
// become %XX in uppercase hex, UTF-8 names are escaped byte by byte, and letters, digits, "-",
// "_", "~", "." and "/" stay as they are.
TEST_F(HttpTest, RequestLineEscapesEveryByteThatIsNotPlainInAPath) {
  struct Case {
    const char* path;
    const char* line;
  } cases[] = {
      {"/a b.txt", "GET http://s/a%20b.txt HTTP/1.1"},
      {"/docs/C# notes.txt", "GET http://s/docs/C%23%20notes.txt HTTP/1.1"},
      {"/50% off.txt", "GET http://s/50%25%20off.txt HTTP/1.1"},
      {"/what?.txt", "GET http://s/what%3F.txt HTTP/1.1"},
      {"/a+b&c=d;e.txt", "GET http://s/a%2Bb%26c%3Dd%3Be.txt HTTP/1.1"},
      {"/Gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5.txt",  // UTF-8 names, byte by byte
       "GET http://s/Gr%C3%BC%C3%9Fe/%E6%97%A5.txt HTTP/1.1"},
      {"/keep-these_~.AZaz09/x", "GET http://s/keep-these_~.AZaz09/x HTTP/1.1"},
      {"/ctl\x01\x7F\xFF\r\n", "GET http://s/ctl%01%7F%FF%0D%0A HTTP/1.1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    HttpConnection c;
    http_start_request(c, k.path, {{"Host", "s"}}, "");
    // The request line is the part of send_buf before the first CR LF.
    EXPECT_EQ(c.send_buf.substr(0, c.send_buf.find("\r\n")), k.line);
  }
}

TEST_F(HttpTest, ProxySettingsChooseWhereTheConnectionGoes) {
  struct Case {
    const char* proxy;
    int port;
    const char* lookup;
    uint16_t want_port;
  } cases[] = {
      {"127.0.0.1", 0, "127.0.0.1", 80},       // proxy port 0 means 80
      {"127.0.0.1", -1, "127.0.0.1", 65535},   // an invalid port text gives -1
      {"", 8080, "server.test", 8080},         // no proxy: the server on the given port
      {"", 0, "server.test", 80},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.proxy) + ":" + std::to_string(k.port));
    g_prefs.proxy_host = k.proxy;
    g_prefs.proxy_port_int = k.port;
    EXPECT_EQ(http_lookup_name("server.test"), k.lookup);
    EXPECT_EQ(http_connect_port(), k.want_port);
  }
}

TEST_F(HttpTest, ReachesTheServerThroughTheProxyOrDirectly) {
  ScriptServer srv([](ScriptServer& s, int fd, int) {
    s.read_request(fd);
    ScriptServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    s.hold(fd);
  });
  // Through the proxy: the server name itself is never looked up.
  use_proxy(srv.port);
  // A name of this form can never resolve, so completing proves that the proxy alone was looked
  // up.
  const std::string nowhere = std::string(70, 'n') + ".invalid";
  EXPECT_EQ(drive(3, nowhere, "/p", dir + "p"), NET_COMPLETE);
  const HttpConnection* c = http_slot_connection(3);
  ASSERT_NE(c, nullptr);
  // The address is held in network byte order.
  EXPECT_EQ(c->address, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(c->port, srv.port);
  http_close_all();
  // No proxy host: the server's own address, on the proxy port.
  g_prefs.proxy_host.clear();
  EXPECT_EQ(drive(3, "localhost", "/d", dir + "d"), NET_COMPLETE);
  EXPECT_EQ(srv.connections, 2);
  const std::string got = srv.all_received();
  // Both requests keep the absolute form and the Host line, with or without a proxy.
  EXPECT_NE(got.find("GET http://" + nowhere + "/p HTTP/1.1\r\nHost: " + nowhere + "\r\n"),
            std::string::npos);
  EXPECT_NE(got.find("GET http://localhost/d HTTP/1.1\r\nHost: localhost\r\n"), std::string::npos);
}

// One scripted answer: the pieces it is sent in, the result net_check must give, and what the
// local file must hold afterwards.
struct Reply {
  const char* name;
  std::vector<std::string> pieces;  // sent one by one, a little apart
  int result;
  std::string file;
};

TEST_F(HttpTest, ResponsesThatEndTheTransfer) {
  const Reply replies[] = {
      {"empty body", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, NET_COMPLETE, ""},
      {"interim status in the same segment",
       {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
       NET_COMPLETE, "hello"},
      {"interim status, then the rest",
       {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"},
       NET_COMPLETE, "hi"},
      {"repeated header: the first wins",
       {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 9\r\n\r\nabc"}, NET_COMPLETE, "abc"},
      {"header and body cut anywhere",
       {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 6\r", "\n\r", "\nab", "cdef"}, NET_COMPLETE,
       "abcdef"},
      {"not found: body kept, failure",
       {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!"}, NET_FAILED, "not here!"},
  };
  // Each reply uses its own slot and file, starting at 5, so the sixth, the 404, writes out10,
  // which the single expected log record names.
  int slot = 5;
  for (const auto& r : replies) {
    SCOPED_TRACE(r.name);
    ScriptServer srv([&r](ScriptServer& s, int fd, int) {
      s.read_request(fd);
      for (const auto& p : r.pieces) {
        ScriptServer::send_all(fd, p);
        usleep(2000);
      }
      s.hold(fd);
    });
    use_proxy(srv.port);
    const std::string local = dir + "out" + std::to_string(slot);
    // The old contents must vanish even when the body is empty, and the file must exist
    // afterwards.
    testutil::write_file(local, "old contents");
    EXPECT_EQ(drive(slot, "end.test", "/x", local), r.result);
    struct stat st;
    ASSERT_EQ(stat(local.c_str(), &st), 0);
    EXPECT_EQ(testutil::read_file(local), r.file);
    ++slot;
  }
  // Only the 404 is logged: done and complete are 1, the status is 3, and the response shows the
  // reason phrase with its code.
  EXPECT_EQ(log_text(), error_record(dir + "out10", "end.test", "/x", 1, 1, 0, 3, 0,
                                     "Not Found (#404)"));
}

// Answers that HTTP/1.1 allows and servers, gateways and CDNs send: each must
// complete with exactly the body's bytes in the file, however it is cut into
// pieces on the way, and the request stays the same four lines.
TEST_F(HttpTest, LegalResponseVariantsComplete) {
  // The header block every chunked variant starts with; the chunks follow it.
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Variant {
    const char* name;
    std::string reply;
    std::string body;
  } variants[] = {
      {"header names in lower case", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello", "hello"},
      {"header names in mixed case", "HTTP/1.1 200 OK\r\nCONTENT-length: 2\r\n\r\nhi", "hi"},
      {"no blank after the colon", "HTTP/1.1 200 OK\r\nContent-Length:3\r\n\r\nabc", "abc"},
      {"blanks and tabs around the value",
       "HTTP/1.1 200 OK\r\nContent-Length: \t 4 \t\r\n\r\nwxyz", "wxyz"},
      {"empty reason phrase", "HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\nok", "ok"},
      {"no reason phrase and no blank", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", "ok"},
      {"HTTP/1.0 status line", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
      {"chunked, one chunk", chunked + "5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"chunked, several chunks in hex of both cases",
       chunked + "a\r\n0123456789\r\nB\r\nabcdefghijk\r\n1\r\n!\r\n0\r\n\r\n",
       "0123456789abcdefghijk!"},
      {"chunked, extensions and trailer fields",
       chunked + "4;name=value\r\nwiki\r\n5 ; x\r\npedia\r\n0\r\nExpires: never\r\nX-T: 1\r\n\r\n",
       "wikipedia"},
      {"chunked, no data at all", chunked + "0\r\n\r\n", ""},
      {"chunked in any case, outranking Content-Length",
       "HTTP/1.1 200 OK\r\ncontent-length: 99\r\ntransfer-encoding: gzip, Chunked\r\n\r\n"
       "2\r\nok\r\n0\r\n\r\n",
       "ok"},
      {"chunked body holding CR LF and framing-like bytes",
       chunked + "b\r\n0\r\n\r\nab\r\n\r\n\r\n0\r\n\r\n", "0\r\n\r\nab\r\n\r\n"},
      {"chunked after an interim status",
       "HTTP/1.1 100 Continue\r\n\r\n" + chunked + "3\r\nyes\r\n0\r\n\r\n", "yes"},
  };
  // Slots count up from 3, three per variant, one for each way of cutting the reply.
  int slot = 3;
  for (const auto& v : variants) {
    // Whole, then cut into pieces of 1 and of 7 bytes: every framing element
    // arrives split somewhere.
    for (size_t piece : {v.reply.size(), size_t{1}, size_t{7}}) {
      SCOPED_TRACE(std::string(v.name) + ", pieces of " + std::to_string(piece));
      ScriptServer srv([&v, piece](ScriptServer& s, int fd, int) {
        s.read_request(fd);
        // Sends the reply in slices of piece bytes and pauses only when it is really split, so the
        // whole reply goes in one send.
        for (size_t at = 0; at < v.reply.size(); at += piece) {
          ScriptServer::send_all(fd, v.reply.substr(at, piece));
          if (piece < v.reply.size()) usleep(300);
        }
        s.hold(fd);
      });
      use_proxy(srv.port);
      const std::string local = dir + "v" + std::to_string(slot);
      ASSERT_EQ(drive(slot, "legal.test", "/f", local), NET_COMPLETE);
      EXPECT_TRUE(testutil::read_file(local) == v.body) << testutil::read_file(local);
      const HttpConnection* c = http_slot_connection(slot);
      ASSERT_NE(c, nullptr);
      // After completion expected_length holds the decoded body size, so a chunked reply carrying
      // "Content-Length: 99" gives 2.
      EXPECT_EQ(c->expected_length, static_cast<int64_t>(v.body.size()));
      http_close_all();
      // Whatever the answer, the request stays the same four lines.
      EXPECT_EQ(srv.all_received(), std::string("GET http://legal.test/f HTTP/1.1\r\nHost: legal.test\r\n") +
                                        "User-agent: " + kAgent + "\r\n\r\n");
      ++slot;
    }
  }
  EXPECT_EQ(log_text(), "");
}

// A connection that delivered a chunked body carries the next request.
TEST_F(HttpTest, ConnectionIsKeptAfterAChunkedBody) {
  ScriptServer srv([](ScriptServer& s, int fd, int) {
    // Answers every request on one connection until read_request returns empty, the sign that the
    // client has closed.
    while (!s.read_request(fd).empty())
      ScriptServer::send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "2\r\nok\r\n0\r\n\r\n");
  });
  use_proxy(srv.port);
  EXPECT_EQ(drive(3, "keep.test", "/1", dir + "1"), NET_COMPLETE);
  EXPECT_EQ(drive(3, "keep.test", "/2", dir + "2"), NET_COMPLETE);
  EXPECT_EQ(testutil::read_file(dir + "2"), "ok");
  http_close_all();
  // One connection proves that the second request went out on the first one's socket.
  EXPECT_EQ(srv.connections, 1);
}

// Broken or overlong answers fail at once, as the server's fault; nothing
// beyond the limit reaches the disk.
TEST_F(HttpTest, BrokenChunksAndOverlongBodiesFailAsTheServersFault) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string reply;
    // A limit of -1 passes no size limit; most_on_disk is how many body bytes may have reached the
    // file before the failure.
    int64_t limit;
    int os_error;
    size_t most_on_disk;
  } cases[] = {
      {"chunk size that is not hex", chunked + "zz\r\nab\r\n0\r\n\r\n", -1, ERR_NET_BAD_CHUNK, 0},
      {"chunk size beyond 64 bits", chunked + "10000000000000000\r\n", -1, ERR_NET_BAD_CHUNK, 0},
      {"data longer than its chunk", chunked + "2\r\nabc\r\n0\r\n\r\n", -1, ERR_NET_BAD_CHUNK, 2},
      {"endless chunk-size line", chunked + "1" + std::string(70000, '0'), -1, EMSGSIZE, 0},
      {"endless trailer", chunked + "0\r\n" + std::string(70000, 'x'), -1, EMSGSIZE, 0},
      {"Content-Length above the limit", "HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n", 100,
       ERR_NET_TOO_LONG, 0},
      {"chunked body above the limit", chunked + "40\r\n" + std::string(64, 'c') + "\r\n40\r\n" +
       std::string(64, 'd'), 100, ERR_NET_TOO_LONG, 64},
  };
  int slot = 3;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ScriptServer srv([&k](ScriptServer& s, int fd, int) {
      s.read_request(fd);
      ScriptServer::send_all(fd, k.reply);
      s.hold(fd);
    });
    use_proxy(srv.port);
    const std::string local = dir + "b" + std::to_string(slot);
    std::string server = "broken.test", path = "/b";
    int r = NET_WORKING;
    // Polls net_check directly, because drive passes no size limit; 20000 rounds of 100
    // microseconds bound the wait.
    for (int i = 0; i < 20000 && r == NET_WORKING; ++i) {
      r = net_check(slot, server, path, local, k.limit);
      if (r == NET_WORKING) usleep(100);
    }
    EXPECT_EQ(r, NET_FAILED);
    // The local error stays 0, and the cause shows only as the OS error in the logged record.
    EXPECT_EQ(http_slot_local_error(slot), 0);
    EXPECT_NE(log_text().find("   GetOSErr   =" + std::to_string(k.os_error) + "\n"), std::string::npos)
        << log_text();
    EXPECT_LE(testutil::read_file(local).size(), k.most_on_disk);
    // Reopening the log starts it afresh for the next case.
    log_open(dir + "log.txt");
    ++slot;
  }
}

// A destination that cannot be written is the local disk's fault: the caller
// learns the error number and must not blame the server.
TEST_F(HttpTest, DestinationThatCannotBeWrittenIsALocalError) {
  ScriptServer srv([](ScriptServer& s, int fd, int) {
    s.read_request(fd);
    ScriptServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    s.hold(fd);
  });
  use_proxy(srv.port);
  // The folder does not exist, so the transfer fails and the slot reports ENOENT as its local
  // error.
  EXPECT_EQ(drive(3, "local.test", "/f", dir + "no such folder/f"), NET_FAILED);
  EXPECT_EQ(http_slot_local_error(3), ENOENT);
  http_close_all();
  // The next transfer on the slot starts with a clean record.
  EXPECT_EQ(drive(3, "local.test", "/f", dir + "f"), NET_COMPLETE);
  EXPECT_EQ(http_slot_local_error(3), 0);
}

// A proxy that cannot be reached is told apart from servers that fail.
TEST_F(HttpTest, UnreachableProxyIsReportedWithItsReason) {
  // Before any attempt, no proxy error is recorded.
  EXPECT_EQ(http_proxy_error(), 0);
  // Nothing listens on a free port, so the connection is refused; a name that cannot resolve then
  // gives ERR_NET_NO_SERVER instead.
  use_proxy(peers::free_port());
  EXPECT_EQ(drive(3, "any.test", "/f", dir + "f"), NET_FAILED);
  EXPECT_EQ(http_proxy_error(), ECONNREFUSED);
  g_prefs.proxy_host = std::string(40, 'p') + ".invalid";
  EXPECT_EQ(drive(4, "other.test", "/f", dir + "f"), NET_FAILED);
  EXPECT_EQ(http_proxy_error(), ERR_NET_NO_SERVER);
  // Reached once: no error any more, whatever the server answers.
  ScriptServer srv([](ScriptServer& s, int fd, int) {
    s.read_request(fd);
    ScriptServer::send_all(fd, "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n");
    s.hold(fd);
  });
  use_proxy(srv.port);
  // A proxy that answers, even with status 500, clears the proxy error, and it stays clear once
  // the proxy host is removed.
  EXPECT_EQ(drive(5, "third.test", "/f", dir + "f"), NET_FAILED);
  EXPECT_EQ(http_proxy_error(), 0);
  g_prefs.proxy_host.clear();
  EXPECT_EQ(http_proxy_error(), 0);
}

TEST_F(HttpTest, ResetInTheMiddleOfTheBodyFailsWithTheErrorRecord) {
  ScriptServer srv([](ScriptServer& s, int fd, int) {
    s.read_request(fd);
    // Half of the promised 1000 bytes, then a pause so that they arrive before the reset.
    ScriptServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'b'));
    usleep(20000);
    ScriptServer::reset(fd);  // close() below then sends a reset
  });
  use_proxy(srv.port);
  EXPECT_EQ(drive(3, "reset.test", "/big", dir + "big"), NET_FAILED);
  // The record shows done 1 and complete 0 with the 200 response, and the slot keeps no
  // connection.
  EXPECT_EQ(log_text(), error_record(dir + "big", "reset.test", "/big", 1, 0, 0, 3, 0, "OK (#200)"));
  EXPECT_EQ(http_slot_connection(3), nullptr);
}

// Responses that never complete: only the inactivity time-out ends them.
TEST_F(HttpTest, StalledOrUnendingResponsesTimeOutAfterSixtySecondsOfTheAppClock) {
  struct Case {
    const char* name;
    std::string reply;
    bool close_after;
    std::string file;
  } cases[] = {
      {"stall in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", false, "abcd"},
      {"close without Content-Length", "HTTP/1.1 200 OK\r\n\r\nall of it", true, "all of it"},
      {"lines ended by a bare LF", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, ""},
      {"chunked body that stops before its last chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", false, "abc"},
  };
  int slot = 3;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ScriptServer srv([&k](ScriptServer& s, int fd, int) {
      s.read_request(fd);
      ScriptServer::send_all(fd, k.reply);
      if (k.close_after) shutdown(fd, SHUT_WR);
      s.sent = true;
      s.hold(fd);
    });
    use_proxy(srv.port);
    // Each case starts the clock at kT0 again, because the previous case moved it on.
    app_clock_set_for_tests(kT0);
    const std::string local = dir + "stall" + std::to_string(slot);
    std::string server = "stall.test", path = "/s";
    // Polls until the server has sent its answer, then twenty times more to take in what is on its
    // way; every poll must still be working.
    for (int i = 0; i < 4000 && !srv.sent; ++i) {
      ASSERT_EQ(net_check(slot, server, path, local), NET_WORKING);
      usleep(500);
    }
    for (int i = 0; i < 20; ++i) {  // take in what is on its way
      ASSERT_EQ(net_check(slot, server, path, local), NET_WORKING);
      usleep(500);
    }
    // Exactly sixty seconds without data is allowed; 60.25 seconds fails with the time-out record,
    // drops the connection and keeps the bytes already written.
    app_clock_set_for_tests(kT0 + 60.0);
    EXPECT_EQ(net_check(slot, server, path, local), NET_WORKING) << "60 s is not yet too long";
    EXPECT_EQ(log_text(), "");
    app_clock_set_for_tests(kT0 + 60.25);
    EXPECT_EQ(net_check(slot, server, path, local), NET_FAILED);
    EXPECT_EQ(log_text(), timeout_record(local, server, path));
    EXPECT_EQ(http_slot_connection(slot), nullptr);
    if (!k.file.empty()) {
      EXPECT_EQ(testutil::read_file(local), k.file);
    }
    log_open(dir + "log.txt");  // fresh log for the next case
    ++slot;
  }
}

TEST_F(HttpTest, BodyDataKeepsTheTransferAliveAcrossTheTimeout) {
  ScriptServer srv([](ScriptServer& s, int fd, int) {
    s.read_request(fd);
    ScriptServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab");
    s.sent = true;
    while (s.sent && !s.stop) usleep(1000);  // the test clears `sent` to go on
    ScriptServer::send_all(fd, "cd");
    s.hold(fd);
  });
  use_proxy(srv.port);
  std::string server = "alive.test", path = "/a";
  const std::string local = dir + "alive";
  for (int i = 0; i < 4000 && !srv.sent; ++i) {
    net_check(3, server, path, local);
    usleep(500);
  }
  for (int i = 0; i < 20; ++i) net_check(3, server, path, local), usleep(500);
  app_clock_set_for_tests(kT0 + 59.0);
  // The clock stands one second short of the time-out when "cd" arrives; the transfer must
  // complete rather than fail.
  srv.sent = false;  // the rest arrives at t0 + 59, which restarts the minute
  int r = NET_WORKING;
  for (int i = 0; i < 4000 && r == NET_WORKING; ++i) {
    r = net_check(3, server, path, local);
    if (r == NET_WORKING) usleep(500);
  }
  EXPECT_EQ(r, NET_COMPLETE);
  EXPECT_EQ(testutil::read_file(local), "abcd");
}

TEST_F(HttpTest, ConnectionCloseInAnyCaseForbidsReuse) {
  struct Case {
    const char* header;
    int connections;
  } cases[] = {{"Connection: CLOSE\r\n", 2}, {"Connection: keep-alive\r\n", 1}, {"", 1}};
  int slot = 3;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.header);
    ScriptServer srv([&k](ScriptServer& s, int fd, int) {
      // Answers every request on the connection and never closes it itself.
      while (!s.stop) {
        if (s.read_request(fd).empty()) return;
        ScriptServer::send_all(fd, std::string("HTTP/1.1 200 OK\r\n") + k.header +
                                       "Content-Length: 2\r\n\r\nok");
      }
    });
    use_proxy(srv.port);
    EXPECT_EQ(drive(slot, "reuse.test", "/one", dir + "one"), NET_COMPLETE);
    EXPECT_EQ(drive(slot, "reuse.test", "/two", dir + "two"), NET_COMPLETE);
    http_close_all();  // the server thread serves one connection at a time
    EXPECT_EQ(srv.connections, k.connections);
    ++slot;
  }
}

// occupy_worker keeps one pool worker busy until s_release_workers is set.
std::atomic<bool> s_release_workers{false};
int occupy_worker(void*) {
  while (!s_release_workers) usleep(1000);
  return 0;
}

// After the first file completes on slot 3, a request for another server on the same slot must not
// report that old completion while its name lookup is pending.
TEST_F(HttpTest, FinishedTransferDoesNotAnswerForTheNextFileWhileItsServerIsLookedUp) {
  ScriptServer srv([](ScriptServer& s, int fd, int) {
    for (;;) {  // every request on the connection, answered with its own path
      const std::string req = s.read_request(fd);
      if (req.empty()) return;
      const std::string path = req.substr(req.find("/", 11), req.find(" HTTP/") - req.find("/", 11));
      ScriptServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) +
                                     "\r\n\r\n" + path);
    }
  });
  use_proxy(srv.port);
  ASSERT_EQ(drive(3, "first.test", "/one", dir + "1"), NET_COMPLETE);

  // Lookups now go to worker threads, which are all kept busy: the lookup of
  // the next server stays in flight as long as the test wants.
  thread_set_threaded_gl(true);
  thread_pool_start();
  ASSERT_GT(thread_pool_workers(), 0);
  std::vector<ThreadCall*> busy;
  s_release_workers = false;
  // One occupying call per worker leaves none free for the lookup.
  for (int i = 0; i < thread_pool_workers(); ++i) busy.push_back(thread_async_start(occupy_worker, nullptr));
  std::string server = "second.test", path = "/two";
  // Five polls all stay working, and no local file is created.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(net_check(3, server, path, dir + "2"), NET_WORKING);
  EXPECT_NE(access((dir + "2").c_str(), F_OK), 0);

  s_release_workers = true;
  // Every busy call must finish before the lookup can run and the transfer complete.
  for (ThreadCall* c : busy) thread_async_finish(c);
  EXPECT_EQ(drive(3, "second.test", "/two", dir + "2"), NET_COMPLETE);
  EXPECT_EQ(testutil::read_file(dir + "2"), "/two");
  http_close_all();
  // The pool is stopped and threading switched off so that later tests run their lookups as
  // before.
  thread_pool_stop();
  thread_set_threaded_gl(false);
}

// Servers end idle kept-alive connections. One that has already gone is not
// used for the next file; one that goes while the request is on its way (it
// half-closes, then resets on the request) fails at once, not after the
// time-out, and the caller's retry connects anew.
TEST_F(HttpTest, KeptConnectionThatTheServerEndsIsNotReusedOrFailsFast) {
  for (bool while_requesting : {false, true}) {
    SCOPED_TRACE(while_requesting ? "ended during the request" : "ended while idle");
    // index counts connections: the second and later ones just answer and hold. The first answers
    // once and, when idle, shuts its write side before the next request; otherwise it waits for
    // that request, shuts down and returns, and the close with unread data resets.
    ScriptServer srv([while_requesting](ScriptServer& s, int fd, int index) {
      s.read_request(fd);
      ScriptServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      if (index > 0) return s.hold(fd);
      if (!while_requesting) shutdown(fd, SHUT_WR);
      s.sent = true;
      s.wait_readable(fd);  // the next request, left unread
      if (while_requesting) {
        shutdown(fd, SHUT_WR);
        usleep(20000);  // the end of stream reaches the client before the reset
      }
    });  // closing with the request unread resets the connection
    use_proxy(srv.port);
    ASSERT_EQ(drive(3, "idle.test", "/1", dir + "1"), NET_COMPLETE);
    for (int i = 0; i < 2000 && !srv.sent; ++i) usleep(1000);
    // After the server flags sent, an extra 20 ms lets the end of stream reach the client before
    // the next file.
    usleep(20000);
    if (while_requesting) {
      // The first attempt fails at once with a logged error record; the retry below then connects
      // anew, so both rounds end with two connections.
      EXPECT_EQ(drive(3, "idle.test", "/2", dir + "2"), NET_FAILED);
      EXPECT_NE(log_text().find("HTTP Error for " + dir + "2\n"), std::string::npos);
    }
    EXPECT_EQ(drive(3, "idle.test", "/2", dir + "2"), NET_COMPLETE);
    EXPECT_EQ(srv.connections, 2);
    http_close_all();
  }
}

TEST_F(HttpTest, EndlessHeaderBlockFailsOnceItPassesTheLimit) {
  std::atomic<long> sent_bytes{0};
  ScriptServer srv([&sent_bytes](ScriptServer& s, int fd, int) {
    s.read_request(fd);
    // Each filler line is 1012 bytes; the server stops by itself after 64 MiB or when a send
    // fails.
    std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
    bool ok = ScriptServer::send_all(fd, "HTTP/1.1 200 OK\r\n");
    while (ok && !s.stop && sent_bytes < (64L << 20)) {  // the client gives up long before
      ok = ScriptServer::send_all(fd, line);
      sent_bytes += static_cast<long>(line.size());
    }
  });
  use_proxy(srv.port);
  EXPECT_EQ(drive(3, "endless.test", "/h", dir + "h"), NET_FAILED);
  // The record shows done 0, complete 0, the error flag 1, status 6 and EMSGSIZE, with the 200
  // status line already read.
  EXPECT_EQ(log_text(), error_record(dir + "h", "endless.test", "/h", 0, 0, 1, 6, EMSGSIZE, "OK (#200)"));
  // Less than 16 MiB sent shows that the client stopped reading long before the server's own
  // limit.
  EXPECT_LT(sent_bytes.load(), 16L << 20);
}

TEST_F(HttpTest, UnresolvableServerFailsAtOnceWithoutLogRecordEveryTime) {
  // The lookup fails every time; nothing is logged, no connection is kept and no local file is
  // created.
  const std::string server = std::string(70, 'u') + ".invalid";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(drive(3, server, "/f", dir + "f"), NET_FAILED);
  EXPECT_EQ(http_slot_connection(3), nullptr);
  EXPECT_EQ(log_text(), "");
  EXPECT_NE(access((dir + "f").c_str(), F_OK), 0);
}

// A caller that breaks the naming convention is a programming error: the
// alert ends the program (in test mode its lines go to the log, here stderr).
TEST_F(HttpTest, MisplacedSlashesAreProgrammingErrors) {
  struct Case {
    const char* server;
    const char* path;
    const char* line;
  } cases[] = {
      {"slash.test/", "/f", "net_check error! You have a dirchar at the end of the server name!"},
      {"slash.test", "f",
       "net_check error! You do not have a dirchar at the beginning of the directory name!"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.server);
    g_prefs.proxy_host = "127.0.0.1";
    // Runs in a child process, which must exit with code 1 and print the alert line on stderr.
    EXPECT_EXIT(
        {
          log_open("/dev/stderr");
          opt_parse("--qa_script");
          drive(3, k.server, k.path, dir + "f");
        },
        ::testing::ExitedWithCode(1), k.line);
  }
}

// ---------------------------------------------------------------------------
// nginx

struct NginxTest : HttpTest {
  // One nginx serves both virtual hosts for the whole suite. If it fails to start, the failure is
  // added once and each test's SetUp stops at the pid check.
  static peers::Nginx* nginx;
  static void SetUpTestSuite() {
    nginx = new peers::Nginx;
    std::string why;
    if (!nginx->start({"alpha.test", "beta.test"}, &why)) {
      ADD_FAILURE() << "nginx did not start: " << why;
    }
  }
  static void TearDownTestSuite() {
    delete nginx;
    nginx = nullptr;
  }
  void SetUp() override {
    HttpTest::SetUp();
    ASSERT_GT(nginx->pid, 0);
    use_proxy(nginx->port);
  }
  // Writes a file under nginx's prefix, host and path, creating its folders first; the quotes
  // allow spaces in the path.
  static void put(const std::string& host, const std::string& path, const std::string& data) {
    const std::string full = nginx->prefix + host + path;
    (void)!system(("mkdir -p '" + full.substr(0, full.rfind('/')) + "'").c_str());
    testutil::write_file(full, data);
  }
  // Access-log lines "connection requests host uri status" since `from`. nginx
  // writes a line after the response has gone out, so the client may finish
  // first: wait up to two seconds for `want` lines.
  static std::vector<std::vector<std::string>> log_lines(size_t from, size_t want) {
    std::string text = nginx->access_log();
    // Up to 200 waits of 10 ms each, two seconds in all, for want new lines after the from offset.
    for (int i = 0; i < 200; ++i) {
      const std::string fresh = text.size() > from ? text.substr(from) : std::string();
      if (static_cast<size_t>(std::count(fresh.begin(), fresh.end(), '\n')) >= want) break;
      usleep(10000);
      text = nginx->access_log();
    }
    std::vector<std::vector<std::string>> out;
    // Each access-log line is split at whitespace into its fields.
    std::istringstream in(text.size() > from ? text.substr(from) : std::string());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::vector<std::string> fields;
      std::string w;
      while (f >> w) fields.push_back(w);
      out.push_back(fields);
    }
    return out;
  }
};
peers::Nginx* NginxTest::nginx = nullptr;

TEST_F(NginxTest, KeepsTheConnectionAcrossFilesAndHostsUntilAFailure) {
  put("alpha.test", "/one.txt", "first");
  put("alpha.test", "/sub dir/two.bin", std::string(70000, 't'));
  put("beta.test", "/three.txt", "from beta");
  const size_t from = nginx->access_log().size();
  // All five files go through slot 7, so any reuse of its connection shows in the access log.
  const int slot = 7;

  EXPECT_EQ(drive(slot, "alpha.test", "/one.txt", dir + "1"), NET_COMPLETE);
  EXPECT_EQ(drive(slot, "alpha.test", "/sub dir/two.bin", dir + "2"), NET_COMPLETE);
  EXPECT_EQ(drive(slot, "beta.test", "/three.txt", dir + "3"), NET_COMPLETE);
  EXPECT_EQ(drive(slot, "beta.test", "/missing.txt", dir + "4"), NET_FAILED);
  EXPECT_EQ(drive(slot, "alpha.test", "/one.txt", dir + "5"), NET_COMPLETE);

  EXPECT_EQ(testutil::read_file(dir + "1"), "first");
  EXPECT_EQ(testutil::read_file(dir + "2"), std::string(70000, 't'));
  EXPECT_EQ(testutil::read_file(dir + "3"), "from beta");
  // A failed transfer keeps nginx's 404 page in the file.
  EXPECT_NE(testutil::read_file(dir + "4").find("404"), std::string::npos);  // nginx's error page
  EXPECT_EQ(testutil::read_file(dir + "5"), "first");
  EXPECT_NE(log_text().find("HTTP Error for " + dir + "4\n"), std::string::npos);
  EXPECT_NE(log_text().find("   response   =Not Found (#404)\n"), std::string::npos);

  auto lines = log_lines(from, 5);
  ASSERT_EQ(lines.size(), 5u);
  // Each row holds the request count on the connection, the host, the URI as sent (escaped) and
  // the status.
  const char* want[][4] = {{"1", "alpha.test", "/one.txt", "200"},
                           {"2", "alpha.test", "/sub%20dir/two.bin", "200"},
                           {"3", "beta.test", "/three.txt", "200"},
                           {"4", "beta.test", "/missing.txt", "404"},
                           {"1", "alpha.test", "/one.txt", "200"}};
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_EQ(lines[i].size(), 5u);
    EXPECT_EQ(lines[i][1], want[i][0]) << "requests on the connection, line " << i;
    EXPECT_EQ(lines[i][2], want[i][1]);
    EXPECT_EQ(lines[i][3], want[i][2]);
    EXPECT_EQ(lines[i][4], want[i][3]);
  }
  // One connection for the first four (nginx kept it open after the 404);
  // the failure ends ours, so the last file comes on a new one.
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(lines[i][0], lines[0][0]);
  EXPECT_NE(lines[4][0], lines[0][0]);
}

TEST_F(NginxTest, FetchesFilesWhoseNamesHoldHashPercentAndQuestionMark) {
  const std::string name = "/odd #1 50% what?.txt";
  put("alpha.test", name, "odd name");
  const size_t from = nginx->access_log().size();
  ASSERT_EQ(drive(9, "alpha.test", name, dir + "odd"), NET_COMPLETE);
  EXPECT_EQ(testutil::read_file(dir + "odd"), "odd name");
  auto lines = log_lines(from, 1);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 5u);
  // nginx logs the request URI as received, so the escaping of "#", "%", "?" and the spaces shows
  // here.
  EXPECT_EQ(lines[0][3], "/odd%20%231%2050%25%20what%3F.txt");
  EXPECT_EQ(lines[0][4], "200");
}

TEST_F(NginxTest, FilesOfEverySizeArriveIntactWithProgressFigures) {
  std::mt19937 rng(7);
  // Sizes of 0 and 1, on either side of 65536, near three million and 48 MiB.
  const size_t sizes[] = {0, 1, 65535, 65536, 65537, 3000001, 48u << 20};
  int n = 0;
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    // The fixed seed gives the same random bytes on every run.
    for (auto& ch : data) ch = static_cast<char>(rng());
    const std::string name = "/f" + std::to_string(n++);
    put("alpha.test", name, data);
    const std::string local = dir + "got" + name.substr(1);
    ASSERT_EQ(drive(8, "alpha.test", name, local), NET_COMPLETE);
    const HttpConnection* c = http_slot_connection(8);
    ASSERT_NE(c, nullptr);
    // Both progress figures must equal the file size once the transfer completes.
    EXPECT_EQ(c->expected_length, static_cast<int64_t>(size));
    EXPECT_EQ(c->bytes_written, static_cast<int64_t>(size));
    EXPECT_TRUE(testutil::read_file(local) == data);
    // Each copy is deleted after it is checked, so the large ones do not pile up on disk.
    unlink(local.c_str());
  }
}

}  // namespace
