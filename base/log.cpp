// Diagnostic log stream; see log.h.
#include "base/log.h"

#include <cinttypes>

// g_log.fd mirrors the open FILE's descriptor so that the crash handler can write without taking
// mu.
LogStream g_log;

bool log_open(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_log.mu);
  // fd drops to -1 before fclose, so the crash handler stops using the old descriptor before it is
  // closed.
  g_log.fd = -1;
  if (g_log.file) fclose(g_log.file);
  g_log.file = fopen(path.c_str(), "w");
  if (g_log.file) {
    // Line buffering sends each finished line to the file, so the crash handler's raw write lands
    // after whole lines.
    setvbuf(g_log.file, nullptr, _IOLBF, BUFSIZ);
    g_log.fd = fileno(g_log.file);
  }
  // path is cleared when fopen fails, so log_path answers empty exactly while no file is open.
  g_log.path = g_log.file ? path : std::string();
  return g_log.file != nullptr;
}

void log_close() {
  std::lock_guard<std::mutex> lock(g_log.mu);
  g_log.fd = -1;
  if (g_log.file) fclose(g_log.file);
  g_log.file = nullptr;
  g_log.path.clear();
}

std::string log_path() {
  std::lock_guard<std::mutex> lock(g_log.mu);
  return g_log.path;
}

// This read takes no mutex because fd is atomic, which lets the crash handler call it.
int log_descriptor() { return g_log.fd; }

bool log_is_open() {
  std::lock_guard<std::mutex> lock(g_log.mu);
  return g_log.file != nullptr;
}

void log_flush() {
  std::lock_guard<std::mutex> lock(g_log.mu);
  if (g_log.file) fflush(g_log.file);
}

void log_write(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_log.mu);
  // Writes while no file is open are dropped, and empty text skips fwrite.
  if (g_log.file && !text.empty()) fwrite(text.data(), 1, text.size(), g_log.file);
}

LogStream& operator<<(LogStream& s, std::string_view text) { log_write(text); return s; }
// A null pointer is written as nothing rather than dereferenced.
LogStream& operator<<(LogStream& s, const char* text) { log_write(text ? text : ""); return s; }
LogStream& operator<<(LogStream& s, const std::string& text) { log_write(text); return s; }
LogStream& operator<<(LogStream& s, char c) { log_write(std::string_view(&c, 1)); return s; }
LogStream& operator<<(LogStream& s, bool b) { log_write(b ? "1" : "0"); return s; }

template <typename... A>
static LogStream& put(LogStream& s, const char* fmt, A... a) {
  // 64 bytes holds any single number in these formats; snprintf would cut longer text short.
  char buf[64];
  snprintf(buf, sizeof buf, fmt, a...);
  log_write(buf);
  return s;
}

LogStream& operator<<(LogStream& s, int v) { return put(s, "%d", v); }
LogStream& operator<<(LogStream& s, unsigned v) { return put(s, "%u", v); }
LogStream& operator<<(LogStream& s, long v) { return put(s, "%ld", v); }
LogStream& operator<<(LogStream& s, unsigned long v) { return put(s, "%lu", v); }
LogStream& operator<<(LogStream& s, long long v) { return put(s, "%lld", v); }
LogStream& operator<<(LogStream& s, unsigned long long v) { return put(s, "%llu", v); }
LogStream& operator<<(LogStream& s, double v) { return put(s, "%g", v); }
