// What the system says about itself, for the log header (module os_info):
// kernel release, version and machine (uname), physical memory (sysinfo) and
// the processors' model names and speeds (/proc/cpuinfo).
// State: none. Threads: any.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OsCpu {
  std::string model;  // "model name", empty when the system does not say
  std::string mhz;    // "cpu MHz" without its fraction, empty when unknown
};

struct OsInfo {
  bool have_uname = false;    // release, version and machine are filled
  std::string release, version, machine;
  bool have_memory = false;   // memory_bytes is filled
  uint64_t memory_bytes = 0;  // physical memory
  std::vector<OsCpu> cpus;    // one per processor line of /proc/cpuinfo
};

OsInfo os_info_read();
