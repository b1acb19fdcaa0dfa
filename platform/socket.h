// Non-blocking TCP client socket and host-name resolution (module socket).
//
// A thin layer over POSIX sockets that never blocks and never waits: every
// call returns at once and the owner (the HTTP client) learns about progress
// by asking for the state, once or several times per main-loop pass. Failures
// are never reported to the user here; they are folded into the state and the
// last error, which the owner reads and logs.
//
// State: each NetSocket owns its descriptor; the module itself keeps none.
// Threads: a socket is used by one thread only (the main thread);
// socket_resolve_host keeps no state and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The numbers appear in the HTTP client's log records; keep them.
enum SocketState : uint8_t {
  SOCK_IDLE = 1,        // created, not connecting
  SOCK_CONNECTING = 2,  // a non-blocking connect is under way
  SOCK_CONNECTED = 3,   // reads and writes are possible
  SOCK_CLOSED = 4,      // refused, reset, aborted, shut down or timed out by the stack
  SOCK_ERROR = 5,       // an unexpected system error; last_error holds it
};

struct NetSocket {
  int fd = -1;                    // -1 when creation failed
  uint8_t state = SOCK_IDLE;      // one of SocketState
  int last_error = 0;             // errno that put the socket into SOCK_ERROR, else 0
  bool end_of_stream = false;     // a read returned zero bytes; never cleared
  int connect_error = 0;          // why a connect failed (ECONNREFUSED, ...); 0 otherwise

  NetSocket() = default;
  NetSocket(const NetSocket&) = delete;
  NetSocket& operator=(const NetSocket&) = delete;
  ~NetSocket();  // closes the descriptor: no shutdown, no linger setting
};

// Nothing to start on Linux; answers true.
bool socket_network_start();

// An IPv4 TCP socket bound to local_port (0: any), with TCP_NODELAY, switched to
// non-blocking mode. Never null; on failure it is in SOCK_ERROR from the start.
std::unique_ptr<NetSocket> socket_create(uint16_t local_port);

// Starts a connect to address (IPv4, network byte order) and port (host order).
// Returns 0 when connected at once or under way, else the errno of the failure.
int socket_connect(NetSocket& s, uint32_t address, uint16_t port);

// The state; polls a connecting socket without waiting.
int socket_state(NetSocket& s);

// Byte count, 0 (nothing yet, or end of stream) or -1 (the state changed to
// closed or error).
int socket_read(NetSocket& s, void* buf, int capacity);
int socket_write(NetSocket& s, const void* data, int length);

int socket_last_error(const NetSocket& s);
// Why the connect failed (refused, unreachable, timed out), 0 when it did not.
int socket_connect_error(const NetSocket& s);
bool socket_at_end_of_stream(const NetSocket& s);
// Like socket_at_end_of_stream, but first looks (without consuming anything)
// whether the peer has closed since the last read: an idle kept-alive
// connection that the server has ended must not be used for a new request.
bool socket_check_end_of_stream(NetSocket& s);

// Waits at most timeout_ms for any of the sockets to become readable (or
// writable, where asked): the main loop's sleep while transfers run. Without
// sockets it just sleeps. Answers how many are ready, 0 on time-out or error.
struct SocketWait {
  const NetSocket* socket;
  bool want_write;  // also wake when it can be written (connecting, or data to send)
};
int socket_wait(const SocketWait* waits, size_t count, int timeout_ms);

// Host name or dotted address -> IPv4 address in network byte order; 0 when
// the name does not resolve. Blocks on a name lookup: run it off the main
// thread (the HTTP client uses an asynchronous call).
uint32_t socket_resolve_host(const std::string& host);
