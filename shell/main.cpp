// Entry point of the updater.
#include "base/alert.h"
#include "shell/app.h"
#include "wizard/headless.h"
#include "wizard/windowed.h"

int main(int argc, char** argv) {
  hl_init(argc, argv);
  if (int refused = app_prepare()) {
    app_shutdown(false);
    return refused;
  }
  while (!g_quit_flag) main_loop_pass();
  app_shutdown(true);
  // Both end with the status the run's policy decided; a window closed before
  // the last page ends with 0 (the user chose to).
  return g_app.headless ? headless_exit_status() : windowed_exit_status();
}
