// The window presentation of the wizard (module windowed): draws the page that a
// screen filled with the widgets, reports what was pressed, and asks the
// questions of the update (Stop? a changed file?) as modal loops that keep
// the main loop turning.
//
// Everything here records into the widgets' draw list (g_butn.list); the
// window's main loop replays and presents it. The modal loops run passes
// through the hooks in g_windowed.host, which start-up fills with the window's
// own pass (event pump, backdrop, replay, present); tests fill them with
// scripted input.
// Called by start-up (windowed_install) and, through the presenter and engine
// hooks, by the wizard and the engine. State: g_windowed. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "wizard/policy.h"

struct AlertRecord;
struct ButnInput;
struct WizardPage;
struct PresenterInput;

// Full-window screens (what the window shows instead of the wizard's page).
enum {
  WIN_SCREEN_WIZARD = 0,
  WIN_SCREEN_PREFS = 2,       // the preferences screen
  WIN_SCREEN_ALERT = 994,     // an in-window alert
  WIN_SCREEN_QUESTION = 995,  // the two-choice question
  WIN_SCREEN_MODIFIED = 996,  // the changed-file question
};

struct WindowedHost {
  // Starts one pass of a modal question: pumps the window's events into *in.
  // False when the program is ending (the window is being closed).
  bool (*begin_pass)(ButnInput* in) = nullptr;
  // Ends it: draws the pass's list over the backdrop and presents.
  void (*end_pass)() = nullptr;
  // Before an alert is drawn: the drawing state other code may have left
  // behind is put back (null: nothing to do).
  void (*reset_drawing)() = nullptr;
  // Puts the mouse pointer back where it was when an alert opened (null: no pointer).
  void (*warp_mouse)(float x, float y) = nullptr;
};

struct Windowed {
  int screen = WIN_SCREEN_WIZARD;  // full-window screen shown; set by the modal loops,
                                   //   and by anything that ends a question from outside
  bool close_requested = false;    // the window's close button was pressed (window pump);
                                   //   the page takes it as Quit
  WindowedHost host;               // start-up
  RunPolicy policy;  // the run's exit status, decided by the page the run finishes on
  int language = 0;                // the language chooser's choice: start-up sets the
                                   //   current language before it asks and reads it after
};

extern Windowed g_windowed;

// This pass's mouse and typed text from the window's input state.
ButnInput windowed_pass_input();

// Draws the page: backdrop, panels, step list (current step bold in colour
// 73), title, body, fixed text, check box, choices, progress bar and the
// Quit, Settings, Back and Next buttons; fills in what was pressed.
void windowed_draw_page(const WizardPage& page, const std::vector<std::string>& steps,
                        int current_step, PresenterInput* in);
// One pass of the two-choice question: answers 0 or 1 when a choice was
// pressed, else -1.
int windowed_draw_question(const std::string& question, const std::string& first,
                           const std::string& first2, const std::string& second,
                           const std::string& second2);
// One pass of the changed-file question: answers ASK_* when a button was
// pressed, else 0.
int windowed_draw_modified(const std::string& path, bool gone);

// The modal loops: 0 first, 1 second, -1 dismissed (the program is ending,
// or the question mode was ended from outside).
int windowed_ask_two(const std::string& question, const std::string& first,
                     const std::string& first2, const std::string& second,
                     const std::string& second2);
// ASK_*; ASK_CANCEL when the question was ended from outside.
int windowed_ask_modified(const std::string& path, bool gone);

// The exit status of a run in the window: the one its last page decided, else
// 0 (the user closed the window).
int windowed_exit_status();
// One pass of the in-window alert (the screen that covers the window while
// an alert is shown): the lines centred and wrapped, the where-line for
// kinds 2 and 3, the "Understood" button; for kind 0 (the language chooser)
// one radio entry per language bound to *language and "Accept". Answers true
// when the alert is dismissed: its button, Enter, or Escape (kinds 1 to 3).
bool windowed_draw_alert(const AlertRecord& rec, const std::string& where, const ButnInput& in,
                         int* language);
// The in-window alert as a modal loop (the alert call's way of showing an
// alert once the window draws): runs passes until the alert is dismissed or
// the program is ending; kind 0 leaves the choice in g_windowed.language.
void windowed_show_alert(const AlertRecord& rec, const std::string& where);

// One pass of the preferences screen: the target platform's radio row, the
// log check box and the proxy fields edit the settings at once, and the port
// number follows the port text. Answers true when the screen closes: Enter,
// Escape or its Back button.
bool windowed_draw_prefs(const ButnInput& in);
// The preferences screen as a modal loop, until it closes or the program is ending.
void windowed_open_prefs();

// Sets the wizard's presenter, the engine's question hook, the window's key
// offer (text fields first) and its close button (a page's Quit).
void windowed_install();
