// Signature cache; see sigcache.h.
#include "engine/sigcache.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "engine/md5.h"
#include "platform/app_clock.h"
#include "platform/xmap.h"

SigCache g_sigcache;

namespace {

const char kMagic[8] = {'Z', 'X', 'S', 'I', 'G', 'S', '\r', '\n'};
constexpr uint32_t kVersion = 1;
// Magic 8, version 4, root length 4, write time 8 and count 4 make 28 bytes; with the 16-byte
// checksum at the end, 44 bytes is the smallest file that can parse.
constexpr size_t kHeaderBytes = 8 + 4 + 4 + 8 + 4;
// 4 + 5 × 8 + 16 = 60 bytes per entry before its path.
constexpr size_t kEntryFixedBytes = 4 + 8 + 8 + 8 + 8 + 8 + 16;  // all but the path
// The largest file worth reading: every entry at its bounds would be far
// larger, but no real copy comes near this.
constexpr size_t kMaxFileBytes = 512u << 20;
// Two seconds in nanoseconds, the default settling margin.
constexpr long long kDefaultMarginNs = 2000000000LL;

long long s_margin_ns = kDefaultMarginNs;  // tests may change it (main thread)
bool s_save_failed = false;                 // a failure was logged in this run (main thread)

// Little-endian: the lowest byte first, so 0x01020304 is written as 04 03 02 01.
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_u64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A reader over [p, end) that never moves past end; a read that would fails
// and leaves the reader failed.
struct Reader {
  const unsigned char* p;
  const unsigned char* end;
  bool ok = true;
  // Once a take fails, every later take and u() fails too and u() returns 0, so a group of reads
  // needs only one check of ok afterwards.
  bool take(size_t n, const unsigned char** at) {
    if (!ok || static_cast<size_t>(end - p) < n) return ok = false;
    *at = p;
    p += n;
    return true;
  }
  uint64_t u(int bytes) {
    const unsigned char* at = nullptr;
    if (!take(static_cast<size_t>(bytes), &at)) return 0;
    uint64_t v = 0;
    // Builds the value from the last byte down, so the bytes 04 03 02 01 give 0x01020304, undoing
    // put_u32.
    for (int i = bytes; i-- > 0;) v = (v << 8) | at[i];
    return v;
  }
};

// Accepts lowercase digits only; an uppercase letter or any length other than 32 fails. The pair
// "a0" gives the byte 0xa0: high nibble 10 << 4, then low nibble 0 ORed in.
bool hex_to_md5(const std::string& hex, unsigned char out[16]) {
  if (hex.size() != 32) return false;
  for (size_t i = 0; i < 32; ++i) {
    const char c = hex[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    if (i % 2 == 0) out[i / 2] = static_cast<unsigned char>(d << 4);
    else out[i / 2] = static_cast<unsigned char>(out[i / 2] | d);
  }
  return true;
}

}  // namespace

const char* sigcache_why(int code) {
  switch (code) {
    case SIGCACHE_OK: return "usable";
    case SIGCACHE_NOT_A_CACHE: return "not a signature cache";
    case SIGCACHE_OTHER_VERSION: return "written by another version";
    case SIGCACHE_OTHER_COPY: return "made for another copy";
    case SIGCACHE_TOO_BIG: return "too large";
    default: return "damaged or cut short";
  }
}

// The file name uses the first 16 hex digits of the MD5 of the real root; an empty root or cache
// folder gives an empty path, which callers treat as no cache.
std::string sigcache_path(const std::string& real_root) {
  const std::string folder = special_folder(FOLDER_USER_CACHE);
  if (folder.empty() || real_root.empty()) return std::string();
  return folder + "zephrix-updater/scan-" + md5_of(real_root.data(), real_root.size()).substr(0, 16) +
         ".sigs";
}

int sigcache_parse(const char* begin, const char* end, const std::string& root, SigCache& out) {
  // Cleared first so that every early return leaves out empty.
  out = SigCache();
  if (!begin || end < begin) return SIGCACHE_DAMAGED;
  const size_t size = static_cast<size_t>(end - begin);
  if (size > kMaxFileBytes) return SIGCACHE_TOO_BIG;
  if (size < sizeof kMagic || memcmp(begin, kMagic, sizeof kMagic) != 0)
    return SIGCACHE_NOT_A_CACHE;
  Reader r{reinterpret_cast<const unsigned char*>(begin) + sizeof kMagic,
           reinterpret_cast<const unsigned char*>(end)};
  // The version is checked before the checksum, so a file of another version is reported as such
  // even if its layout differs.
  const uint64_t version = r.u(4);
  if (!r.ok) return SIGCACHE_DAMAGED;
  if (version != kVersion) return SIGCACHE_OTHER_VERSION;
  // Everything after the version is covered by the checksum at the end.
  if (size < kHeaderBytes + 16) return SIGCACHE_DAMAGED;
  unsigned char digest[16];
  Md5 m;
  md5_init(m);
  md5_update(m, begin, size - 16);
  md5_final(m, digest);
  if (memcmp(digest, end - 16, 16) != 0) return SIGCACHE_DAMAGED;
  // Takes the checksum out of the reader's range, so entries cannot run into it and the final end
  // check means no bytes are left over.
  r.end -= 16;

  const uint64_t root_len = r.u(4);
  const long long written = static_cast<long long>(r.u(8));
  const uint64_t count = r.u(4);
  if (!r.ok || root_len == 0 || root_len > kSigCacheMaxPath || count > kSigCacheMaxEntries)
    return SIGCACHE_DAMAGED;
  // Each entry takes at least its fixed part and one byte of path.
  if (count > static_cast<uint64_t>(r.end - r.p) / (kEntryFixedBytes + 1)) return SIGCACHE_DAMAGED;
  const unsigned char* at = nullptr;
  if (!r.take(root_len, &at)) return SIGCACHE_DAMAGED;
  if (std::string(reinterpret_cast<const char*>(at), root_len) != root) return SIGCACHE_OTHER_COPY;

  SigCache c;
  c.root = root;
  c.written_ns = written;
  c.entries.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t len = r.u(4);
    if (!r.ok || len == 0 || len > kSigCacheMaxPath || !r.take(len, &at)) return SIGCACHE_DAMAGED;
    std::string path(reinterpret_cast<const char*>(at), len);
    SigEntry e;
    e.stamp.size = r.u(8);
    e.stamp.mtime_ns = static_cast<long long>(r.u(8));
    e.stamp.ctime_ns = static_cast<long long>(r.u(8));
    e.stamp.ino = r.u(8);
    e.stamp.dev = r.u(8);
    if (!r.take(16, &at)) return SIGCACHE_DAMAGED;
    memcpy(e.md5, at, 16);
    // emplace refuses a second copy of a path, which marks the whole file damaged.
    if (!c.entries.emplace(std::move(path), e).second) return SIGCACHE_DAMAGED;  // a path twice
  }
  if (!r.ok || r.p != r.end) return SIGCACHE_DAMAGED;
  // out is assigned only after every entry is read, so the cache is never trusted in part.
  out = std::move(c);
  return SIGCACHE_OK;
}

std::string sigcache_format(const SigCache& cache, long long written_ns) {
  // Sorted, so that the same cache always gives the same bytes.
  std::vector<const std::pair<const std::string, SigEntry>*> kept;
  for (const auto& entry : cache.entries)
    if (!entry.first.empty() && entry.first.size() <= kSigCacheMaxPath) kept.push_back(&entry);
  std::sort(kept.begin(), kept.end(), [](auto* a, auto* b) { return a->first < b->first; });
  // Cut after sorting, so the entries kept are the first ones in path order.
  if (kept.size() > kSigCacheMaxEntries) kept.resize(kSigCacheMaxEntries);
  const std::string root = cache.root.substr(0, kSigCacheMaxPath);
  std::string out(kMagic, sizeof kMagic);
  put_u32(out, kVersion);
  put_u32(out, static_cast<uint32_t>(root.size()));
  put_u64(out, static_cast<uint64_t>(written_ns));
  put_u32(out, static_cast<uint32_t>(kept.size()));
  out += root;
  for (const auto* entry : kept) {
    const SigEntry& e = entry->second;
    put_u32(out, static_cast<uint32_t>(entry->first.size()));
    out += entry->first;
    put_u64(out, e.stamp.size);
    put_u64(out, static_cast<uint64_t>(e.stamp.mtime_ns));
    put_u64(out, static_cast<uint64_t>(e.stamp.ctime_ns));
    put_u64(out, e.stamp.ino);
    put_u64(out, e.stamp.dev);
    out.append(reinterpret_cast<const char*>(e.md5), 16);
  }
  unsigned char digest[16];
  Md5 m;
  md5_init(m);
  // The checksum covers every byte written so far, magic included.
  md5_update(m, out.data(), out.size());
  md5_final(m, digest);
  out.append(reinterpret_cast<const char*>(digest), 16);
  return out;
}

// With a 2 s margin and seen_ns at 100 s, an mtime of 97.5 s is settled. An mtime of 98.5 s is
// not. Exactly 98 s is not either, because the test is strict.
bool sigcache_settled(const FileStamp& stamp, long long seen_ns) {
  const long long before = seen_ns - s_margin_ns;
  return stamp.mtime_ns < before && stamp.ctime_ns < before;
}

bool sigcache_same_stamp(const FileStamp& a, const FileStamp& b) {
  return a.size == b.size && a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns &&
         a.ino == b.ino && a.dev == b.dev;
}

bool sigcache_lookup(const SigCache& cache, const std::string& rel, const FileStamp& now,
                     std::string* sig) {
  const auto it = cache.entries.find(rel);
  if (it == cache.entries.end()) return false;
  const SigEntry& e = it->second;
  // The kept stamp must match the file's current stamp exactly and be settled against the cache's
  // write time, not against the time of this scan.
  if (!sigcache_same_stamp(e.stamp, now) || !sigcache_settled(e.stamp, cache.written_ns))
    return false;
  *sig = md5_hex(e.md5);
  return true;
}

void sigcache_load(const std::string& install_root, SigCache& out) {
  out = SigCache();
  // The real path is used so that two paths to the same folder share one cache file and one
  // recorded root.
  const std::string root = folder_real_path(install_root);
  const std::string path = sigcache_path(root);
  if (path.empty()) return;
  FileStamp file;
  // With no file yet, root is still set so the end of the scan can save a fresh cache.
  if (file_stamp(path, &file) != 0) {
    out.root = root;
    g_log << "Signature cache: none yet for this copy (" << path << ").\n";
    return;
  }
  Xmap map;
  int rc = SIGCACHE_TOO_BIG;
  // The size is checked before mapping; a file that is too large keeps rc at SIGCACHE_TOO_BIG.
  if (file.size <= kMaxFileBytes) {
    // An empty file does not open: it is as damaged as a cut one.
    rc = map.open(path, 0, kMaxFileBytes + 1) ? sigcache_parse(map.begin, map.end, root, out)
                                              : SIGCACHE_DAMAGED;
  }
  // Set after parsing because the parse resets out; a failed parse still leaves an empty cache
  // tied to this copy.
  out.root = root;
  if (rc != SIGCACHE_OK) {
    g_log << "Signature cache ignored, " << sigcache_why(rc) << ": " << path << "\n";
    return;
  }
  // The file's own time, as its file system saw it, counts when it is the
  // earlier one (a clock set back since, or a file copied in).
  out.written_ns = std::min(out.written_ns, file.mtime_ns);
}

int sigcache_save(SigCache& cache) {
  const std::string path = sigcache_path(cache.root);
  if (path.empty()) return 0;
  // The time is taken before writing; written_ns becomes the earlier of it and the file's own
  // mtime, as in sigcache_load.
  const long long now = app_clock_wall_ns();
  // Creates every folder up to and including the last "/".
  int rc = folder_create_all(path.substr(0, path.rfind('/') + 1));
  if (rc == 0) rc = file_write_atomic(path, sigcache_format(cache, now));
  FileStamp file;
  // If the new file cannot be stamped, written_ns keeps its old value.
  if (rc == 0 && file_stamp(path, &file) == 0) cache.written_ns = std::min(now, file.mtime_ns);
  if (rc == 0) {
    cache.changed = false;
  } else if (!s_save_failed) {
    s_save_failed = true;
    g_log << "WARNING: could not save the signature cache " << path << ": " << error_text(rc)
          << ". The next scan reads every file.\n";
  }
  return rc;
}

void sigcache_save_changed() {
  if (g_sigcache.changed) sigcache_save(g_sigcache);
}

bool sigcache_put(SigCache& cache, const std::string& rel, const FileStamp& stamp,
                  const std::string& sig) {
  SigEntry e;
  e.stamp = stamp;
  // Nothing is stored when rel is empty or sig is not 32 lowercase hex digits.
  if (rel.empty() || !hex_to_md5(sig, e.md5)) return false;
  // An existing entry for rel is replaced.
  cache.entries[rel] = e;
  cache.changed = true;
  return true;
}

void sigcache_note_installed(const std::string& rel, const FileStamp& stamp,
                             const std::string& sig) {
  // An empty root means no copy's cache is loaded, so installed files are not recorded.
  if (!g_sigcache.root.empty()) sigcache_put(g_sigcache, rel, stamp, sig);
}

void sigcache_set_margin_for_tests(long long ns) {
  // A negative value restores the two seconds. The logged-failure flag is also reset, as at the
  // start of a run.
  s_margin_ns = ns < 0 ? kDefaultMarginNs : ns;
  s_save_failed = false;
}
