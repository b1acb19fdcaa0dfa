// Test peers on loopback: a scripted HTTP server (a thread with a listening
// socket, one connection at a time) and an nginx started with its own prefix.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/testutil.h"

namespace peers {

inline uint16_t bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

inline int listen_loopback(uint16_t port = 0) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A port on 127.0.0.1 that was free a moment ago.
inline uint16_t free_port() {
  int fd = listen_loopback();
  uint16_t p = bound_port(fd);
  close(fd);
  return p;
}

// Serves connections one after another; `script` runs once per connection
// with the connection's descriptor and its number (0, 1, ...).
struct ScriptServer {
  using Script = std::function<void(ScriptServer&, int fd, int index)>;
  int listen_fd = -1;
  uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  std::atomic<bool> sent{false};  // set by scripts once their last bytes are out
  std::mutex mu;
  std::string received;  // every byte received on every connection
  Script script;
  std::thread th;

  explicit ScriptServer(Script s) : script(std::move(s)) {
    listen_fd = listen_loopback();
    port = bound_port(listen_fd);
    th = std::thread([this] { run(); });
  }
  ~ScriptServer() {
    stop = true;
    th.join();
    close(listen_fd);
  }

  void run() {
    while (!stop) {
      pollfd p{listen_fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept(listen_fd, nullptr, nullptr);
      if (fd < 0) continue;
      script(*this, fd, connections++);
      close(fd);
    }
  }

  // Waits (bounded) for readable bytes; false on stop, end of stream or error.
  bool wait_readable(int fd) {
    for (int i = 0; i < 500 && !stop; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  // Reads one request head (up to the empty line) and records it.
  std::string read_request(int fd) {
    std::string got;
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos && wait_readable(fd)) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    std::lock_guard<std::mutex> lock(mu);
    received += got;
    return got;
  }

  // Records everything until the client closes.
  void drain(int fd) {
    char buf[4096];
    while (wait_readable(fd)) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(mu);
      received.append(buf, static_cast<size_t>(n));
    }
  }

  std::string all_received() {
    std::lock_guard<std::mutex> lock(mu);
    return received;
  }

  // Keeps the connection open, silent, until the client closes it or the
  // test ends; whatever arrives meanwhile is recorded.
  void hold(int fd) {
    char buf[4096];
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(mu);
      received.append(buf, static_cast<size_t>(n));
    }
  }

  static bool send_all(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
      ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }

  static void reset(int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
};

// nginx on 127.0.0.1 with its own prefix; one name-based virtual host per
// entry of `hosts`, each serving prefix/<host>/, or passing its requests on
// unbuffered to a loopback port when `upstreams` names the host (a scripted
// server standing in as one of several hosts behind one proxy).
struct Nginx {
  std::string prefix;
  uint16_t port = 0;
  pid_t pid = -1;
  std::map<std::string, uint16_t> upstreams;  // host -> port on 127.0.0.1; set before start

  bool start(const std::vector<std::string>& hosts, std::string* why) {
    prefix = testutil::make_temp_dir("nginx");
    chmod(prefix.c_str(), 0755);
    for (int attempt = 0; attempt < 5 && pid < 0; ++attempt) {
      port = free_port();
      std::string conf =
          "daemon off;\nmaster_process off;\nworker_processes 1;\n"
          "error_log " + prefix + "error.log;\npid " + prefix + "nginx.pid;\n"
          "events { worker_connections 64; }\n"
          "http {\n"
          "  log_format conn '$connection $connection_requests $host $request_uri $status';\n"
          "  access_log " + prefix + "access.log conn;\n"
          "  client_body_temp_path " + prefix + "tmp;\n"
          "  proxy_temp_path " + prefix + "tmp;\n  fastcgi_temp_path " + prefix + "tmp;\n"
          "  uwsgi_temp_path " + prefix + "tmp;\n  scgi_temp_path " + prefix + "tmp;\n"
          "  default_type application/octet-stream;\n"
          "  gzip off;\n  sendfile on;\n"
          "  keepalive_timeout 300s;\n  keepalive_requests 100000;\n";
      for (const auto& h : hosts) {
        mkdir((prefix + h).c_str(), 0755);
        conf += "  server { listen 127.0.0.1:" + std::to_string(port) + "; server_name " + h;
        auto up = upstreams.find(h);
        if (up == upstreams.end())
          conf += "; root " + prefix + h + "; }\n";
        else
          conf += "; location / { proxy_pass http://127.0.0.1:" + std::to_string(up->second) +
                  "; proxy_buffering off; } }\n";
      }
      conf += "}\n";
      testutil::write_file(prefix + "nginx.conf", conf);
      mkdir((prefix + "tmp").c_str(), 0755);
      pid = fork();
      if (pid == 0) {
        execl("/usr/sbin/nginx", "nginx", "-p", prefix.c_str(), "-c", (prefix + "nginx.conf").c_str(),
              "-e", (prefix + "error.log").c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      if (!wait_listening()) {
        stop();
        pid = -1;
      }
    }
    if (pid < 0 && why) *why = testutil::read_file(prefix + "error.log");
    return pid > 0;
  }

  bool wait_listening() {
    for (int i = 0; i < 500; ++i) {
      int st;
      if (waitpid(pid, &st, WNOHANG) == pid) return false;  // it gave up (port taken?)
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (ok) return true;
      usleep(10000);
    }
    return false;
  }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  ~Nginx() {
    stop();
    testutil::rm_rf(prefix);
  }

  std::string access_log() { return testutil::read_file(prefix + "access.log"); }
};

}  // namespace peers
