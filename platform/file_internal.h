// What the files of the file layer share and nobody else needs: the module
// name in alerts, the error number of a failed call, slash rules, the program
// file's path and the fresh-file-beside steps of a durable replacement.
// Included only by platform/file_*.cpp, error_text.cpp, process.cpp and
// output_stream.cpp.
#pragma once

#include <errno.h>

#include <string>

struct stat;
struct FileStamp;

namespace file_detail {

constexpr char kModule[] = "FILE_ops";

// errno, never 0 (a failing call that left errno unset still fails).
inline int last_error() { return errno ? errno : EIO; }

inline std::string strip_slash(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

inline std::string with_slash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The stamp of a regular file from what stat or fstat answered (file_ops.cpp).
void stamp_from_stat(const struct ::stat& st, ::FileStamp* out);

// The program file's path from /proc/self/exe (file_paths.cpp).
std::string exe_path();

// A fresh, exclusive file beside target: ".<leaf>.zx-XXXXXX". Returns the
// descriptor (or -1 with errno set) and its path (file_durable.cpp).
int create_beside(const std::string& target, std::string* temp);
// Flushes fd, renames temp over target and flushes the folder; on failure the
// temporary file goes and target is untouched. Closes fd (file_durable.cpp).
int finish_beside(int fd, const std::string& temp, const std::string& target, int rc);

}  // namespace file_detail
