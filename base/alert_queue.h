// The alert hand-over (module alert_queue): only the main thread shows
// anything, so an alert raised on another thread is copied into one of two
// queues that the main loop drains once per pass.
//
// alert_queue_start (main thread, start-up) names the calling thread the main
// thread and installs g_alert_hooks.hand_over. From then on an alert raised
// off the main thread is queued: kind 0 is dropped (a language choice means
// nothing there), kind 1 waits for the next drain while the raising thread
// goes on, kinds 2 and 3 are queued as urgent and the raising thread ends at
// once. alert_queue_stop (shutdown) removes the hook and drops what was not
// drained.
// State: the main thread's id and the two queues (below, in the .cpp).
// Threads: start, stop and drain on the main thread; the hook on any thread.
#pragma once

void alert_queue_start();
void alert_queue_stop();
// True on the main thread, and on any thread before alert_queue_start.
bool alert_queue_on_main_thread();
// Runs queued alerts (urgent first; the deferred queue too when asked). On the
// main thread they are shown; on any other thread the first one is logged and
// the process ends, since only the main thread may show anything.
void alert_queue_drain(bool include_deferred);
