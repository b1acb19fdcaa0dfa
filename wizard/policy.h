// The run's policy (module policy): what the pages mean for the run as a
// whole, decided in one place for both presentations. From the page alone
// (its screen, its outcome and the progress it reports) it decides the exit
// status, when a run driven by a script gives up (the servers keep failing,
// the run cannot go on), and which press such a run makes. The window draws
// and reports the user's presses; the terminal prints and presses what the
// policy says.
//
// Called by the presentations once per page shown. State: a RunPolicy per
// run, owned by its presentation (g_headless.policy, g_windowed.policy).
// Main thread only.
#pragma once

#include <string>

struct WizardPage;

// Exit statuses of a run.
enum RunStatus {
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
  HS_DIFFERS = 10,   // --verify: the copy differs from the release
};

struct RunPolicy {
  bool scripted = false;       // nobody presses: the policy presses Next and gives up
  double give_up_after = 300;  // seconds without progress before a scripted run gives up
  bool launch = false;         // a scripted run starts the program from Finish
  int status = -1;             // the exit status once decided; -1 while the run goes on
  // Application clock when the run last made progress, and the most it had
  // moved by then (a high-water mark); -1: not waiting.
  double waiting_since = -1;
  float last_moved = -1;
};

struct PolicyVerdict {
  bool end = false;  // the run ends now, with `status` and the line `why`
  int status = -1;   // the run's exit status, when this page decides it
  std::string why;   // one line saying why the run ends (may be empty)
  int press = 0;     // the press a scripted run makes (a Press value)
  int choice = -1;   // with a choice press
};

// What the page means for the run at application time now. The status that
// Finish decides is recorded in the policy (the first one stays); a verdict
// that ends the run is recorded by the presentation that ends it.
PolicyVerdict policy_judge(RunPolicy& policy, const WizardPage& page, double now);

// The status of a run that ended without the policy's say (a notice that
// set the quit flag): HS_QUIT_ALERT, unless one was decided.
int policy_exit_status(const RunPolicy& policy);
