// Preferences: the updater's few settings, kept as process-wide globals with
// built-in defaults, overridden by the preferences file and then by "--pref:"
// options. Read once at start-up, saved once at a normal shutdown.
//
// The file is a text file: "I", "10 version", then one "tag value" line per
// setting in a fixed order. Tags the program does not ask for are dropped at
// the next save. Values run to the line end, inner and trailing spaces included.
// Threads: main thread only.
#pragma once

#include <map>
#include <string>

struct Xmap;

struct Prefs {
  std::string message_1, message_2, message_3, message_4;  // stored and restored only
  int stream_count = 0;                                    // stored and restored only
  int log_actions = 0;     // the engine logs its per-file actions when not 0
  std::string proxy_host;  // empty: no proxy (HTTP client)
  std::string proxy_port;  // as typed by the user
  int proxy_port_int = 0;  // HTTP client's proxy port; 0 means 80
  int get_beta = 0;        // 1 selects beta releases in the server list
};

extern Prefs g_prefs;  // lives for the whole run; written by prefs_read and the settings screen

// Reads "Zephrix Installer.prf" from the per-user data folder (kind 5) and
// applies "--pref:" overrides. path: tests may name another file. A missing or
// foreign file leaves the defaults (overrides still apply), silently.
void prefs_read(const std::string& path = std::string());
// Writes the file (skipped under --fps_test / --qa_script). A file that cannot
// be created is reported by ouf_open.
void prefs_save(const std::string& path = std::string());
// special_folder(5) + "Zephrix Installer.prf"; empty when there is no per-user
// data folder (nothing is read or saved then).
std::string prefs_path();

// tag -> value, as read from a file; lives only while the file is read.
using PrefsMap = std::map<std::string, std::string>;

// The "tag value" lines of [begin, end). A repeated tag raises an alert and
// the later value counts.
void prefs_parse(const char* begin, const char* end, PrefsMap& out);
// Header check (text, version 10), then prefs_parse from the line after it.
// A failed check leaves the map empty.
void prefs_read_map(Xmap& map, PrefsMap& out);
// A preference's integer: blanks, one sign, digits up to the first non-digit;
// no digits give 0; values beyond int saturate.
int prefs_to_int(const std::string& text);
