// Read-only mapped file with a read cursor (module xmap), and the text/binary
// header check that the program's own text files begin with.
//
// An Xmap serves a file (mmap) or an embedded resource ("RESOURCE:" paths).
// Bytes are only ever read within [begin, end). One thread owns an Xmap.
#pragma once

#include <cstddef>
#include <string>

struct Xmap {
  std::string path;            // as opened
  const char* begin = nullptr; // first byte of the data, or null
  const char* cursor = nullptr;
  const char* end = nullptr;   // one past the last byte
  bool from_resource = false;
  // mapping bookkeeping (owned)
  void* map_base = nullptr;
  size_t map_len = 0;
  int fd = -1;

  Xmap() = default;
  Xmap(const Xmap&) = delete;
  Xmap& operator=(const Xmap&) = delete;
  ~Xmap() { close(); }

  // count 0 = to the end. Answers the first byte, or null when nothing was mapped.
  const char* open(const std::string& path, size_t offset = 0, size_t count = 0);
  void close();
  bool empty() const { return begin == end; }
  size_t size() const { return static_cast<size_t>(end - begin); }
};

// versions: zero-terminated list. Answers the accepted version found, or 0.
// rest_of_line: optional, receives the rest of the version line.
int check_file(Xmap& map, int type, const int* versions, const char* keyword,
               std::string* rest_of_line = nullptr);
