// Starting other programs: a web page or document through xdg-open, a program
// directly, both detached from this process, and work run at the process's
// exit; see file_ops.h. Stateless; the main thread.
#include "platform/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cstdlib>

#include "base/alert.h"
#include "base/log.h"
#include "platform/file_internal.h"

using namespace file_detail;

// ---------------------------------------------------------------------------
// Opening a page, a document or a program

namespace {

bool is_url(const std::string& s) {
  return s.find("://") != std::string::npos || s.rfind("mailto:", 0) == 0;
}

std::vector<std::string> split_params(const std::string& params) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : params) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Starts argv[0] (looked up on PATH) in its own session, detached from this
// process: the middle child exits at once, so the program is never our child.
// Answers 0 once exec succeeded, else the error of the failed fork or exec.
int spawn_detached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return last_error();
  pid_t mid = fork();
  if (mid < 0) {
    int e = last_error();
    close(pipefd[0]);
    close(pipefd[1]);
    return e;
  }
  if (mid == 0) {
    setsid();
    pid_t pid = fork();
    if (pid < 0) {
      int e = errno;
      (void)!write(pipefd[1], &e, sizeof e);
      _exit(1);
    }
    if (pid > 0) _exit(0);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    execvp(argv[0], argv.data());
    int e = errno;
    (void)!write(pipefd[1], &e, sizeof e);
    _exit(127);
  }
  close(pipefd[1]);
  int child_err = 0;
  ssize_t n;
  do {
    n = read(pipefd[0], &child_err, sizeof child_err);
  } while (n < 0 && errno == EINTR);
  close(pipefd[0]);
  int status;
  while (waitpid(mid, &status, 0) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof child_err)) return child_err ? child_err : ENOEXEC;
  return 0;
}

}  // namespace

int shell_open(const std::string& path, const std::string& params, int flag) {
  if (path.empty()) return ENOENT;
  std::vector<std::string> args;
  if (is_url(path)) {
    args = {"xdg-open", path};
  } else {
    const std::string abs = path_absolute(path);
    struct stat st;
    if (stat(abs.c_str(), &st) != 0) return last_error();
    if (S_ISREG(st.st_mode) && access(abs.c_str(), X_OK) == 0) {
      args.push_back(abs);  // a program: started directly with its parameters
      for (std::string& p : split_params(params)) args.push_back(std::move(p));
    } else {
      args = {"xdg-open", abs};  // a document or folder: the desktop's own choice
    }
  }
  g_log << "shell_open: " << args[0] << (args.size() > 1 ? " " + args[1] : std::string()) << "\n";
  int rc = spawn_detached(args);
  if (rc != 0) return rc;
  if (flag && g_alert_hooks.shutdown) g_alert_hooks.shutdown(END_LAUNCHED);
  else log_close();
  g_quit_flag = 1;
  std::exit(1);
}

bool process_at_exit(void (*fn)()) { return atexit(fn) == 0; }

// ---------------------------------------------------------------------------
// A child whose output is read without waiting

int child_start(const std::vector<std::string>& args, ChildProcess* child) {
  if (args.empty()) return EINVAL;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2], report[2];
  if (pipe2(out, O_CLOEXEC) != 0) return last_error();
  if (pipe2(report, O_CLOEXEC) != 0) {
    int e = last_error();
    close(out[0]);
    close(out[1]);
    return e;
  }
  pid_t pid = fork();
  if (pid < 0) {
    int e = last_error();
    for (int fd : {out[0], out[1], report[0], report[1]}) close(fd);
    return e;
  }
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    dup2(out[1], 1);  // dup2 clears close-on-exec on the copy
    execvp(argv[0], argv.data());
    int e = errno;
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  close(out[1]);
  close(report[1]);
  int child_err = 0;
  ssize_t n;
  while ((n = read(report[0], &child_err, sizeof child_err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_err)) {  // exec failed: the child ends at once
    close(out[0]);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return child_err ? child_err : ENOEXEC;
  }
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  child->pid = pid;
  child->out_fd = out[0];
  child->output.clear();
  return 0;
}

namespace {

void child_read(ChildProcess* child) {
  if (child->out_fd < 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = read(child->out_fd, buf, sizeof buf);
    if (n > 0) {
      if (child->output.size() < 65536) child->output.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {  // every writer closed it
      close(child->out_fd);
      child->out_fd = -1;
    }
    return;  // EAGAIN: nothing more yet
  }
}

}  // namespace

bool child_poll(ChildProcess* child, int* exit_status) {
  if (child->pid < 0) return true;
  child_read(child);
  int status = 0;
  pid_t r = waitpid(child->pid, &status, WNOHANG);
  if (r == 0 || (r < 0 && errno == EINTR)) return false;
  child_read(child);  // what it wrote just before it ended
  if (child->out_fd >= 0) {
    close(child->out_fd);
    child->out_fd = -1;
  }
  child->pid = -1;
  if (exit_status) *exit_status = r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

void child_stop(ChildProcess* child) {
  if (child->pid > 0) {
    kill(child->pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {  // half a second's grace
      if (waitpid(child->pid, nullptr, WNOHANG) != 0) {
        child->pid = -1;
        break;
      }
      struct timespec ts = {0, 10 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
    if (child->pid > 0) {
      kill(child->pid, SIGKILL);
      while (waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  child->pid = -1;
  if (child->out_fd >= 0) close(child->out_fd);
  child->out_fd = -1;
}

bool program_on_path(const std::string& name) {
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t from = 0;
  while (from <= dirs.size()) {
    size_t colon = dirs.find(':', from);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(from, colon - from);
    if (dir.empty()) dir = ".";
    const std::string full = dir + "/" + name;
    struct stat st;
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
      return true;
    from = colon + 1;
  }
  return false;
}
