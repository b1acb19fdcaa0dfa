// The terminal presentation (--headless, --verify): runs the same wizard
// screens without a window. Each page's title and body are printed when they
// change (on standard error in a --verify run, whose standard output is the
// report), the caption and progress as a progress bar on a terminal and as plain lines
// otherwise; alerts go to standard error as well as the log. It reads nothing
// but the pages: the run's policy (policy.h) presses Next for the user, gives
// up when the servers keep failing (--give_up_after=SECONDS) and decides the
// exit status; the presenter asks about changed files on the terminal (or
// answers from --modified=keep|replace) and treats Ctrl-C as Quit and Stop.
//
// Called by start-up (headless_install) and, through the presenter and engine
// hooks, by the wizard and the engine. State: g_headless. Main thread only,
// apart from the SIGINT handler, which only sets a flag.
#pragma once

#include <cstdio>
#include <string>

#include "wizard/policy.h"

// --verify prints the report on standard output, as text or as JSON lines.
enum { VERIFY_OFF = 0, VERIFY_TEXT = 1, VERIFY_JSON = 2 };

struct Headless {
  RunPolicy policy;          // the run's exit status, when it gives up, what it presses
  int verify = VERIFY_OFF;   // --verify, --verify=json
  // Where the pages and the progress go: null for standard output; standard
  // error in a --verify run (its standard output is the report alone).
  FILE* out = nullptr;
  bool tty = false;          // `out` is a terminal
  bool report_printed = false;  // the verify report went out (once)
  bool ask_on_terminal = false;  // standard input is a terminal
  int modified_answer = 2;   // the changed-file answer without a terminal (keep this file)
  // what was printed last, to print only changes
  int screen = -1;
  std::string title, body, fixed, caption;
  // Application clock at the last print of the body and of the caption. The
  // clock starts at 0, so a reading of 0 is a real time: "not printed yet" is
  // its own flag.
  bool body_printed = false, caption_printed = false;
  double last_body_print = 0, last_caption_print = 0;
};

extern Headless g_headless;  // lives for the whole run when --headless is given

// Sets the presenter, the engine's question hook and the alert hooks.
void headless_install();
// The program's shutdown, run before a quitting alert ends the process.
void headless_set_shutdown(void (*app_shutdown)(bool save));
// The status for the process; decided when the run ends.
int headless_exit_status();
// Prints a final line (stderr) and ends the run with the status.
void headless_finish(int status, const std::string& why);
