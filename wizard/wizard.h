// The update wizard: six screens (Welcome, Pick Destination, Search for
// Updates, Check Disk Space, Install Updates, Finish) that drive the engine one
// small step per main-loop pass. A screen fills a fresh page (data only); a
// presenter (the window, or the terminal) shows the page and reports what the
// user pressed; the frame turns presses into a change of the current screen.
//
// Called by the main loop (wizard_frame, once per pass) and by start-up
// (wizard_set_preset_install_root, wizard_set_presenter).
// State: g_wizard (below). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/scan.h"
#include "engine/verify.h"

enum Screen {
  SCR_NONE = 0,
  SCR_WELCOME,
  SCR_PICK,
  SCR_SEARCH,
  SCR_DISK,
  SCR_INSTALL,
  SCR_FINISH,
  SCR_LAUNCH,
  SCR_QUIT,  // the quit action: sets the quit flag
  SCR_REPORT,  // --verify: what differs from the release, in place of Check Disk Space
};

// How the run stands as a page says it, for the run's policy (policy.h).
enum PageOutcome {
  OUTCOME_GOING = 0,        // the run goes on
  OUTCOME_FETCHING,         // it waits on the servers: `moved` grows while something arrives
  OUTCOME_NO_FOLDER,        // no copy to update is named or known (outcome_text says which)
  OUTCOME_COPY_REFUSED,     // the copy cannot be updated by this run (outcome_text)
  OUTCOME_COPY_BUSY,        // another run updates the copy (outcome_text)
  OUTCOME_BAD_RELEASE,      // the release information could not be read
  OUTCOME_NO_SPACE,         // not enough free disk space (outcome_text)
  OUTCOME_NOT_STARTED,      // back on Check Disk Space because the installation could not start
  OUTCOME_UP_TO_DATE,       // Finish: the copy is as the release has it
  OUTCOME_PROBLEMS,         // Finish: some files could not be updated
  OUTCOME_LOCAL_NO_SPACE,   // Finish: the disk filled up while installing
  OUTCOME_DIFFERS,          // the verify report: the copy differs from the release
};

struct WizardPage {
  int screen = SCR_NONE;   // the screen that filled the page (set by the frame)
  int outcome = OUTCOME_GOING;
  std::string outcome_text;  // the sentence for outcomes that end a scripted run
  std::string proxy_text;    // while fetching: why the proxy could not be reached ("" when it was)
  float moved = -1;          // while fetching: how far the run has come (grows with each arrival)
  std::string title;
  std::string body;        // paragraphs separated by "\n\n"
  std::string fixed_text;  // a fixed text block (the disk figures)
  std::string caption;     // the line shown with the progress bar
  std::vector<std::string> choices;
  std::vector<int> choice_targets;
  int next = SCR_NONE;     // target of Next and of an automatic advance
  int back = SCR_NONE;
  float progress = -1;     // 0..1; negative hides the bar
  bool settings = false;   // the Settings button is enabled
  bool (*stop_confirmation)() = nullptr;  // asked before Quit ends the program
  // A check box bound to a flag (Welcome's beta switch).
  int* check_flag = nullptr;
  std::string check_label;
  // Pick Destination's copies panel: a check box per known copy (the chosen
  // one checked), then the Find It line; while the folder chooser wants a
  // typed path, the field for it with its Select and Cancel buttons.
  bool copies_panel = false;
  std::vector<std::string> copies;
  int copy_chosen = -1;      // index into copies, -1 none
  std::string find_text;     // the line before Find It
  std::string find_label;    // "Find It"
  std::string* typed_folder = nullptr;  // the chooser's field (null: not shown)
  std::string typed_prompt, select_label, cancel_label;
  // The verify report's page: the files that differ (null on every other page).
  const VerifyReport* report = nullptr;
};

// What the user did during one pass, reported by the presenter.
enum Press {
  PRESS_NONE = 0,
  PRESS_NEXT,
  PRESS_BACK,
  PRESS_QUIT,
  PRESS_SETTINGS,
  PRESS_CHOICE,
  PRESS_COPY,           // a copy's check box (choice: its index)
  PRESS_FIND,           // Find It
  PRESS_FOLDER_SELECT,  // the typed path's Select
  PRESS_FOLDER_CANCEL,  // and its Cancel
};

struct PresenterInput {
  int press = PRESS_NONE;
  int choice = -1;  // with PRESS_CHOICE and PRESS_COPY
};

struct Presenter {
  // Shows the page and the step list, fills in what was pressed.
  void (*show)(const WizardPage& page, PresenterInput* in) = nullptr;
  // Two-choice question: 0 first, 1 second, -1 dismissed.
  int (*ask_two)(const std::string& question, const std::string& first, const std::string& first2,
                 const std::string& second, const std::string& second2) = nullptr;
  // Launches the simulator: answers true when it started (the caller then ends).
  bool (*launch)(const std::string& program) = nullptr;
  // Opens the preferences screen and returns when it closes (null: none).
  void (*settings)() = nullptr;
};

struct Wizard {
  int current = SCR_WELCOME;    // the screen called on the next pass
  int previous = SCR_NONE;      // the screen called on the last pass (entering = differs)
  std::vector<std::string> step_titles;  // translated, rebuilt on Welcome's entry
  std::vector<int> step_screens;
  std::string preset_install_root;       // from the command line; ends with "/"
  ScanJob scan;                 // the scan of Search for Updates; cancelled when the page is left
  float smoothed_progress = 0;  // install progress; never reset
  float frame_dt = 0.016f;      // smoothed frame time, set by the main loop
  Presenter presenter;
  int last_screen_shown = SCR_NONE;  // for presenters that print on change
  int copy_lock_error = 0;  // Search for Updates: copies_lock refused the copy (0: it is ours)
  double install_began = 0;  // monotonic seconds when Install Updates started its downloads
  int install_passes = 0;    // passes of Install Updates since then
  bool install_not_started = false;  // Install Updates could not start; read by the next
                                     //   Check Disk Space page (its outcome)
  // --verify (set by start-up): the run reads the copy and changes nothing. It
  // shares the copy's lock with other checks, and once the scan has ended the
  // report page takes the place of Check Disk Space and everything after it.
  bool verify = false;
  VerifyReport report;  // the report page's, made when it is entered
};

extern Wizard g_wizard;  // lives for the whole run

void wizard_set_preset_install_root(const std::string& text);
// One pass: the current screen fills a page, the presenter shows it, presses move on.
void wizard_frame();
// The step list for presenters: titles and whether each is the current one.
const std::vector<std::string>& wizard_step_titles();
int wizard_current_step_index();

// Quit on Search for Updates: stops the scan (waiting for its workers).
// Always true.
bool wizard_stop_scan();

// The stop question of the Install Updates page: true = stop.
bool wizard_ask_stop();
