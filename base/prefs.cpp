// Preference values; see prefs.h.
#include "base/prefs.h"

Prefs g_prefs;

int prefs_port_number(const std::string& text) {
  if (text.empty()) return 0;
  size_t i = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') i = 1;
  const size_t digits = text.size() - i;
  // At most nine digits keeps the value within int (999999999 fits). "-0" gives 0, and "+" alone
  // gives -1.
  if (digits < 1 || digits > 9) return -1;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}
