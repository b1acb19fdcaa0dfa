// Durable writes and locks: whole files replaced so that a crash leaves the
// old or the new bytes, batches of such replacements, work files beside their
// destination and their sweeping, folder flushes, and exclusive locks; see
// file_ops.h. State: the test observer of the durable steps only.
#include "platform/file_ops.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>

#include "base/log.h"
#include "platform/file_internal.h"

using namespace file_detail;

// ---------------------------------------------------------------------------
// Durable writes and locks

namespace {
void (*s_sync_observer)(const char*, const std::string&) = nullptr;  // tests only
}  // namespace

namespace file_detail {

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

}  // namespace file_detail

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
    struct stat st;
    if (f.rc == 0 && fstat(fd, &st) == 0) stamp_from_stat(st, &f.stamp);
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

namespace {

int lock_take(const std::string& path, int* handle, int how) {
  if (path.empty()) return ENOENT;
  const std::string abs = path_absolute(path);
  const bool folder = abs.back() == '/';
  int fd = folder ? open(abs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                  : open(abs.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return last_error();
  // flock locks belong to the open file: a second take in this process is
  // refused like another process's, and the lock dies with the process.
  while (flock(fd, how | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int e = errno == EWOULDBLOCK ? EWOULDBLOCK : last_error();
    close(fd);
    return e;
  }
  *handle = fd;
  return 0;
}

}  // namespace

int file_lock_take(const std::string& path, int* handle) {
  return lock_take(path, handle, LOCK_EX);
}

int file_lock_take_shared(const std::string& path, int* handle) {
  return lock_take(path, handle, LOCK_SH);
}

void file_lock_release(int handle) {
  if (handle >= 0) close(handle);  // closing the descriptor drops the lock
}

