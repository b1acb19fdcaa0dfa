// File and folder operations (module FILE_ops): deleting, making folders,
// permissions, copying, renaming, the questions about a path, folder listings,
// and plain descriptors for a file written in one go; see file_ops.h. The
// other jobs of the file layer have their own files: file_paths (paths and
// UTF-8), file_durable (durable writes and locks), file_places (disk space and
// special folders), error_text, process (opening pages, starting programs)
// and output_stream.
// Called by every layer for anything that touches the disk. Stateless and
// safe on worker threads.
#include "platform/file_ops.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "base/alert.h"
#include "platform/file_internal.h"

using namespace file_detail;

// ---------------------------------------------------------------------------
// Changing the disk

int file_delete(const std::string& path) {
  if (path.empty()) return ENOENT;
  const std::string abs = path_absolute(path);
  int rc;
  if (abs.back() == '/') rc = rmdir(strip_slash(abs).c_str());  // empty folders only
  else rc = unlink(abs.c_str());
  return rc == 0 ? 0 : last_error();
}

int folder_create(const std::string& path) {
  const std::string abs = strip_slash(path_absolute(path));
  if (abs.empty()) return ENOENT;
  return mkdir(abs.c_str(), 0777) == 0 ? 0 : last_error();
}

bool is_real_mkdir_failure(int code) { return code != 0 && code != 17 && code != 183; }

int folder_create_all(const std::string& path) {
  const std::string abs = strip_slash(path_absolute(path));
  if (abs.empty()) return ENOENT;
  struct stat st;
  if (stat(abs.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const size_t cut = abs.rfind('/');
  if (cut != std::string::npos && cut > 0) {
    int rc = folder_create_all(abs.substr(0, cut));
    if (rc != 0) return rc;
  }
  if (mkdir(abs.c_str(), 0777) == 0) return 0;
  const int e = last_error();
  // Made by someone else in the meantime: fine, as long as it is a folder.
  if (e == EEXIST && stat(abs.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return e;
}

int file_make_writable(const std::string& path) {
  const std::string abs = path_absolute(path);
  struct stat st;
  if (lstat(abs.c_str(), &st) != 0) return last_error();
  // A link's target may lie outside the copy: its mode is not ours to change.
  if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) return 0;
  // Without following a link that appeared since the look above.
  if (fchmodat(AT_FDCWD, abs.c_str(), (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0)
    return 0;
  return errno == EOPNOTSUPP ? 0 : last_error();
}

namespace {

// Copies into a fresh file beside the destination and renames it over the
// destination, so a failed copy (disk full, read error) never leaves a
// half-written file in place of the old one.
int copy_one_file(const std::string& src, const std::string& dst) {
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return last_error();
  struct stat st;
  if (fstat(in, &st) != 0) {
    int e = last_error();
    close(in);
    return e;
  }
  if (S_ISDIR(st.st_mode)) {
    close(in);
    return EISDIR;
  }
  // A short name beside the destination: same file system, so rename is atomic.
  std::string tmp = dst.substr(0, dst.rfind('/') + 1) + ".zxcopy-XXXXXX";
  int out = mkostemp(tmp.data(), O_CLOEXEC);
  if (out < 0) {
    int e = last_error();
    close(in);
    return e;
  }
  int rc = 0;
  static thread_local char buf[1 << 16];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = last_error();
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        rc = last_error();
        break;
      }
      done += w;
    }
    if (rc) break;
  }
  if (rc == 0 && fchmod(out, st.st_mode & 0777) != 0) rc = last_error();
  if (close(out) != 0 && rc == 0) rc = last_error();
  close(in);
  if (rc == 0 && rename(tmp.c_str(), dst.c_str()) != 0) rc = last_error();
  if (rc != 0) unlink(tmp.c_str());
  return rc;
}

}  // namespace

namespace {

struct FolderId {
  dev_t dev;
  ino_t ino;
};

// Copies the folder s into d (both absolute, ending with "/"). chain holds the
// source folders above this one: a folder reached again through a link would
// recurse without end.
int copy_tree(const std::string& s, const std::string& d, std::vector<FolderId>& chain) {
  struct stat st;
  if (stat(s.c_str(), &st) != 0) return last_error();
  for (const FolderId& f : chain)
    if (f.dev == st.st_dev && f.ino == st.st_ino) return ELOOP;
  int made = folder_create(d);
  if (is_real_mkdir_failure(made)) return made;
  chain.push_back({st.st_dev, st.st_ino});
  std::vector<std::string> names;
  std::vector<int> tags;
  folder_list(s, names, tags);
  int rc = 0;
  for (const std::string& n : names) {
    if (folder_is_present(s + n)) rc = copy_tree(s + n + "/", d + n + "/", chain);
    else rc = copy_one_file(s + n, d + n);
    if (rc != 0) break;
  }
  chain.pop_back();
  return rc;
}

}  // namespace

int file_copy(const std::string& src, const std::string& dst) {
  if (src.empty() || dst.empty()) return ENOENT;
  if (folder_is_present(src)) {
    const std::string s = with_slash(path_absolute(src));
    const std::string d = with_slash(path_absolute(dst));
    // A destination inside the source would be copied into itself forever.
    char real_s[PATH_MAX], real_parent[PATH_MAX];
    const std::string parent = d.substr(0, d.rfind('/', d.size() - 2) + 1);
    if (realpath(s.c_str(), real_s) && realpath(parent.c_str(), real_parent)) {
      const std::string inside = with_slash(real_parent) + d.substr(parent.size());
      if (inside.compare(0, strlen(real_s) + 1, with_slash(real_s)) == 0) return EINVAL;
    }
    std::vector<FolderId> chain;
    return copy_tree(s, d, chain);
  }
  return copy_one_file(path_absolute(src), path_absolute(dst));
}

// ---------------------------------------------------------------------------
// Questions

int file_rename(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return ENOENT;
  return rename(path_absolute(from).c_str(), path_absolute(to).c_str()) == 0 ? 0 : errno;
}

bool file_exists(const std::string& path) {
  if (path.empty()) return false;
  int fd = open(path_absolute(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A folder opens for reading on Linux, but it is not a file.
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok;
}

int64_t file_size_bytes(const std::string& path) {
  if (path.empty()) return -1;
  struct stat st;
  if (stat(path_absolute(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool folder_is_writable(const std::string& path) {
  if (!folder_is_present(path)) return false;
  std::string abs = path_absolute(path);
  if (abs.size() > 1) abs = strip_slash(abs);
  return access(abs.c_str(), W_OK | X_OK) == 0;
}

int folder_check_inside(const std::string& root, const std::string& folder) {
  if (root.empty() || folder.empty()) return ENOENT;
  char real_root[PATH_MAX], real_folder[PATH_MAX];
  std::string r = path_absolute(root), f = path_absolute(folder);
  if (r.size() > 1) r = strip_slash(r);
  if (f.size() > 1) f = strip_slash(f);
  if (!realpath(r.c_str(), real_root) || !realpath(f.c_str(), real_folder)) return last_error();
  const std::string inside = with_slash(real_root);
  return with_slash(real_folder).compare(0, inside.size(), inside) == 0 ? 0 : ERR_OUTSIDE_FOLDER;
}

bool folder_is_present(const std::string& path) {
  if (path.empty()) return false;
  std::string abs = path_absolute(path);
  if (abs.size() > 1) abs = strip_slash(abs);
  struct stat st;
  return stat(abs.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

PathFacts path_facts(const std::string& path) {
  PathFacts f;
  if (path.empty()) return f;
  std::string abs = path_absolute(path);
  if (abs.size() > 1) abs = strip_slash(abs);
  struct stat st;
  if (lstat(abs.c_str(), &st) != 0) return f;
  f.exists = true;
  f.is_folder = S_ISDIR(st.st_mode);
  f.is_file = S_ISREG(st.st_mode);
  f.owned_by_user = st.st_uid == geteuid();
  return f;
}

namespace file_detail {

void stamp_from_stat(const struct stat& st, FileStamp* out) {
  out->size = static_cast<uint64_t>(st.st_size);
  out->mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out->ctime_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  out->ino = static_cast<uint64_t>(st.st_ino);
  out->dev = static_cast<uint64_t>(st.st_dev);
}

}  // namespace file_detail

int file_stamp(const std::string& path, FileStamp* out) {
  struct stat st;
  if (stat(path_absolute(path).c_str(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return EINVAL;
  stamp_from_stat(st, out);
  return 0;
}

std::string folder_real_path(const std::string& folder) {
  char real[PATH_MAX];
  if (folder.empty() || !realpath(path_absolute(folder).c_str(), real)) return std::string();
  return with_slash(real);
}

namespace {

// Byte order after folding ASCII letters to lower case; raw bytes break ties
// so that the order never depends on the order of the directory.
bool name_less(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = tolower(static_cast<unsigned char>(a[i]));
    int cb = tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

int folder_list(const std::string& folder, std::vector<std::string>& names,
                std::vector<int>& tags) {
  names.clear();
  tags.clear();
  if (folder.size() > 3 && folder.back() != '/' && folder.back() != '\\') {
    alert(0, "Working path does not appear to be a directory!",
          "This is not consistent with my labelling practices!",
          "I need to end all paths with the directory indicator!", folder, t_crash, kModule,
          __LINE__);
    return 0;
  }
  const std::string abs = with_slash(path_absolute(folder));
  DIR* dir = opendir(abs.c_str());
  if (!dir) return 0;
  std::vector<std::string> found_names;
  std::vector<int> found_tags;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    bool is_folder;
    if (e->d_type == DT_DIR) {
      is_folder = true;
    } else if (e->d_type == DT_REG) {
      is_folder = false;
    } else {  // unknown type or a link: ask for what it points to
      struct stat st;
      is_folder = stat((abs + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    found_names.push_back(std::move(name));
    found_tags.push_back(is_folder ? LIST_FOLDER : LIST_FILE);
  }
  closedir(dir);

  std::vector<size_t> order(found_names.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return name_less(found_names[a], found_names[b]); });
  names.reserve(order.size());
  tags.reserve(order.size());
  for (size_t i : order) {
    names.push_back(std::move(found_names[i]));
    tags.push_back(found_tags[i]);
  }
  return static_cast<int>(names.size());
}

// ---------------------------------------------------------------------------
// Plain descriptors and private folders

int file_open_new(const std::string& path, int* fd) {
  *fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return *fd < 0 ? last_error() : 0;
}

int file_write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? last_error() : -1;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int file_close(int fd) { return close(fd) != 0 ? last_error() : 0; }

int folder_create_unique(const std::string& prefix, std::string* made) {
  std::string tmpl = prefix + "XXXXXX";
  if (!mkdtemp(tmpl.data())) return last_error();
  *made = tmpl;
  return 0;
}

int folder_remove_tree(const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return ec ? (ec.value() ? ec.value() : EIO) : 0;
}
