// Polled HTTP/1.1 downloads into files; see http.h.
//
// A slot moves through: empty -> looking up (only when the server is not
// cached) -> connecting -> sending -> awaiting header -> receiving ->
// complete. Complete keeps the connection for the slot's next file; failure or
// time-out destroys it (a partly written file stays on disk) and empties the
// slot. Nothing is retried here: retries are the callers'.
#include "net/http.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/alert.h"
#include "base/log.h"
#include "base/prefs.h"
#include "base/text.h"
#include "platform/app_clock.h"
#include "platform/file_ops.h"
#include "platform/thread.h"

namespace {

constexpr int kScratchBytes = 65536;  // the most one call reads from a socket
constexpr double kInactivitySeconds = 60.0;

// What a lookup worker reads (name) and fills (address). Heap-allocated so
// that growing the slot tables never moves a record a worker is writing.
struct LookupRecord {
  std::string name;
  uint32_t address = 0;
};

struct HttpClient {
  // All three tables have the same length; written by http_ensure_slot and net_check.
  std::vector<std::unique_ptr<HttpConnection>> connections;
  std::vector<ThreadCall*> lookups;  // null: no lookup in flight for the slot
  std::vector<std::unique_ptr<LookupRecord>> records;
  // Server name -> IPv4 address; 0 records a lookup that failed. Never cleared.
  std::map<std::string, uint32_t> address_cache;
  // Per slot: the errno of a failed transfer's destination file, 0 when the
  // server failed; same length as the tables above.
  std::vector<int> local_errors;
  int proxy_error = 0;   // see http_proxy_error
  bool started = false;  // the first net_check of the process has run
  // Shared by all connections: each socket read lands here first.
  std::vector<char> scratch = std::vector<char>(kScratchBytes);
};

HttpClient g_http;  // lives for the whole run; main thread only

int resolve_job(void* arg) {
  auto* rec = static_cast<LookupRecord*>(arg);
  rec->address = socket_resolve_host(rec->name);
  return 0;
}

// A failure of the destination file: the local disk's fault, not the server's.
void set_local_error(HttpConnection& c, int err) {
  if (c.os_error != 0) return;
  c.os_error = err ? err : ERR_NET_SHORT_WRITE;
  c.local_fault = true;
}

// A failure the server caused (a broken or overlong answer).
void set_server_error(HttpConnection& c, int err) {
  if (c.os_error == 0) c.os_error = err;
}

void close_file(HttpConnection& c) {
  if (c.file < 0) return;
  if (const int rc = file_close(c.file)) set_local_error(c, rc);
  c.file = -1;
}

void write_file(HttpConnection& c, const char* data, size_t size) {
  c.bytes_written += static_cast<int64_t>(size);
  if (c.body_limit >= 0 && c.bytes_written > c.body_limit) {
    // Nothing beyond the limit reaches the disk.
    set_server_error(c, ERR_NET_TOO_LONG);
    return;
  }
  const int rc = file_write_all(c.file, data, size);
  if (rc != 0) set_local_error(c, rc > 0 ? rc : 0);
}

void open_destination(HttpConnection& c) {
  if (c.dest_path.empty()) return;
  if (const int rc = file_open_new(c.dest_path, &c.file)) set_local_error(c, rc);
}

// The last transfer coding of a Transfer-Encoding value, compared without
// regard to case: "gzip, chunked" ends in chunked.
bool ends_in_chunked(const std::string& value) {
  size_t end = value.size();
  while (end > 0 && text_is_blank(value[end - 1])) --end;
  size_t begin = value.rfind(',', end ? end - 1 : 0);
  begin = begin == std::string::npos ? 0 : begin + 1;
  while (begin < end && text_is_blank(value[begin])) ++begin;
  return end - begin == 7 && strncasecmp(value.data() + begin, "chunked", 7) == 0;
}

// The final header block has ended: the destination opens and the body's
// length is settled. A chunked coding outranks any Content-Length.
void header_ended(HttpConnection& c) {
  c.header_complete = true;
  open_destination(c);
  auto te = c.headers.find("Transfer-Encoding");
  if (te != c.headers.end() && ends_in_chunked(te->second)) {
    c.chunked = true;
    return;
  }
  auto it = c.headers.find("Content-Length");
  if (it != c.headers.end()) c.expected_length = strtoll(it->second.c_str(), nullptr, 10);
  if (c.body_limit >= 0 && c.expected_length > c.body_limit) set_server_error(c, ERR_NET_TOO_LONG);
}

// One header line (without its CR LF): a status line or "name: value".
// Names hold no white space; optional white space around the value is
// dropped. Lines that are neither are ignored.
void header_line(HttpConnection& c, const char* line, size_t len) {
  auto digit = [&](size_t i) { return line[i] >= '0' && line[i] <= '9'; };
  if (len >= 5 && memcmp(line, "HTTP/", 5) == 0) {
    // "HTTP/1.1 200 OK", and as well "HTTP/1.1 200 " (an empty reason) or
    // "HTTP/1.1 200" (the blank before it left out).
    if (len >= 12 && line[8] == ' ' && digit(9) && digit(10) && digit(11) &&
        (len == 12 || line[12] == ' ')) {
      c.status_code = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
      c.status_text.assign(len > 13 ? line + 13 : line + len, len > 13 ? len - 13 : 0);
    }
    return;
  }
  const char* colon = static_cast<const char*>(memchr(line, ':', len));
  if (!colon || colon == line) return;
  for (const char* p = line; p < colon; ++p)
    if (text_is_blank(*p)) return;
  const char* v = colon + 1;
  const char* end = line + len;
  while (v < end && text_is_blank(*v)) ++v;
  while (end > v && text_is_blank(end[-1])) --end;
  c.headers.emplace(std::string(line, static_cast<size_t>(colon - line)), std::string(v, end));
}

// Header lines end with CR LF; a bare LF does not end a line.
void parse_header(HttpConnection& c) {
  const std::string& buf = c.recv_buf;
  size_t pos = 0;
  while (!c.header_complete) {
    const size_t eol = buf.find("\r\n", pos);
    if (eol == std::string::npos) break;
    if (eol == pos) {  // the empty line that ends a header block
      pos += 2;
      if (c.status_code > 199) header_ended(c);
      // After an interim status the final one may already be in the buffer:
      // keep scanning rather than waiting for bytes that may never come.
      continue;
    }
    header_line(c, buf.data() + pos, eol - pos);
    pos = eol + 2;
  }
  c.header_bytes += pos;
  c.recv_buf.erase(0, pos);
}

// Collects one framing line of a chunked body into chunk_line; true when it
// is complete (its LF taken, the CR LF removed). Bounded like a header block.
bool chunk_line_done(HttpConnection& c, const char*& p, const char* end) {
  const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
  const char* stop = lf ? lf : end;
  c.chunk_line.append(p, static_cast<size_t>(stop - p));
  c.trailer_bytes += static_cast<size_t>(stop - p) + (lf ? 1 : 0);
  p = lf ? lf + 1 : end;
  if (c.chunk_line.size() > kHttpMaxHeaderBytes || c.trailer_bytes > kHttpMaxHeaderBytes) {
    set_server_error(c, EMSGSIZE);
    return false;
  }
  if (!lf) return false;
  if (!c.chunk_line.empty() && c.chunk_line.back() == '\r') c.chunk_line.pop_back();
  return true;
}

// chunk-size [ chunk-ext ]: hexadecimal digits, then optional white space and
// extensions after ";", which are ignored. -1 when the line is not one.
int64_t chunk_size_of(const std::string& line) {
  int64_t size = 0;
  size_t i = 0;
  for (; i < line.size(); ++i) {
    const char ch = line[i];
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else break;
    if (size > (INT64_MAX >> 4)) return -1;
    size = size * 16 + d;
  }
  if (i == 0) return -1;
  while (i < line.size() && text_is_blank(line[i])) ++i;
  if (i < line.size() && line[i] != ';') return -1;
  return size;
}

// Decodes a piece of a chunked body: data goes to the file, the framing is
// checked and dropped. When the last chunk and its trailers have passed, the
// body's length becomes known and the transfer is complete.
void take_chunked(HttpConnection& c, const char* p, size_t n) {
  const char* end = p + n;
  while (p < end && c.os_error == 0) {
    switch (c.chunk_state) {
      case CHUNK_SIZE: {
        if (!chunk_line_done(c, p, end)) break;
        const int64_t size = chunk_size_of(c.chunk_line);
        c.chunk_line.clear();
        if (size < 0) {
          set_server_error(c, ERR_NET_BAD_CHUNK);
        } else if (size == 0) {
          c.chunk_state = CHUNK_TRAILER;
          c.trailer_bytes = 0;
        } else {
          c.chunk_left = size;
          c.chunk_state = CHUNK_DATA;
        }
        break;
      }
      case CHUNK_DATA: {
        const size_t take =
            static_cast<size_t>(std::min<int64_t>(c.chunk_left, static_cast<int64_t>(end - p)));
        if (c.file >= 0) write_file(c, p, take);
        else c.bytes_written += static_cast<int64_t>(take);
        c.chunk_left -= static_cast<int64_t>(take);
        p += take;
        if (c.chunk_left == 0) c.chunk_state = CHUNK_DATA_END;
        break;
      }
      case CHUNK_DATA_END:
        if (!chunk_line_done(c, p, end)) break;
        if (!c.chunk_line.empty()) set_server_error(c, ERR_NET_BAD_CHUNK);
        c.chunk_line.clear();
        c.trailer_bytes = 0;
        c.chunk_state = CHUNK_SIZE;
        break;
      case CHUNK_TRAILER: {
        if (!chunk_line_done(c, p, end)) break;
        const bool last = c.chunk_line.empty();
        c.chunk_line.clear();
        if (!last) break;  // trailer fields are not used
        c.chunk_state = CHUNK_DONE;
        c.expected_length = c.bytes_written;
        break;
      }
      default:
        // Bytes after the end of the body belong to no answer that was asked for.
        c.spoiled = true;
        p = end;
        break;
    }
  }
}

// Body bytes of the current response, as they arrive.
void take_body(HttpConnection& c, const char* data, size_t n) {
  if (c.chunked) take_chunked(c, data, n);
  else if (c.file >= 0) write_file(c, data, n);
  else c.recv_buf.append(data, n);
}

void poll_connection(HttpConnection& c, double now) {
  if (!c.socket) return;
  const int state = socket_state(*c.socket);
  if (state == SOCK_CLOSED || state == SOCK_ERROR) {
    close_file(c);
    return;
  }
  if (state != SOCK_CONNECTED) return;
  if (!c.connected) {
    c.connected = true;
    if (c.via_proxy) g_http.proxy_error = 0;
  }

  if (!c.send_buf.empty()) {
    const int n = socket_write(*c.socket, c.send_buf.data(), static_cast<int>(c.send_buf.size()));
    if (n > 0) c.send_buf.erase(0, static_cast<size_t>(n));
  }
  char* scratch = g_http.scratch.data();
  const int n = socket_read(*c.socket, scratch, kScratchBytes);
  if (n > 0) http_take_bytes(c, scratch, static_cast<size_t>(n), now);
}

bool is_complete(const HttpConnection& c) { return c.expected_length == c.bytes_written; }

bool is_err(const HttpConnection& c) {
  const int st = http_status(c);
  return c.os_error != 0 || st == HTTP_NO_SOCKET || st == HTTP_FAILED;
}

// "Connection: close" in any case forbids reuse, and so does a socket that
// is no longer usable.
bool may_reuse(const HttpConnection& c, uint32_t address, uint16_t port) {
  auto it = c.headers.find("Connection");
  if (it != c.headers.end() && strcasecmp(it->second.c_str(), "close") == 0) return false;
  if (c.spoiled) return false;
  return c.address == address && c.port == port && c.socket &&
         socket_state(*c.socket) == SOCK_CONNECTED && !socket_check_end_of_stream(*c.socket);
}

int os_error_shown(const HttpConnection& c) {
  if (c.os_error != 0) return c.os_error;
  if (!c.socket) return ERR_NET_NO_CONNECTION;
  return socket_last_error(*c.socket);
}

void log_timeout(const std::string& server, const std::string& path, const std::string& local) {
  g_log << "Timeout for " << local << "\n"
        << "   server     =" << server << "\n"
        << "   file       =" << path << "\n"
        << "\n";
}

void log_error(const HttpConnection& c, const std::string& server, const std::string& path,
               const std::string& local) {
  const int st = http_status(c);
  g_log << "HTTP Error for " << local << "\n"
        << "   server     =" << server << "\n"
        << "   file       =" << path << "\n"
        << "   IsDone     =" << (st == HTTP_DONE) << "\n"
        << "   IsComplete =" << is_complete(c) << "\n"
        << "   IsErr      =" << is_err(c) << "\n"
        << "   GetStat    =" << st << "\n"
        << "   GetOSErr   =" << os_error_shown(c) << "\n"
        << "   response   =" << c.status_text << " (#" << c.status_code << ")\n"
        << "\n";
}

bool ends_with_dirchar(const std::string& s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

void check_names(const std::string& server, const std::string& path) {
  if (ends_with_dirchar(server))
    alert(0, "net_check error! You have a dirchar at the end of the server name!", "You should not!",
          "Our convention is that a server name is simply a server name... with no slash!", server,
          t_crash, "http", __LINE__);
  if (path.empty() || (path[0] != '/' && path[0] != '\\'))
    alert(0, "net_check error! You do not have a dirchar at the beginning of the directory name!",
          "You should!",
          "Our convention is that a directory name does start with a slash because it must include "
          "the hard drive,which is a dir char on unix!",
          path, t_crash, "http", __LINE__);
}

void to_slashes(std::string& s) {
  for (char& ch : s)
    if (ch == '\\') ch = '/';
}

void finish_lookup(int slot, bool wait) {
  ThreadCall*& call = g_http.lookups[slot];
  if (!call || !thread_async_done(call, wait ? -1 : 0)) return;
  thread_async_finish(call);
  call = nullptr;
}

}  // namespace

HttpConnection::~HttpConnection() {
  if (file >= 0) file_close(file);
}

std::string http_user_agent() { return std::string("Installer-") + "LIN/" + "Zephrix Web Updater 2.06r1"; }

std::string http_lookup_name(const std::string& server) {
  return g_prefs.proxy_host.empty() ? server : g_prefs.proxy_host;
}

uint16_t http_connect_port() {
  // Also without a proxy host; -1 (what an invalid port text gives) becomes 65535.
  return g_prefs.proxy_port_int != 0 ? static_cast<uint16_t>(g_prefs.proxy_port_int) : 80;
}

void http_ensure_slot(int n) {
  if (n < 0) return;
  const size_t want = static_cast<size_t>(n) + 1;
  if (g_http.connections.size() >= want) return;
  g_http.connections.resize(want);
  g_http.lookups.resize(want, nullptr);
  g_http.local_errors.resize(want, 0);
  while (g_http.records.size() < want) g_http.records.push_back(std::make_unique<LookupRecord>());
}

const HttpConnection* http_slot_connection(int n) {
  if (n < 0 || static_cast<size_t>(n) >= g_http.connections.size()) return nullptr;
  return g_http.connections[n].get();
}

void http_close_all() {
  for (size_t i = 0; i < g_http.lookups.size(); ++i) finish_lookup(static_cast<int>(i), true);
  for (auto& c : g_http.connections) c.reset();
}

void http_abandon_slot(int n) {
  if (n < 0 || static_cast<size_t>(n) >= g_http.connections.size()) return;
  // A lookup in flight keeps running; its answer still fills the cache.
  g_http.connections[static_cast<size_t>(n)].reset();
}

namespace {

// The sockets worth waiting on: connecting, or connected with something to
// send or to receive.
std::vector<SocketWait> watched_sockets() {
  std::vector<SocketWait> waits;
  for (const auto& c : g_http.connections) {
    if (!c || !c->socket || c->socket->fd < 0) continue;
    const int st = c->socket->state;
    if (st != SOCK_CONNECTING && st != SOCK_CONNECTED) continue;
    const bool want_write = st == SOCK_CONNECTING || !c->send_buf.empty();
    // A peer that closed stays readable: it must not turn the wait into a spin.
    if (st == SOCK_CONNECTED && c->socket->end_of_stream && c->send_buf.empty()) continue;
    waits.push_back(SocketWait{c->socket.get(), want_write});
  }
  return waits;
}

}  // namespace

int http_watched() { return static_cast<int>(watched_sockets().size()); }

int http_wait(int timeout_ms) {
  std::vector<SocketWait> waits = watched_sockets();
  for (ThreadCall* call : g_http.lookups)
    if (call) timeout_ms = std::min(timeout_ms, 1);  // a lookup answers without a socket
  return socket_wait(waits.data(), waits.size(), timeout_ms);
}

int http_status(const HttpConnection& c) {
  if (!c.socket) return HTTP_NO_SOCKET;
  const int st = c.socket->state;
  if (st == SOCK_CONNECTING) return HTTP_CONNECTING;
  if (st == SOCK_ERROR) return HTTP_FAILED;
  if (st == SOCK_CLOSED) return HTTP_DONE;
  if (!c.send_buf.empty()) return HTTP_SENDING;
  if (!c.header_complete) return HTTP_AWAITING_HEADER;
  if (is_complete(c)) return HTTP_DONE;
  return HTTP_RECEIVING;
}

void http_take_bytes(HttpConnection& c, const char* data, size_t n, double now) {
  if (c.header_complete && c.recv_buf.empty()) {
    // Body bytes of a running transfer: straight from the read buffer.
    c.last_activity = now;
    take_body(c, data, n);
  } else {
    c.recv_buf.append(data, n);
    if (!c.header_complete) {
      parse_header(c);
      if (!c.header_complete) {
        // A header block that never ends must not grow memory without limit.
        if (c.header_bytes + c.recv_buf.size() > kHttpMaxHeaderBytes)
          set_server_error(c, EMSGSIZE);
        return;
      }
    }
    c.last_activity = now;
    if ((c.file >= 0 || c.chunked) && !c.recv_buf.empty()) {
      std::string rest;
      rest.swap(c.recv_buf);
      take_body(c, rest.data(), rest.size());
    }
  }
  // The body is not cut at the expected length: extra bytes are written and
  // then the transfer never counts as complete.
  if (c.file >= 0 && c.expected_length == c.bytes_written) close_file(c);
}

std::string http_escape_path(const std::string& path) {
  // Release files may carry '#', '%', '?', '+' or non-ASCII letters in their
  // names; sent raw, the server would read a fragment, a query or a broken
  // escape instead of the file. Only bytes that mean nothing in a path stay.
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    const unsigned char b = static_cast<unsigned char>(ch);
    const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '.' || b == '_' || b == '~' || b == '/';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

void http_start_request(HttpConnection& c, const std::string& path,
                        const std::map<std::string, std::string>& header_map,
                        const std::string& dest_path, int64_t max_body) {
  close_file(c);
  c.send_buf.clear();
  c.recv_buf.clear();
  c.headers.clear();
  c.status_code = 0;
  c.status_text.clear();
  c.os_error = 0;
  c.local_fault = false;
  c.expected_length = -1;
  c.bytes_written = 0;
  c.body_limit = max_body;
  c.header_complete = false;
  c.header_bytes = 0;
  c.chunked = false;
  c.chunk_state = CHUNK_SIZE;
  c.chunk_left = 0;
  c.chunk_line.clear();
  c.trailer_bytes = 0;
  c.last_activity = app_clock_now();
  c.dest_path = dest_path.empty() ? std::string() : path_absolute(dest_path);

  const std::string escaped = http_escape_path(path);
  // Always the absolute form, with or without a proxy.
  auto host = header_map.find("Host");
  c.send_buf += "GET http://";
  if (host != header_map.end()) c.send_buf += host->second;
  c.send_buf += escaped;
  c.send_buf += " HTTP/1.1\r\n";
  for (const auto& [name, value] : header_map) c.send_buf += name + ": " + value + "\r\n";
  c.send_buf += "\r\n";
}

int http_slot_local_error(int n) {
  if (n < 0 || static_cast<size_t>(n) >= g_http.local_errors.size()) return 0;
  return g_http.local_errors[static_cast<size_t>(n)];
}

int http_proxy_error() { return g_prefs.proxy_host.empty() ? 0 : g_http.proxy_error; }

int net_check(int slot, std::string& server, std::string& path, const std::string& local_file,
              int64_t max_body) {
  if (slot < 0) return NET_FAILED;
  http_ensure_slot(slot);
  if (!g_http.started) {
    g_http.started = true;
    for (auto& c : g_http.connections) c.reset();
    for (auto& l : g_http.lookups) l = nullptr;
    (void)socket_network_start();
  }
  std::unique_ptr<HttpConnection>& conn = g_http.connections[slot];

  if (!conn || is_complete(*conn)) {  // a new request is due
    auto cached = g_http.address_cache.find(server);
    if (!g_http.lookups[slot] && cached == g_http.address_cache.end()) {
      LookupRecord& rec = *g_http.records[slot];
      rec.name = http_lookup_name(server);
      rec.address = 0;
      g_http.lookups[slot] = thread_async_start(resolve_job, &rec);
      if (!g_http.lookups[slot]) resolve_job(&rec);  // no call could be started: resolve here
      else finish_lookup(slot, false);
      if (!g_http.lookups[slot]) g_http.address_cache[server] = rec.address;
    } else if (g_http.lookups[slot]) {
      finish_lookup(slot, false);
      if (!g_http.lookups[slot]) g_http.address_cache[server] = g_http.records[slot]->address;
    }
    cached = g_http.address_cache.find(server);
    // While the name is being looked up the previous, finished transfer must
    // not answer for this file.
    if (cached == g_http.address_cache.end()) return NET_WORKING;
    g_http.local_errors[slot] = 0;
    if (cached->second == 0) {  // stays cached: no retry of the lookup
      if (!g_prefs.proxy_host.empty()) g_http.proxy_error = ERR_NET_NO_SERVER;
      return NET_FAILED;
    }

    check_names(server, path);
    to_slashes(server);
    to_slashes(path);
    const std::map<std::string, std::string> header_map{{"Host", server},
                                                        {"User-agent", http_user_agent()}};
    const uint16_t port = http_connect_port();
    if (conn && !may_reuse(*conn, cached->second, port)) conn.reset();
    if (!conn) {
      conn = std::make_unique<HttpConnection>();
      conn->address = cached->second;
      conn->port = port;
      conn->status_code = -1;
      conn->via_proxy = !g_prefs.proxy_host.empty();
      conn->socket = socket_create(0);
      socket_connect(*conn->socket, conn->address, conn->port);
    }
    http_start_request(*conn, path, header_map, local_file, max_body);
  }
  if (!conn) return NET_WORKING;

  const double now = app_clock_now();
  poll_connection(*conn, now);

  const int st = http_status(*conn);
  if (st != HTTP_DONE && !is_complete(*conn) && !is_err(*conn)) {
    if (now > conn->last_activity + kInactivitySeconds) {
      log_timeout(server, path, local_file);
      if (conn->via_proxy && !conn->connected) g_http.proxy_error = ETIMEDOUT;
      conn.reset();
      return NET_FAILED;
    }
    return NET_WORKING;
  }
  if (conn->status_code >= 200 && conn->status_code <= 299 && is_complete(*conn) && !is_err(*conn))
    return NET_COMPLETE;
  log_error(*conn, server, path, local_file);
  if (conn->local_fault) g_http.local_errors[slot] = conn->os_error;
  if (conn->via_proxy && !conn->connected) {
    const int err = conn->socket ? socket_connect_error(*conn->socket) : 0;
    g_http.proxy_error = err ? err : ECONNREFUSED;
  }
  conn.reset();
  return NET_FAILED;
}
