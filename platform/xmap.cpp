// Read-only file view with a read cursor, and the text/binary header check;
// see xmap.h.
//
// Called by every reader of files and resources (manifest, server list,
// preferences, translations, the checksum scan). Each Xmap owns its bytes and
// belongs to one thread at a time; the module keeps no other state.
//
// A file's bytes are read into memory owned by the Xmap instead of being
// mapped: a mapped file that another process truncates raises SIGBUS in the
// reader on the first touch of a page past the new end, and the files here are
// read once from start to end, where a copy costs no more than page faults do.
// A file that shrinks while it is read simply gives a shorter view.
#include "platform/xmap.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/alert.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/file_ops.h"
#include "platform/resource.h"

namespace {
const char kModule[] = "xmap";
}

void Xmap::close() {
  if (map_base) free(map_base);
  if (fd >= 0) ::close(fd);
  map_base = nullptr;
  map_len = 0;
  fd = -1;
  begin = cursor = end = nullptr;
  from_resource = false;
  path.clear();
}

const char* Xmap::open(const std::string& p, size_t offset, size_t count) {
  close();
  path = p;

  if (is_resource_path(p)) {
    const char* data;
    size_t size;
    if (!resource_find(p, &data, &size)) return nullptr;
    if (offset > size) offset = size;
    size_t len = size - offset;
    if (count && count < len) len = count;
    begin = cursor = data + offset;
    end = begin + len;
    from_resource = true;
    return begin;
  }

  if (!is_absolute_path(p)) {
    // Relative paths are built by the program itself: these are its own bugs.
    const std::string& root = zephroot_folder();
    if (!root.empty() && p.find(root) != std::string::npos)
      alert(0, "retry: We are getting a file string that is not Zephroot relative!",
            "This is illegal! All paths must be Zephroot relative!", "The path in question is:",
            p, t_crash, kModule, __LINE__);
    const size_t from = p.size() >= 2 && p[1] == ':' ? 2 : 0;  // optional drive prefix
    if (p.find_first_of("\\:", from) != std::string::npos)
      alert(0, "OOPS!", "I got a bad dirchar! I only want '/'!", "The path in question is:", p,
            t_crash, kModule, __LINE__);
  }

  const std::string abs = path_absolute(p);
  fd = ::open(abs.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    g_log << "GetFileSize failed for " << p << "\n";
    close();
    path = p;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {  // a folder, a device, or empty
    close();
    path = p;
    return nullptr;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (offset >= size) {
    g_log << "Warning: remaining file space is " << static_cast<long long>(size - offset)
          << " for file " << p << " and offset is " << static_cast<unsigned long long>(offset)
          << "\n";
    close();
    path = p;
    return nullptr;
  }
  uint64_t len = size - offset;
  if (count && count < len) len = count;

  char* buf = len <= SIZE_MAX ? static_cast<char*>(malloc(static_cast<size_t>(len))) : nullptr;
  if (!buf) {
    const int err = errno ? errno : ENOMEM;
    ::close(fd);
    fd = -1;
    alert(0, "Xmapped file ran out of memory", "", "", "", t_info, kModule, __LINE__);
    g_log << "Mem file error.  Err=" << err << ", file=" << p << "\n";
    return nullptr;  // left empty: begin == end
  }
  size_t got = 0;
  while (got < len) {
    ssize_t n = pread(fd, buf + got, static_cast<size_t>(len) - got,
                      static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the file shrank meanwhile, or a read error: keep what we have
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  fd = -1;
  if (got == 0) {
    free(buf);
    return nullptr;
  }
  map_base = buf;
  map_len = got;
  begin = cursor = buf;
  end = buf + got;
  return begin;
}

// ---------------------------------------------------------------------------
// Header check

int check_file(Xmap& map, int type, const int* versions, const char* keyword,
               std::string* rest_of_line) {
  if (type != BINARY_FILE && type != TEXT_FILE) {
    alert(0, "Bad check_file type!", map.path, "", "", t_crash, kModule, __LINE__);
    return 0;
  }
  if (rest_of_line) rest_of_line->clear();
  if (!map.begin || map.empty()) return 0;
  map.cursor = map.begin;
  TextCursor r{map.begin, map.end};
  int version = 0;

  if (type == BINARY_FILE) {
    const char order = r.peek();
    if (r.at_end() || (order != 'a' && order != 'i')) return 0;
    ++r.p;
    uint32_t v = 0;
    if (r.end - r.p >= 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(r.p);
      v = order == 'a' ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                       : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
      r.p += 4;
    } else {
      r.p = r.end;
    }
    version = static_cast<int>(v);
  } else {
    if (r.end - r.p > 3 && static_cast<unsigned char>(r.p[0]) == 0xEF &&
        static_cast<unsigned char>(r.p[1]) == 0xBB && static_cast<unsigned char>(r.p[2]) == 0xBF)
      r.p += 3;
    const char letter = r.peek();
    if (!r.at_end()) ++r.p;
    r.skip_blanks();
    r.skip_line();
    r.skip_space();
    if (letter != 'A' && letter != 'I') {
      map.cursor = r.p;
      return 0;
    }
    r.skip_blanks();
    version = r.number();
    r.skip_blanks();
    const char* rest = r.p;
    r.skip_line();
    if (rest_of_line) rest_of_line->assign(rest, r.p);
    r.skip_space();
  }
  map.cursor = r.p;

  bool accepted = false;
  for (const int* v = versions; v && *v; ++v)
    if (*v == version) accepted = true;
  if (!accepted || version == 0) return 0;

  if (keyword && *keyword) {
    const char* before = r.p;
    r.skip_blanks();
    const char* k = keyword;
    while (*k && !r.at_end() && *r.p == *k) {
      ++r.p;
      ++k;
    }
    if (*k || !(r.at_end() || text_is_blank(*r.p) || text_is_line_end(*r.p))) {
      map.cursor = before;
      return 0;
    }
    r.skip_line();
    r.skip_space();
    map.cursor = r.p;
  }
  return version;
}
