// Application clock: the process-wide time in seconds that the main loop
// advances once per pass, so that everything done in one pass sees the same
// "now" and time-outs can be tested by setting the clock instead of waiting.
//
// State: the current reading and the monotonic base (first tick). Callers that
// loop (the main loop, tests, benchmarks) call app_clock_tick.
// Threads: main thread only.
#pragma once

// Reads CLOCK_MONOTONIC into the clock (seconds since the first tick);
// does nothing while the clock is frozen for tests.
void app_clock_tick();
// The system's monotonic clock in microseconds (a seed, not the frame clock).
long long app_clock_monotonic_us();
// The calendar clock in nanoseconds since 1970, the scale of file times; it
// may jump. Stateless: any thread.
long long app_clock_wall_ns();
// Seconds of the application clock at the last tick (0 before the first).
double app_clock_now();

// Tests: freeze the clock at t (ticks do nothing until released).
void app_clock_set_for_tests(double t);
// Tests: let ticks move the clock again.
void app_clock_release_for_tests();
