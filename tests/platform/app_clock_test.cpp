// Application clock: frozen for tests, moving and never backwards otherwise.
#include <gtest/gtest.h>

#include "platform/app_clock.h"

TEST(AppClock, FrozenClockIgnoresTicksAndGoesOnFromThereWhenReleased) {
  app_clock_set_for_tests(1000.0);
  app_clock_tick();
  EXPECT_EQ(app_clock_now(), 1000.0);
  app_clock_release_for_tests();
  app_clock_tick();
  const double a = app_clock_now();
  EXPECT_GE(a, 1000.0);
  EXPECT_LT(a, 1010.0);
  app_clock_tick();
  EXPECT_GE(app_clock_now(), a);
}
