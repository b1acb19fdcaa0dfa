// Signature cache (module sigcache): what the last scan of a copy learnt,
// kept so the next scan reads only the files that changed since.
//
// For each file of the copy it keeps the file's stamp (size, modification and
// change times in nanoseconds, inode, device) and its MD5. A later scan takes
// the MD5 from here instead of reading the file only when the file's stamp is
// exactly the one kept, and when the kept times were settled: older, by more
// than a file system's timestamp granularity, than the moment the signature
// was known to match the content (see sigcache_settled). A file changed within
// the same tick as that moment could show the same stamp with other bytes, so
// it is read again.
//
// One file per copy in the per-user cache folder:
//   $XDG_CACHE_HOME/zephrix-updater/scan-<16 hex digits>.sigs (~/.cache/...)
// named after the MD5 of the copy's real path, which the file also records, so
// a file of another copy is recognised and ignored. Binary, little-endian:
//   "ZXSIGS\r\n", u32 format version, u32 root length, i64 write time (ns),
//   u32 entry count, the root's bytes, then per entry: u32 path length, the
//   path below the copy, u64 size, i64 mtime, i64 ctime, u64 inode, u64
//   device, 16 MD5 bytes; last, the MD5 of every byte before it.
// A file that is missing, cut, damaged, too large, of another format version
// or of another copy is ignored (and replaced at the end of the scan): it is
// never trusted in part.
//
// Called by the scan (sigcache_load when a scan starts, sigcache_save when it
// ends) and by the download scheduler (sigcache_note_installed for each file
// it put in place and verified, sigcache_save_changed when it ends). State:
// g_sigcache, the current copy's signatures (main thread; the scan's workers
// read a loaded SigCache of their job, never g_sigcache).
#pragma once

#include <string>
#include <unordered_map>

#include "platform/file_ops.h"

struct SigEntry {
  FileStamp stamp;          // the file's stamp when its signature was known
  unsigned char md5[16];    // its signature
};

struct SigCache {
  std::string root;       // the copy's real folder, ending "/"; empty: no cache for this copy
  long long written_ns = 0;  // when the file was written (the earlier of the time it records
                             //   and its own modification time); 0: nothing was read
  std::unordered_map<std::string, SigEntry> entries;  // by path below the copy
  bool changed = false;   // entries were added since the file was read or written
};

// The current copy's signatures: set by the end of each scan, added to by the
// installer, saved by the scan and at the end of an install. Main thread.
extern SigCache g_sigcache;

// Why a cache file is not used (sigcache_parse).
enum {
  SIGCACHE_OK = 0,
  SIGCACHE_NOT_A_CACHE = 1,  // wrong first bytes
  SIGCACHE_OTHER_VERSION = 2,
  SIGCACHE_OTHER_COPY = 3,   // records another copy's folder
  SIGCACHE_DAMAGED = 4,      // cut short, a checksum that does not match, a count or length
                             //   out of bounds, bytes after the end
  SIGCACHE_TOO_BIG = 5,
};
// A sentence for the log about one of the codes above.
const char* sigcache_why(int code);

// The most entries and the longest path a cache holds (a bigger copy keeps
// the first entries only; longer paths are read every time).
constexpr unsigned kSigCacheMaxEntries = 4000000;
constexpr unsigned kSigCacheMaxPath = 4096;

// The cache file of the copy whose real folder is real_root; empty when there
// is no per-user cache folder.
std::string sigcache_path(const std::string& real_root);

// Reads a cache file's bytes [begin, end) that must record root. On
// SIGCACHE_OK out holds its entries and write time (out.root = root); on any
// other code out is left empty. Never reads outside the range, never
// allocates more than the range's size suggests.
int sigcache_parse(const char* begin, const char* end, const std::string& root, SigCache& out);
// The file's bytes for the cache, recording written_ns as its write time.
// Entries beyond the bounds above are left out.
std::string sigcache_format(const SigCache& cache, long long written_ns);

// True when the stamp's modification and change times are older than seen_ns
// by more than the margin (two seconds: the coarsest file system times, FAT's,
// and a one-second granularity with room for the coarse clock file systems
// stamp with). Only then can no later change within the same tick leave the
// stamp as it is.
bool sigcache_settled(const FileStamp& stamp, long long seen_ns);
// The file below the copy at rel, whose stamp is now: its signature as 32
// hexadecimal digits when the cache holds the same stamp, settled against
// the cache's write time; else false.
bool sigcache_lookup(const SigCache& cache, const std::string& rel, const FileStamp& now,
                     std::string* sig);
// True when a and b are the same stamp (every field).
bool sigcache_same_stamp(const FileStamp& a, const FileStamp& b);

// The cache of the copy at install_root (out.root is its real folder even
// when no usable file is found). A file that cannot be used is named in the
// log with the reason. Main thread.
void sigcache_load(const std::string& install_root, SigCache& out);
// Writes the cache durably (fresh file, flush, rename) and notes its write
// time. 0 or an error number; the first failure of a run is logged, the
// scan's result is the same either way. Main thread.
int sigcache_save(SigCache& cache);
// Adds (or replaces) the signature sig (32 hexadecimal digits) of the file at
// rel with stamp; false, and nothing added, for a sig of another shape.
bool sigcache_put(SigCache& cache, const std::string& rel, const FileStamp& stamp,
                  const std::string& sig);
// Writes g_sigcache when the installer added to it. Main thread.
void sigcache_save_changed();
// The installer put the file at rel (below the current copy) in place and
// verified its signature sig; stamp is the file's stamp after the rename.
void sigcache_note_installed(const std::string& rel, const FileStamp& stamp,
                             const std::string& sig);

// Tests: as at the start of a run (no failure logged yet), with the settling
// margin in nanoseconds (a negative value: the two seconds above).
void sigcache_set_margin_for_tests(long long ns);
