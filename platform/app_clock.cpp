// Application clock; see app_clock.h.
#include "platform/app_clock.h"

#include <time.h>

namespace {
// Written by app_clock_tick / app_clock_set_for_tests (main thread), whole run.
double s_now = 0.0;
double s_base = 0.0;    // monotonic seconds at the first tick (a machine just booted reads near 0)
bool s_started = false; // s_base is set
bool s_frozen = false;

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
}  // namespace

void app_clock_tick() {
  if (s_frozen) return;
  const double t = monotonic_seconds();
  if (!s_started) {
    s_base = t;
    s_started = true;
  }
  s_now = t - s_base;
}

double app_clock_now() { return s_now; }

void app_clock_set_for_tests(double t) {
  s_frozen = true;
  s_now = t;
}

void app_clock_release_for_tests() {
  // Go on from the frozen reading so the clock never runs backwards.
  s_frozen = false;
  const double t = monotonic_seconds();
  s_base = t - s_now;  // may be negative: a frozen reading beyond the machine's uptime
  s_started = true;
}

long long app_clock_monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

long long app_clock_wall_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
