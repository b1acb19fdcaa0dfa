// Server discovery (module discovery): learns the release name and the
// download servers from the server list on the discovery host, applies the
// server options of the command line, then fetches the release manifest from
// one of those servers, unpacks it and hands it to the manifest reader.
//
// Called by the Search for Updates screen once per pass (search_step); the
// download scheduler reads the server list; start-up and shutdown make and
// remove the engine's temporary folder.
// State: everything below is process-wide, owned by this module and lives for
// the whole run. Main thread only.
#pragma once

#include <string>
#include <vector>

struct ServerEntry {
  std::string host;    // HTTP host name, no slash
  std::string prefix;  // remote folder of the release: "/zephrix9/9.70/"
  std::string label;   // kept with the entry, never shown
};

// Fetched once: when not empty it is never fetched again during the run.
extern std::vector<ServerEntry> g_server_list;
extern std::string g_release_name;  // the release to install
extern int g_current_server;        // index of the entry used for the manifest
// 0 fetch the manifest archive, 1 read the manifest, 2 reading failed, 3 read.
// The wizard sets it back from 3 to 1 to read the unpacked manifest again.
extern int g_search_phase;
enum { SEARCH_FETCH = 0, SEARCH_READ = 1, SEARCH_FAILED = 2, SEARCH_DONE = 3 };

// The engine's private folder for temporary files (ending with "/"): made
// below the system's temporary folder with a unique name only this user can
// use, so no other user can place files or links where the updater writes.
extern std::string g_temp_folder;
// Start-up (or the first search step): removes what dead runs left (see
// discovery_temp_remove_dead), makes the folder, locks it for the run's life
// and arranges for its removal when the program exits. 0 or an error number.
int discovery_temp_create();
// Removes the folder with everything in it, then drops its lock; runs at
// exit, may run earlier.
void discovery_temp_remove();
// Removes the temporary folders of this user's earlier runs that died (a kill,
// a power cut) without removing their own: those whose lock can be taken. A
// live run's folder, another user's and anything else are left alone.
// Answers how many were removed.
int discovery_temp_remove_dead();

// One pass of the search: fetch and read the server list until it is not
// empty, then fetch, unpack and read the manifest. Never blocks. Failures it
// cannot retry raise an alert and set the quit flag.
void search_step();

// The server list format, read from the lines after the file header. Never
// reads outside [begin, end).
struct ServerListParse {
  std::string release_name;         // in: start value (empty); out: BETA or FINAL text
  std::vector<ServerEntry> servers;
  int ins_version = 0;              // the INS_VERSION number, 0 when absent
  std::string ins_page;             // page of the newer updater
  bool too_old = false;             // INS_VERSION above this updater's; reading stopped there
};
void serverlist_parse(const char* begin, const char* end, bool beta, ServerListParse& out);

// The updater version that INS_VERSION lines are compared with.
constexpr int kInstallerVersion = 20603;

// Applies --install_name, --server, --add_server and --server_clone, in that
// order, to the release name and the server list.
void discovery_apply_options(std::string& release_name, std::vector<ServerEntry>& servers);

// Tests: back to the start state (empty list, phase 0, no release name).
void discovery_reset();
