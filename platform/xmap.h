// Read-only mapped file with a read cursor (module xmap), and the text/binary
// header check that the program's own text files begin with.
//
// An Xmap serves a file or an embedded resource ("RESOURCE:" paths). A file's
// bytes are copied into memory the Xmap owns (see xmap.cpp for why), so the
// view stays valid even when the file changes on disk. Bytes are only ever
// read within [begin, end). One thread owns an Xmap.
#pragma once

#include <cstddef>
#include <string>

struct Xmap {
  std::string path;            // as opened
  const char* begin = nullptr; // first byte of the data, or null
  const char* cursor = nullptr;
  const char* end = nullptr;   // one past the last byte
  bool from_resource = false;
  // bookkeeping (owned): the copied bytes of a file, and the file while open
  void* map_base = nullptr;
  size_t map_len = 0;
  int fd = -1;

  Xmap() = default;
  Xmap(const Xmap&) = delete;
  Xmap& operator=(const Xmap&) = delete;
  ~Xmap() { close(); }

  // The bytes [offset, offset + count) of the file, clipped to its end; count 0
  // = to the end. Answers the first byte (begin == cursor), or null when the
  // file or resource is missing, empty, or the offset lies at or past its end.
  const char* open(const std::string& path, size_t offset = 0, size_t count = 0);
  void close();
  bool empty() const { return begin == end; }
  size_t size() const { return static_cast<size_t>(end - begin); }
};

// versions: zero-terminated list. Answers the accepted version found, or 0.
// rest_of_line: optional, receives the rest of the version line.
int check_file(Xmap& map, int type, const int* versions, const char* keyword,
               std::string* rest_of_line = nullptr);
