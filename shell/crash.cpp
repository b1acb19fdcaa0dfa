// Crash filter and stack traces; see crash.h.
#include "shell/crash.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "shell/log.h"

namespace {

// Fixed buffers rather than strings, so the handler names the report files without allocating;
// until crash_install_filter runs they are relative names in the current folder.
char s_crash_path[4096] = "crash_log.txt";
char s_crawl_path[4096] = "stack_crawl.txt";

// One code and its printable name; crash_exception_name walks the table for the first matching
// code.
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

// Every signal here gets on_crash from crash_install_filter.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

// Writes one numbered frame line: the symbol plus offset when dladdr finds one (a return address
// 0x1010 in a function at 0x1000 prints "name + 16"), else the raw address, then the module's base
// name and the offset from its load base.
void describe(FILE* f, int n, void* addr) {
  fprintf(f, " % 2d) ", n);
  Dl_info info;
  memset(&info, 0, sizeof info);
  uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  // dladdr answers zero for an address in no loaded module; only the raw address is printed then.
  if (dladdr(addr, &info) && info.dli_fname) {
    if (info.dli_sname && info.dli_saddr)
      fprintf(f, "%s + %d", info.dli_sname,
              static_cast<int>(a - reinterpret_cast<uintptr_t>(info.dli_saddr)));
    else
      fprintf(f, "0x%08lx", static_cast<unsigned long>(a));
    const char* base = strrchr(info.dli_fname, '/');
    base = base ? base + 1 : info.dli_fname;
    fprintf(f, " (%s + %d)\n", base,
            static_cast<int>(a - reinterpret_cast<uintptr_t>(info.dli_fbase)));
  } else {
    fprintf(f, "0x%08lx\n", static_cast<unsigned long>(a));
  }
}

// Runs on the alternate stack: turns the signal into an exception code, writes the header and
// trace to the crash file (stderr when it cannot be opened), notes the crash in the log, then
// re-raises the signal.
void on_crash(int sig, siginfo_t* si, void* uc_void) {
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

  // Appended, so reports of earlier crashes stay in the file.
  FILE* f = fopen(s_crash_path, "a");
  FILE* out = f ? f : stderr;
  const char* name = crash_exception_name(code);
  if (name) fprintf(out, "Unhandled exception: %s (%08X)\n", name, code);
  else fprintf(out, "Unhandled exception: Unknown (%08X)\n", code);
  fprintf(out, "Flags=%x, Address = 0x%08lx\n", 0u,
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ip)));
  crash_write_stack_trace(out, ip);
  if (f) fclose(f);
  // The report's real path: it lies beside the log, wherever that had to go.
  g_log << "This application has crashed.  Please send the file " << (f ? s_crash_path : "crash_log.txt")
        << " to Quillon Works.\n";
  log_flush();

  // Default action ends the process (with a core where the system keeps one).
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

// Gives each caught signal the matching code of kExceptionNames so every report reads alike;
// SIGBUS with BUS_ADRALN is a misalignment, any other SIGBUS an in-page error; signals not listed
// answer 0, printed as Unknown.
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

void crash_write_stack_trace(FILE* f, void* address) {
  if (!f) return;
  void* frames[100];
  int n = backtrace(frames, 100);
  int first = 0;
  int line = 0;
  if (address) {
    describe(f, line++, address);
    // Continue below the faulting frame when the unwinder found it.
    for (int i = 0; i < n; ++i)
      if (frames[i] == address) {
        first = i + 1;
        break;
      }
    // The unwinder never reached the faulting frame, so the frames left would be the handler's
    // own; only the address line is written.
    if (first == 0) first = n;
  } else {
    // Without an address the trace is of the caller's current stack.
    first = 1;  // leave out this function itself
  }
  for (int i = first; i < n && line < 100; ++i) describe(f, line++, frames[i]);
}

void crash_append_stack_crawl() {
  FILE* f = fopen(s_crawl_path, "a");
  if (!f) return;
  crash_write_stack_trace(f, nullptr);
  fclose(f);
}

// folder must end with "/" (nothing is added between it and the file name); longer paths are cut
// at 4095 characters by snprintf.
void crash_install_filter(const std::string& folder) {
  snprintf(s_crash_path, sizeof s_crash_path, "%scrash_log.txt", folder.c_str());
  snprintf(s_crawl_path, sizeof s_crawl_path, "%sstack_crawl.txt", folder.c_str());
  // The first backtrace() loads the unwinder; never let that happen in a handler.
  void* warm[2];
  backtrace(warm, 2);

  // A static stack of its own lets the handler run when the fault is the main stack running out.
  static char alt_stack[64 * 1024];
  stack_t ss;
  memset(&ss, 0, sizeof ss);
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_crash;
  // SA_RESETHAND restores the default action on entry, so a second fault inside the handler ends
  // the process instead of looping.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}
