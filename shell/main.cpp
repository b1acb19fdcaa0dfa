// Entry point of the updater: start-up in its fixed order, then the run.
#include <string>

#include "platform/file_ops.h"
#include "shell/crash.h"
#include "shell/log.h"
#include "shell/options.h"
#include "shell/sysinfo.h"

int main(int argc, char** argv) {
  file_init();
  crash_install_filter(zephroot_folder());
  log_open(zephroot_folder() + "Zephrix Installer Log.txt");
  sysinfo_write_log_header(zephroot_folder());
  opt_parse(opt_join_args(argc, argv));
  log_flush();
  opt_handle_informational();
  log_close();
  return 0;
}
