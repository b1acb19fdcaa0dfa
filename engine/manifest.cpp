// Release manifest; see manifest.h.
#include "engine/manifest.h"

#include "base/alert.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/hooks.h"
#include "engine/scan.h"
#include "l10n/msg.h"
#include "l10n/translate.h"
#include "platform/file_ops.h"
#include "platform/xmap.h"

// Filled only by a successful read_manifest, and cleared at the start of each read.
std::vector<FileEntry> g_file_plan;
// The platform whose versions is_wanted accepts.
int g_target_platform = PLATFORM_HOST;

namespace {

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

bool ends_with_dsf(const std::string& s) {
  // At least one character must come before the extension, so a name that is just ".dsf" does not
  // count.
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
  // Only signs and digits are accepted, and a sign is read only in first place.
  if (part.empty() || part.find_first_not_of("+-0123456789") != std::string::npos) return -1;
  size_t i = 0;
  bool negative = false;
  if (part[i] == '+' || part[i] == '-') negative = part[i++] == '-';
  int v = 0;
  while (i < part.size() && part[i] >= '0' && part[i] <= '9') v = v * 10 + (part[i++] - '0');
  return negative ? -v : v;
}

void add_file_line(TextCursor& c, const std::string& dir, int32_t disk, ManifestParse& out,
                   std::string& previous_path) {
  FileVersion v;
  c.skip_blanks();
  c.token();  // release tooling's own marker; not used here
  c.skip_blanks();
  int32_t platform = c.number();
  // Platform numbers out of range are clamped into 0..PLATFORM_MAX rather than refused.
  v.platform = platform < 0 ? 0 : platform > PLATFORM_MAX ? PLATFORM_MAX : platform;
  c.skip_blanks();
  v.extra = c.number();
  c.skip_blanks();
  v.download_size = static_cast<float>(c.number());
  c.skip_blanks();
  v.installed_size = static_cast<float>(c.number());
  c.skip_blanks();
  v.sig_want = c.token();
  c.skip_blanks();
  // The path is the text of the last DIR line followed by the rest of this line.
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
  // For "+40-080.dsf" the bands are +40 and -80, giving lat (40+90)/10 = 13 and lon (-80+180)/10 =
  // 10.
  if (in_tile_folder(v.path) && ends_with_dsf(v.path) && manifest_tile_bands(v.path, lat, lon)) {
    v.is_tile = 1;
    v.tile_lat = lat;
    v.tile_lon = lon;
  }

  // A path ending in a slash names a folder, not a file; recording it also ends the loop in
  // manifest_parse, and read_manifest then rejects the manifest.
  if (v.path.back() == '/') {  // manifest_path_is_safe guarantees a non-empty path
    out.folder_path = v.path;
    return;
  }
  // Consecutive lines for the same path become versions of one entry; the same path coming back
  // after another path starts a new entry.
  if (out.plan.empty() || v.path != previous_path) out.plan.emplace_back();
  previous_path = v.path;
  out.plan.back().versions.push_back(std::move(v));
}

std::string tr(const char* text) { return translate(text); }

}  // namespace

bool manifest_path_is_safe(const std::string& path) { return path_is_safe_relative(path); }

bool manifest_tile_bands(const std::string& path, int& lat, int& lon) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The first three characters of the last path component hold the latitude band and the next four
  // the longitude band.
  const std::string lat_part = name.substr(0, 3);
  const std::string lon_part = name.size() > 3 ? name.substr(3, 4) : std::string();
  lat = (band_part(lat_part) + 90) / 10;
  lon = (band_part(lon_part) + 180) / 10;
  // Ten-degree bands: 18 of latitude (0..17) and 36 of longitude (0..35).
  return lat >= 0 && lat <= 17 && lon >= 0 && lon <= 35;
}

void manifest_parse(const char* begin, const char* end, ManifestParse& out) {
  out = ManifestParse();
  TextCursor c{begin, end};
  std::string dir, previous_path;
  int32_t disk = 0;
  for (c.skip_space(); !c.at_end() && out.folder_path.empty(); c.skip_space()) {
    if (c.keyword_then_blank("DIR")) {
      c.skip_blanks();
      dir = c.rest_of_line();
    } else if (c.keyword_then_blank("DISK")) {
      c.skip_blanks();
      // This disk number applies to every FILE line until the next DISK line.
      disk = c.number();
      c.skip_line();
    } else if (c.keyword_then_blank("FILE")) {
      add_file_line(c, dir, disk, out, previous_path);
    } else {
      // Unknown keywords and any other lines are skipped whole.
      c.skip_line();
    }
  }
}

int read_manifest(const std::string& path) {
  // Checksum tasks write into the entries of the plan: replacing it under
  // them would have them write into freed memory.
  if (scan_plan_in_use())
    alert(0, "The file list was about to be replaced while the scan still reads it.", path, "", "",
          t_crash, "manifest", __LINE__);
  // Cleared before any check, so each rejection below leaves an empty plan.
  g_file_plan.clear();
  Xmap map;
  if (!map.open(path) || map.empty()) {
    alert(0, tr("I tried to read a directory file that does not exist!"), tr("The file is:"), "",
          path, t_quit, "utils", __LINE__);
    return MANIFEST_REJECTED;  // reached only when the alert returns (it should not)
  }

  static const int kVersions[] = {840, 900, 0};
  // A failing header check is taken to mean a format newer than this program understands.
  if (check_file(map, TEXT_FILE, kVersions, "INSTALLER") == 0) {
    const std::string site_line =
        msg_fill(tr("Please get the newest installer from the download section of %1:site%."),
                 {ZX_MAKER_SITE});
    alert(0,
          tr("OK I am checking the Quillon Works servers and I am finding file formats that "
             "are newer than I can understand!"),
          tr("In other words, you need to get a new installer!"), site_line, translate(path),
          t_info, "utils", __LINE__);
    // Sends the user to the download page, then asks the program to quit.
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
  // The parsed plan replaces the global one only when no folder line was found.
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
