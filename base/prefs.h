// Preference values: the updater's few settings, one process-wide struct with
// built-in defaults. The engine, the HTTP client and the screens read them;
// the preferences file (shell/prefs) fills them at start-up and saves them at
// a normal shutdown, and the settings screen changes them.
// Threads: main thread only.
#pragma once

#include <string>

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

// The proxy port as a number, from the text the user typed: 0 for an empty
// text; an optional "+" or "-" then 1 to 9 decimal digits and nothing else
// gives their value (negative after "-"); anything else gives -1.
int prefs_port_number(const std::string& text);
