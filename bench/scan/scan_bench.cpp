// Benchmark driver for the signature scan.
//
//   scan_bench tree FOLDER [THREADS] [--list]
//       hashes every regular file below FOLDER with file_md5 on THREADS threads
//       (default 2) and prints "files bytes seconds MB/s"; --list prints
//       "digest  path" lines instead, in md5sum's format, for checking.
//   scan_bench speed [SECONDS]
//       MD5 over one 16 KB buffer again and again on one thread (the same block
//       size as "openssl speed -evp md5"); prints MB/s.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/md5.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int run_tree(const std::string& folder, int threads, bool list) {
  std::vector<std::string> files;
  std::vector<uint64_t> sizes;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> sigs(files.size());
  std::atomic<size_t> next{0};
  std::atomic<int> failures{0};
  const double t0 = now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < files.size();)
        if (file_md5(files[i], sigs[i]) != 0) failures++;
    });
  for (auto& t : pool) t.join();
  const double secs = now() - t0;
  uint64_t bytes = 0;
  for (const auto& f : files) bytes += std::filesystem::file_size(f);
  if (list) {
    for (size_t i = 0; i < files.size(); ++i) printf("%s  %s\n", sigs[i].c_str(), files[i].c_str());
  } else {
    printf("%zu %llu %.3f %.1f\n", files.size(), static_cast<unsigned long long>(bytes), secs,
           bytes / secs / 1e6);
  }
  return failures ? 1 : 0;
}

int run_speed(double seconds) {
  std::vector<unsigned char> block(16384);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);
  Md5 m;
  md5_init(m);
  uint64_t bytes = 0;
  const double t0 = now();
  double t = t0;
  while (t - t0 < seconds) {
    for (int i = 0; i < 256; ++i) md5_update(m, block.data(), block.size());
    bytes += 256 * block.size();
    t = now();
  }
  unsigned char d[16];
  md5_final(m, d);
  printf("%.1f\n", bytes / (t - t0) / 1e6);
  return d[0] == 0 && d[1] == 0 && d[2] == 0 ? 3 : 0;  // keeps the work observable
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "tree") == 0) {
    int threads = 2;
    bool list = false;
    for (int i = 3; i < argc; ++i) {
      if (strcmp(argv[i], "--list") == 0) list = true;
      else threads = atoi(argv[i]);
    }
    return run_tree(argv[2], std::max(1, threads), list);
  }
  if (argc >= 2 && strcmp(argv[1], "speed") == 0) return run_speed(argc >= 3 ? atof(argv[2]) : 3.0);
  fprintf(stderr, "usage: scan_bench tree FOLDER [THREADS] [--list] | speed [SECONDS]\n");
  return 2;
}
