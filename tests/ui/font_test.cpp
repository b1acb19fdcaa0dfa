// Fonts: UTF-8 reading, measuring and fitting, the wrapping rules, text
// recorded into a draw list, the atlas, the narrower Russian faces, and the
// alerts for fonts that cannot be read.
#include "ui/font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "base/alert.h"
#include "tests/testutil.h"
#include "ui/colour.h"
#include "ui/drawlist.h"

namespace {

// Each test starts with the glyph caches emptied and language 0. Atlas uploads are off because no
// texture manager exists here, and the default palette is loaded so drawing can look up text
// colours.
struct FontTest : ::testing::Test {
  void SetUp() override {
    font_shutdown();
    g_font.language = 0;
    g_font.upload = false;  // no texture manager here
    colour_default_palette(g_ui_colours);
  }
  void TearDown() override { font_shutdown(); }
};

// Face 0 is the regular face; advances are rounded to whole pixels, as wrapping counts them.
int rounded(uint32_t c, int face = 0) {
  return static_cast<int>(std::lround(font_glyph(face, c).advance));
}

// Width of a text as wrapping counts it (rounded advances, regular face).
int layout_width(const std::string& s) {
  int w = 0;
  // font_next_char moves i past the bytes it read, so the loop walks whole characters.
  for (size_t i = 0; i < s.size();) w += rounded(font_next_char(s.data(), s.size(), &i));
  return w;
}

// Turns each FontLine's byte range into the text of that line.
std::vector<std::string> lines_of(const std::string& text, float wrap) {
  std::vector<std::string> out;
  for (const FontLine& l : font_layout(text, wrap, FONT_REGULAR))
    out.push_back(text.substr(l.begin, l.end - l.begin));
  return out;
}

TEST_F(FontTest, Utf8IsReadOneCharacterAtATimeAndBadBytesCountAlone) {
  struct Case {
    std::string bytes;
    std::vector<uint32_t> chars;
  };
  // Each byte that cannot start or continue a valid sequence yields its own U+FFFD. So the cut
  // three-byte sequence gives two, the overlong pair two, and the surrogate half three.
  const Case cases[] = {
      {"Ab", {'A', 'b'}},
      {"\xC3\xA9t\xC3\xA9", {0xE9, 't', 0xE9}},  // été
      {"\xD0\x9F\xE2\x82\xAC\xF0\x9F\x98\x80", {0x41F, 0x20AC, 0x1F600}},
      {"\xC3", {0xFFFD}},  // cut short at the end
      {"\xE2\x82", {0xFFFD, 0xFFFD}},
      {"\x80z", {0xFFFD, 'z'}},                    // a stray continuation byte
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},              // an overlong "/"
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // a surrogate half
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> got;
    for (size_t i = 0; i < c.bytes.size();)
      got.push_back(font_next_char(c.bytes.data(), c.bytes.size(), &i));
    EXPECT_EQ(got, c.chars) << c.bytes;
    // Walking back finds the same boundaries.
    size_t n = 0;
    // font_prev_char returns the start of the character before p; walking back must count as many
    // characters as walking forward.
    for (size_t p = c.bytes.size(); p > 0; p = font_prev_char(c.bytes.data(), p)) ++n;
    EXPECT_EQ(n, c.chars.size()) << c.bytes;
  }
}

TEST_F(FontTest, MeasuringAddsTheRegularAdvancesAndTabsTakeNoSpace) {
  const float a = font_glyph(0, 'a').advance, w = font_glyph(0, 'W').advance;
  EXPECT_GT(a, 3.0f);
  EXPECT_GT(w, a);
  // The tab adds nothing, so both strings measure as two a's plus one W.
  EXPECT_FLOAT_EQ(font_measure("aWa"), 2 * a + w);
  EXPECT_FLOAT_EQ(font_measure("a\tWa"), 2 * a + w);
  EXPECT_FLOAT_EQ(font_measure(""), 0.0f);
  // Bold text is measured with the regular face too.
  EXPECT_NE(font_glyph(1, 'W').advance, w);
}

TEST_F(FontTest, FittingStopsBeforeTheCharacterThatWouldNotFit) {
  const std::string s = "abcdef";
  const float abc = font_measure("abc"), def = font_measure("def");
  struct Case {
    float width;
    size_t from_start;
  };
  // font_fit_start returns how many leading bytes fit. Exactly the width of "abc" fits 3, and a
  // hundredth less fits 2.
  for (const Case& c : {Case{0, 0}, Case{abc, 3}, Case{abc - 0.01f, 2}, Case{1000, 6}})
    EXPECT_EQ(font_fit_start(s.data(), s.size(), c.width), c.from_start) << c.width;
  // font_fit_end returns where the fitting tail begins: width 0 gives 6, so nothing fits, and 1000
  // gives 0, the whole string.
  for (const Case& c : {Case{0, 6}, Case{def, 3}, Case{def - 0.01f, 4}, Case{1000, 0}})
    EXPECT_EQ(font_fit_end(s.data(), s.size(), c.width), c.from_start) << c.width;
  // Multi-byte characters are never cut.
  const std::string ru = "\xD0\x94\xD0\xB0";  // Да
  // Each Cyrillic letter is two bytes, so fitting one letter answers 2, never an offset inside a
  // character.
  EXPECT_EQ(font_fit_start(ru.data(), ru.size(), font_measure("\xD0\x94")), 2u);
  EXPECT_EQ(font_fit_end(ru.data(), ru.size(), font_measure("\xD0\xB0")), 2u);
}

TEST_F(FontTest, WrappingBreaksAtTheLastSpaceOrInsideAWordLongerThanTheWidth) {
  // Sentences: each line ends at a space while below the width, and the next
  // word would have reached it.
  const std::string sentence = "Searching for updates on the servers of the maker, please wait";
  // At width 120 the sentence must wrap at least twice.
  const auto lines = lines_of(sentence, 120);
  ASSERT_GT(lines.size(), 2u);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Joining with single spaces rebuilds the sentence, so each break drops exactly one space.
    joined += (i ? " " : "") + lines[i];
    EXPECT_NE(lines[i].front(), ' ');
    if (i + 1 < lines.size()) {
      EXPECT_LT(layout_width(lines[i]), 120) << lines[i];
      const std::string next_word = lines[i + 1].substr(0, lines[i + 1].find(' '));
      EXPECT_GE(layout_width(lines[i] + " " + next_word), 120) << lines[i];
    }
  }
  EXPECT_EQ(joined, sentence);

  // Without spaces (a long path, a long word) a line is broken just after the
  // character that reached the width, and nothing is lost.
  for (const std::string& text :
       {std::string("/home/someone/games/Zephrix/Resources/plugins/a_rather_long_file_name.dat"),
        std::string("Donaudampfschifffahrtsgesellschaftskapitaen")}) {
    // With no spaces to break at, width 60 forces breaks inside the text.
    const auto parts = lines_of(text, 60);
    ASSERT_GT(parts.size(), 1u) << text;
    std::string all;
    for (size_t i = 0; i < parts.size(); ++i) {
      all += parts[i];
      if (i + 1 == parts.size()) break;
      const std::string& p = parts[i];
      EXPECT_GE(layout_width(p), 60) << p;
      // Dropping the last character brings the line below 60, so the break came right after the
      // character that reached the width.
      EXPECT_LT(layout_width(p.substr(0, font_prev_char(p.data(), p.size()))), 60) << p;
    }
    EXPECT_EQ(all, text);
  }
}

TEST_F(FontTest, LineEndsAlwaysEndALineAndOnlyWrappingMovesTheBaseline) {
  struct Case {
    std::string text;
    float wrap;
    std::vector<std::string> lines;
    float end_y;  // font_draw's answer for y = 300
  };
  // Each wrapped line sits 10 lower, and the answer is the baseline after the last line. Two lines
  // end at 300 - 20 = 280, and three lines, the empty middle one included, at 270. Wrap 0 or 9999
  // never moves the baseline.
  const Case cases[] = {
      {"one\ntwo", 0, {"one", "two"}, 300},  // drawn over each other
      {"one\ntwo", 500, {"one", "two"}, 280},
      {"one\r\ntwo\n", 500, {"one", "two"}, 280},
      {"one\n\ntwo", 500, {"one", "", "two"}, 270},
      {"a   b", 9999, {"a   b"}, 300},  // 9999 and more: no wrapping
      {"", 500, {}, 300},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(c.text, c.wrap), c.lines) << c.text;
    DrawList list;
    EXPECT_FLOAT_EQ(
        font_draw(list, COLOUR_PAGE_TEXT, 50, 300, c.text, c.wrap, FONT_REGULAR, FONT_LEFT),
        c.end_y)
        << c.text;
    // One text mark is recorded for each line.
    const auto marks = drawlist_marks(list, "text");
    ASSERT_EQ(marks.size(), c.lines.size()) << c.text;
    for (size_t i = 0; i < marks.size(); ++i) {
      const float step = c.wrap > 0 && c.wrap < 9999 ? 10.0f * i : 0;
      EXPECT_FLOAT_EQ(marks[i]->x, 50) << c.text;
      // Adding face 0's descent to the mark's y recovers the baseline the line was drawn on.
      EXPECT_FLOAT_EQ(marks[i]->y + g_font.faces[0].descent, 300 - step) << c.text;
    }
  }
}

TEST_F(FontTest, AlignmentPlacesTheLineByItsRoundedWidth) {
  const std::string s = "Next step";
  const float w = static_cast<float>(layout_width(s));
  for (int align : {FONT_LEFT, FONT_CENTRE, FONT_RIGHT}) {
    DrawList list;
    font_draw(list, COLOUR_LIST_TEXT, 400, 200, s, 0, FONT_REGULAR, align);
    const DrawCmd* m = drawlist_find(list, "text", s);
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->w, w);
    // Centre moves left by half the rounded width, and right by the whole of it.
    EXPECT_FLOAT_EQ(m->x, align == FONT_LEFT ? 400 : align == FONT_CENTRE ? 400 - w / 2 : 400 - w);
    // Glyph quads lie within the line (a little slack for bearings), in the
    // colour asked for, from the regular atlas.
    const InterfaceColour ink = g_ui_colours[COLOUR_LIST_TEXT];
    // Checked across all quads in the list.
    int quads = 0;
    for (const DrawCmd& c : list.cmds) {
      if (c.kind != DL_QUAD) continue;
      ++quads;
      EXPECT_EQ(c.texture, kFontTexture);
      EXPECT_GE(c.x, m->x - 2);
      EXPECT_LE(c.x + c.w, m->x + m->w + 2);
      EXPECT_FLOAT_EQ(c.r, ink.r);
      EXPECT_FLOAT_EQ(c.x, std::round(c.x));  // whole pixels
      EXPECT_FLOAT_EQ(c.y, std::round(c.y));
    }
    // "Next step" has nine characters, and the space gives no quad.
    EXPECT_EQ(quads, 8);  // the space draws nothing
  }
}

TEST_F(FontTest, FixedStylesUseTheBoldFaceWithEvenColumns) {
  for (int style : {FONT_BOLD_FIXED6, FONT_BOLD_FIXED8, FONT_BOLD_FIXED10}) {
    const int step = style == FONT_BOLD_FIXED6 ? 6 : style == FONT_BOLD_FIXED8 ? 8 : 10;
    // The width is four columns of the style's step, whatever the glyphs' own advances.
    const auto lines = font_layout("1234", 0, style);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0].width, 4.0f * step);
    DrawList list;
    font_draw(list, COLOUR_PAGE_TEXT, 0, 0, "1111", 0, style, FONT_LEFT);
    std::vector<float> xs;
    for (const DrawCmd& c : list.cmds)
      if (c.kind == DL_QUAD) {
        xs.push_back(c.x);
        // The texture after kFontTexture, the one the fixed styles draw from.
        EXPECT_EQ(c.texture, kFontTexture + 1);
      }
    ASSERT_EQ(xs.size(), 4u);
    // Within one pixel, as glyph positions are rounded to whole pixels.
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_NEAR(xs[i] - xs[i - 1], step, 1.0f);
  }
}

TEST_F(FontTest, RussianTextIsNarrowerByATenth) {
  const std::string text =
      "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBA\xD0\xB0";  // Проверка
  const float normal = font_measure(text);
  const int atlas_before = g_font.faces[0].atlas_height;
  EXPECT_GT(atlas_before, 0);
  // Language 3, which this test treats as Russian, reloads the faces. The cache and atlas are
  // emptied, so the atlas height reads 0 until glyphs are made again.
  font_set_language(3);
  EXPECT_EQ(g_font.faces[0].atlas_height, 0);  // reloaded: the cache was emptied
  const float narrow = font_measure(text);
  // The tolerance is a twentieth of the mean advance over the eight letters.
  EXPECT_NEAR(narrow, normal * 0.9f, 0.05f * normal / 8);
  font_set_language(2);  // German: full width again
  EXPECT_FLOAT_EQ(font_measure(text), normal);
}

TEST_F(FontTest, TheAtlasGrowsByPowersOfTwoAndIsUploadedOnlyAfterNewGlyphs) {
  g_font.upload = true;  // uploads are counted; without a texture backend nothing is made
  std::string many;
  // The 94 printable ASCII characters from '!' onward.
  for (uint32_t c = 0x21; c < 0x21 + 94; ++c) many += static_cast<char>(c);
  for (uint32_t c = 0x410; c < 0x410 + 64; ++c)
    many += "\xD0" + std::string(1, static_cast<char>(0x90 + (c - 0x410) % 48));
  for (uint32_t c = 0xC0; c < 0xC0 + 48; ++c)
    many += std::string(1, static_cast<char>(0xC3)) + static_cast<char>(0x80 + (c - 0xC0));
  DrawList list;
  EXPECT_EQ(g_font.faces[0].atlas_height, 0);
  font_draw(list, COLOUR_PAGE_TEXT, 0, 500, many, 0, FONT_REGULAR, FONT_LEFT);
  const FontFace& f = g_font.faces[0];
  EXPECT_GE(f.glyphs.size(), 150u);
  EXPECT_GT(f.atlas_height, 0);
  // x & (x - 1) is zero only for a power of two.
  EXPECT_EQ(f.atlas_height & (f.atlas_height - 1), 0);
  // The current packing row must lie wholly within the atlas.
  EXPECT_GE(f.atlas_height, f.row_top + f.row_height);
  // One byte per texel, kFontAtlasWidth texels to a row.
  EXPECT_EQ(f.atlas.bytes.size(), static_cast<size_t>(kFontAtlasWidth) * f.atlas_height);
  EXPECT_EQ(g_font.atlas_rows, f.atlas_height);
  // Many glyphs were added in one draw, yet the atlas was uploaded once, and the dirty flag is
  // cleared after it.
  EXPECT_EQ(f.uploads, 1);
  EXPECT_FALSE(f.atlas_dirty);
  // Glyphs never overlap in the atlas, and the coverage went through the gamma.
  std::set<std::pair<int, int>> used;
  for (const auto& [cp, g] : f.glyphs)
    for (int y = g.top; y < g.bottom; ++y)
      for (int x = g.left; x < g.right; ++x) EXPECT_TRUE(used.insert({x, y}).second) << cp;
  font_draw(list, COLOUR_PAGE_TEXT, 0, 500, "ABC", 0, FONT_REGULAR, FONT_LEFT);
  EXPECT_EQ(f.uploads, 1);  // nothing new
  font_draw(list, COLOUR_PAGE_TEXT, 0, 500, "\xE2\x82\xAC", 0, FONT_REGULAR, FONT_LEFT);  // €
  EXPECT_EQ(f.uploads, 2);  // added on demand
}

TEST_F(FontTest, TheCoverageGammaMakesThinStrokesHeavier) {
  // Asking for the glyph makes it and writes its coverage into the atlas.
  font_glyph(0, 'l');
  const FontFace& f = g_font.faces[0];
  const Glyph& g = f.glyphs.at('l');
  bool mid_tone = false;
  for (int y = g.top; y < g.bottom; ++y)
    for (int x = g.left; x < g.right; ++x) {
      // Atlas rows are kFontAtlasWidth bytes apart.
      const int v = f.atlas.bytes[static_cast<size_t>(y) * kFontAtlasWidth + x];
      // 255 * (v / 255) ^ 0.6 never lands on 1 or 2.
      EXPECT_TRUE(v == 0 || v >= 9) << v;
      mid_tone |= v > 0 && v < 255;
    }
  // At least one partial texel, so the check above was not passed by a glyph of only 0 and 255.
  EXPECT_TRUE(mid_tone);
}

TEST_F(FontTest, AFontThatCannotBeReadEndsTheProgramWithItsAlert) {
  const std::string dir = testutil::make_temp_dir("font");
  testutil::write_file(dir + "junk.ttf", std::string(4000, 'x'));
  struct Case {
    std::string path, why;
  };
  // The reasons are regular expressions, hence the escaped parentheses.
  const Case cases[] = {
      {dir + "missing.ttf", "\\(We could not open the file and read its contents.\\)"},
      {dir + "junk.ttf", "\\(Free-type could not process the .ttf file.\\)"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          g_alert_hooks.box = [](const std::string& t) { fprintf(stderr, "%s\n", t.c_str()); };
          font_load(0, c.path);
        },
        ::testing::ExitedWithCode(0), "Error: unable to make font from file\n\n.*" + c.why)
        << c.path;
  // Removed after the loop, as each death test ran in a child process that did not clean up.
  testutil::rm_rf(dir);
}

}  // namespace
