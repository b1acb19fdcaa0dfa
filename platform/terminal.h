// The terminal the program runs in (module terminal): whether standard input
// and output are terminals, and Ctrl-C / SIGTERM turned into a flag.
//
// The first interrupt sets the flag and nothing else; the program stops in
// order when it next looks. Each further one only writes the notice handed to
// terminal_catch_interrupts (the clean-up must not be cut short), so the text
// is copied beforehand: a signal handler may only write bytes that are ready.
// State: the flag and the notice (written by terminal_catch_interrupts on the
// main thread, then by the handler). Threads: main thread.
#pragma once

bool terminal_stdout_is_tty();
bool terminal_stdin_is_tty();
bool terminal_stderr_is_tty();

// Installs the handler for SIGINT and SIGTERM; notice is said on a second one.
void terminal_catch_interrupts(const char* notice);
// True once an interrupt arrived.
bool terminal_interrupted();
