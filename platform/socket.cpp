// Non-blocking TCP client socket; see socket.h.
//
// Connecting sockets are polled with poll() and a zero timeout (no fd-set
// size limit). A connect that the stack refuses, resets or times out ends as
// SOCK_CLOSED with last_error 0, whether the failure comes back at once from
// connect() or later through SO_ERROR: the owner treats both the same way.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

void set_error(NetSocket& s, int err) {
  s.state = SOCK_ERROR;
  s.last_error = err;
}

// Failures after which the connection is simply gone (not a fault of ours).
bool is_closing_error(int err) {
  return err == ECONNRESET || err == ECONNABORTED || err == ENOTCONN || err == ETIMEDOUT ||
         err == EPIPE || err == ESHUTDOWN;
}

// Failures of a connect attempt that end it as closed.
bool is_connect_failure(int err) {
  return err == ECONNREFUSED || err == ECONNRESET || err == ETIMEDOUT || err == ENETUNREACH ||
         err == EHOSTUNREACH;
}

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// A failed read or write: a connection that is gone is closed, anything else
// an error.
void close_or_fail(NetSocket& s, int err) {
  if (is_closing_error(err)) s.state = SOCK_CLOSED;
  else set_error(s, err);
}

}  // namespace

NetSocket::~NetSocket() {
  if (fd >= 0) close(fd);
}

bool socket_network_start() { return true; }

std::unique_ptr<NetSocket> socket_create(uint16_t local_port) {
  auto s = std::make_unique<NetSocket>();
  s->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s->fd < 0) {
    set_error(*s, errno);
    return s;
  }
  int one = 1;
  (void)setsockopt(s->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(local_port);
  if (bind(s->fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    set_error(*s, errno);
    return s;
  }
  // A socket left blocking would stall the main loop: treat that as a failure.
  int flags = fcntl(s->fd, F_GETFL);
  if (flags < 0 || fcntl(s->fd, F_SETFL, flags | O_NONBLOCK) != 0) set_error(*s, errno);
  return s;
}

int socket_connect(NetSocket& s, uint32_t address, uint16_t port) {
  if (s.state == SOCK_ERROR) return s.last_error ? s.last_error : EBADF;
  s.state = SOCK_CONNECTING;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = address;
  peer.sin_port = htons(port);
  if (connect(s.fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
    s.state = SOCK_CONNECTED;
    return 0;
  }
  const int err = errno;
  if (err == EINPROGRESS || err == EINTR) return 0;  // finishes in the background
  s.connect_error = err;
  if (is_connect_failure(err)) s.state = SOCK_CLOSED;
  else set_error(s, err);
  return err;
}

int socket_state(NetSocket& s) {
  if (s.state != SOCK_CONNECTING) return s.state;
  pollfd p{};
  p.fd = s.fd;
  p.events = POLLOUT;
  const int n = poll(&p, 1, 0);
  if (n < 0) {
    if (errno != EINTR) set_error(s, errno);
    return s.state;
  }
  if (n == 0) return s.state;
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err == 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP))) {
    s.state = SOCK_CONNECTED;
  } else {
    s.state = SOCK_CLOSED;  // refused, reset or timed out: last_error stays 0
    s.connect_error = err ? err : ECONNREFUSED;
  }
  return s.state;
}

int socket_read(NetSocket& s, void* buf, int capacity) {
  const ssize_t n = recv(s.fd, buf, static_cast<size_t>(capacity), 0);
  if (n > 0) return static_cast<int>(n);
  if (n == 0) {
    if (capacity > 0) s.end_of_stream = true;
    // Linux keeps answering 0 once the peer's FIN is in, even after the peer
    // has reset the connection (it got our next request on a socket it had
    // closed). The reset is left in SO_ERROR: report it as closed, as a reset
    // seen by recv would be, rather than wait on a connection that is gone.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0) {
      close_or_fail(s, err);
      return -1;
    }
    return 0;
  }
  const int err = errno;
  if (would_block(err)) return 0;
  close_or_fail(s, err);
  return -1;
}

int socket_write(NetSocket& s, const void* data, int length) {
  // MSG_NOSIGNAL: a peer that has gone must give EPIPE, never SIGPIPE.
  const ssize_t n = send(s.fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int>(n);
  const int err = errno;
  if (would_block(err)) return 0;
  close_or_fail(s, err);
  return -1;
}

int socket_last_error(const NetSocket& s) { return s.last_error; }

int socket_connect_error(const NetSocket& s) { return s.connect_error; }

bool socket_at_end_of_stream(const NetSocket& s) { return s.end_of_stream; }

bool socket_check_end_of_stream(NetSocket& s) {
  if (!s.end_of_stream && s.state == SOCK_CONNECTED) {
    char b;
    if (recv(s.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0) s.end_of_stream = true;
  }
  return s.end_of_stream;
}

uint32_t socket_resolve_host(const std::string& host) {
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) return a.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return 0;
  uint32_t answer = 0;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr) {
      answer = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(list);
  return answer;
}

int socket_wait(const SocketWait* waits, size_t count, int timeout_ms) {
  if (count == 0) {
    if (timeout_ms > 0) poll(nullptr, 0, timeout_ms);
    return 0;
  }
  std::vector<pollfd> fds;
  fds.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    short events = POLLIN;
    if (waits[i].want_write) events |= POLLOUT;
    fds.push_back(pollfd{waits[i].socket->fd, events, 0});
  }
  const int n = poll(fds.data(), fds.size(), timeout_ms);
  return n < 0 ? 0 : n;
}
