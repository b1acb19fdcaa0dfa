// Polled HTTP/1.1 downloads into files (module http).
//
// net_check fetches one file per numbered slot: the caller invokes it once per
// main-loop pass until it answers complete or failed. Each call does at most
// one socket write and one socket read of at most 64 KB; body bytes go
// straight to the destination file in the same call. Connections stay in their
// slot for the slot's next file when the server allows it, and requests go
// through the optional proxy of the preferences (g_prefs.proxy_host and
// proxy_port_int, read at each new request). Host names are resolved by an
// asynchronous call (a worker thread when the shared pool has workers) and
// cached by server name for the whole run.
//
// Callers: server discovery (slots 0 and 1), the download scheduler (slots 3
// and up), the wizard (progress of slot 1).
// State: g_http (slot tables, address cache), owned for the whole run.
// Threads: main thread only; a lookup worker touches nothing but its slot's
// lookup record.
#pragma once

#include <strings.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/step.h"
#include "platform/socket.h"

// A transfer's progress, in the words of every step function.
enum { NET_WORKING = STEP_NOT_YET, NET_COMPLETE = STEP_DONE, NET_FAILED = STEP_FAILED };

// Transfer status, derived on demand; the numbers appear in the log.
enum HttpStatus {
  HTTP_NO_SOCKET = 0,
  HTTP_CONNECTING = 1,
  HTTP_FAILED = 2,
  HTTP_DONE = 3,
  HTTP_SENDING = 4,
  HTTP_RECEIVING = 5,
  HTTP_AWAITING_HEADER = 6,
};

// A response whose header block grows beyond this without ending fails; so
// does a chunk-size line or a trailer block of a chunked body.
constexpr size_t kHttpMaxHeaderBytes = 65536;

// Response header names are matched without regard to case ("content-length"
// from a gateway is the same header as "Content-Length").
struct HttpNameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

// Where a chunked body is in its framing.
enum ChunkState : uint8_t {
  CHUNK_SIZE = 0,      // reading a chunk-size line
  CHUNK_DATA = 1,      // chunk_left bytes of data still to come
  CHUNK_DATA_END = 2,  // the CR LF after a chunk's data
  CHUNK_TRAILER = 3,   // trailer lines after the last chunk, up to an empty one
  CHUNK_DONE = 4,      // the body is complete
};

// One TCP connection and the state of its current transfer. Written only by
// the http module on the main thread; callers read expected_length and
// bytes_written for progress.
struct HttpConnection {
  uint32_t address = 0;  // IPv4, network byte order
  uint16_t port = 0;
  std::unique_ptr<NetSocket> socket;
  std::string send_buf;          // request bytes not yet accepted by the socket
  std::string recv_buf;          // received bytes not yet consumed
  bool header_complete = false;  // the header block ended with a final status
  int status_code = -1;          // -1 new connection, 0 at request start, then last status line
  std::string status_text;       // after the code in the last status line
  std::map<std::string, std::string, HttpNameLess> headers;  // first occurrence of each name wins
  int file = -1;                 // destination file descriptor, -1 when none is open
  std::string dest_path;
  int os_error = 0;              // 0, an errno value, or one of the program's codes
  bool local_fault = false;      // os_error came from the destination file, not the server
  int64_t expected_length = -1;  // Content-Length of the final response, or the decoded length
                                 // once a chunked body has ended; -1 unknown
  int64_t bytes_written = 0;     // body bytes written for this request
  int64_t body_limit = -1;       // a longer body fails the transfer; -1 no limit
  double last_activity = 0;      // application clock: request start, then each pass with body data
  size_t header_bytes = 0;       // header bytes consumed for this request (bounded)
  bool connected = false;        // the socket has been connected at least once
  bool via_proxy = false;        // the connection goes to the proxy of the preferences
  // Chunked transfer coding of the current response (Transfer-Encoding: chunked).
  bool chunked = false;
  uint8_t chunk_state = CHUNK_SIZE;
  int64_t chunk_left = 0;        // data bytes of the current chunk not yet received
  std::string chunk_line;        // a chunk-size or trailer line received in part
  size_t trailer_bytes = 0;      // framing bytes after the last chunk (bounded)
  bool spoiled = false;          // bytes arrived after the end of the body: no reuse

  ~HttpConnection();
};

// 0 still working, 1 the file arrived completely with a 2xx status, 2 failed
// (the slot is free again; calling again starts over). server and path have
// their backslashes turned into slashes in place. max_body (bytes, -1 none)
// bounds the body of a new request: a longer one fails the transfer as the
// server's fault before the local disk fills up.
int net_check(int slot, std::string& server, std::string& path, const std::string& local_file,
              int64_t max_body = -1);

// After net_check answered 2: the error number when the transfer failed
// because the destination file could not be opened or written (a fault of
// the local disk, which no other server can mend); 0 when the server failed.
int http_slot_local_error(int n);

// When a proxy is set: 0 once a connection to it has been made, else the
// reason the last attempt to reach it failed (an errno value such as
// ECONNREFUSED or ETIMEDOUT, or ERR_NET_NO_SERVER when its name does not
// resolve). 0 without a proxy or before any attempt.
int http_proxy_error();

// Grows the slot tables so that slot n exists.
void http_ensure_slot(int n);
// The slot's connection for progress display, or null.
const HttpConnection* http_slot_connection(int n);

// Ends every transfer and lookup (waits for lookups still running); the
// address cache stays. Called at shutdown; tests use it between cases.
void http_close_all();

// Ends the slot's transfer (its connection and any open destination file).
// A lookup in flight for the slot keeps running.
void http_abandon_slot(int n);

// Waits at most timeout_ms for any slot's socket to have something to do
// (data to read, room to write, a connect to finish); answers the number of
// sockets ready. Without sockets in use it simply sleeps. The main loop calls
// it instead of sleeping, so that data is taken as soon as it arrives.
int http_wait(int timeout_ms);
// The number of sockets http_wait would watch now (transfers under way).
int http_watched();

// The connection's transfer status (HttpStatus).
int http_status(const HttpConnection& c);
// The path as sent in a request line: every byte other than A-Z a-z 0-9
// "-" "." "_" "~" and "/" becomes "%XX" (upper-case hex), so a blank is "%20".
std::string http_escape_path(const std::string& path);
// Starts a GET of path on the connection: resets the transfer and queues the
// request bytes. A relative dest_path is taken from the program's folder.
void http_start_request(HttpConnection& c, const std::string& path,
                        const std::map<std::string, std::string>& header_map,
                        const std::string& dest_path, int64_t max_body = -1);
// Consumes bytes read from the connection's socket at application time now:
// header lines while the header block runs, then body bytes to the file (a
// chunked body is decoded on the way: only the data reaches the file).
void http_take_bytes(HttpConnection& c, const char* data, size_t n, double now);
// Where a new request goes: the name to look up (the proxy when one is set)
// and the port (the proxy port; 0 means 80).
std::string http_lookup_name(const std::string& server);
uint16_t http_connect_port();
// The User-agent value sent with every request.
std::string http_user_agent();
