// Crash filter and stack traces.
//
// crash_install_filter registers handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT and SIGTRAP on an alternate signal stack. A crash appends a report
// to "crash_log.txt" (exception name and code in the platform's standard
// numbering, flags and address, stack trace), writes the crash line to the log
// and lets the signal's default action end the process.
// Threads: the handler runs on the faulting thread; it only writes to files
// with calls that are safe in a signal handler (no stdio, no lock, no heap).
#pragma once

#include <string>

// folder: where crash_log.txt and stack_crawl.txt are written (ends with "/").
void crash_install_filter(const std::string& folder);

// Exception code for a signal and its si_code, e.g. SIGSEGV -> 0xC0000005.
unsigned crash_code_for_signal(int sig, int si_code);
// Name from the exception table, or nullptr when the code is not in it.
const char* crash_exception_name(unsigned code);

// One line per frame: " % 2d) " + address description + module and offset.
// address: first frame (may be null); otherwise the caller's own stack.
void crash_write_stack_trace(int fd, void* address);

// Kind 3 alerts: appends the current thread's trace to stack_crawl.txt.
void crash_append_stack_crawl();
