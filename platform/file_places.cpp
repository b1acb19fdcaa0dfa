// Disk space and special folders: how large and how full the disk of a path
// is, and where the program, the desktop, the temporary files and the
// per-user data, state and cache live; see file_ops.h. Stateless; any thread.
#include "platform/file_ops.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>

#include "platform/file_internal.h"

using namespace file_detail;

// ---------------------------------------------------------------------------
// Disk space

int disk_space(const std::string& path, uint64_t* total_bytes, uint64_t* free_bytes) {
  std::string abs = path_absolute(path);
  if (abs.size() > 3) abs = abs.substr(0, abs.rfind('/') + 1);  // the folder that holds it
  if (abs.empty()) abs.assign(1, '/');
  struct statvfs vfs;
  if (statvfs(abs.c_str(), &vfs) != 0) return last_error();
  if (total_bytes) *total_bytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  if (free_bytes) *free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return 0;
}

int disk_volume(const std::string& folder, uint64_t* total_bytes, uint64_t* free_bytes,
                uint64_t* volume) {
  std::string at = with_slash(path_absolute(folder));
  for (;;) {
    struct stat st;
    if (stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      struct statvfs vfs;
      if (statvfs(at.c_str(), &vfs) != 0) return last_error();
      if (total_bytes) *total_bytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
      if (free_bytes) *free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
      if (volume) *volume = static_cast<uint64_t>(st.st_dev);
      return 0;
    }
    // Only a folder that is not there yet moves the question to its parent.
    if (errno != ENOENT || at == "/") return last_error();
    at.pop_back();
    at.erase(at.rfind('/') + 1);
  }
}

// ---------------------------------------------------------------------------
// Special folders

namespace {

// An environment variable naming an absolute folder, else empty (relative
// values are ignored, as the desktop conventions ask).
std::string env_folder(const char* name) {
  const char* v = getenv(name);
  if (!v || v[0] != '/') return std::string();
  return with_slash(v);
}

// The folder the variable names, else home + below (empty without a home).
std::string env_or_home(const char* name, const char* below) {
  std::string d = env_folder(name);
  if (d.empty()) {
    const std::string home = env_folder("HOME");
    if (!home.empty()) d = home + below;
  }
  return d;
}

}  // namespace

std::string special_folder(int kind) {
  switch (kind) {
    case FOLDER_PROGRAM:
      return zephroot_folder();
    case FOLDER_PROGRAM_FILE:
      return exe_path();
    case FOLDER_DESKTOP:
    case FOLDER_DEFAULT_APPS:
      return env_or_home("XDG_DESKTOP_DIR", "Desktop/");
    case FOLDER_TEMP: {
      std::string t = env_folder("TMPDIR");
      return t.empty() ? std::string("/tmp/") : t;
    }
    case FOLDER_USER_DATA:
      return env_or_home("XDG_DATA_HOME", ".local/share/");
    case FOLDER_USER_STATE:
      return env_or_home("XDG_STATE_HOME", ".local/state/");
    case FOLDER_USER_CACHE:
      return env_or_home("XDG_CACHE_HOME", ".cache/");
    default:
      return std::string();
  }
}

