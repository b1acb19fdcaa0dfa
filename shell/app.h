// The program's spine on the main thread: start-up in its fixed order, one
// main-loop pass per frame until the quit flag is set, and the orderly
// shutdown. State: g_app. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "shell/options.h"

struct App {
  bool headless = false;     // --headless: the terminal presentation
  std::string command_line;  // the arguments joined by single spaces
  long frame = 0;            // passes run so far
  double last_time = -1;     // application clock of the previous pass
  float frame_dt = 0.016f;   // smoothed frame time, seconds
  int current_language = 0;
};

extern App g_app;  // lives for the whole run

// Crash filter, program folder, log and its header, command line, threads,
// language, worker pool. Returns when the program is ready to run the loop.
void hl_init(int argc, char** argv);
// The rest of the entry point after hl_init: folder block, engine state,
// target platform, preferences, preset install root, installed copies.
void app_prepare();
// One frame.
void main_loop_pass();
// save: write the preferences (unless a test option forbids it).
void app_shutdown(bool save);
// The options' values that cannot be read and the options nobody knows,
// checked against this program's rules (start-up refuses the first).
void app_check_options(std::vector<OptProblem>& refused, std::vector<std::string>& unknown);
// The install root the command line presets: its text without the option
// tokens (those starting with "-"), ending with "/"; empty when none.
std::string app_preset_install_root(const std::string& command_line);
