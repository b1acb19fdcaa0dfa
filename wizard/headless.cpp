// The terminal presentation; see headless.h.
#include "wizard/headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"
#include "engine/discovery.h"
#include "engine/hooks.h"
#include "l10n/msg.h"
#include "l10n/translate.h"
#include "platform/app_clock.h"
#include "platform/file_ops.h"
#include "platform/terminal.h"
#include "wizard/wizard.h"

Headless g_headless;

namespace {

void (*s_app_shutdown)(bool save) = nullptr;

FILE* page_stream() { return g_headless.out ? g_headless.out : stdout; }

void clear_bar() {
  if (g_headless.tty) fputs("\r\033[K", page_stream());
}

// After a run that failed: where the details are. Not for the endings the
// message itself explains fully (cancelled, a notice, no copy named).
void point_to_log(int status) {
  if (status == HS_UP_TO_DATE || status == HS_CANCELLED || status == HS_QUIT_ALERT ||
      status == HS_NO_FOLDER || status == HS_DIFFERS || !log_is_open())
    return;
  log_flush();
  clear_bar();
  fflush(page_stream());
  fprintf(stderr, "%s\n", msg_text("Details are in the log: %1:file%", {log_path()}).c_str());
  fflush(stderr);
}

void print_block(const std::string& text) {
  if (text.empty()) return;
  clear_bar();
  fputs(text.c_str(), page_stream());
  if (text.back() != '\n') fputc('\n', page_stream());
  fflush(page_stream());
}

// Title, body and fixed text: when the screen changes, and body changes at
// most every few seconds (the install page's figures change on every pass).
void print_page(const WizardPage& page, int screen, double now) {
  Headless& h = g_headless;
  const bool new_screen = screen != h.screen;
  if (new_screen) {
    h.screen = screen;
    h.body.clear();
    h.fixed.clear();
    h.caption.clear();
    if (!page.title.empty()) print_block("\n== " + page.title + " ==");
    h.title = page.title;
  }
  const double every = screen == SCR_INSTALL ? 5.0 : 0.0;
  if (page.body != h.body && (new_screen || !h.body_printed || now - h.last_body_print >= every)) {
    print_block(page.body);
    h.body = page.body;
    h.body_printed = true;
    h.last_body_print = now;
  }
  if (page.fixed_text != h.fixed) {
    print_block(page.fixed_text);
    h.fixed = page.fixed_text;
  }
  if (page.progress < 0 || page.caption.empty()) return;
  if (h.tty) {
    if (h.caption_printed && now - h.last_caption_print < 0.1) return;
    const int width = 30;
    const int filled = static_cast<int>(page.progress * width + 0.5f);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    std::string line = page.caption.substr(0, 90);
    fprintf(page_stream(), "\r\033[K[%s] %3d%% %s", bar.c_str(),
            static_cast<int>(page.progress * 100), line.c_str());
    fflush(page_stream());
    h.caption_printed = true;
    h.last_caption_print = now;
  } else if (page.caption != h.caption &&
             (!h.caption_printed || now - h.last_caption_print >= 1.0)) {
    fprintf(page_stream(), "%3d%% %s\n", static_cast<int>(page.progress * 100),
            page.caption.c_str());
    fflush(page_stream());
    h.caption = page.caption;
    h.caption_printed = true;
    h.last_caption_print = now;
  }
}

// The verify report on standard output: the files and the summary for
// people, or one JSON object a line with the summary (for people) on
// standard error among the pages.
void print_report(const WizardPage& page) {
  Headless& h = g_headless;
  if (h.report_printed || !page.report) return;
  h.report_printed = true;
  clear_bar();
  fflush(page_stream());
  const VerifyReport& r = *page.report;
  if (h.verify == VERIFY_JSON) {
    for (const VerifyItem& item : r.items) printf("%s\n", verify_json_line(item).c_str());
    printf("%s\n", verify_json_summary(r, g_install_root, g_release_name).c_str());
  } else {
    fputs(verify_text_lines(r).c_str(), stdout);
    printf("%s\n", page.body.c_str());
  }
  fflush(stdout);
}

void show(const WizardPage& page, PresenterInput* in) {
  Headless& h = g_headless;
  const double now = app_clock_now();
  // The text report says on standard output what its page would say.
  if (page.screen != SCR_REPORT || h.verify == VERIFY_JSON) print_page(page, page.screen, now);
  if (page.screen == SCR_REPORT) print_report(page);

  // On Finish the update is over and Quit is not offered (Next quits there):
  // Ctrl-C just ends the run with the update's own status.
  if (terminal_interrupted() && page.screen != SCR_FINISH) {
    in->press = PRESS_QUIT;
    if (h.policy.status < 0) h.policy.status = HS_CANCELLED;
    return;
  }
  const bool decided = h.policy.status >= 0;
  const PolicyVerdict v = policy_judge(h.policy, page, now);
  if (v.end)
    headless_finish(v.status, v.why);
  else if (!decided && h.policy.status >= 0)
    point_to_log(h.policy.status);
  in->press = v.press;
  in->choice = v.choice;
}

int ask_two(const std::string& question, const std::string&, const std::string&,
            const std::string&, const std::string&) {
  // Only Ctrl-C (shown with the question it answers) and giving up press
  // Quit here, and both mean Stop.
  if (terminal_interrupted()) print_block(question);
  return 0;
}

bool launch(const std::string& program) {
  print_block(msg_text("Starting %1:program%", {program}));
  shell_open(program, "", 1);  // on success the program ends here
  fprintf(stderr, "%s\n", msg_text("Could not start %1:program%", {program}).c_str());
  headless_finish(g_headless.policy.status >= 0 ? g_headless.policy.status : HS_UP_TO_DATE, "");
  return false;
}

int ask_modified(const std::string& path, bool gone) {
  Headless& h = g_headless;
  const std::string first = gone ? translate("I am about to DELETE:") : translate("I am about to install:");
  const std::string second =
      gone ? translate("because we no longer use this file, but it appears you have modified it. "
                       "What to do?")
           : translate("but it appears you have modified this file. What to do?");
  // Ctrl-C cancels the installation; nothing is kept or replaced.
  if (terminal_interrupted()) return ASK_CANCEL;
  if (!h.ask_on_terminal) {
    const bool replace = h.modified_answer == ASK_REPLACE_THIS;
    print_block((replace ? (gone ? translate("Deleting your changed file: ")
                                 : translate("Replacing your changed file: "))
                         : translate("Keeping your changed file: ")) +
                path);
    return h.modified_answer;
  }
  const char* labels[5] = {
      gone ? TR_LATER("DELETE THE OLD FILE") : TR_LATER("OVERWRITE THE OLD FILE"),
      TR_LATER("KEEP THE OLD FILE"),
      gone ? TR_LATER("DELETE EVERY OLD FILE IN THIS DIRECTORY")
           : TR_LATER("OVERWRITE EVERY OLD FILE IN THIS DIRECTORY"),
      TR_LATER("KEEP EVERY OLD FILE IN THIS DIRECTORY"), TR_LATER("CANCEL THE WHOLE INSTALLATION!")};
  const int answers[5] = {1, 2, 4, 5, 3};
  for (;;) {
    std::string text = first + "\n  " + path + "\n" + second + "\n";
    for (int i = 0; i < 5; ++i)
      text += "  " + std::to_string(i + 1) + ") " + translate(labels[i]) + "\n";
    print_block(text);
    fputs("> ", stdout);
    fflush(stdout);
    char line[64];
    if (!fgets(line, sizeof line, stdin))
      return terminal_interrupted() ? ASK_CANCEL : h.modified_answer;
    int n = atoi(line);
    if (n >= 1 && n <= 5) {
      // The run ends on the next page (see SCR_DISK in show) with this status.
      if (answers[n - 1] == ASK_CANCEL && h.policy.status < 0) h.policy.status = HS_CANCELLED;
      return answers[n - 1];
    }
  }
}

// Kept without a question, as chosen on an earlier run: still named once.
void note_kept(const std::string& path, bool) {
  print_block(translate("Keeping your changed file: ") + path);
}

// A terminal has no browser to send the user to: name the page and end the run.
void open_page(const std::string& url) {
  headless_finish(HS_QUIT_ALERT, msg_text("Get the newest updater at: %1:address%", {url}));
}

void box(const std::string& text) {
  clear_bar();
  fflush(page_stream());
  fprintf(stderr, "%s\n", text.c_str());
  fflush(stderr);
}

void shutdown_and_exit(int why) {
  if (s_app_shutdown) s_app_shutdown(why == END_THREAD_ALERT);
  switch (why) {
    case END_QUIT_ALERT: _exit(HS_QUIT_ALERT);
    case END_LAUNCHED:
      _exit(g_headless.policy.status >= 0 ? g_headless.policy.status : HS_UP_TO_DATE);
    default: _exit(HS_FATAL);
  }
}

}  // namespace

void headless_install() {
  Headless& h = g_headless;
  h.ask_on_terminal = terminal_stdin_is_tty();
  h.modified_answer = opt_value("--modified") == "replace" ? 1 : 2;
  h.verify = !opt_has("--verify")                ? VERIFY_OFF
             : opt_value("--verify") == "json" ? VERIFY_JSON
                                               : VERIFY_TEXT;
  h.out = h.verify != VERIFY_OFF ? stderr : nullptr;
  h.tty = h.verify != VERIFY_OFF ? terminal_stderr_is_tty() : terminal_stdout_is_tty();
  h.report_printed = false;
  h.policy = RunPolicy();
  h.policy.scripted = true;
  if (opt_has("--give_up_after")) h.policy.give_up_after = opt_int("--give_up_after");
  h.policy.launch = opt_has("--launch");

  g_wizard.presenter.show = show;
  g_wizard.presenter.ask_two = ask_two;
  g_wizard.presenter.launch = launch;
  g_engine_hooks.ask_modified = ask_modified;
  // A check keeps nothing: the report names the changed files kept before.
  g_engine_hooks.note_kept = h.verify != VERIFY_OFF ? nullptr : note_kept;
  // Replacing changed files without asking also replaces those kept before.
  g_engine_hooks.use_kept_choices = h.modified_answer != ASK_REPLACE_THIS;
  g_engine_hooks.open_page = open_page;
  g_alert_hooks.box = box;

  // A second Ctrl-C while the run stops must not cut its clean-up short (the
  // private folder with its partial archives, the emptied folders would stay):
  // it only says so, and the run ends when the clean-up is done, with the
  // cancelled status.
  const std::string notice =
      "\n" + translate("Stopping: the updater cleans up and ends in a moment.") + "\n";
  terminal_catch_interrupts(notice.c_str());
}

void headless_set_shutdown(void (*app_shutdown)(bool save)) {
  s_app_shutdown = app_shutdown;
  g_alert_hooks.shutdown = shutdown_and_exit;
}

int headless_exit_status() {
  // A run that ended without the wizard's say ended by a notice that sets the
  // quit flag (a newer updater is needed, a server list in a newer format).
  return policy_exit_status(g_headless.policy);
}

void headless_finish(int status, const std::string& why) {
  if (!why.empty()) {
    clear_bar();
    fflush(page_stream());
    fprintf(stderr, "%s\n", why.c_str());
    g_log << "Headless run ends with status " << status << ": " << why << "\n";
  }
  if (g_headless.policy.status < 0) {
    g_headless.policy.status = status;
    point_to_log(status);
  }
  g_quit_flag = 1;
}
