// The file of kept changed files: reading it tolerates lines of any other
// shape, and what cannot be written back is left out.
#include "engine/kept.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// kA and kB are two 32-digit lower-case hex signatures, used as the have and want signatures of
// kept lines.
const std::string kA = "0123456789abcdef0123456789abcdef";
const std::string kB = "fedcba9876543210fedcba9876543210";

// Runs kept_parse over the text's bytes and answers the map it filled, keyed by path.
KeptMap parse(const std::string& text) {
  std::vector<char> bytes(text.begin(), text.end());  // exactly its size: no read past the end
  KeptMap out;
  kept_parse(bytes.data(), bytes.data() + bytes.size(), out);
  return out;
}

TEST(KeptFile, ReadsItsLinesAndSkipsOthers) {
  const struct {
    const char* what;
    std::string text;
    size_t count;
  } cases[] = {
      {"a line", kA + " " + kB + " /c/Zephrix 9/a b.txt\n", 1},
      {"a dropped file, CR LF, no last line end", kA + " GONE /c/x\r\n" + kA + " " + kB + " /c/y",
       2},
      {"no path", kA + " " + kB + " \n", 0},
      {"two words", kA + " " + kB + "\n", 0},
      {"upper-case digits", "0123456789ABCDEF0123456789ABCDEF " + kB + " /c/x\n", 0},
      {"the user's file cannot be GONE", "GONE " + kB + " /c/x\n", 0},
      {"short signature", "0123 " + kB + " /c/x\n", 0},
      {"garbage and a NUL", std::string("\0\0zz\n", 5) + kA + " " + kB + " /c/z\n", 1},
      {"empty", "", 0},
  };
  // Only well-formed lines count: a line without a path, with upper-case or short signatures, or
  // with GONE as the first signature adds nothing, and garbage before a good line leaves that line
  // read.
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).size(), c.count) << c.what;

  // The path keeps its inner spaces, and GONE stands as the wanted signature of a dropped file.
  const KeptMap m = parse(kA + " GONE /c/Zephrix 9/old notes.txt\n");
  ASSERT_EQ(m.count("/c/Zephrix 9/old notes.txt"), 1u);
  EXPECT_EQ(m.at("/c/Zephrix 9/old notes.txt").sig_have, kA);
  EXPECT_EQ(m.at("/c/Zephrix 9/old notes.txt").sig_want, "GONE");
}

TEST(KeptFile, FormatReadsBackAndLeavesOutPathsWithLineEnds) {
  KeptMap m;
  m["/c/a"] = {kA, kB};
  // This path holds a line end, so it cannot be written as one line and kept_format leaves it out.
  m["/c/two\nlines"] = {kA, kB};
  m["/c/b"] = {kB, "GONE"};
  const std::string text = kept_format(m);
  EXPECT_EQ(text, kA + " " + kB + " /c/a\n" + kB + " GONE /c/b\n");
  // Reading the written text back gives the two entries that could be written.
  EXPECT_EQ(parse(text).size(), 2u);
}

}  // namespace
