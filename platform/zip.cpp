// Zip extraction; see zip.h.
#include "platform/zip.h"

#include <errno.h>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "base/log.h"
#include "platform/file_ops.h"

namespace {

const char* const kModule = "FILE_compress";

// Entries are inflated and written in pieces of this size: large enough that
// system calls cost little, small enough that memory stays bounded.
constexpr size_t kPiece = 256 * 1024;

// Steps named in the failure log lines ("line = <step>").
enum ZipStep {
  STEP_OPEN_ARCHIVE = 1,
  STEP_FIRST_ENTRY = 2,
  STEP_ENTRY_INFO = 3,
  STEP_UNSAFE_NAME = 4,
  STEP_MAKE_FOLDER = 5,
  STEP_WRITE_ENTRY = 6,
  STEP_NEXT_ENTRY = 7,
  STEP_CLOSE_ARCHIVE = 8,
};

enum EntryStep {
  ENTRY_OPEN = 1,
  ENTRY_TEMP_FILE = 2,
  ENTRY_READ = 3,
  ENTRY_WRITE = 4,
  ENTRY_CLOSE = 5,  // CRC check
  ENTRY_FINISH_FILE = 6,  // flushing the file to the disk
  ENTRY_RENAME = 7,
  ENTRY_STOPPED = 8,
};

// ---- archive input: minizip reads through pread on one descriptor ---------
// minizip reads headers a byte at a time and seeks before every read of
// compressed data: small reads are served from a buffer (one system call per
// kHeadBuf bytes), large ones go straight into minizip's buffer, and a seek
// is only an assignment.

constexpr size_t kHeadBuf = 64 * 1024;

struct ArchiveFile {
  int fd = -1;
  uint64_t pos = 0;
  uint64_t size = 0;
  int err = 0;
  uint64_t buf_start = 0;  // file offset of buf[0]
  size_t buf_len = 0;      // valid bytes in buf
  char buf[kHeadBuf];
};

// pread until len bytes or the end of the file; -1 on an error.
ssize_t read_at(ArchiveFile* f, char* dst, size_t len, uint64_t at) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = pread(f->fd, dst + done, len - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      f->err = errno;
      return done ? static_cast<ssize_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

voidpf io_open(voidpf, const void* filename, int mode) {
  if (!filename || (mode & ZLIB_FILEFUNC_MODE_WRITE)) return nullptr;
  int fd = open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto* f = new (std::nothrow) ArchiveFile;
  if (!f) {
    close(fd);
    return nullptr;
  }
  f->fd = fd;
  f->size = static_cast<uint64_t>(st.st_size);
  // minizip looks for the directory by reading backwards from the end, a
  // small block at a time: hand it the tail at once.
  f->buf_start = f->size > kHeadBuf ? f->size - kHeadBuf : 0;
  ssize_t n = read_at(f, f->buf, static_cast<size_t>(f->size - f->buf_start), f->buf_start);
  f->buf_len = n > 0 ? static_cast<size_t>(n) : 0;
  return f;
}

uLong io_read(voidpf, voidpf stream, void* out, uLong size) {
  auto* f = static_cast<ArchiveFile*>(stream);
  char* dst = static_cast<char*>(out);
  uLong done = 0;
  while (done < size) {
    if (f->pos >= f->buf_start && f->pos < f->buf_start + f->buf_len) {
      const size_t off = static_cast<size_t>(f->pos - f->buf_start);
      const size_t n = std::min<size_t>(f->buf_len - off, size - done);
      memcpy(dst + done, f->buf + off, n);
      done += n;
      f->pos += n;
      continue;
    }
    const size_t want = size - done;
    if (want >= kHeadBuf / 4) {  // large: no copy through the buffer
      ssize_t n = read_at(f, dst + done, want, f->pos);
      if (n <= 0) break;
      done += static_cast<uLong>(n);
      f->pos += static_cast<uint64_t>(n);
      continue;
    }
    ssize_t n = read_at(f, f->buf, kHeadBuf, f->pos);
    if (n <= 0) break;
    f->buf_start = f->pos;
    f->buf_len = static_cast<size_t>(n);
  }
  return done;
}

uLong io_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T io_tell(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->pos; }

long io_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<ArchiveFile*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = f->pos;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = f->size;
      break;
    default:
      return -1;
  }
  // minizip passes negative offsets from the end as wrapped unsigned values.
  f->pos = base + offset;
  return 0;
}

int io_close(voidpf, voidpf stream) {
  auto* f = static_cast<ArchiveFile*>(stream);
  int rc = close(f->fd);
  delete f;
  return rc;
}

int io_error(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->err; }

zlib_filefunc64_def archive_io() {
  zlib_filefunc64_def io{};
  io.zopen64_file = io_open;
  io.zread_file = io_read;
  io.zwrite_file = io_write;
  io.ztell64_file = io_tell;
  io.zseek64_file = io_seek;
  io.zclose_file = io_close;
  io.zerror_file = io_error;
  io.opaque = nullptr;
  return io;
}

// ---- output ----------------------------------------------------------------

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string parent_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

int write_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

// Executable files stay executable: an updated program must still start.
mode_t mode_for(const std::string& dest, const unz_file_info64& info) {
  const bool unix_made = (info.version >> 8) == 3;
  bool exec = unix_made && ((info.external_fa >> 16) & 0111) != 0;
  struct stat st;
  if (!exec && lstat(dest.c_str(), &st) == 0 && S_ISREG(st.st_mode)) exec = (st.st_mode & 0111);
  return exec ? 0777 : 0666;  // the process umask applies
}

// Starts the disk writing [from, to) at once, so that the flush before the
// rename finds little left to wait for. Only a hint: a file system that cannot
// do it loses nothing, since the file is flushed whole before its rename.
void start_writing(int fd, uint64_t from, uint64_t to) {
  sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from),
                  SYNC_FILE_RANGE_WRITE);
}

void log_entry_failure(int code, int step, const std::string& dest) {
  g_log << "Zip to file failed with error " << code << ". file = " << kModule << " line = " << step
        << ". inFile=" << dest << ".\n";
}

// Writes the current entry to dest. buf holds kPiece bytes. check (optional)
// sees every byte and must accept the result before it replaces dest.
//
// Durability: the bytes reach the disk (written back while unpacking, then
// flushed) before the rename puts them under dest's name, and the folder is
// flushed after it, so that after a crash or power cut dest holds the old or
// the new file, never an empty or cut one. With check->ready the flush and the
// rename are left to file_replace_batch, done for many files at once.
int write_entry(unzFile zf, const unz_file_info64& info, const std::string& dest, char* buf,
                const ZipSingleFile* check = nullptr) {
  const std::atomic<int>* stop = check ? check->stop : nullptr;
  auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed) != 0; };
  int step = ENTRY_STOPPED;
  if (stopped()) {
    log_entry_failure(ERR_STOPPED, step, dest);
    return ERR_STOPPED;
  }
  step = ENTRY_OPEN;
  int rc = unzOpenCurrentFile(zf);
  if (rc != UNZ_OK) {
    log_entry_failure(rc, step, dest);
    return rc;
  }

  // The entry may not grow past its own header's size, nor past what the
  // caller allows: a declared size above that is refused before any write.
  const uint64_t allowed = check ? check->max_size : UINT64_MAX;
  const uint64_t limit = std::min<uint64_t>(info.uncompressed_size, allowed);
  std::string temp;
  step = ENTRY_TEMP_FILE;
  int fd = -1;
  if (info.uncompressed_size > allowed) {
    g_log << "Zip entry declares " << static_cast<unsigned long long>(info.uncompressed_size)
          << " bytes, more than the " << static_cast<unsigned long long>(allowed)
          << " its file may have\n";
    rc = ERR_ZIP_TOO_BIG;
  } else {
    fd = file_create_beside(dest, mode_for(dest, info), &temp);
    if (fd < 0) rc = errno ? errno : EIO;
  }
  if (fd >= 0) {
    uint64_t total = 0;
    for (;;) {
      if (stopped()) {
        step = ENTRY_STOPPED;
        rc = ERR_STOPPED;
        break;
      }
      step = ENTRY_READ;
      int n = unzReadCurrentFile(zf, buf, static_cast<unsigned>(kPiece));
      if (n < 0) {
        g_log << "Zip entry could not be inflated, minizip err=" << n << "\n";
        rc = ERR_ZIP_SHORT_READ;
        break;
      }
      if (n == 0) {
        if (total < info.uncompressed_size) rc = ERR_ZIP_SHORT_READ;
        break;
      }
      total += static_cast<uint64_t>(n);
      if (total > limit) {
        g_log << "Zip entry inflates past " << static_cast<unsigned long long>(limit)
              << " bytes; extraction stopped\n";
        rc = ERR_ZIP_TOO_BIG;
        break;
      }
      if (check && check->on_data) check->on_data(check->ctx, buf, static_cast<size_t>(n));
      step = ENTRY_WRITE;
      if ((rc = write_all(fd, buf, static_cast<size_t>(n))) != 0) break;
      start_writing(fd, total - static_cast<uint64_t>(n), total);
    }
  }

  if (rc == 0) {
    step = ENTRY_CLOSE;
    rc = unzCloseCurrentFile(zf);  // UNZ_CRCERROR when the data does not match
  } else {
    unzCloseCurrentFile(zf);
  }

  if (fd >= 0) {
    if (rc == 0 && check && check->accept && !check->accept(check->ctx)) {
      step = ENTRY_RENAME;
      rc = ERR_ZIP_WRONG_SIGNATURE;
    }
    const bool later = check && check->ready;
    if (rc == 0 && !later) {
      step = ENTRY_FINISH_FILE;
      if (fsync(fd) != 0) rc = errno;  // delayed write errors (a full disk) surface here too
      else file_note_sync_step("sync", temp);
    }
    if (close(fd) != 0 && rc == 0) {
      step = ENTRY_FINISH_FILE;
      rc = errno;
    }
    if (rc == 0 && later) {
      *check->ready = temp;
    } else if (rc == 0) {
      step = ENTRY_RENAME;
      if (rename(temp.c_str(), dest.c_str()) != 0) rc = errno;
      else file_note_sync_step("rename", dest);
    }
    if (rc != 0) {
      unlink(temp.c_str());
    } else if (!later) {
      // The file is whole either way; only its new name might not outlive a power cut.
      if (int e = folder_sync(parent_folder(dest)))
        g_log << "Could not flush the folder of " << dest << ": " << e << "\n";
    }
  }

  if (rc != 0) log_entry_failure(rc, step, dest);
  return rc;
}

void log_open_failure(const std::string& path) {
  g_log << "OK I am about to report that I could not open a zip file for extraction!\n";
  g_log << "That incoming file is " << path << "\n";
  g_log << "In c-form, it is " << path.c_str() << "\n";
  g_log << "The size is " << static_cast<unsigned long>(path.size()) << "\n";
}

}  // namespace

bool zip_name_is_safe(const std::string& name) { return path_is_safe_relative(name); }

int zip_to_file(const std::string& archive, const std::string& out_folder) {
  const std::string path = path_absolute(archive);
  int rc = 0;
  int step = STEP_OPEN_ARCHIVE;

  zlib_filefunc64_def io = archive_io();
  unzFile zf = unzOpen2_64(path.c_str(), &io);
  if (!zf) {
    log_open_failure(path);
    rc = ERR_ZIP_OPEN;
  } else {
    std::unique_ptr<char[]> buf;  // made at the first file entry, not zero-filled
    std::string name;
    step = STEP_FIRST_ENTRY;
    rc = unzGoToFirstFile(zf);
    while (rc == UNZ_OK) {
      unz_file_info64 info;
      step = STEP_ENTRY_INFO;
      rc = unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
      if (rc == UNZ_OK) {
        // The whole name, however long: a cut name would write another file.
        name.assign(info.size_filename + 1, '\0');
        rc = unzGetCurrentFileInfo64(zf, &info, name.data(), static_cast<uLong>(name.size()),
                                     nullptr, 0, nullptr, 0);
        name.resize(info.size_filename);
      }
      if (rc != UNZ_OK) {
        g_log << "unzGetCurrentFileInfo err != UNZ_OK! err=" << rc << "\n";
        break;
      }

      const bool is_folder = !name.empty() && name.back() == '/';
      const bool is_link = ((info.external_fa >> 16) & 0xA000) == 0xA000;
      if (starts_with(name, "__MACOSX") || (!is_folder && is_link)) {
        // resource-fork companions of another platform's archiver; links are never made
      } else if (!zip_name_is_safe(name)) {
        step = STEP_UNSAFE_NAME;
        g_log << "Zip entry name leaves the output folder and is refused: " << name << "\n";
        rc = ERR_ZIP_UNSAFE_NAME;
      } else if (is_folder) {
        step = STEP_MAKE_FOLDER;
        int mk = folder_create(out_folder + name);
        if (is_real_mkdir_failure(mk)) rc = mk;
      } else {
        step = STEP_WRITE_ENTRY;
        if (!buf) buf.reset(new char[kPiece]);
        rc = write_entry(zf, info, out_folder + name, buf.get());
      }
      if (rc != 0) {
        g_log << "UNZIP zip_to_file failed with err=" << rc << "\n";
        break;
      }
      step = STEP_NEXT_ENTRY;
      rc = unzGoToNextFile(zf);
    }
    if (rc == UNZ_END_OF_LIST_OF_FILE) rc = 0;
    int close_rc = unzClose(zf);
    if (rc == 0 && close_rc != UNZ_OK) {
      step = STEP_CLOSE_ARCHIVE;
      rc = close_rc;
    }
  }

  if (rc != 0) {
    g_log << "Zip to file failed with error err = " << rc << ". file = " << kModule
          << " line = " << step << ". zip_file=" << archive << ", out_dir=" << out_folder << ".\n";
  }
  return rc;
}

bool zip_failure_is_local(int code) { return code > 0 && code < 20000; }

int zip_expand_single(const std::string& archive, const std::string& dest,
                      const ZipSingleFile& check) {
  const std::string path = path_absolute(archive);
  zlib_filefunc64_def io = archive_io();
  unzFile zf = unzOpen2_64(path.c_str(), &io);
  if (!zf) {
    log_open_failure(path);
    return ERR_ZIP_OPEN;
  }
  // First the directory: exactly one file entry, with the expected name.
  int rc = unzGoToFirstFile(zf);
  int matches = 0;
  bool other = false;
  unz64_file_pos at{};
  std::string name;
  unz_file_info64 found{};
  while (rc == UNZ_OK) {
    unz_file_info64 info;
    rc = unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (rc != UNZ_OK) break;
    name.assign(info.size_filename + 1, '\0');
    rc = unzGetCurrentFileInfo64(zf, &info, name.data(), static_cast<uLong>(name.size()), nullptr,
                                 0, nullptr, 0);
    if (rc != UNZ_OK) break;
    name.resize(info.size_filename);
    const bool is_link = ((info.external_fa >> 16) & 0xA000) == 0xA000;
    if (starts_with(name, "__MACOSX")) {
      // another platform's companion files
    } else if (name == check.entry_name && !is_link) {
      ++matches;
      found = info;
      unzGetFilePos64(zf, &at);
    } else {
      other = true;
    }
    rc = unzGoToNextFile(zf);
  }
  if (rc == UNZ_END_OF_LIST_OF_FILE) rc = 0;
  if (rc == 0 && (matches != 1 || other)) {
    g_log << "Zip file " << archive << " does not hold just " << check.entry_name << "\n";
    rc = ERR_ZIP_WRONG_CONTENT;
  }
  if (rc == 0) rc = unzGoToFilePos64(zf, &at);
  if (rc == 0) {
    std::unique_ptr<char[]> buf(new char[kPiece]);
    rc = write_entry(zf, found, dest, buf.get(), &check);
  }
  unzClose(zf);
  if (rc != 0)
    g_log << "Zip to file failed with error err = " << rc << ". file = " << kModule
          << " line = " << STEP_WRITE_ENTRY << ". zip_file=" << archive << ", out_dir=" << dest
          << ".\n";
  return rc;
}
