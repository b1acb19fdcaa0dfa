// Alert call: shows a message and decides by its kind whether the program goes
// on, ends in order, or ends as a crash. Also holds the process-wide quit flag
// and graphics-ready flag that the alert call reads.
//
// How an alert is shown is handed in by start-up (g_alert_hooks): the native
// message box, the in-window alert or the terminal. Alerts
// raised off the main thread are handed over by the thread system's hook.
// Threads: alert() may be called from any thread once the thread system runs;
// everything else here is main-thread state.
#pragma once

#include <atomic>
#include <string>

enum AlertKind { t_lang = 0, t_info = 1, t_quit = 2, t_crash = 3 };

// Why the process is ending, for the shutdown hook.
enum EndReason { END_QUIT_ALERT = 0, END_CRASH = 1, END_LAUNCHED = 2, END_THREAD_ALERT = 3 };

struct AlertRecord {
  int code = 0;           // screen state to return to (language chooser: -1)
  std::string lines[4];   // any may be empty
  int kind = t_info;
  std::string module;     // source unit named in the where-line
  int line = 0;
};

struct AlertHooks {
  // Thread system: when the caller is not the main thread, queue the alert for
  // the main thread and answer true (kinds 2 and 3 then end the calling thread).
  bool (*hand_over)(const AlertRecord& rec) = nullptr;
  // Presenter: shows the alert once graphics are ready (in-window alert) or
  // always (terminal). Null: the box.
  void (*show)(const AlertRecord& rec, const std::string& where) = nullptr;
  // Shows the box: start-up hands over the native message box (platform/
  // message_box), the terminal presenter prints instead. Null: alert_print_box.
  void (*box)(const std::string& text) = nullptr;
  // Orderly shutdown without saving before the process ends (why: END_*). It
  // may end the process itself with an exit status of its choosing; when it
  // returns, the caller exits with its own code. Null before start-up has finished.
  void (*shutdown)(int why) = nullptr;
};

extern AlertHooks g_alert_hooks;       // set by start-up, read by alert()
extern std::atomic<int> g_quit_flag;   // main loop runs while 0
extern std::atomic<int> g_graphics_ready;  // 1 once the interface images are loaded

int alert(int code, const std::string& l1, const std::string& l2, const std::string& l3,
          const std::string& l4, int kind, const char* module, int line);
int alert_record(const AlertRecord& rec);

// "(" module " line " number ")"
std::string alert_where_line(const std::string& module, int line);

// The box shown when none was handed over: the text on standard error.
void alert_print_box(const std::string& text);
// Lines joined by blank lines, as the message box shows them.
std::string alert_box_text(const AlertRecord& rec);
