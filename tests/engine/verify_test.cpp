// How the verify report words names that come from the release: JSON strings
// that any parser reads back (and that say so when they cannot carry the
// exact bytes), and text lines that cannot steer the terminal.
#include "engine/verify.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VerifyTest, JsonStrings) {
  const struct {
    const char* what;
    std::string bytes;
    std::string json;
    bool exact;
  } cases[] = {
      {"plain", "Resources/a b.txt", "\"Resources/a b.txt\"", true},
      {"quote and backslash", "say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\"", true},
      {"short escapes", "a\nb\tc\rd\be\ff", "\"a\\nb\\tc\\rd\\be\\ff\"", true},
      {"other control bytes and DEL", std::string("x\x01y\x1b[2Jz\x7f", 9),
       "\"x\\u0001y\\u001b[2Jz\\u007f\"", true},
      {"UTF-8 as it is",
       "\xc3\x9c"
       "ber/\xe2\x82\xac/\xf0\x9f\x9b\xa9",
       "\"\xc3\x9c"
       "ber/\xe2\x82\xac/\xf0\x9f\x9b\xa9\"",
       true},
      {"line separators escaped",
       "a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "\"a\\u2028b\\u2029\"", true},
      {"Latin-1 byte", "caf\xe9.txt", "\"caf\\ufffd.txt\"", false},
      {"stray continuation byte", "a\x80z", "\"a\\ufffdz\"", false},
      {"overlong slash", "a\xc0\xafz", "\"a\\ufffd\\ufffdz\"", false},
      {"surrogate", "a\xed\xa0\x80z", "\"a\\ufffd\\ufffd\\ufffdz\"", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"", false},
      {"cut at the end", "a\xe2\x82", "\"a\\ufffd\\ufffd\"", false},
  };
  for (const auto& c : cases) {
    // The flag starts as the opposite of the expected answer, so a call that never writes it fails
    // the check below.
    bool exact = !c.exact;
    EXPECT_EQ(verify_json_string(c.bytes, &exact), c.json) << c.what;
    EXPECT_EQ(exact, c.exact) << c.what;
  }
}

// The path cannot be carried exactly, so the line keeps the replacement-character form under
// "path" and adds "path_hex", which holds the original bytes as lowercase hex. Those 9 bytes,
// including the quote (22) and 0xe9, give 18 digits.
TEST(VerifyTest, PathNotValidUtf8CarriesItsBytes) {
  VerifyItem item;
  item.path = "caf\xe9\".txt";
  item.state = VERIFY_CHANGED;
  item.local_md5 = "00000000000000000000000000000001";
  item.release_md5 = "00000000000000000000000000000002";
  item.size = 7;
  item.user_changed = true;
  EXPECT_EQ(
      verify_json_line(item),
      "{\"type\":\"file\",\"path\":\"caf\\ufffd\\\".txt\",\"path_hex\":\"636166e9222e747874\","
      "\"state\":\"changed\",\"local_md5\":\"00000000000000000000000000000001\","
      "\"release_md5\":\"00000000000000000000000000000002\",\"size\":7,"
      "\"user_changed\":true,\"kept\":false}");
  item.path = "cafe.txt";  // valid: no bytes field
  EXPECT_EQ(verify_json_line(item).find("path_hex"), std::string::npos);
}

// A text line is the state name, two spaces and the path, ending in a newline. ESC, BEL and the
// lone \xff are written as \xNN text. So is the valid two-byte sequence \xc2\x9b, one escape per
// byte, while printable bytes pass through as they are.
TEST(VerifyTest, TextLinesShowWhatDoesNotPrintAsBytes) {
  VerifyReport r;
  VerifyItem item;
  item.state = VERIFY_MISSING;
  item.path = std::string(
      "bad\x1b]0;owned\x07name\xc2\x9b"
      "31m\xff.txt");
  r.items.push_back(item);
  // The count is kept in step with the single item, as a real report would have it.
  r.count[VERIFY_MISSING] = 1;
  EXPECT_EQ(verify_text_lines(r), "missing  bad\\x1b]0;owned\\x07name\\xc2\\x9b31m\\xff.txt\n");
}

}  // namespace
