// Release manifest; see manifest.h.
#include "engine/manifest.h"

#include "engine/hooks.h"

#include <cstring>

#include "base/alert.h"
#include "base/log.h"
#include "l10n/msg.h"
#include "l10n/translate.h"
#include "platform/file_ops.h"
#include "platform/xmap.h"

std::vector<FileEntry> g_file_plan;
int g_target_platform = PLATFORM_HOST;

namespace {

// Blanks are space and tab; a line ends at CR, LF or NUL.
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

struct Cursor {
  const char* p;
  const char* end;
  bool more() const { return p < end; }
  void skip_blanks() {
    while (p < end && is_blank(*p)) ++p;
  }
  void skip_between_lines() {
    while (p < end && (is_blank(*p) || is_line_end(*p))) ++p;
  }
  void skip_line() {
    while (p < end && !is_line_end(*p)) ++p;
  }
  // The keyword counts only when a blank follows it.
  bool keyword(const char* word) {
    const size_t n = strlen(word);
    if (static_cast<size_t>(end - p) <= n || memcmp(p, word, n) != 0 || !is_blank(p[n]))
      return false;
    p += n;
    return true;
  }
  std::string rest_of_line() {
    const char* start = p;
    skip_line();
    return std::string(start, p);
  }
  std::string token() {
    const char* start = p;
    while (p < end && !is_blank(*p) && !is_line_end(*p)) ++p;
    return std::string(start, p);
  }
  // Every character adds its value minus '0', as the text header's number
  // does; arithmetic wraps instead of overflowing.
  int32_t integer() {
    bool negative = false;
    if (p < end && *p == '-') negative = true, ++p;
    if (p < end && *p == '+') ++p;
    uint32_t v = 0;
    while (p < end && !is_blank(*p) && !is_line_end(*p))
      v = v * 10u + static_cast<uint32_t>(static_cast<unsigned char>(*p++) - '0');
    return static_cast<int32_t>(negative ? 0u - v : v);
  }
};

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

bool ends_with_dsf(const std::string& s) {
  if (s.size() <= 4) return false;
  static const char kDsf[] = ".dsf";
  for (size_t i = 0; i < 4; ++i) {
    char c = s[s.size() - 4 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kDsf[i]) return false;
  }
  return true;
}

bool in_tile_folder(const std::string& path) {
  return contains(path, "Global Scenery/") || contains(path, "/-global overlays-/") ||
         contains(path, "/-global terrain-/") || contains(path, "/default scenery/DSF 820");
}

// A signed band number such as "+40" or "-080"; -1 when it holds anything but
// digits and signs.
int band_part(const std::string& part) {
  if (part.empty() || part.find_first_not_of("+-0123456789") != std::string::npos) return -1;
  size_t i = 0;
  bool negative = false;
  if (part[i] == '+' || part[i] == '-') negative = part[i++] == '-';
  int v = 0;
  while (i < part.size() && part[i] >= '0' && part[i] <= '9') v = v * 10 + (part[i++] - '0');
  return negative ? -v : v;
}

void add_file_line(Cursor& c, const std::string& dir, int32_t disk, ManifestParse& out,
                   std::string& previous_path) {
  FileVersion v;
  c.skip_blanks();
  c.token();  // release tooling's own marker; not used here
  c.skip_blanks();
  int32_t platform = c.integer();
  v.platform = platform < 0 ? 0 : platform > PLATFORM_MAX ? PLATFORM_MAX : platform;
  c.skip_blanks();
  v.extra = c.integer();
  c.skip_blanks();
  v.download_size = static_cast<float>(c.integer());
  c.skip_blanks();
  v.installed_size = static_cast<float>(c.integer());
  c.skip_blanks();
  v.sig_want = c.token();
  c.skip_blanks();
  v.path = dir + c.rest_of_line();
  v.disk = disk;

  // Content no release installs any more.
  if (contains(v.path, "900 red terrain") || contains(v.path, "Earth Orbit Textures")) return;
  if (!manifest_path_is_safe(v.path)) {
    g_log << "Manifest path leaves the install folder; line dropped: " << v.path << "\n";
    ++out.refused;
    return;
  }

  int lat = 0, lon = 0;
  if (in_tile_folder(v.path) && ends_with_dsf(v.path) && manifest_tile_bands(v.path, lat, lon)) {
    v.is_tile = 1;
    v.tile_lat = lat;
    v.tile_lon = lon;
  }

  if (v.path.back() == '/') {  // manifest_path_is_safe guarantees a non-empty path
    out.folder_path = v.path;
    return;
  }
  if (out.plan.empty() || v.path != previous_path) out.plan.emplace_back();
  previous_path = v.path;
  out.plan.back().versions.push_back(std::move(v));
}

std::string tr(const char* text) { return translate(text); }

}  // namespace

bool manifest_path_is_safe(const std::string& path) {
  if (path.empty() || path[0] == '/') return false;
  if (path.find('\\') != std::string::npos) return false;
  if (path.size() >= 2 && path[1] == ':') return false;  // drive prefix such as "C:"
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (path.compare(start, slash - start, "..") == 0) return false;
    start = slash + 1;
  }
  return true;
}

bool manifest_tile_bands(const std::string& path, int& lat, int& lon) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string lat_part = name.substr(0, 3);
  const std::string lon_part = name.size() > 3 ? name.substr(3, 4) : std::string();
  lat = (band_part(lat_part) + 90) / 10;
  lon = (band_part(lon_part) + 180) / 10;
  return lat >= 0 && lat <= 17 && lon >= 0 && lon <= 35;
}

void manifest_parse(const char* begin, const char* end, ManifestParse& out) {
  out = ManifestParse();
  Cursor c{begin, end};
  std::string dir, previous_path;
  int32_t disk = 0;
  for (c.skip_between_lines(); c.more() && out.folder_path.empty(); c.skip_between_lines()) {
    if (c.keyword("DIR")) {
      c.skip_blanks();
      dir = c.rest_of_line();
    } else if (c.keyword("DISK")) {
      c.skip_blanks();
      disk = c.integer();
      c.skip_line();
    } else if (c.keyword("FILE")) {
      add_file_line(c, dir, disk, out, previous_path);
    } else {
      c.skip_line();
    }
  }
}

int read_manifest(const std::string& path) {
  g_file_plan.clear();
  Xmap map;
  if (!map.open(path) || map.empty()) {
    alert(0, tr("I tried to read a directory file that does not exist!"), tr("The file is:"), "",
          path, t_quit, "utils", __LINE__);
    return MANIFEST_REJECTED;  // reached only when the alert returns (it should not)
  }

  static const int kVersions[] = {840, 900, 0};
  if (check_file(map, TEXT_FILE, kVersions, "INSTALLER") == 0) {
    const std::string site_line =
        msg_fill(tr("Please get the newest installer from the download section of %1:site%."),
                 {ZX_MAKER_SITE});
    alert(0,
          tr("OK I am checking the Quillon Works servers and I am finding file formats that "
             "are newer than I can understand!"),
          tr("In other words, you need to get a new installer!"), site_line, translate(path),
          t_info, "utils", __LINE__);
    engine_open_page(ZX_DOWNLOAD_PAGE);
    g_quit_flag = 1;
    return MANIFEST_REJECTED;
  }

  ManifestParse parsed;
  manifest_parse(map.cursor, map.end, parsed);
  if (!parsed.folder_path.empty()) {
    alert(0, tr("I am reading the directory text file and found a path that has no file!"),
          tr("This is impossible to download or delete!"), tr("It is:"), parsed.folder_path, t_quit,
          "utils", __LINE__);
    return MANIFEST_REJECTED;
  }
  g_file_plan = std::move(parsed.plan);
  return MANIFEST_READ;
}

bool is_wanted(const FileEntry&, const FileVersion& version) {
  // Scenery tiles and other files are both always included in this program,
  // so only the platform decides.
  return g_target_platform == PLATFORM_ALL || version.platform == g_target_platform ||
         version.platform == PLATFORM_ALL ||
         (version.platform == 6 && g_target_platform == PLATFORM_LIN);
}
