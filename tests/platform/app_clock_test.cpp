// Application clock: frozen for tests, moving and never backwards otherwise.
#include <gtest/gtest.h>

#include "platform/app_clock.h"

TEST(AppClock, FrozenClockIgnoresTicksAndGoesOnFromThereWhenReleased) {
  // Far beyond any machine's uptime: the clock's base becomes negative, which
  // must not read as "not started yet" (a machine booted minutes ago did).
  const double frozen = 1e9;
  app_clock_set_for_tests(frozen);
  app_clock_tick();
  EXPECT_EQ(app_clock_now(), frozen);
  app_clock_release_for_tests();
  app_clock_tick();
  const double a = app_clock_now();
  EXPECT_GE(a, frozen);
  EXPECT_LT(a, frozen + 10.0);
  app_clock_tick();
  EXPECT_GE(app_clock_now(), a);
}
