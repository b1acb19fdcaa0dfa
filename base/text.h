// Small rules shared by every reader of the program's text (module text): what
// a blank and a line end are, a byte cursor that never moves past its end, the
// number rule of the program's text files, and a saturating decimal reading.
// The header check, the manifest, the server list, the translation files, the
// preferences and the kept-files list all read by these, so they agree.
// State: none. Threads: any.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

// Blanks are space and tab.
inline bool text_is_blank(char c) { return c == ' ' || c == '\t'; }
// A line ends at CR, LF or NUL.
inline bool text_is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// A cursor over [p, end): every read checks the end first.
struct TextCursor {
  const char* p;
  const char* end;

  bool at_end() const { return p >= end; }
  char peek() const { return p < end ? *p : 0; }
  void skip_blanks() {
    while (p < end && text_is_blank(*p)) ++p;
  }
  // To the end of the line, not past it.
  void skip_line() {
    while (p < end && !text_is_line_end(*p)) ++p;
  }
  // Blanks and line ends: to the start of the next line's text.
  void skip_space() {
    while (p < end && (text_is_blank(*p) || text_is_line_end(*p))) ++p;
  }
  std::string rest_of_line() {
    const char* from = p;
    skip_line();
    return std::string(from, p);
  }
  // The characters up to a blank or a line end.
  std::string token() {
    const char* from = p;
    while (p < end && !text_is_blank(*p) && !text_is_line_end(*p)) ++p;
    return std::string(from, p);
  }
  // The keyword, when a blank follows it inside the data; the cursor moves past it.
  bool keyword_then_blank(const char* word) {
    const size_t n = strlen(word);
    if (static_cast<size_t>(end - p) <= n || memcmp(p, word, n) != 0 || !text_is_blank(p[n]))
      return false;
    p += n;
    return true;
  }
  // The files' number rule: an optional "-", an optional "+", then every
  // character up to a blank or line end adds its value minus '0'. The
  // arithmetic wraps instead of overflowing.
  int32_t number() {
    bool negative = false;
    if (p < end && *p == '-') {
      negative = true;
      ++p;
    }
    if (p < end && *p == '+') ++p;
    uint32_t v = 0;
    while (p < end && !text_is_blank(*p) && !text_is_line_end(*p))
      v = v * 10u + static_cast<uint32_t>(static_cast<unsigned char>(*p++) - '0');
    return static_cast<int32_t>(negative ? 0u - v : v);
  }
};

// A decimal integer as atoi reads it (white space, one sign, digits up to the
// first other character; no digits give 0), but values beyond int saturate.
inline int text_to_int(const char* p, const char* end) {
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  long long v = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-v);  // INT_MIN at most
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}
