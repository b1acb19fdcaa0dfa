// Questions the engine asks the user, answered by whichever presentation runs
// (the window, the terminal, or a test's script). The engine never draws.
//
// State: g_engine_hooks, set by start-up (or a test) before the engine runs and
// left alone afterwards. Main thread only.
#pragma once

#include <string>

// Answers to the changed-file question.
enum {
  ASK_REPLACE_THIS = 1,  // overwrite (or delete) this file
  ASK_KEEP_THIS = 2,     // keep this file
  ASK_CANCEL = 3,        // cancel the whole installation
  ASK_REPLACE_EVERY = 4, // overwrite (or delete) every changed file in this folder
  ASK_KEEP_EVERY = 5,    // keep every changed file in this folder
};

struct EngineHooks {
  // The user changed the file at local_path, which the update would overwrite
  // (gone false) or delete (gone true). Runs a modal question and answers one
  // of the ASK_ codes. Null: the file is kept, as a change is never lost
  // without the user's consent.
  int (*ask_modified)(const std::string& local_path, bool gone) = nullptr;
  // A changed file the user chose to keep on an earlier run, unchanged since:
  // it is kept again without a question. Null: only the log names it.
  void (*note_kept)(const std::string& local_path, bool gone) = nullptr;
  // False when the presentation replaces changed files without asking
  // (--modified=replace): choices to keep made on earlier runs do not count.
  bool use_kept_choices = true;
  // Opens a web page in the user's browser. Null: shell_open, which ends the
  // program once the browser has started.
  void (*open_page)(const std::string& url) = nullptr;
};

extern EngineHooks g_engine_hooks;  // lives for the whole run

// Opens a web page of the maker (a newer updater, the download section)
// through the presentation's hook, else the desktop's browser.
void engine_open_page(const std::string& url);
