// Benchmark driver: expands many archives in one process with zip_to_file.
// Reads lines "archive<TAB>output folder/" from the file named by argv[1];
// prints the number of archives and fails on the first error.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/file_ops.h"
#include "platform/zip.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zip_bench LIST\n");
    return 2;
  }
  file_init();
  std::ifstream list(argv[1]);
  std::string line;
  int count = 0;
  while (std::getline(list, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string archive = line.substr(0, tab), folder = line.substr(tab + 1);
    if (int rc = zip_to_file(archive, folder); rc != 0) {
      fprintf(stderr, "zip_bench: %s: %d %s\n", archive.c_str(), rc, error_text(rc).c_str());
      return 1;
    }
    ++count;
  }
  printf("%d archives\n", count);
  return 0;
}
