// Paths and UTF-8: the program's folder, absolute and relative paths, the
// folder the program was started in, the safe-name rule for names from
// outside, and UTF-8 checks; see file_ops.h.
// State: the Zephroot folder, written once by file_init at start-up.
//
// On Linux file names are bytes: paths go to the system unchanged, and names
// read from the system are handed back unchanged so that they open again.
#include "platform/file_ops.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include "platform/file_internal.h"

using namespace file_detail;

namespace {
std::string s_zephroot;  // written once by file_init (main thread, start-up)
}  // namespace

namespace file_detail {

std::string exe_path() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace file_detail

void file_init() {
  std::string exe = exe_path();
  if (exe.empty()) exe = "./";
  s_zephroot = exe.substr(0, exe.rfind('/') + 1);
  // A write past the file-size limit (ulimit -f) then fails with EFBIG and is
  // reported like a full disk, instead of killing the program mid-write.
  signal(SIGXFSZ, SIG_IGN);
}

void file_set_zephroot_for_tests(const std::string& folder) { s_zephroot = folder; }

const std::string& zephroot_folder() { return s_zephroot; }

bool program_installed() {
  return !s_zephroot.empty() && access((s_zephroot + ZX_INSTALLED_MARK).c_str(), F_OK) == 0;
}

// ---------------------------------------------------------------------------
// Path rules

bool is_absolute_path(const std::string& path) {
  if (path.size() > 2 && path[1] == ':' && path[2] == '\\') return true;
  return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

std::string path_absolute(const std::string& path) {
  return is_absolute_path(path) ? path : s_zephroot + path;
}

// ---------------------------------------------------------------------------
// UTF-8

bool utf8_valid(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p++;
    int more;
    if (c < 0x80) more = 0;
    else if ((c & 0xE0) == 0xC0) more = 1;
    else if ((c & 0xF0) == 0xE0) more = 2;
    else if ((c & 0xF8) == 0xF0) more = 3;
    else return false;
    for (int i = 0; i < more; ++i) {
      if (p >= end || (*p & 0xC0) != 0x80) return false;
      ++p;
    }
  }
  return true;
}

std::string utf8_repair(const std::string& text) {
  if (utf8_valid(text)) return text;
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {  // Latin-1: each byte is its own code point
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string path_current_folder() {
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}

bool path_is_safe_relative(const std::string& path) {
  if (path.empty() || path[0] == '/') return false;
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return false;
  if (path.size() >= 2 && path[1] == ':') return false;  // drive prefix such as "C:"
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (path.compare(start, slash - start, "..") == 0) return false;
    start = slash + 1;
  }
  return true;
}
