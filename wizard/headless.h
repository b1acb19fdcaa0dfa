// The terminal presentation (--headless): runs the same wizard screens
// without a window. Each page's title and body are printed when they change,
// the caption and progress as a progress bar on a terminal and as plain lines
// otherwise; alerts go to standard error as well as the log. The presenter
// presses Next for the user, asks about changed files on the terminal (or
// answers from --modified=keep|replace), treats Ctrl-C as Quit and Stop, and
// gives up when the servers keep failing (--give_up_after=SECONDS).
//
// Called by start-up (headless_install) and, through the presenter and engine
// hooks, by the wizard and the engine. State: g_headless. Main thread only,
// apart from the SIGINT handler, which only sets a flag.
#pragma once

#include <string>

// Exit statuses of a headless run.
enum HeadlessStatus {
  HS_UP_TO_DATE = 0,
  HS_FATAL = 1,
  HS_PROBLEMS = 2,
  HS_CANCELLED = 3,
  HS_NO_SPACE = 4,
  HS_UNREACHABLE = 5,
  HS_QUIT_ALERT = 6,
  HS_NO_FOLDER = 7,
  HS_BAD_RELEASE_INFO = 8,
  HS_COPY_BUSY = 9,  // another run is updating the copy
};

struct Headless {
  int status = -1;           // exit status once decided; -1 while the run goes on
  bool tty = false;          // standard output is a terminal
  bool ask_on_terminal = false;  // standard input is a terminal
  int modified_answer = 2;   // the changed-file answer without a terminal (keep this file)
  double give_up_after = 300;
  bool launch = false;
  // what was printed last, to print only changes
  int screen = -1;
  std::string title, body, fixed, caption;
  // Application clock at the last print of the body and of the caption. The
  // clock starts at 0, so a reading of 0 is a real time: "not printed yet" is
  // its own flag.
  bool body_printed = false, caption_printed = false;
  double last_body_print = 0, last_caption_print = 0;
  double waiting_since = -1;  // application clock when the run last made progress
  float last_moved = -1;      // the most the run had moved by then (a high-water mark)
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
