// Preferences file; see prefs.h.
#include "shell/prefs.h"

#include <climits>
#include <cstdio>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"
#include "base/text.h"
#include "platform/file_ops.h"
#include "platform/xmap.h"

static const char kPrefsName[] = "Zephrix Installer.prf";
static const int kPrefsVersion = 10;

std::string prefs_path() {
  // Without a per-user folder the name alone would be taken from the
  // program's folder: no file then, rather than one beside the program.
  const std::string folder = special_folder(FOLDER_USER_DATA);
  return folder.empty() ? folder : folder + kPrefsName;
}

void prefs_parse(const char* begin, const char* end, PrefsMap& out) {
  const char* p = begin;
  while (p < end) {
    while (p < end && text_is_blank(*p)) ++p;
    const char* tag = p;
    while (p < end && !text_is_blank(*p) && !text_is_line_end(*p)) ++p;
    const char* tag_end = p;
    while (p < end && text_is_blank(*p)) ++p;
    const char* value = p;
    while (p < end && !text_is_line_end(*p)) ++p;
    const char* value_end = p;
    while (p < end && (text_is_line_end(*p) || text_is_blank(*p))) ++p;
    // A NUL or stray line end where a tag would begin yields no tag: skipped
    // above, so reading always moves on.
    if (tag == tag_end) continue;
    std::string t(tag, tag_end), v(value, value_end);
    auto [it, inserted] = out.try_emplace(t, v);
    if (!inserted) {
      it->second = v;
      alert(0, "ERROR: A prefs tag is being read twice!", t, v, "", t_info, "pref", __LINE__);
    }
  }
}

void prefs_read_map(Xmap& map, PrefsMap& out) {
  static const int versions[] = {kPrefsVersion, 0};
  if (check_file(map, TEXT_FILE, versions, nullptr) == 0) return;
  prefs_parse(map.cursor, map.end, out);
}

int prefs_to_int(const std::string& text) {
  return text_to_int(text.data(), text.data() + text.size());
}

// One pass over every setting, in the order of the saved file: answers the
// settings from the command line and the map when reading, writes them when saving.
struct PrefsExchange {
  const PrefsMap* map = nullptr;  // reading when set
  FILE* out = nullptr;            // saving when set
};

// The value for a tag: "--pref:" + tag first, then the file.
static bool pref_answer(const PrefsExchange& ex, const char* tag, std::string& value) {
  const std::string option = std::string("--pref:") + tag;
  if (opt_has(option)) {
    value = opt_value(option);
    return true;
  }
  auto it = ex.map->find(tag);
  if (it == ex.map->end()) return false;
  value = it->second;
  return true;
}

static void pref_exchange(PrefsExchange& ex, const char* tag, std::string& setting) {
  if (ex.map) {
    pref_answer(ex, tag, setting);
    return;
  }
  // A line end inside a value would end its line early and let the rest be
  // read back as a line of its own (another tag): keep what a reader would read.
  const size_t cut = setting.find_first_of(std::string_view("\r\n\0", 3));
  const std::string value = setting.substr(0, cut);
  if (!value.empty()) fprintf(ex.out, "%s %s\n", tag, value.c_str());
}

static void pref_exchange(PrefsExchange& ex, const char* tag, int& setting) {
  if (ex.map) {
    std::string text;
    if (pref_answer(ex, tag, text)) setting = prefs_to_int(text);
    return;
  }
  fprintf(ex.out, "%s %d\n", tag, setting);
}

static void pref_exchange_all(PrefsExchange& ex) {
  pref_exchange(ex, "_message_1", g_prefs.message_1);
  pref_exchange(ex, "_message_2", g_prefs.message_2);
  pref_exchange(ex, "_message_3", g_prefs.message_3);
  pref_exchange(ex, "_message_4", g_prefs.message_4);
  pref_exchange(ex, "_stream_count", g_prefs.stream_count);
  pref_exchange(ex, "_log_actions", g_prefs.log_actions);
  pref_exchange(ex, "_proxy_host", g_prefs.proxy_host);
  pref_exchange(ex, "_proxy_port", g_prefs.proxy_port);
  pref_exchange(ex, "_proxy_port_int", g_prefs.proxy_port_int);
  pref_exchange(ex, "_get_beta", g_prefs.get_beta);
}

void prefs_read(const std::string& path) {
  g_prefs.stream_count = 0;
  PrefsMap map;
  {
    const std::string file_path = path.empty() ? prefs_path() : path;
    Xmap file;
    if (!file_path.empty() && file.open(file_path)) prefs_read_map(file, map);
  }
  PrefsExchange ex;
  ex.map = &map;
  pref_exchange_all(ex);
}

void prefs_save(const std::string& path) {
  if (opt_has("--fps_test") || opt_has("--qa_script")) return;
  const std::string file = path.empty() ? prefs_path() : path;
  if (file.empty()) {
    g_log << "WARNING: no per-user data folder ($XDG_DATA_HOME or $HOME): the preferences are "
             "not saved.\n";
    return;
  }
  // A fresh account has no per-user data folder yet: make the whole chain.
  folder_create_all(path_absolute(file).substr(0, path_absolute(file).rfind('/') + 1));
  if (!ouf_open(file, TEXT_FILE, kPrefsVersion, "no-copyright-string")) return;
  PrefsExchange ex;
  ex.out = ouf_file();
  pref_exchange_all(ex);
  // The old file stays when the new one could not be written whole.
  if (int rc = ouf_close())
    g_log << "WARNING: could not save the preferences file " << file << ": " << error_text(rc)
          << "\n";
}
