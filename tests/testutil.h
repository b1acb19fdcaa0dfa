// Small helpers shared by the test programs: scratch folders and file I/O.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace testutil {

// A fresh folder (ending with "/") below $TMPDIR or /tmp, removed by the caller's rm_rf.
inline std::string make_temp_dir(const char* tag = "zx") {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
  char* p = mkdtemp(tmpl.data());
  return p ? std::string(p) + "/" : std::string();
}

inline void rm_rf(const std::string& path) {
  if (path.size() > 5) (void)!system(("rm -rf '" + path + "'").c_str());
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace testutil
