// Benchmark driver: fetches files one after another on one slot with
// net_check, called in a tight loop (no frame pacing), through the proxy
// 127.0.0.1:PORT. Reads lines "server<TAB>path<TAB>local file" from LIST,
// makes each local file's folder first (as wget -x does), and stops at the
// first failure. Prints the file count and bytes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/prefs.h"
#include "net/http.h"
#include "platform/app_clock.h"
#include "platform/file_ops.h"

namespace {
std::string s_made;  // the last folder made, so runs of one folder cost one check

void make_folders(const std::string& file) {
  const std::string folder = file.substr(0, file.rfind('/') + 1);
  if (folder == s_made) return;
  for (size_t i = 1; i < folder.size(); ++i)
    if (folder[i] == '/') mkdir(folder.substr(0, i).c_str(), 0777);
  s_made = folder;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: http_bench PROXY_PORT LIST\n");
    return 2;
  }
  file_init();
  g_prefs.proxy_host = "127.0.0.1";
  g_prefs.proxy_port_int = atoi(argv[1]);
  std::ifstream list(argv[2]);
  std::string line;
  long count = 0;
  long long bytes = 0;
  while (std::getline(list, line)) {
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (t2 == std::string::npos) continue;
    std::string server = line.substr(0, t1), path = line.substr(t1 + 1, t2 - t1 - 1);
    const std::string local = line.substr(t2 + 1);
    make_folders(local);
    int r;
    do {
      app_clock_tick();
      r = net_check(3, server, path, local);
    } while (r == NET_WORKING);
    if (r != NET_COMPLETE) {
      fprintf(stderr, "http_bench: %s%s failed\n", server.c_str(), path.c_str());
      return 1;
    }
    bytes += http_slot_connection(3)->bytes_written;
    ++count;
  }
  printf("%ld files, %lld bytes\n", count, bytes);
  return 0;
}
