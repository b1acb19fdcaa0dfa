// Changed files the user chose to keep; see kept.h.
#include "engine/kept.h"

#include <iterator>

#include "base/log.h"
#include "base/text.h"
#include "platform/file_ops.h"
#include "platform/xmap.h"

namespace {

const char kFileName[] = "zephrix_kept.txt";

// A signature as the engine writes them: 32 lower-case hexadecimal digits, or "GONE".
bool is_signature(const std::string& s) {
  // Accepted here as a shape, but kept_parse still refuses it as the user's own signature.
  if (s == "GONE") return true;
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string kept_path() {
  const std::string folder = special_folder(FOLDER_USER_DATA);
  // An empty result tells kept_load and kept_store that there is no file to read or write.
  return folder.empty() ? folder : folder + kFileName;
}

void kept_parse(const char* begin, const char* end, KeptMap& out) {
  const char* p = begin;
  while (p < end) {
    const char* line = p;
    while (p < end && !text_is_line_end(*p)) ++p;
    const std::string text(line, p);
    while (p < end && text_is_line_end(*p)) ++p;
    const size_t a = text.find(' ');
    const size_t b = a == std::string::npos ? a : text.find(' ', a + 1);
    // A line needs two blanks and a non-empty path after the second; the path may itself hold
    // blanks, since everything after the second blank belongs to it.
    if (b == std::string::npos || b + 1 >= text.size()) continue;
    KeptFile k{text.substr(0, a), text.substr(a + 1, b - a - 1)};
    // Only the release's signature may be "GONE"; a line whose kept file is itself "GONE" is
    // dropped.
    if (k.sig_have == "GONE" || !is_signature(k.sig_have) || !is_signature(k.sig_want)) continue;
    // When a path appears on two lines, the later line wins.
    out[text.substr(b + 1)] = k;
  }
}

std::string kept_format(const KeptMap& kept) {
  std::string bytes;
  for (const auto& [path, k] : kept) {
    // A line end or NUL inside a path would split or corrupt its line when the file is read back.
    if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) continue;
    bytes += k.sig_have + " " + k.sig_want + " " + path + "\n";
  }
  return bytes;
}

KeptMap kept_load() {
  KeptMap kept;
  const std::string path = kept_path();
  if (path.empty()) return kept;
  Xmap file;
  if (file.open(path)) kept_parse(file.begin, file.end, kept);
  return kept;
}

int kept_store(const std::set<std::string>& decided, const KeptMap& kept) {
  const std::string path = kept_path();
  if (path.empty()) return 0;
  // The folder keeps its trailing slash; with no slash in the path, npos plus one wraps to 0 and
  // the folder is empty.
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  auto read_all = [&path]() {
    Xmap file;
    return file.open(path) ? std::string(file.begin, file.size()) : std::string();
  };
  if (kept.empty() && read_all().empty()) return 0;  // nothing remembered, nothing to remember
  // The per-user data folder may not exist yet on a fresh account.
  if (int rc = folder_create_all(folder)) return rc;
  // Two runs (on two copies) storing at once must not lose each other's lines.
  int lock = -1;
  // When the lock cannot be taken, the store goes ahead without it.
  const bool locked = file_lock_take(folder, &lock) == 0;
  // Read again under the lock, so lines another run wrote in the meantime are kept.
  const std::string old_bytes = read_all();
  KeptMap all;
  kept_parse(old_bytes.data(), old_bytes.data() + old_bytes.size(), all);
  for (auto it = all.begin(); it != all.end();)
    it = decided.count(it->first) ? all.erase(it) : std::next(it);
  for (const auto& [p, k] : kept) all[p] = k;
  int rc = 0;
  const std::string bytes = kept_format(all);
  if (bytes != old_bytes) rc = file_write_atomic(path, bytes);
  if (locked) file_lock_release(lock);
  if (rc)
    g_log << "WARNING: could not save the kept changed files in " << path << ": " << error_text(rc)
          << "\n";
  return rc;
}
