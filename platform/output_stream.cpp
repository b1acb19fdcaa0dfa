// The one output file stream (ouf_open, ouf_file, ouf_close): a file written
// through stdio and replaced durably at close; see file_ops.h.
// State: the open stream, one thread at a time.
#include "platform/file_ops.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "base/alert.h"
#include "platform/file_internal.h"

using namespace file_detail;

namespace {
FILE* s_ouf = nullptr;          // ouf_open .. ouf_close; one thread at a time
std::string s_ouf_temp;         // the fresh file s_ouf writes, renamed at ouf_close
std::string s_ouf_target;       // the file it replaces; empty when written in place
}  // namespace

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

