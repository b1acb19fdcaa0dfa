// Alert call; see alert.h.
#include "base/alert.h"

#include <cstdio>
#include <cstdlib>

#include "base/crash.h"
#include "base/log.h"
#include "base/options.h"

// g_alert_hooks stays all-null until start-up fills it, and alert_record falls back for each null
// hook: no hand-over, the box printed to standard error, and log_close in place of shutdown.
AlertHooks g_alert_hooks;
std::atomic<int> g_quit_flag{0};
std::atomic<int> g_graphics_ready{0};

static std::atomic<int> s_alert_showing{0};

std::string alert_where_line(const std::string& module, int line) {
  // A negative line is negated as long long so that INT_MIN does not overflow int; module "net"
  // with line -5 gives "(net line -5)".
  std::string num = line < 0 ? "-" + std::to_string(-static_cast<long long>(line))
                             : std::to_string(line);
  return "(" + module + " line " + num + ")";
}

std::string alert_box_text(const AlertRecord& rec) {
  return rec.lines[0] + "\n\n" + rec.lines[1] + "\n\n" + rec.lines[2] + "\n\n" + rec.lines[3];
}

void alert_print_box(const std::string& text) {
  fprintf(stderr, "Zephroot Message\n\n%s\n", text.c_str());
  fflush(stderr);
}

static void log_lines(const AlertRecord& rec, const std::string& where) {
  for (const auto& l : rec.lines) g_log << l << "\n";
  g_log << where << "\n";
  log_flush();
}

int alert(int code, const std::string& l1, const std::string& l2, const std::string& l3,
          const std::string& l4, int kind, const char* module, int line) {
  AlertRecord rec;
  rec.code = code;
  rec.lines[0] = l1;
  rec.lines[1] = l2;
  rec.lines[2] = l3;
  rec.lines[3] = l4;
  rec.kind = kind;
  rec.module = module ? module : "";
  rec.line = line;
  return alert_record(rec);
}

int alert_record(const AlertRecord& rec) {
  // When the hook takes the alert, handling ends here with 0, and this thread neither shows nor
  // logs it.
  if (g_alert_hooks.hand_over && g_alert_hooks.hand_over(rec)) return 0;

  const std::string where = alert_where_line(rec.module, rec.line);
  const int kind = rec.kind;

  if (kind == t_crash) crash_append_stack_crawl();

  // Under these test options nothing is shown. The lines are logged, and kinds 2 and 3 exit with
  // status 1 without calling the shutdown hook.
  if (opt_has("--fps_test") || opt_has("--qa_script")) {
    log_lines(rec, where);
    if (kind == t_quit || kind == t_crash) {
      log_close();
      std::exit(1);
    }
    return 0;
  }

  // exchange marks an alert as showing and reports whether one already was. A nested alert falls
  // back to the box and is treated as fatal below.
  const bool reentry = s_alert_showing.exchange(1) != 0;

  const bool any_line = !(rec.lines[0].empty() && rec.lines[1].empty() && rec.lines[2].empty() &&
                          rec.lines[3].empty());
  // The in-window presenter is used only when the alert is not nested, graphics are ready and a
  // show hook exists. Even then, an alert whose four lines are all empty is shown nowhere.
  if (reentry || !g_graphics_ready || !g_alert_hooks.show) {
    if (g_alert_hooks.box) g_alert_hooks.box(alert_box_text(rec));
    else alert_print_box(alert_box_text(rec));
  } else if (any_line) {
    g_alert_hooks.show(rec, where);
  }

  if (kind != t_lang || reentry) {
    g_log << "\n";
    log_lines(rec, where);
  }

  // Exit status is 0 only for a kind 2 alert that is not nested. Kind 3 and any nested alert give
  // 1 and END_CRASH.
  if (kind == t_quit || kind == t_crash || reentry) {
    g_quit_flag = 1;
    if (g_alert_hooks.shutdown)
      g_alert_hooks.shutdown(kind == t_quit && !reentry ? END_QUIT_ALERT : END_CRASH);
    else log_close();
    std::exit(kind == t_quit && !reentry ? 0 : 1);
  }
  // The flag is cleared only on the returning path, so the next kind 0 or 1 alert can use the
  // presenter again.
  s_alert_showing = 0;
  return 0;
}
