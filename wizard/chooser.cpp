// The folder chooser; see chooser.h.
#include "wizard/chooser.h"

#include "base/log.h"

// The one chooser; chooser_poll and chooser_close reset it to a default Chooser, whose state is
// closed.
Chooser g_chooser;

std::vector<std::string> chooser_command(const std::string& program, const std::string& prompt,
                                         const std::string& button, const std::string& start) {
  if (program == "zenity") {
    std::vector<std::string> args = {"zenity", "--file-selection", "--directory",
                                     "--title=" + prompt, "--ok-label=" + button};
    if (!start.empty()) args.push_back("--filename=" + start);
    return args;
  }
  // Any program other than "zenity" gets the kdialog form, where the start folder is a positional
  // argument; an empty start becomes ".".
  return {"kdialog", "--getexistingdirectory", start.empty() ? "." : start, "--title", prompt};
}

std::string chooser_parse_answer(const std::string& output) {
  // The line ends at the first CR, LF or NUL; the length 3 keeps the NUL in the set. Example:
  // "/home/a/dl\n" gives "/home/a/dl/", and "" or "\n" gives "".
  std::string line = output.substr(0, output.find_first_of(std::string("\r\n\0", 3)));
  if (line.empty()) return line;
  if (line.back() != '/') line += '/';
  return line;
}

void chooser_open(const std::string& prompt, const std::string& button, const std::string& start) {
  // Closing first stops a dialog still running from an earlier open.
  chooser_close();
  for (const char* program : {"zenity", "kdialog"}) {
    // A program not found is skipped; one that fails to start is logged and the next is tried.
    if (!program_on_path(program)) continue;
    const int rc = child_start(chooser_command(program, prompt, button, start), &g_chooser.child);
    if (rc == 0) {
      g_chooser.state = CHOOSER_DIALOG;
      g_chooser.program = program;
      g_log << "Folder chooser: " << program << " started.\n";
      return;
    }
    g_log << "Folder chooser: " << program << " could not start: " << error_text(rc) << ".\n";
  }
  g_log << "Folder chooser: no dialog program, the path is typed on the page.\n";
  g_chooser.state = CHOOSER_TYPING;
  g_chooser.typed = start;
  g_chooser.typed_answer = CHOOSER_WAITING;
}

int chooser_poll(std::string* folder) {
  Chooser& c = g_chooser;
  if (c.state == CHOOSER_CLOSED) return CHOOSER_CANCELLED;
  int answer = CHOOSER_WAITING;
  std::string picked;
  if (c.state == CHOOSER_DIALOG) {
    int status = 0;
    if (!child_poll(&c.child, &status)) return CHOOSER_WAITING;
    // A non-zero exit status, or output without a folder, counts as cancelled.
    picked = status == 0 ? chooser_parse_answer(c.child.output) : std::string();
    answer = picked.empty() ? CHOOSER_CANCELLED : CHOOSER_PICKED;
    g_log << "Folder chooser: " << c.program << " ended with " << status << ".\n";
  } else {
    if (c.typed_answer == CHOOSER_WAITING) return CHOOSER_WAITING;
    picked = c.typed_answer == CHOOSER_PICKED ? chooser_parse_answer(c.typed) : std::string();
    answer = picked.empty() ? CHOOSER_CANCELLED : CHOOSER_PICKED;
  }
  // The reset comes before the return, so the next pass finds CHOOSER_CLOSED and answers
  // cancelled; *folder is written only on a pick.
  c = Chooser();
  if (answer == CHOOSER_PICKED && folder) *folder = picked;
  return answer;
}

void chooser_close() {
  if (g_chooser.state == CHOOSER_DIALOG) child_stop(&g_chooser.child);
  g_chooser = Chooser();
}
