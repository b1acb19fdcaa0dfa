// The log header: program, system, processors, memory and the program folder.
// Called once by start-up right after the log is opened (main thread).
#pragma once

#include <string>

void sysinfo_write_log_header(const std::string& zephroot_folder);
// "Linux <release> (build <version>/<machine>) " as the header's OS line body.
std::string sysinfo_os_line();
