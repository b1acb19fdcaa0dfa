// System facts for the log header; see os_info.h.
#include "platform/os_info.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <fstream>

namespace {

// Each line starting with "processor" opens a new entry, and later "model name" and "cpu MHz"
// lines fill the last one; such lines before the first processor line are dropped.
std::vector<OsCpu> read_cpus() {
  std::vector<OsCpu> cpus;
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  // The text after the first colon with leading spaces and tabs skipped, empty without a colon;
  // "cpu MHz\t: 2400.000" gives "2400.000".
  auto value = [](const std::string& l) {
    size_t c = l.find(':');
    if (c == std::string::npos) return std::string();
    size_t b = l.find_first_not_of(" \t", c + 1);
    return b == std::string::npos ? std::string() : l.substr(b);
  };
  while (std::getline(in, line)) {
    if (line.rfind("processor", 0) == 0) cpus.push_back({});
    else if (!cpus.empty() && line.rfind("model name", 0) == 0) cpus.back().model = value(line);
    else if (!cpus.empty() && line.rfind("cpu MHz", 0) == 0) {
      std::string v = value(line);
      // "2400.000" becomes "2400"; a value without a dot stays whole.
      cpus.back().mhz = v.substr(0, v.find('.'));
    }
  }
  return cpus;
}

}  // namespace

OsInfo os_info_read() {
  OsInfo info;
  struct utsname u;
  if (uname(&u) == 0) {
    info.have_uname = true;
    info.release = u.release;
    info.version = u.version;
    info.machine = u.machine;
  }
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    info.have_memory = true;
    // totalram counts units of mem_unit bytes.
    info.memory_bytes = static_cast<uint64_t>(si.totalram) * si.mem_unit;
  }
  info.cpus = read_cpus();
  return info;
}
