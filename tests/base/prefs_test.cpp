// The proxy port typed on the preferences screen, as the HTTP client gets it.
#include "base/prefs.h"

#include <gtest/gtest.h>

TEST(PrefsPortNumber, SignedNineDigitNumbersOnly) {
  const struct {
    const char* text;
    int port;
  } cases[] = {
      {"", 0},           {"8080", 8080},      {"+80", 80},        {"-80", -80},
      {"0", 0},          {"007", 7},          {"999999999", 999999999},
      {"1234567890", -1},  // ten digits
      {"80a", -1},       {"8 0", -1},         {"8-0", -1},        {" 80", -1},
      {"80 ", -1},       {"+", -1},           {"-", -1},          {"+-80", -1},
      {"0x50", -1},      {"+0000000001", -1},  // the sign does not count, the zeros do
  };
  for (const auto& c : cases) EXPECT_EQ(prefs_port_number(c.text), c.port) << '"' << c.text << '"';
}
