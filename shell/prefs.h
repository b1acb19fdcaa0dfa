// Preferences: the updater's few settings, kept as process-wide globals with
// built-in defaults, overridden by the preferences file and then by "--pref:"
// options. Read once at start-up, saved once at a normal shutdown.
// Threads: main thread only.
#pragma once

#include <string>

struct Prefs {
  std::string message_1, message_2, message_3, message_4;  // stored and restored only
  int stream_count = 0;     // stored and restored only
  int log_actions = 0;      // the engine logs its per-file actions when not 0
  std::string proxy_host;   // empty: no proxy (HTTP client)
  std::string proxy_port;   // as typed by the user
  int proxy_port_int = 0;   // HTTP client's proxy port; 0 means 80
  int get_beta = 0;         // 1 selects beta releases in the server list
};

extern Prefs g_prefs;  // lives for the whole run; written by prefs_read and the settings screen

// Reads "Zephrix Installer.prf" from the per-user data folder (kind 5) and
// applies "--pref:" overrides. path: tests may name another file.
void prefs_read(const std::string& path = std::string());
// Writes the file (skipped under --fps_test / --qa_script).
void prefs_save(const std::string& path = std::string());
std::string prefs_path();
