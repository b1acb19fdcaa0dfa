// Diagnostic log: one process-wide text stream into "Zephrix Installer Log.txt".
//
// Opened by start-up, closed at shutdown. Every module writes through g_log.
// When the file cannot be opened the stream stays failed and writes are dropped
// silently. Numbers are written in decimal, booleans as 0 or 1.
// Threads: meant for the main thread; a mutex keeps a stray worker write safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

struct LogStream {
  FILE* file = nullptr;  // written by log_open / log_close (main thread)
  std::string path;      // the open file's path; written with file
  std::mutex mu;         // guards file
  std::atomic<int> fd{-1};  // file's descriptor, -1 while none; read by the crash handler
};

extern LogStream g_log;  // lives for the whole run

bool log_open(const std::string& path);  // truncates; false leaves the log silent
// The file the log writes to (empty while none is open).
std::string log_path();
void log_close();
void log_flush();
// The open file's descriptor (-1 while none), for the crash handler: it
// writes its line there with write(), never through the mutex. The file is
// line-buffered, so whole lines reach it before a crash.
int log_descriptor();
void log_write(std::string_view text);
bool log_is_open();

LogStream& operator<<(LogStream& s, std::string_view text);
LogStream& operator<<(LogStream& s, const char* text);
LogStream& operator<<(LogStream& s, const std::string& text);
LogStream& operator<<(LogStream& s, char c);
LogStream& operator<<(LogStream& s, bool b);
LogStream& operator<<(LogStream& s, int v);
LogStream& operator<<(LogStream& s, unsigned v);
LogStream& operator<<(LogStream& s, long v);
LogStream& operator<<(LogStream& s, unsigned long v);
LogStream& operator<<(LogStream& s, long long v);
LogStream& operator<<(LogStream& s, unsigned long long v);
LogStream& operator<<(LogStream& s, double v);  // like a C++ stream: %g
