// The terminal; see terminal.h.
#include "platform/terminal.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Set only by the handler and read by the main thread, so it is a volatile sig_atomic_t.
volatile sig_atomic_t s_interrupted = 0;
char s_notice[256] = "";
// Measured beforehand so that the handler writes without calling strlen.
size_t s_notice_size = 0;

void on_interrupt(int) {
  // Only the first interrupt sets the flag; each later one just writes the notice.
  if (s_interrupted) {
    const ssize_t n = write(STDERR_FILENO, s_notice, s_notice_size);
    (void)n;
    return;
  }
  s_interrupted = 1;
}

}  // namespace

bool terminal_stdout_is_tty() { return isatty(STDOUT_FILENO) != 0; }
bool terminal_stdin_is_tty() { return isatty(STDIN_FILENO) != 0; }
bool terminal_stderr_is_tty() { return isatty(STDERR_FILENO) != 0; }

void terminal_catch_interrupts(const char* notice) {
  // A notice longer than 255 bytes is cut short; a null notice leaves it empty, so later
  // interrupts write nothing.
  snprintf(s_notice, sizeof s_notice, "%s", notice ? notice : "");
  s_notice_size = strlen(s_notice);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool terminal_interrupted() { return s_interrupted != 0; }
