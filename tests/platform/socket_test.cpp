// Socket layer against real peers on loopback: connect outcomes, end of
// stream, resets, a full send buffer, and name resolution.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace {

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// A blocking listening socket on 127.0.0.1 and a free port.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = kLoopback;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  int accept_one() { return accept(fd, nullptr, nullptr); }
};

// Polls the state until the connect has finished (the loop bound only guards
// against a hang; loopback answers at once).
int settle(NetSocket& s) {
  for (int i = 0; i < 20000 && socket_state(s) == SOCK_CONNECTING; ++i) usleep(100);
  return socket_state(s);
}

void reset_close(int fd) {
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

TEST(Socket, ConnectWhereNothingListensEndsClosedWithoutError) {
  uint16_t free_port;
  {
    Listener probe;
    free_port = probe.port;
  }  // closed again: nothing listens there now
  auto s = socket_create(0);
  ASSERT_EQ(s->state, SOCK_IDLE);
  EXPECT_EQ(socket_connect(*s, kLoopback, free_port), 0);
  EXPECT_EQ(settle(*s), SOCK_CLOSED);
  EXPECT_EQ(socket_last_error(*s), 0);
}

TEST(Socket, ReadsWhatThePeerSendsThenSeesEndOfStreamWhileStayingConnected) {
  Listener l;
  auto s = socket_create(0);
  socket_connect(*s, kLoopback, l.port);
  int peer = l.accept_one();
  ASSERT_EQ(settle(*s), SOCK_CONNECTED);

  char buf[64];
  EXPECT_EQ(socket_read(*s, buf, sizeof buf), 0) << "nothing sent yet";
  EXPECT_FALSE(socket_at_end_of_stream(*s));

  EXPECT_EQ(socket_write(*s, "ping", 4), 4);
  char got[4];
  ASSERT_EQ(recv(peer, got, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(got, 4), "ping");

  send(peer, "pong", 4, 0);
  close(peer);
  std::string all;
  for (int i = 0; i < 20000 && !socket_at_end_of_stream(*s); ++i) {
    int n = socket_read(*s, buf, sizeof buf);
    if (n > 0) all.append(buf, n);
    else usleep(100);
  }
  EXPECT_EQ(all, "pong");
  EXPECT_TRUE(socket_at_end_of_stream(*s));
  EXPECT_EQ(socket_read(*s, buf, sizeof buf), 0);
  EXPECT_EQ(socket_state(*s), SOCK_CONNECTED);
}

TEST(Socket, ResetByPeerClosesOnReadAndWriteNeverRaisesSigpipe) {
  Listener l;
  auto s = socket_create(0);
  socket_connect(*s, kLoopback, l.port);
  int peer = l.accept_one();
  ASSERT_EQ(settle(*s), SOCK_CONNECTED);
  reset_close(peer);

  char buf[16];
  int n = 0;
  for (int i = 0; i < 20000 && (n = socket_read(*s, buf, sizeof buf)) == 0; ++i) usleep(100);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(socket_state(*s), SOCK_CLOSED);
  EXPECT_EQ(socket_last_error(*s), 0);

  // Writing to the gone peer must come back as a closed socket, not a signal
  // that would end the process.
  auto w = socket_create(0);
  socket_connect(*w, kLoopback, l.port);
  peer = l.accept_one();
  ASSERT_EQ(settle(*w), SOCK_CONNECTED);
  reset_close(peer);
  for (int i = 0; i < 20000 && socket_write(*w, "x", 1) >= 0; ++i) usleep(100);
  EXPECT_EQ(socket_state(*w), SOCK_CLOSED);
}

TEST(Socket, WriteThatWouldBlockReturnsZeroAndStaysConnected) {
  Listener l;
  auto s = socket_create(0);
  socket_connect(*s, kLoopback, l.port);
  int peer = l.accept_one();  // never reads
  ASSERT_EQ(settle(*s), SOCK_CONNECTED);
  std::vector<char> chunk(65536, 'z');
  long total = 0;
  int n = 0;
  for (int i = 0; i < 100000 && (n = socket_write(*s, chunk.data(), chunk.size())) > 0; ++i)
    total += n;
  EXPECT_EQ(n, 0);
  EXPECT_GT(total, 0);
  EXPECT_EQ(socket_state(*s), SOCK_CONNECTED);
  close(peer);
}

TEST(Socket, FailedCreationStaysInErrorAndConnectFailsAgain) {
  Listener l;  // its port is taken
  auto s = socket_create(l.port);
  EXPECT_EQ(s->state, SOCK_ERROR);
  EXPECT_EQ(socket_last_error(*s), EADDRINUSE);
  EXPECT_NE(socket_connect(*s, kLoopback, l.port), 0);
  EXPECT_EQ(socket_state(*s), SOCK_ERROR);
  EXPECT_EQ(socket_last_error(*s), EADDRINUSE);
}

TEST(Socket, ResolvesDottedAddressesAndNamesAndAnswersZeroForUnknownNames) {
  EXPECT_EQ(socket_resolve_host("127.0.0.1"), kLoopback);
  EXPECT_EQ(socket_resolve_host("10.1.2.3"), htonl(0x0a010203));  // no lookup made
  EXPECT_EQ(socket_resolve_host("localhost"), kLoopback);
  // A label longer than 63 bytes fails inside the resolver, without a query.
  EXPECT_EQ(socket_resolve_host(std::string(70, 'q') + ".invalid"), 0u);
  EXPECT_EQ(socket_resolve_host(""), 0u);
}

}  // namespace
