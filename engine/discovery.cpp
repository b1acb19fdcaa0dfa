// Server discovery; see discovery.h.
//
// The search runs as a small state machine polled once per pass: slot 0
// fetches "/serverlist9.txt" from the discovery host until a list with at
// least one server arrives; slot 1 then fetches the manifest archive from the
// current server, moving to a random server after each failure.
#include "engine/discovery.h"

#include <cstdlib>
#include <system_error>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"
#include "base/prefs.h"
#include "base/text.h"
#include "engine/hooks.h"
#include "engine/manifest.h"
#include "l10n/msg.h"
#include "l10n/translate.h"
#include "net/http.h"
#include "platform/file_ops.h"
#include "platform/xmap.h"
#include "platform/zip.h"

#ifndef ZX_DISCOVERY_HOST
#define ZX_DISCOVERY_HOST "update.zephrix.example"
#endif
#ifndef ZX_MAKER_SITE
#define ZX_MAKER_SITE "www.zephrix.example"
#endif
#ifndef ZX_DOWNLOAD_PAGE
#define ZX_DOWNLOAD_PAGE "http://www.zephrix.example/download/"
#endif

std::vector<ServerEntry> g_server_list;
std::string g_release_name;
int g_current_server = 0;
int g_search_phase = SEARCH_FETCH;
std::string g_temp_folder;

namespace {

constexpr int kServerListVersions[] = {820, 0};
const char kTempPrefix[] = "zephrix-updater-";  // + six random characters
const char kTempLock[] = "run.lock";  // inside the temporary folder, locked while the run lives
int s_temp_lock = -1;                 // the lock's handle; -1 when none is held
const char kServerListFile[] = "serverlist9.txt";
const char kArchiveFile[] = "directory.txt.zip";
const char kManifestFile[] = "directory.txt";

// The server list's cursor: a word after blanks, and its keyword rule.
struct Reader : TextCursor {
  std::string word() {
    skip_blanks();
    return token();
  }
  // The keyword, followed by the end of the data or one of `after`.
  bool keyword(const char* k, bool blank_only) {
    const char* q = p;
    for (; *k; ++k, ++q)
      if (q >= end || *q != *k) return false;
    if (q < end && !text_is_blank(*q) && (blank_only || !text_is_line_end(*q))) return false;
    if (q >= end && blank_only) return false;
    p = q;
    return true;
  }
};

// A number after blanks, by the files' number rule.
int read_number(Reader& r) {
  r.skip_blanks();
  return r.number();
}

// net_check treats a host with a slash, or a folder without a leading one, as
// a programming error that ends the program; such an entry from the network or
// the command line is dropped instead.
bool entry_is_usable(const ServerEntry& e, const char* source) {
  const bool ok = e.host.find_first_of("/\\") == std::string::npos && !e.prefix.empty() &&
                  (e.prefix[0] == '/' || e.prefix[0] == '\\');
  if (!ok)
    g_log << "Server entry from " << source << " ignored: host=" << e.host
          << " folder=" << e.prefix << "\n";
  return ok;
}

// --server / --add_server value "host/folder/": host before the first "/",
// the folder from it on. A value without "/" names no folder and is refused.
bool server_from_option(const char* option, const std::string& value,
                        const std::string& release_name, ServerEntry& out) {
  const size_t slash = value.find('/');
  if (slash == std::string::npos || slash == 0) {
    g_log << "Option " << option << "=" << value
          << " ignored: it must be a host name followed by a folder, as in mirror/zephrix9/\n";
    return false;
  }
  out.host = value.substr(0, slash);
  out.prefix = value.substr(slash) + release_name + "/";
  out.label = value;
  return entry_is_usable(out, option);
}

void notice_newer_format(const std::string& local) {
  alert(0,
        translate("OK I am checking the Quillon Works servers and I am finding file formats that "
                  "are newer than I can understand!"),
        translate("In other words, you need to get a new installer!"),
        translate("No problem... grab it at the download section of ") + ZX_MAKER_SITE, local,
        t_info, "utils", 89);
  engine_open_page(ZX_DOWNLOAD_PAGE);
  g_quit_flag = 1;
}

void notice_updater_too_old(const std::string& page) {
  alert(0, translate("There is a newer version of the Zephrix web updater available."),
        translate("I will take you to the web page where you can downoad it."), "", "", t_info,
        "utils", 80);
  engine_open_page(page);
  g_quit_flag = 1;
}

// Fetches and reads the server list (one pass).
void fetch_server_list() {
  std::string host = ZX_DISCOVERY_HOST;
  std::string path = "/serverlist9.txt";
  const std::string local = g_temp_folder + kServerListFile;
  if (net_check(0, host, path, local) != NET_COMPLETE) return;

  Xmap map;
  if (!map.open(local) || map.empty() ||
      check_file(map, TEXT_FILE, kServerListVersions, "SERVERS") == 0) {
    notice_newer_format(local);
    return;
  }
  ServerListParse parsed;
  parsed.release_name = g_release_name;
  serverlist_parse(map.cursor, map.end, g_prefs.get_beta != 0, parsed);
  if (parsed.too_old) {
    g_log << "Updater too old: the servers ask for version " << parsed.ins_version << "\n";
    notice_updater_too_old(parsed.ins_page);
    return;
  }
  g_release_name = parsed.release_name;
  g_server_list = parsed.servers;
  discovery_apply_options(g_release_name, g_server_list);
  g_log << "Release " << g_release_name << ", " << static_cast<unsigned long>(g_server_list.size())
        << " servers\n";
}

// Fetches the manifest archive from the current server and unpacks it (one pass).
void fetch_manifest() {
  if (g_current_server < 0 || g_current_server >= static_cast<int>(g_server_list.size()))
    g_current_server = 0;
  const ServerEntry& server = g_server_list[static_cast<size_t>(g_current_server)];
  std::string host = server.host;
  std::string path = server.prefix + kArchiveFile;
  const std::string archive = g_temp_folder + kArchiveFile;
  const int got = net_check(1, host, path, archive);
  if (got == NET_FAILED) {
    const int count = static_cast<int>(g_server_list.size());
    g_current_server = count == 1 ? 0 : rand() % count;
    return;
  }
  if (got != NET_COMPLETE) return;
  const int rc = zip_to_file(archive, g_temp_folder);
  if (rc == 0) {
    g_search_phase = SEARCH_READ;
  } else {
    alert(0, translate("The installer cannot extract a file."),
          msg_text("Error: %1:message%.", {error_text(rc)}),
          msg_text("Compressed File  %1:file%.", {archive}),
          msg_text("Destination Path: %1:file%.", {g_temp_folder}), t_info, "main", 624);
  }
  file_delete(archive);
}

}  // namespace

void serverlist_parse(const char* begin, const char* end, bool beta, ServerListParse& out) {
  Reader r{{begin, end}};
  for (;;) {
    r.skip_space();
    if (r.at_end()) return;
    if (r.keyword("BETA", false)) {
      r.skip_blanks();
      std::string name = r.rest_of_line();
      if (beta) out.release_name = name;
    } else if (r.keyword("FINAL", false)) {
      r.skip_blanks();
      std::string name = r.rest_of_line();
      if (!beta) out.release_name = name;
    } else if (r.keyword("INS_VERSION", true)) {
      out.ins_version = read_number(r);
      out.ins_page = r.word();
      r.word();  // not used
      r.skip_line();
      if (out.ins_version > kInstallerVersion) {
        out.too_old = true;
        return;
      }
    } else if (r.keyword("ENDOFLIST", false)) {
      return;
    } else if (r.keyword("SERVER", false)) {
      ServerEntry e;
      r.skip_blanks();
      e.host = r.rest_of_line();
      r.skip_space();
      e.prefix = r.rest_of_line() + out.release_name + "/";
      r.skip_space();
      e.label = r.rest_of_line();
      if (entry_is_usable(e, "the server list")) out.servers.push_back(e);
    } else {
      r.skip_line();
    }
  }
}

void discovery_apply_options(std::string& release_name, std::vector<ServerEntry>& servers) {
  if (opt_has("--install_name")) release_name = opt_value("--install_name");
  ServerEntry e;
  if (opt_has("--server") && server_from_option("--server", opt_value("--server"), release_name, e)) {
    servers.clear();
    servers.push_back(e);
  }
  if (opt_has("--add_server") &&
      server_from_option("--add_server", opt_value("--add_server"), release_name, e))
    servers.push_back(e);
  const int clones = opt_int("--server_clone");
  if (clones > 0 && !servers.empty()) {
    const ServerEntry first = servers.front();
    servers.insert(servers.end(), static_cast<size_t>(clones), first);
  }
}

int discovery_temp_create() {
  discovery_temp_remove_dead();
  std::string made;
  if (const int rc = folder_create_unique(special_folder(FOLDER_TEMP) + kTempPrefix, &made)) return rc;
  g_temp_folder = made + "/";
  // The lock tells later runs that this folder is in use. It is taken under
  // a work name and only then given its own name, so that no run ever finds
  // the lock's name unlocked while this run lives.
  const std::string work = g_temp_folder + kTempLock + ".new";
  if (file_lock_take(work, &s_temp_lock) == 0) {
    if (file_rename(work, g_temp_folder + kTempLock) != 0) {
      file_lock_release(s_temp_lock);
      s_temp_lock = -1;
    }
  }
  if (s_temp_lock < 0)
    g_log << "WARNING: could not lock " << g_temp_folder
          << "; a run killed now leaves it behind.\n";
  // The program ends through exit() on several paths (quitting alerts, the
  // browser or the simulator being started); each of them removes the folder.
  static bool registered = false;
  if (!registered) registered = process_at_exit(discovery_temp_remove);
  return 0;
}

void discovery_temp_remove() {
  if (g_temp_folder.empty()) return;
  if (const int rc = folder_remove_tree(g_temp_folder))
    g_log << "Could not remove " << g_temp_folder << ": " << std::generic_category().message(rc)
          << "\n";
  g_temp_folder.clear();
  // Only now: until the folder is gone, no other run may take it for a dead one's.
  file_lock_release(s_temp_lock);
  s_temp_lock = -1;
}

int discovery_temp_remove_dead() {
  const std::string base = special_folder(FOLDER_TEMP);
  std::vector<std::string> names;
  std::vector<int> tags;
  folder_list(base, names, tags);
  int removed = 0;
  for (const std::string& name : names) {
    const size_t prefix = sizeof kTempPrefix - 1;
    if (name.size() != prefix + 6 || name.compare(0, prefix, kTempPrefix) != 0) continue;
    const std::string folder = base + name + "/";
    if (folder == g_temp_folder) continue;
    // Only this user's own folders (not a link to one), and only with a lock
    // to try: a folder without one may be a run that is just being made.
    const PathFacts f = path_facts(folder);
    const PathFacts lock_facts = path_facts(folder + kTempLock);
    if (!f.is_folder || !f.owned_by_user || !lock_facts.is_file) continue;
    int lock = -1;
    if (file_lock_take(folder + kTempLock, &lock) != 0) continue;  // a live run holds it
    const int rc = folder_remove_tree(folder);
    file_lock_release(lock);
    if (rc != 0) {
      g_log << "Could not remove the temporary folder of an ended run " << folder << ": "
            << std::generic_category().message(rc) << "\n";
    } else {
      g_log << "Removed the temporary folder of an ended run: " << folder << "\n";
      ++removed;
    }
  }
  return removed;
}

void search_step() {
  if (g_temp_folder.empty()) {
    if (int rc = discovery_temp_create()) {
      alert(0, translate("I cannot make a folder for temporary files."),
            msg_text("Error: %1:message%.", {error_text(rc)}), special_folder(FOLDER_TEMP), "", t_quit,
            "discovery", __LINE__);
      return;
    }
  }
  if (g_server_list.empty()) {
    fetch_server_list();
    return;
  }
  if (g_search_phase == SEARCH_FETCH) {
    fetch_manifest();
  } else if (g_search_phase == SEARCH_READ) {
    g_search_phase =
        read_manifest(g_temp_folder + kManifestFile) == MANIFEST_READ ? SEARCH_DONE : SEARCH_FAILED;
  }
}

void discovery_reset() {
  g_server_list.clear();
  g_release_name.clear();
  g_current_server = 0;
  g_search_phase = SEARCH_FETCH;
}
