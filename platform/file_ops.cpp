// Paths and file operations; see file_ops.h.
#include "platform/file_ops.h"

#include <limits.h>
#include <unistd.h>

namespace {
std::string s_zephroot;  // written once by file_init (main thread, start-up)
}

void file_init() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("./");
  s_zephroot = exe.substr(0, exe.rfind('/') + 1);
}

void file_set_zephroot_for_tests(const std::string& folder) { s_zephroot = folder; }

const std::string& zephroot_folder() { return s_zephroot; }
