// Paths and file operations (module FILE_ops); see file_ops.h.
//
// Called by every layer for anything that touches the disk, and by start-up
// (file_init, special_folder). Owns the Zephroot folder (written once at
// start-up) and the one output stream of ouf_open (one thread at a time).
// Everything else is stateless and safe on worker threads.
//
// On Linux file names are bytes: paths go to the system unchanged, and names
// read from the system are handed back unchanged so that they open again.
#include "platform/file_ops.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <numeric>

#include "base/alert.h"
#include "base/log.h"

namespace {
std::string s_zephroot;         // written once by file_init (main thread, start-up)
FILE* s_ouf = nullptr;          // ouf_open .. ouf_close; one thread at a time
std::string s_ouf_temp;         // the fresh file s_ouf writes, renamed at ouf_close
std::string s_ouf_target;       // the file it replaces; empty when written in place
const char kModule[] = "FILE_ops";

std::string exe_path() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string strip_slash(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

std::string with_slash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// errno, never 0 (a failing call that left errno unset still fails).
int last_error() { return errno ? errno : EIO; }
}  // namespace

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

// ---------------------------------------------------------------------------
// Durable writes and locks

namespace {

void (*s_sync_observer)(const char*, const std::string&) = nullptr;  // tests only

// A fresh, exclusive file beside target that only its writer sees.
int create_beside(const std::string& target, std::string* temp) {
  return file_create_beside(target, 0600, temp);
}

// The permission bits a replacement gets: the old file's, else 0666 less the umask.
mode_t replacement_mode(const std::string& target) {
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Flushes fd, renames temp over target and flushes the folder; on failure the
// temporary file goes and target is untouched. Closes fd.
int finish_beside(int fd, const std::string& temp, const std::string& target, int rc) {
  if (rc == 0 && fchmod(fd, replacement_mode(target)) != 0) rc = last_error();
  if (rc == 0) {
    if (fsync(fd) != 0) rc = last_error();
    else file_note_sync_step("sync", temp);
  }
  if (close(fd) != 0 && rc == 0) rc = last_error();
  if (rc == 0 && rename(temp.c_str(), target.c_str()) != 0) rc = last_error();
  if (rc != 0) {
    unlink(temp.c_str());
    return rc;
  }
  file_note_sync_step("rename", target);
  return folder_sync(target.substr(0, target.rfind('/') + 1));
}

}  // namespace

int file_create_beside(const std::string& target, unsigned mode, std::string* temp) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned> s_counter{0};
  const size_t slash = target.rfind('/');
  const std::string folder = target.substr(0, slash + 1);
  std::string leaf = target.substr(slash + 1);
  if (leaf.size() > 200) leaf.resize(200);  // the name must stay under the file system's limit
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char noise[6];
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
      // No entropy yet (early boot): the process, a counter and the clock still differ per call.
      struct timespec ts;
      clock_gettime(CLOCK_MONOTONIC, &ts);
      uint64_t x = static_cast<uint64_t>(getpid()) * 1000003u + s_counter.fetch_add(1) * 7919u +
                   static_cast<uint64_t>(ts.tv_nsec);
      for (unsigned char& c : noise) {
        c = static_cast<unsigned char>(x);
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        c ^= static_cast<unsigned char>(x >> 56);
      }
    }
    std::string suffix(6, 'X');
    for (size_t i = 0; i < 6; ++i) suffix[i] = kChars[noise[i] % 62];
    *temp = folder + "." + leaf + ".zx-" + suffix;
    // O_EXCL: a name that exists, a planted link included, is never opened.
    int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  static_cast<mode_t>(mode & 07777));
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool file_is_work_name(const std::string& name) {
  if (name.rfind(".zx-part-", 0) == 0) return true;  // earlier versions' name
  // "." + leaf + ".zx-" + six letters or digits
  const size_t n = name.size();
  if (n < 12 || name[0] != '.' || name.compare(n - 10, 4, ".zx-") != 0) return false;
  for (size_t i = n - 6; i < n; ++i)
    if (!isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

namespace {

// Walks the open folder fd (closed here); path names it for the report.
int remove_work_files_at(int fd, const std::string& path, std::vector<std::string>* removed,
                         int depth) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return 0;
  }
  int count = 0;
  std::vector<std::string> folders;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      folders.push_back(name);
    } else if (type == DT_REG && file_is_work_name(name) &&
               unlinkat(fd, name.c_str(), 0) == 0) {
      ++count;
      if (removed) removed->push_back(path + name);
    }
  }
  // Deep trees are not followed further than any copy goes: every level holds a descriptor.
  if (depth < 64) {
    for (const std::string& name : folders) {
      // O_NOFOLLOW: a folder that is a link is not entered.
      int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) count += remove_work_files_at(sub, path + name + "/", removed, depth + 1);
    }
  }
  closedir(dir);
  return count;
}

}  // namespace

int folder_remove_work_files(const std::string& folder, std::vector<std::string>* removed) {
  const std::string abs = with_slash(path_absolute(folder));
  int fd = open(abs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  return remove_work_files_at(fd, abs, removed, 0);
}

void file_set_sync_observer(void (*observer)(const char*, const std::string&)) {
  s_sync_observer = observer;
}

void file_note_sync_step(const char* step, const std::string& path) {
  if (s_sync_observer) s_sync_observer(step, path);
}

int folder_sync(const std::string& folder) {
  const std::string abs = path_absolute(folder);
  int fd = open(abs.empty() ? "." : abs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  int rc = fsync(fd) == 0 ? 0 : last_error();
  close(fd);
  // Some file systems cannot flush a folder; the rename itself stands.
  if (rc == EINVAL || rc == ENOTSUP) rc = 0;
  if (rc == 0) file_note_sync_step("sync folder", with_slash(abs));
  return rc;
}

int file_replace_batch(std::vector<FileReplacement>& files) {
  int failed = 0;
  for (FileReplacement& f : files) {
    int fd = open(f.temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    f.rc = fd < 0 ? last_error() : fsync(fd) == 0 ? 0 : last_error();
    if (fd >= 0) close(fd);
    if (f.rc == 0) file_note_sync_step("sync", f.temp);
  }
  std::vector<std::string> folders;
  for (FileReplacement& f : files) {
    if (f.rc == 0 && rename(f.temp.c_str(), f.dest.c_str()) != 0) f.rc = last_error();
    if (f.rc != 0) {
      unlink(f.temp.c_str());
      ++failed;
      continue;
    }
    file_note_sync_step("rename", f.dest);
    folders.push_back(f.dest.substr(0, f.dest.rfind('/') + 1));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  // A folder that cannot be flushed leaves its renames standing: the files are
  // whole either way, only the new names might not outlive a power cut.
  for (const std::string& folder : folders)
    if (int rc = folder_sync(folder))
      g_log << "Could not flush the folder " << folder << ": " << error_text(rc) << "\n";
  return failed;
}

int file_write_atomic(const std::string& path, const std::string& bytes) {
  if (path.empty() || path.back() == '/') return EISDIR;
  const std::string target = path_absolute(path);
  std::string temp;
  int fd = create_beside(target, &temp);
  if (fd < 0) return last_error();
  int rc = 0;
  for (size_t done = 0; done < bytes.size();) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      rc = last_error();
      break;
    }
    done += static_cast<size_t>(w);
  }
  return finish_beside(fd, temp, target, rc);
}

int file_lock_take(const std::string& path, int* handle) {
  if (path.empty()) return ENOENT;
  const std::string abs = path_absolute(path);
  const bool folder = abs.back() == '/';
  int fd = folder ? open(abs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                  : open(abs.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return last_error();
  // flock locks belong to the open file: a second take in this process is
  // refused like another process's, and the lock dies with the process.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int e = errno == EWOULDBLOCK ? EWOULDBLOCK : last_error();
    close(fd);
    return e;
  }
  *handle = fd;
  return 0;
}

void file_lock_release(int handle) {
  if (handle >= 0) close(handle);  // closing the descriptor drops the lock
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
  folder_list(s, 0, names, tags);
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

bool folder_exists(const std::string& path) {
  // The parent is listed and any folder entry whose name contains the leaf
  // counts, so a leaf "Custom" is found as "Custom Scenery".
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  if (p.size() <= 3) return folder_is_present(p.empty() ? path : p);
  const size_t slash = p.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  const std::string leaf = p.substr(slash == std::string::npos ? 0 : slash + 1);
  std::vector<std::string> names;
  std::vector<int> tags;
  folder_list(parent, 0, names, tags);
  for (size_t i = 0; i < names.size(); ++i)
    if (tags[i] == 1 && names[i].find(leaf) != std::string::npos) return true;
  return false;
}

namespace {

int extension_tag(const std::string& name) {
  struct Ext {
    const char* ext;
    int tag;
  };
  static const Ext table[] = {
      {".ACF", 3},  {".AFL", 4},  {".WPN", 5},  {".WAV", 6},  {".OBJ", 7},  {".FDR", 8},
      {".SIT", 9},  {".REP", 10}, {".FMS", 11}, {".TRA", 13}, {".CAR", 14}, {".SPA", 15},
      {".REG", 16}, {".DSF", 17}, {".HGT", 18}, {".TXT", 20}, {".PRO", 21}, {".BMP", 2},
      {".PNG", 2},
  };
  if (name.size() < 4) return 0;
  char last4[5];
  for (int i = 0; i < 4; ++i)
    last4[i] = static_cast<char>(toupper(static_cast<unsigned char>(name[name.size() - 4 + i])));
  last4[4] = 0;
  for (const Ext& e : table)
    if (memcmp(last4, e.ext, 4) == 0) return e.tag;
  if (memcmp(last4 + 1, ".OZ", 3) == 0) return 19;
  return 0;
}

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

int folder_list(const std::string& folder, int type, std::vector<std::string>& names,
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
    int tag = is_folder ? 1 : 0;
    if (int ext = extension_tag(name)) tag = ext;
    if (tag != 1 && type != 0 && tag != type) continue;
    found_names.push_back(std::move(name));
    found_tags.push_back(tag);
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

int disk_space(const std::string& path, uint64_t* total_bytes, uint64_t* free_bytes) {
  std::string abs = path_absolute(path);
  if (abs.size() > 3) abs = abs.substr(0, abs.rfind('/') + 1);  // the folder that holds it
  if (abs.empty()) abs = "/";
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

std::string home_folder() { return env_folder("HOME"); }

}  // namespace

std::string special_folder(int kind) {
  switch (kind) {
    case 0:
      return s_zephroot;
    case 1:
      return exe_path();
    case 2:
    case 3: {
      std::string d = env_folder("XDG_DESKTOP_DIR");
      if (d.empty()) {
        std::string home = home_folder();
        if (!home.empty()) d = home + "Desktop/";
      }
      return d;
    }
    case 4: {
      std::string t = env_folder("TMPDIR");
      return t.empty() ? std::string("/tmp/") : t;
    }
    case 5: {
      std::string d = env_folder("XDG_DATA_HOME");
      if (d.empty()) {
        std::string home = home_folder();
        if (!home.empty()) d = home + ".local/share/";
      }
      return d;
    }
    case 6: {  // per-user state (logs): $XDG_STATE_HOME or ~/.local/state/
      std::string d = env_folder("XDG_STATE_HOME");
      if (d.empty()) {
        std::string home = home_folder();
        if (!home.empty()) d = home + ".local/state/";
      }
      return d;
    }
    default:
      return std::string();
  }
}

// ---------------------------------------------------------------------------
// Error texts

std::string error_text(int code) {
  if (code == 0) return std::string();
  struct Row {
    int code;
    const char* text;
  };
  static const Row table[] = {
      {20001, "We were unable to open a zip file. It may be missing or damaged"},
      {20002,
       "We were unable to read from a zip file (short-read error). It may be missing or damaged"},
      {20003, "We were unable to create a zip file"},
      {20004, "We were unable to write to a zip file. It may be missing or damaged"},
      {20005,
       "We cannot compress a zip file because its source file resource fork is more than 2 GB. "
       "The source file is probably damaged"},
      {20006, "We could not open a file to read from it"},
      {20007, "We were unable to connct to the network due to an internal reconnect error"},
      {20008, "We wre unable to connect to the network due to a bad state error"},
      {20009, "We could not allocate a connection to the network"},
      {20010, "We could not write the incoming file from the web to disk"},
      {20011, "We could not find the server over the network"},
      {20012, "Part of the downloaded zip file is corrupted (the resource fork header is bad)"},
      {20013,
       "A zip file names a file outside the folder it is extracted into, so nothing more was "
       "extracted from it. It may be damaged"},
      {20014, "A downloaded zip file does not hold the file it was fetched for"},
      {20015,
       "A downloaded file is not the one the release names (its signature differs). The server's "
       "copy may be damaged or out of date"},
      {20016,
       "A downloaded zip file unpacks to more than the file it holds can be, so it was not "
       "unpacked. The server's copy is damaged or not what it claims to be"},
      {20017, "The server sent more data than the file can have"},
      {20018, "The server's answer was broken (its chunked framing is not valid)"},
      {20019,
       "This folder leads out of the copy through a symbolic link, and the updater never writes "
       "outside the copy"},
      {20020, "The work was stopped before it was finished"},
      {1, "Operation not permitted. Perhaps you do not have access to a directory or file system"},
      {2, "No such file or directory"},
      {3, "No such process"},
      {4, "Interrupted system call"},
      {5, "Input/output error"},
      {6, "Device not configured"},
      {7, "Argument list too long"},
      {8, "Exec format error"},
      {9, "Bad file descriptor"},
      {10, "No child processes"},
      {11, "Resource temporarily unavailable"},
      {12, "Out of memory"},
      {13, "Permission denied. Perhaps you do not have access to a directory or file system"},
      {14, "Bad address"},
      {16, "Device busy"},
      {17, "File exists"},
      {18, "Cross-device link"},
      {19, "Operation not supported by device"},
      {20, "Not a directory"},
      {21, "Is a directory"},
      {22, "Invalid argument"},
      {23, "Too many open files in system"},
      {24, "Too many open files"},
      {25, "Inappropriate ioctl for device"},
      {26, "Signal error"},
      {27, "File too large"},
      {28, "No space left on device. Perhaps your hard drive is full"},
      {29, "Illegal seek"},
      {30, "The destination file system is read-only"},
      {31, "Too many links"},
      {32, "Broken pipe"},
      {33, "Numerical argument out of domain"},
      {34, "Result too large"},
      {35, "Resource deadlock avoided"},
      {36, "File name too long"},
      {38, "Function not implemented"},
      {39, "Directory not empty"},
      {40, "File Position Error"},
      {77, "No locks available"},
      {88, "Wide character encoding error"},
      {99, "Unknown error"},
  };
  for (const Row& r : table)
    if (r.code == code) return r.text;
  // The system's message; glibc answers "Unknown error N" when it has none.
  char buf[256];
  const char* msg = strerror_r(code, buf, sizeof buf);
  if (msg && *msg && strncmp(msg, "Unknown error", 13) != 0) return msg;
  char fallback[64];
  snprintf(fallback, sizeof fallback, "Error code %d", code);
  return fallback;
}

// ---------------------------------------------------------------------------
// Opening a page, a document or a program

namespace {

bool is_url(const std::string& s) {
  return s.find("://") != std::string::npos || s.rfind("mailto:", 0) == 0;
}

std::vector<std::string> split_params(const std::string& params) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : params) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Starts argv[0] (looked up on PATH) in its own session, detached from this
// process: the middle child exits at once, so the program is never our child.
// Answers 0 once exec succeeded, else the error of the failed fork or exec.
int spawn_detached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return last_error();
  pid_t mid = fork();
  if (mid < 0) {
    int e = last_error();
    close(pipefd[0]);
    close(pipefd[1]);
    return e;
  }
  if (mid == 0) {
    setsid();
    pid_t pid = fork();
    if (pid < 0) {
      int e = errno;
      (void)!write(pipefd[1], &e, sizeof e);
      _exit(1);
    }
    if (pid > 0) _exit(0);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    execvp(argv[0], argv.data());
    int e = errno;
    (void)!write(pipefd[1], &e, sizeof e);
    _exit(127);
  }
  close(pipefd[1]);
  int child_err = 0;
  ssize_t n;
  do {
    n = read(pipefd[0], &child_err, sizeof child_err);
  } while (n < 0 && errno == EINTR);
  close(pipefd[0]);
  int status;
  while (waitpid(mid, &status, 0) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof child_err)) return child_err ? child_err : ENOEXEC;
  return 0;
}

}  // namespace

int shell_open(const std::string& path, const std::string& params, int flag) {
  if (path.empty()) return ENOENT;
  std::vector<std::string> args;
  if (is_url(path)) {
    args = {"xdg-open", path};
  } else {
    const std::string abs = path_absolute(path);
    struct stat st;
    if (stat(abs.c_str(), &st) != 0) return last_error();
    if (S_ISREG(st.st_mode) && access(abs.c_str(), X_OK) == 0) {
      args.push_back(abs);  // a program: started directly with its parameters
      for (std::string& p : split_params(params)) args.push_back(std::move(p));
    } else {
      args = {"xdg-open", abs};  // a document or folder: the desktop's own choice
    }
  }
  g_log << "shell_open: " << args[0] << (args.size() > 1 ? " " + args[1] : std::string()) << "\n";
  int rc = spawn_detached(args);
  if (rc != 0) return rc;
  if (flag && g_alert_hooks.shutdown) g_alert_hooks.shutdown(END_LAUNCHED);
  else log_close();
  g_quit_flag = 1;
  std::exit(1);
}

// ---------------------------------------------------------------------------
// The output stream

bool ouf_open(const std::string& path, int type, int version, const std::string& note) {
  if (type != BINARY_FILE && type != TEXT_FILE) {
    alert(0, "Bad ouf_open type!", "", "", "", t_crash, kModule, __LINE__);
    return false;
  }
  if (s_ouf) ouf_close();  // one file at a time: the caller forgot to close the last
  std::string abs = path_absolute(path);
  for (size_t i = abs.size() >= 3 ? abs.size() - 3 : 0; i < abs.size(); ++i)
    abs[i] = static_cast<char>(tolower(static_cast<unsigned char>(abs[i])));

  // A regular file (or none yet) is replaced at close; a device is written as it is.
  struct stat st;
  const bool in_place = lstat(abs.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
                        !S_ISLNK(st.st_mode);
  for (int attempt = 0; attempt < 2 && !s_ouf; ++attempt) {
    if (in_place) {
      s_ouf = fopen(abs.c_str(), "wbe");
    } else {
      int fd = create_beside(abs, &s_ouf_temp);
      if (fd >= 0 && !(s_ouf = fdopen(fd, "wb"))) {
        close(fd);
        unlink(s_ouf_temp.c_str());
      }
    }
    if (!s_ouf && attempt == 0) {
      size_t slash = abs.rfind('/');
      if (slash != std::string::npos && slash > 0) folder_create(abs.substr(0, slash + 1));
    }
  }
  if (!s_ouf) {
    s_ouf_temp.clear();
    alert(0,
          "I could not save the file! Could the directory that the file sits in be missing? Or "
          "flagged as READ-ONLY by the operating system? (Windows machines typically do this).",
          abs, "Could the file be flagged as read-only? This happens in Windows if you copy it "
          "from a CD!",
          "Try putting this app in the background and then flag the file as NOT read-only, or "
          "creating the folder listed in the path above.",
          t_info, kModule, __LINE__);
    return false;
  }
  s_ouf_target = in_place ? std::string() : abs;
  if (in_place) s_ouf_temp.clear();
  if (type == TEXT_FILE) {
    fprintf(s_ouf, "I\n%d version", version);
    if (note != "no-copyright-string") fputs(note.c_str(), s_ouf);
    fputc('\n', s_ouf);
  } else {
    const uint32_t v = static_cast<uint32_t>(version);
    const unsigned char header[5] = {'i', static_cast<unsigned char>(v),
                                     static_cast<unsigned char>(v >> 8),
                                     static_cast<unsigned char>(v >> 16),
                                     static_cast<unsigned char>(v >> 24)};
    fwrite(header, 1, sizeof header, s_ouf);
  }
  return true;
}

FILE* ouf_file() { return s_ouf; }

int ouf_close() {
  if (!s_ouf) return 0;
  // A write that failed (disk full) must not pass as a saved file.
  int rc = fflush(s_ouf) != 0 ? last_error() : 0;
  if (rc == 0 && ferror(s_ouf)) rc = EIO;
  if (s_ouf_target.empty()) {
    if (fclose(s_ouf) != 0 && rc == 0) rc = last_error();
  } else {
    // The descriptor is flushed, renamed into place and closed by finish_beside.
    const int fd = dup(fileno(s_ouf));
    fclose(s_ouf);
    if (fd < 0) {
      if (rc == 0) rc = last_error();
      unlink(s_ouf_temp.c_str());
    } else {
      rc = finish_beside(fd, s_ouf_temp, s_ouf_target, rc);
    }
  }
  s_ouf = nullptr;
  s_ouf_temp.clear();
  s_ouf_target.clear();
  return rc;
}

// ---------------------------------------------------------------------------
// Plain descriptors, private folders, the process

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

std::string path_current_folder() {
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}

bool process_at_exit(void (*fn)()) { return atexit(fn) == 0; }
