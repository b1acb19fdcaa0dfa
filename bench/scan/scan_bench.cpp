// Benchmark driver for the signature scan.
//
//   scan_bench tree FOLDER [--poll-ms=16] [--list]
//       hashes every regular file below FOLDER with the program's scan (one
//       worker per processor) and prints "files bytes seconds MB/s trusted
//       read": trusted files took their signature from the signature cache
//       the last scan of FOLDER left ($XDG_CACHE_HOME), read files were
//       hashed; --list prints "digest  path" lines instead, in md5sum's
//       format, for checking. --full_scan ignores the cache.
//   scan_bench speed [SECONDS] [--pair]
//       MD5 over one 16 KB buffer again and again on one thread (the same block
//       size as "openssl speed -evp md5"); prints MB per processor second.
//       --pair hashes two buffers side by side, as the scan hashes files.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/manifest.h"
#include "engine/md5.h"
#include "base/options.h"
#include "engine/scan.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the program's scan over every regular file below folder, as the
// Search for Updates screen does: one poll per main-loop pass, the pass
// waiting poll_ms like the main loop does when no input arrives.
int run_tree(const std::string& folder, int poll_ms, bool list) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files.push_back(std::filesystem::relative(e.path(), folder).string());
  std::sort(files.begin(), files.end());
  g_target_platform = PLATFORM_ALL;
  g_install_root = folder + (folder.back() == '/' ? "" : "/");
  g_file_plan.clear();
  uint64_t bytes = 0;
  for (const std::string& f : files) {
    FileEntry e;
    e.versions.emplace_back();
    e.versions.back().path = "Zephrix 9/" + f;
    e.versions.back().sig_want = "GONE";
    g_file_plan.push_back(e);
    bytes += std::filesystem::file_size(g_install_root + f);
  }
  const double t0 = now();
  ScanJob job;
  float progress = 0;
  while (scan_job_step(job, progress) == STEP_NOT_YET)
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  const double secs = now() - t0;
  int missing = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& sig = g_file_plan[i].want().sig_have;
    if (sig == "NONE") missing++;
    if (list) printf("%s  %s%s\n", sig.c_str(), g_install_root.c_str(), files[i].c_str());
  }
  if (!list)
    printf("%zu %llu %.3f %.1f %u %u\n", files.size(), static_cast<unsigned long long>(bytes), secs,
           bytes / secs / 1e6, job.trusted, job.hashed);
  return missing ? 1 : 0;
}

// Processor time of this process, the divisor "openssl speed" uses by
// default, so that both figures hold up while other work shares the machine.
double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// pair: two messages side by side (md5_update2), as the scan hashes files.
int run_speed(double seconds, bool pair) {
  std::vector<unsigned char> block(16384), other(16384);
  for (size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<unsigned char>(i * 7);
    other[i] = static_cast<unsigned char>(i * 11);
  }
  Md5 m, m2;
  md5_init(m);
  md5_init(m2);
  uint64_t bytes = 0;
  const double t0 = cpu_now();
  double t = t0;
  while (t - t0 < seconds) {
    for (int i = 0; i < 256; ++i) {
      if (pair) md5_update2(m, block.data(), block.size(), m2, other.data(), other.size());
      else md5_update(m, block.data(), block.size());
    }
    bytes += (pair ? 2 : 1) * 256 * block.size();
    t = cpu_now();
  }
  unsigned char d[16], d2[16];
  md5_final(m, d);
  md5_final(m2, d2);
  printf("%.1f\n", bytes / (t - t0) / 1e6);
  return d[0] == 0 && d[1] == 0 && d2[0] == 0 ? 3 : 0;  // keeps the work observable
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "tree") == 0) {
    int poll_ms = 16;
    bool list = false;
    for (int i = 3; i < argc; ++i) {
      if (strcmp(argv[i], "--list") == 0) list = true;
      else if (strncmp(argv[i], "--poll-ms=", 10) == 0) poll_ms = atoi(argv[i] + 10);
      else if (strcmp(argv[i], "--full_scan") == 0) opt_parse("--full_scan");
    }
    return run_tree(argv[2], std::max(0, poll_ms), list);
  }
  if (argc >= 2 && strcmp(argv[1], "speed") == 0)
    return run_speed(argc >= 3 ? atof(argv[2]) : 3.0, argc >= 4 && strcmp(argv[3], "--pair") == 0);
  fprintf(stderr, "usage: scan_bench tree FOLDER [--poll-ms=N] [--list] [--full_scan] | speed [SECONDS] [--pair]\n");
  return 2;
}
