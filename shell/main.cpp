// Entry point of the updater.
#include "base/alert.h"
#include "shell/app.h"
#include "wizard/headless.h"

int main(int argc, char** argv) {
  hl_init(argc, argv);
  if (int refused = app_prepare()) {
    app_shutdown(false);
    return refused;
  }
  while (!g_quit_flag) main_loop_pass();
  app_shutdown(true);
  // The window's run ends when the user closes it; the terminal's by its outcome.
  return g_app.headless ? headless_exit_status() : 0;
}
