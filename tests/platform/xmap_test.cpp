// File views, embedded resources and the header check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/alert.h"
#include "platform/file_ops.h"
#include "platform/resource.h"
#include "platform/xmap.h"
#include "tests/testutil.h"

namespace {

// Tests Xmap file views, embedded "RESOURCE:" data and check_file's header parsing. Each fixture
// test makes a temporary directory, sets it as the root that relative paths resolve against,
// removes it afterwards and resets the alert hooks so a replaced hook cannot reach the next test.
// Fatal cases run in death-test children that chdir into that directory and silence the alert box,
// then expect exit code 1. view copies the mapped range from begin to end so it can be compared as
// a string.
struct XmapTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("xmap");
  void SetUp() override { file_set_zephroot_for_tests(dir); }
  void TearDown() override {
    testutil::rm_rf(dir);
    g_alert_hooks = AlertHooks();
  }
  std::string view(const Xmap& m) { return std::string(m.begin, m.end); }
};

// This is not a fixture test because resource lookup needs no root. The embedded bytes are
// compared with font files read from the system, so the assert on an empty read stops the test
// early where those files are missing.
TEST(Resources, NamesIgnoreCaseButThePrefixDoesNot) {
  const std::string font =
      testutil::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const std::string bold =
      testutil::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  ASSERT_FALSE(font.empty());
  Xmap upper, lower, b;
  ASSERT_NE(upper.open("RESOURCE:DEJAVUSANS.TTF"), nullptr);
  ASSERT_NE(lower.open("RESOURCE:dejavusans.ttf"), nullptr);
  EXPECT_TRUE(upper.from_resource);
  // Both spellings reach the same embedded bytes, shown by equal begin pointers rather than equal
  // contents.
  EXPECT_EQ(upper.begin, lower.begin);
  EXPECT_EQ(std::string(upper.begin, upper.end), font);
  // The resource name drops the hyphen that the file on disk has.
  ASSERT_NE(b.open("RESOURCE:DejaVuSansBold.ttf"), nullptr);
  EXPECT_EQ(std::string(b.begin, b.end), bold);

  std::string name;
  EXPECT_TRUE(is_resource_path("RESOURCE:Italian.txt", &name));
  EXPECT_EQ(name, "Italian.txt");
  // Only the upper-case prefix marks a resource path.
  EXPECT_FALSE(is_resource_path("resource:dejavusans.ttf"));
  const char* data;
  size_t size;
  // Italian.txt passes the prefix check but is not embedded, so the lookup fails.
  EXPECT_FALSE(resource_find("RESOURCE:Italian.txt", &data, &size));
  EXPECT_FALSE(resource_find("RESOURCE:", &data, &size));
  // The length is 25: the 9-byte prefix plus the 14-byte name, then the NUL and 'x'. A name that
  // matches only up to the NUL must not be found.
  EXPECT_FALSE(resource_find(std::string("RESOURCE:DEJAVUSANS.TTF\0x", 25), &data, &size));
  EXPECT_EQ(data, nullptr);
  Xmap missing;
  // A failed open returns null and leaves the map empty.
  EXPECT_EQ(missing.open("RESOURCE:Italian.txt"), nullptr);
  EXPECT_TRUE(missing.empty());
}

TEST_F(XmapTest, LowerCasePrefixIsAFilePath) {
  // "resource:x" is a relative path with a ':' in it: a programming error.
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) abort();
        g_alert_hooks.box = [](const std::string&) {};
        Xmap m;
        m.open("resource:dejavusans.ttf");
      },
      ::testing::ExitedWithCode(1), "");
  // The same name under an absolute path is an ordinary file.
  Xmap m;
  testutil::write_file(dir + "resource:dejavusans.ttf", "file");
  ASSERT_NE(m.open(dir + "resource:dejavusans.ttf"), nullptr);  // absolute: a plain file
  EXPECT_FALSE(m.from_resource);
  EXPECT_EQ(view(m), "file");
}

TEST_F(XmapTest, FatalPathChecks) {
  // The third entry becomes "sub/" followed by the absolute root, which puts the root in the
  // middle of the path.
  const char* bad[] = {"a\\b.txt", "C:x\\y", "sub/" /* + zephroot below */};
  for (const char* p : bad) {
    std::string path = p;
    if (path == "sub/") path += dir + "x";
    EXPECT_EXIT(
        {
          if (chdir(dir.c_str()) != 0) abort();
          g_alert_hooks.box = [](const std::string&) {};
          Xmap m;
          m.open(path);
        },
        ::testing::ExitedWithCode(1), "")
        << path;
  }
}

TEST_F(XmapTest, OffsetsCountsAndEmptyOrMissingFiles) {
  testutil::write_file(dir + "data.bin", "0123456789");
  testutil::write_file(dir + "empty", "");
  ASSERT_EQ(mkdir((dir + "folder").c_str(), 0777), 0);
  Xmap m;
  ASSERT_NE(m.open("data.bin"), nullptr);
  EXPECT_EQ(view(m), "0123456789");
  // Opening puts the cursor at the start of the view.
  EXPECT_EQ(m.cursor, m.begin);
  // The offset is 3 and the length is 4, so the view is "3456".
  ASSERT_NE(m.open("data.bin", 3, 4), nullptr);
  EXPECT_EQ(view(m), "3456");
  // The length is clipped: offset 8 in a 10-byte file leaves 2 bytes.
  ASSERT_NE(m.open("data.bin", 8, 100), nullptr);  // never past the end
  EXPECT_EQ(view(m), "89");

  // These cases are an offset equal to the size, a zero-length file, a missing file, and a
  // directory with and without a slash.
  const std::string none[] = {"data.bin@10", "empty", "missing", "folder", "folder/"};
  for (const std::string& p : none) {
    size_t offset = 0;
    std::string path = p;
    if (p == "data.bin@10") path = "data.bin", offset = 10;
    EXPECT_EQ(m.open(path, offset), nullptr) << p;
    EXPECT_TRUE(m.empty()) << p;
    EXPECT_EQ(m.size(), 0u) << p;
    const int v[] = {1, 0};
    // check_file on an empty view returns 0 instead of ending the process.
    EXPECT_EQ(check_file(m, TEXT_FILE, v, nullptr), 0) << p;
  }
}

TEST_F(XmapTest, AFileThatShrinksWhileOpenStaysReadable) {
  const std::string big(1 << 20, 'z');
  testutil::write_file(dir + "shrinks", big);
  Xmap m;
  ASSERT_NE(m.open(dir + "shrinks"), nullptr);
  ASSERT_EQ(truncate((dir + "shrinks").c_str(), 0), 0);
  size_t count = 0;
  // All 1048576 bytes are still readable after the file on disk drops to zero length.
  for (const char* p = m.begin; p < m.end; ++p) count += *p == 'z';
  EXPECT_EQ(count, big.size());
}

// When after is null, the cursor is not checked.
struct HeaderCase {
  const char* name;
  std::string text;
  int expect;
  const char* keyword;
  const char* rest;        // rest of the version line
  const char* after;       // text at the cursor afterwards
};

TEST_F(XmapTest, TextHeaderCheck) {
  const HeaderCase cases[] = {
      {"bom-and-keyword", "\xEF\xBB\xBFI\n1000 and some words\nKEYWORD\nnext line\n", 1000,
       "KEYWORD", "and some words", "next line\n"},
      {"crlf-blanks-no-keyword", "A  mac \r\n\t 1000\t rest \r\nbody", 1000, nullptr, "rest ",
       "body"},
      {"keyword-rest-ignored", "I\n1000\n  KEY trailing words\r\n\r\nx", 1000, "KEY", "", "x"},
      {"not-accepted", "I\n999\nKEYWORD\n", 0, "KEYWORD", "", nullptr},
      {"bad-letter", "X\n1000\n", 0, nullptr, "", nullptr},
      {"wrong-keyword", "I\n1000\nKEYWORDS\n", 0, "KEYWORD", "", "KEYWORDS\n"},
      {"keyword-at-end", "I\n1000\nKEYWORD", 1000, "KEYWORD", "", ""},
      {"header-cut-short", "I", 0, nullptr, "", nullptr},
      {"negative", "I\n-5 x\n", -5, nullptr, "x", ""},
  };
  // The list ends in 0, so 999 is rejected while -5 is accepted.
  const int accepted[] = {1000, -5, 0};
  for (const HeaderCase& c : cases) {
    testutil::write_file(dir + "h.txt", c.text);
    Xmap m;
    ASSERT_NE(m.open("h.txt"), nullptr) << c.name;
    std::string rest = "unset";
    EXPECT_EQ(check_file(m, TEXT_FILE, accepted, c.keyword, &rest), c.expect) << c.name;
    // rest is compared only when the header is accepted.
    if (c.expect) {
      EXPECT_EQ(rest, c.rest) << c.name;
    }
    if (c.after) {
      EXPECT_EQ(std::string(m.cursor, m.end), c.after) << c.name;
    }
  }
}

TEST_F(XmapTest, BinaryHeaderCheck) {
  struct Case {
    std::string data;
    int expect;
  };
  const Case cases[] = {
      {std::string("i\x2A\x00\x00\x00rest", 9), 42},
      {std::string("a\x00\x00\x00\x2A", 5), 42},
      {std::string("i\x2A\x00", 3), 0},  // ends inside the version
      {std::string("x\x2A\x00\x00\x00", 5), 0},
  };
  const int accepted[] = {42, 0};
  for (const Case& c : cases) {
    testutil::write_file(dir + "b.bin", c.data);
    Xmap m;
    ASSERT_NE(m.open("b.bin"), nullptr);
    // Only the leading letters 'i' and 'a' are accepted here, and a version cut short gives 0.
    EXPECT_EQ(check_file(m, BINARY_FILE, accepted, nullptr), c.expect);
  }
  Xmap m;
  m.open("b.bin");
  // A file type other than TEXT_FILE or BINARY_FILE ends the process with code 1.
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) abort();
        g_alert_hooks.box = [](const std::string&) {};
        check_file(m, 7, accepted, nullptr);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(XmapTest, HeaderWrittenByTheOutputStreamChecksBack) {
  // check_file reads back version 12, reports rest as "version" plus the trailing text, and leaves
  // the cursor just past the KEY line.
  ASSERT_TRUE(ouf_open("round.txt", TEXT_FILE, 12, " (c) 2026"));
  fputs("KEY\npayload", ouf_file());
  ASSERT_EQ(ouf_close(), 0);
  Xmap m;
  ASSERT_NE(m.open("round.txt"), nullptr);
  const int accepted[] = {12, 0};
  std::string rest;
  EXPECT_EQ(check_file(m, TEXT_FILE, accepted, "KEY", &rest), 12);
  EXPECT_EQ(rest, "version (c) 2026");
  EXPECT_EQ(std::string(m.cursor, m.end), "payload");
}

}  // namespace
