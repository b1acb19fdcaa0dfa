// Error texts: the sentence shown for an error number, the program's own
// codes (20001 and up) and the system's, by meaning; see file_ops.h.
// Stateless; any thread.
#include "platform/file_ops.h"

#include <errno.h>
#include <string.h>

#include <cstdio>

#include "platform/file_internal.h"

using namespace file_detail;

// ---------------------------------------------------------------------------
// Error texts

std::string error_text(int code) {
  // An error number of 0 means success, so it gets an empty sentence instead of a system text or
  // "Error code 0".
  if (code == 0) return std::string();
  // Each row pairs one error number with the sentence shown for it.
  struct Row {
    int code;
    const char* text;
  };
  // The table is static const, so it is built once and shared by every call. Codes 20001 and up
  // are the program's own. The rest are Linux error numbers whose sentences are reworded for the
  // user. On Linux EWOULDBLOCK equals EAGAIN, so a refused lock reads "Resource temporarily
  // unavailable".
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
      // Linux error numbers, by meaning. The others read as the system says.
      {EPERM, "Operation not permitted. Perhaps you do not have access to a directory or file system"},
      {ENOENT, "No such file or directory"},
      {ESRCH, "No such process"},
      {EINTR, "Interrupted system call"},
      {EIO, "Input/output error"},
      {ENXIO, "Device not configured"},
      {E2BIG, "Argument list too long"},
      {ENOEXEC, "Exec format error"},
      {EBADF, "Bad file descriptor"},
      {ECHILD, "No child processes"},
      {EAGAIN, "Resource temporarily unavailable"},
      {ENOMEM, "Out of memory"},
      {EACCES, "Permission denied. Perhaps you do not have access to a directory or file system"},
      {EFAULT, "Bad address"},
      {EBUSY, "Device busy"},
      {EEXIST, "File exists"},
      {EXDEV, "Cross-device link"},
      {ENODEV, "Operation not supported by device"},
      {ENOTDIR, "Not a directory"},
      {EISDIR, "Is a directory"},
      {EINVAL, "Invalid argument"},
      {ENFILE, "Too many open files in system"},
      {EMFILE, "Too many open files"},
      {ENOTTY, "Inappropriate ioctl for device"},
      {EFBIG, "File too large"},
      {ENOSPC, "No space left on device. Perhaps your hard drive is full"},
      {ESPIPE, "Illegal seek"},
      {EROFS, "The destination file system is read-only"},
      {EMLINK, "Too many links"},
      {EPIPE, "Broken pipe"},
      {EDOM, "Numerical argument out of domain"},
      {ERANGE, "Result too large"},
      {EDEADLK, "Resource deadlock avoided"},
      {ENAMETOOLONG, "File name too long"},
      {ENOLCK, "No locks available"},
      {ENOSYS, "Function not implemented"},
      {ENOTEMPTY, "Directory not empty"},
      {EILSEQ, "Wide character encoding error"},
  };
  // The scan is linear and the first matching row wins. For example, error_text(ENOSPC) returns
  // the hard-drive sentence without asking the system.
  for (const Row& r : table)
    if (r.code == code) return r.text;
  // The system's message; glibc answers "Unknown error N" when it has none.
  char buf[256];
  // Assigning the result to a const char* means this is the GNU strerror_r. Its answer may point
  // into buf or to a static string of its own, so msg, not buf, must be read.
  const char* msg = strerror_r(code, buf, sizeof buf);
  // The answer is kept only when it is non-empty and does not start with "Unknown error" (the 13
  // compared bytes match that prefix for any N). Otherwise the neutral fallback below is used.
  if (msg && *msg && strncmp(msg, "Unknown error", 13) != 0) return msg;
  char fallback[64];
  // For example, a code of 20099, which is in neither the table nor the system's list, becomes
  // "Error code 20099". 64 bytes hold any int with the words.
  snprintf(fallback, sizeof fallback, "Error code %d", code);
  // The char array is copied into the returned std::string before the local buffer goes out of
  // scope.
  return fallback;
}

