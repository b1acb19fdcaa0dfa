// The program's spine on the main thread: start-up in its fixed order, one
// main-loop pass per frame until the quit flag is set, and the orderly
// shutdown. State: g_app. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "base/options.h"

struct App {
  bool headless = false;     // --headless: the terminal presentation
  std::string command_line;  // the arguments joined by single spaces (for the log)
  std::vector<std::string> folder_args;  // the arguments that are not options, as given
  long frame = 0;            // passes run so far
  double last_time = -1;     // application clock of the previous pass
  float frame_dt = 0.016f;   // smoothed frame time, seconds
  int current_language = 0;  // LangIndex; set at start-up, or by the language chooser
  bool ask_language = false;  // no language from --lang or the locale: the window asks
};

extern App g_app;  // lives for the whole run

// Crash filter, program folder, log and its header, command line, threads,
// language, worker pool. Returns when the program is ready to run the loop.
void hl_init(int argc, char** argv);
// The rest of the entry point after hl_init: folder block, the copy named on
// the command line (checked and locked before anything else happens), engine
// state, target platform, preferences, installed copies. Answers 0 when the
// run goes on, else the exit status of a run refused before anything was
// fetched or written (its message already shown).
int app_prepare();
// One frame.
void main_loop_pass();
// save: write the preferences (unless a test option forbids it).
void app_shutdown(bool save);
// The options' values that cannot be read and the options nobody knows,
// checked against this program's rules (start-up refuses the first).
void app_check_options(std::vector<OptProblem>& refused, std::vector<std::string>& unknown);
// The install root the command line presets: the one argument that is not an
// option, exactly as given, ending with "/"; empty when there is none. (Two or
// more such arguments are refused by app_prepare.)
std::string app_preset_install_root(const std::vector<std::string>& folder_args);

// Why the copy named on the command line cannot be updated.
enum PresetCheck {
  PRESET_OK = 0,
  PRESET_MISSING,       // no such folder
  PRESET_NOT_A_FOLDER,  // a file
  PRESET_NOT_A_COPY,    // a folder without the copy's own folders
  PRESET_READ_ONLY,     // a copy this user may not write in
};
// The start-of-run test of the copy named on the command line (absolute,
// ending with "/"), before any request: it must pass the folder test of a
// chosen folder (its Airfoils, Instructions, Output and Resources folders) and
// be a folder this user may write in. Touches nothing. check_only (--verify):
// a copy this user may only read is fine.
int app_check_preset_copy(const std::string& root, bool check_only = false);
// The one message for a refused copy: what was given, why it is refused and
// what a copy looks like.
std::string app_preset_refusal(int check, const std::string& root, bool check_only = false);
