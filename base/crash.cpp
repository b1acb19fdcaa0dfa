// Crash filter and stack traces; see crash.h.
//
// The handler runs in a process whose state is unknown (a lock may be held, the
// heap may be broken), so it uses only calls that are safe in a signal handler:
// it formats into a buffer on its own stack and writes it with open/write to
// the report path and to the log's descriptor, both prepared at start-up. It
// never takes the log's mutex (a crash inside a log write would wait forever)
// and never allocates. backtrace() is warmed up at install time so that its
// first call, which loads the unwinder, does not happen in the handler; the
// frame names come from dladdr.
#include "base/crash.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"

namespace {

char s_crash_path[4096] = "crash_log.txt";
char s_crawl_path[4096] = "stack_crawl.txt";

struct ExceptionName {
  unsigned code;
  const char* name;
};

// Searched in this order.
const ExceptionName kExceptionNames[] = {
    {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
    {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003u, "EXCEPTION_BREAKPOINT"},
    {0x80000004u, "EXCEPTION_SINGLE_STEP"},
    {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091u, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION"},
    {0x80000001u, "EXCEPTION_GUARD_PAGE"},
    {0xC0000008u, "EXCEPTION_INVALID_HANDLE"},
};

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

// Text built on the stack and written to one descriptor; nothing here
// allocates, locks or uses stdio. A full buffer is written out and reused.
struct SafeOut {
  int fd;
  char buf[512];
  size_t n = 0;
  explicit SafeOut(int d) : fd(d) {}
  ~SafeOut() { flush(); }
  void flush() {
    size_t done = 0;
    while (fd >= 0 && done < n) {
      ssize_t w = write(fd, buf + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    n = 0;
  }
  void put(char c) {
    if (n == sizeof buf) flush();
    buf[n++] = c;
  }
  void put(const char* s) {
    while (s && *s) put(*s++);
  }
  void dec(long long v) {
    char t[24];
    int k = 0;
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v)
                                  : static_cast<unsigned long long>(v);
    do {
      t[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (v < 0) put('-');
    while (k) put(t[--k]);
  }
  // At least width digits, zero-padded.
  void hex(unsigned long long v, int width, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char t[20];
    int k = 0;
    do {
      t[k++] = digits[v & 15];
      v >>= 4;
    } while (v);
    while (k < width) t[k++] = '0';
    while (k) put(t[--k]);
  }
};

// One frame: " % 2d) " and the symbol or address, then the module and offset.
void describe(SafeOut& o, int n, void* addr) {
  o.put("  ");
  o.dec(n);
  o.put(") ");
  Dl_info info;
  memset(&info, 0, sizeof info);
  uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  if (dladdr(addr, &info) && info.dli_fname) {
    if (info.dli_sname && info.dli_saddr) {
      o.put(info.dli_sname);
      o.put(" + ");
      o.dec(static_cast<int>(a - reinterpret_cast<uintptr_t>(info.dli_saddr)));
    } else {
      o.put("0x");
      o.hex(a, 8, false);
    }
    const char* base = strrchr(info.dli_fname, '/');
    base = base ? base + 1 : info.dli_fname;
    o.put(" (");
    o.put(base);
    o.put(" + ");
    o.dec(static_cast<int>(a - reinterpret_cast<uintptr_t>(info.dli_fbase)));
    o.put(")\n");
  } else {
    o.put("0x");
    o.hex(a, 8, false);
    o.put('\n');
  }
}

__attribute__((noinline)) void write_stack_trace(SafeOut& o, void* address) {
  void* frames[100];
  int n = backtrace(frames, 100);
  int first = 0;
  int line = 0;
  if (address) {
    describe(o, line++, address);
    // Continue below the faulting frame when the unwinder found it.
    for (int i = 0; i < n; ++i)
      if (frames[i] == address) {
        first = i + 1;
        break;
      }
    if (first == 0) first = n;
  } else {
    first = 2;  // leave out this function and its caller
  }
  for (int i = first; i < n && line < 100; ++i) describe(o, line++, frames[i]);
}

void on_crash(int sig, siginfo_t* si, void* uc_void) {
  const int saved_errno = errno;
  auto* uc = static_cast<ucontext_t*>(uc_void);
  void* ip = nullptr;
#if defined(__x86_64__)
  ip = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
  uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  ip = reinterpret_cast<void*>(uc->uc_mcontext.pc);
  uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
  uintptr_t sp = 0;
  (void)uc;
#endif
  unsigned code = crash_code_for_signal(sig, si ? si->si_code : 0);
  // A fault just below the stack pointer is the stack running out.
  if (sig == SIGSEGV && si && sp) {
    uintptr_t fa = reinterpret_cast<uintptr_t>(si->si_addr);
    if (fa < sp + 4096 && sp - fa < 256 * 1024) code = 0xC00000FDu;
  }

  const int fd = open(s_crash_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  {
    SafeOut out(fd >= 0 ? fd : STDERR_FILENO);
    const char* name = crash_exception_name(code);
    out.put("Unhandled exception: ");
    out.put(name ? name : "Unknown");
    out.put(" (");
    out.hex(code, 8, true);
    out.put(")\nFlags=0, Address = 0x");
    out.hex(reinterpret_cast<uintptr_t>(ip), 8, false);
    out.put('\n');
    write_stack_trace(out, ip);
  }
  if (fd >= 0) close(fd);
  // The report's real path: it lies beside the log, wherever that had to go.
  {
    SafeOut log(log_descriptor());
    log.put("This application has crashed.  Please send the file ");
    log.put(fd >= 0 ? s_crash_path : "crash_log.txt");
    log.put(" to Quillon Works.\n");
  }

  // Default action ends the process (with a core where the system keeps one).
  errno = saved_errno;
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

unsigned crash_code_for_signal(int sig, int si_code) {
  switch (sig) {
    case SIGSEGV: return 0xC0000005u;
    case SIGBUS: return si_code == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
    case SIGILL: return si_code == ILL_PRVOPC || si_code == ILL_PRVREG ? 0xC0000096u : 0xC000001Du;
    case SIGTRAP: return si_code == TRAP_TRACE ? 0x80000004u : 0x80000003u;
    case SIGFPE:
      switch (si_code) {
        case FPE_INTDIV: return 0xC0000094u;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTSUB: return 0xC000008Cu;
        default: return 0xC0000090u;
      }
    case SIGABRT: return 0x40000015u;  // fatal application exit: not in the table
    default: return 0;
  }
}

const char* crash_exception_name(unsigned code) {
  for (const auto& e : kExceptionNames)
    if (e.code == code) return e.name;
  return nullptr;
}

void crash_write_stack_trace(int fd, void* address) {
  if (fd < 0) return;
  SafeOut out(fd);
  write_stack_trace(out, address);
}

void crash_append_stack_crawl() {
  const int fd = open(s_crawl_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  crash_write_stack_trace(fd, nullptr);
  close(fd);
}

void crash_install_filter(const std::string& folder) {
  snprintf(s_crash_path, sizeof s_crash_path, "%scrash_log.txt", folder.c_str());
  snprintf(s_crawl_path, sizeof s_crawl_path, "%sstack_crawl.txt", folder.c_str());
  // The first backtrace() loads the unwinder; never let that happen in a handler.
  void* warm[2];
  backtrace(warm, 2);

  static char alt_stack[64 * 1024];
  stack_t ss;
  memset(&ss, 0, sizeof ss);
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_crash;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}
