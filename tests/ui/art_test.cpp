// The interface images built into the program: sizes, the colour legend, and
// the parts the widgets cut from the sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/resource.h"
#include "tests/ui/image_fixtures.h"
#include "ui/colour.h"
#include "ui/sheet.h"
#include "ui/tex_png.h"

namespace {

const char* const kLanguageNames[kLanguages] = {"ENGLISH", "FRENCH",  "GERMAN",
                                                "RUSSIAN", "ITALIAN", "SPANISH"};

// Decodes a resource as RGBA without padding, with the interface gamma (1.0).
Pixbuf decode(const std::string& name) {
  const char* data = nullptr;
  size_t size = 0;
  Pixbuf px;
  // The lookup is checked with EXPECT rather than ASSERT, so a missing resource is reported and
  // the function returns an empty Pixbuf instead of stopping the caller's test.
  EXPECT_TRUE(resource_find("RESOURCE:" + name, &data, &size)) << name;
  if (!data) return px;
  EXPECT_EQ(tex_png_read(name, reinterpret_cast<const uint8_t*>(data), size, &px, PIX_RGBA, 0, 0,
                         0, 1),
            1)
      << name;
  return px;
}

// Rows are counted from the top of the image here, while sheet coordinates such as the kLabelRow
// values are measured from the bottom.
const uint8_t* at(const Pixbuf& px, int x, int y) { return px.pixel_from_top(x, y); }
// Integer weights in percent: white (255, 255, 255) gives (7650 + 15045 + 2805) / 100 = 255, and
// black gives 0.
int luminance(const uint8_t* p) { return (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100; }

TEST(Art, EveryImageIsAnEightBitRgbaPngOfItsSize) {
  struct Case {
    std::string name;
    int width, height;
  };
  std::vector<Case> cases = {
      {"BACKGROUND.PNG", 800, 600}, {"MAP.PNG", 504, 756}, {"INTERFACE.PNG", 512, 512}};
  // Each of the six languages has its own elements sheet, and every one must be 1024 by 128.
  for (const char* lang : kLanguageNames)
    cases.push_back({std::string("ELEMENTS_") + lang + ".PNG", 1024, 128});
  for (const Case& c : cases) {
    const char* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(resource_find("RESOURCE:" + c.name, &data, &size)) << c.name;
    // A PNG needs at least 33 bytes before the header can be read: an 8-byte signature, a 4-byte
    // length, a 4-byte chunk type, 13 bytes of IHDR data and a 4-byte CRC.
    ASSERT_GT(size, 33u);
    // The IHDR data starts at byte 16, after the signature, length and type. Bit depth is at
    // offset 8 within it and colour type at offset 9.
    const auto* ihdr = reinterpret_cast<const uint8_t*>(data) + 16;
    EXPECT_EQ(ihdr[8], 8) << c.name << ": bit depth";
    EXPECT_EQ(ihdr[9], PNG_COLOR_TYPE_RGBA) << c.name << ": colour type";
    // No gamma chunk: the samples are used as drawn.
    EXPECT_EQ(std::string(data, size).find("gAMA"), std::string::npos) << c.name;
    const Pixbuf px = decode(c.name);
    EXPECT_EQ(px.image_width, c.width) << c.name;
    EXPECT_EQ(px.image_height, c.height) << c.name;
  }
  // The background is opaque everywhere (it is uploaded without alpha).
  const Pixbuf bg = decode("BACKGROUND.PNG");
  // Starting at index 3 and stepping by 4 visits the alpha byte of each RGBA pixel.
  for (size_t i = 3; i < bg.bytes.size(); i += 4) ASSERT_EQ(bg.bytes[i], 255) << i;
}

TEST(Art, TheLegendHoldsTheBuiltInColours) {
  const Pixbuf sheet = decode("INTERFACE.PNG");
  for (const LegendSwatch& s : g_legend) {
    const uint8_t* p = at(sheet, s.x, s.y);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{s.r, s.g, s.b, 255}))
        << "colour " << s.number << " (" << s.label << ")";
  }
  // The expected blue of 173.5 below is not a whole byte value, so a legend colour read from the
  // sheet is not just one sample byte scaled by 255.
  InterfaceColour read[kInterfaceColours] = {}, builtin[kInterfaceColours] = {};
  ASSERT_TRUE(colour_read_legend(sheet, read));
  colour_builtin_legend(builtin);
  for (int n = 39; n <= 52; ++n) {
    EXPECT_EQ(read[n].r, builtin[n].r) << n;
    EXPECT_EQ(read[n].g, builtin[n].g) << n;
    EXPECT_EQ(read[n].b, builtin[n].b) << n;
  }
  EXPECT_FLOAT_EQ(read[44].r * 255, 176);
  EXPECT_FLOAT_EQ(read[44].b * 255, 173.5f);
}

TEST(Art, LabelsStayInsideTheirExtentsOnEveryRow) {
  for (int lang = 0; lang < kLanguages; ++lang) {
    const std::string name = std::string("ELEMENTS_") + kLanguageNames[lang] + ".PNG";
    const Pixbuf sheet = decode(name);
    ASSERT_EQ(sheet.image_width, kElementsSheetWidth);
    const int* edges = g_label_edges[lang];
    // Only columns left of panel 23 are scanned, so the panel's own pixels never count as label
    // ink.
    const int free_width = sheet_panel(23)->rect.x;  // the panel stands beside the labels
    for (int base : {kLabelRowHover, kLabelRowHeld, kLabelRowNormal}) {
      // The top row is the sheet height minus the row's base minus the label height, converting
      // the bottom-up offset into at()'s top-down rows.
      const int top = kElementsSheetHeight - base - kLabelHeight;
      int ink[kLabelCount] = {};
      for (int y = top; y < top + kLabelHeight; ++y) {
        for (int x = 0; x < free_width; ++x) {
          if (at(sheet, x, y)[3] == 0) continue;
          // upper_bound over the eight edges gives the first edge greater than x, so subtracting
          // one gives the label whose extent holds x. An x equal to edges[2] maps to label 2, and
          // the next assert then rejects it as ink on the boundary column. An x at or past the
          // last edge gives 7.
          const int label = static_cast<int>(std::upper_bound(edges, edges + 8, x) - edges) - 1;
          ASSERT_LT(label, kLabelCount) << name << ": ink past the last label at " << x << "," << y;
          ASSERT_NE(x, edges[label]) << name << ": ink on the edge of label " << label;
          ++ink[label];
        }
      }
      // Each label must have more than 20 inked pixels in every one of the three rows.
      for (int i = 0; i < kLabelCount; ++i)
        EXPECT_GT(ink[i], 20) << name << " row " << base << ": label " << i << " is empty";
    }
  }
}

// Every pixel of a rectangle is opaque.
void expect_opaque(const Pixbuf& px, const SpriteRect& r, int inset, const std::string& what) {
  // The inset trims that many pixels from every side before testing, leaving out a soft outline.
  for (int y = r.y + inset; y < r.y + r.height - inset; ++y)
    for (int x = r.x + inset; x < r.x + r.width - inset; ++x)
      ASSERT_EQ(at(px, x, y)[3], 255) << what << " at " << x << "," << y;
}

TEST(Art, FacesAndTheWizardPanelAreWhereTheWidgetsCutThem) {
  for (const char* lang : kLanguageNames) {
    const Pixbuf sheet = decode(std::string("ELEMENTS_") + lang + ".PNG");
    for (int kind : {11, 12, 13}) {
      const FrameSprite* f = sheet_frame(kind);
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(f->rect.sheet, SHEET_ELEMENTS);
      expect_opaque(sheet, f->rect, 3, std::string(lang) + " face " + std::to_string(kind));
    }
    // The held face is the dark one: white text reads on it.
    EXPECT_LT(luminance(at(sheet, 975 + 24, 15)), 110) << lang;
    EXPECT_GT(luminance(at(sheet, 926 + 24, 15)), 220) << lang;

    // Kind 23: opaque, evenly light inside, framed darker.
    const PanelSprite* p = sheet_panel(23);
    ASSERT_NE(p, nullptr);
    // Rounded corners; edges and centre are opaque.
    expect_opaque(sheet, {SHEET_ELEMENTS, p->rect.x, p->rect.y + p->corner, p->rect.width,
                          p->rect.height - 2 * p->corner}, 0, std::string(lang) + " panel 23");
    expect_opaque(sheet, {SHEET_ELEMENTS, p->rect.x + p->corner, p->rect.y,
                          p->rect.width - 2 * p->corner, p->rect.height}, 0,
                  std::string(lang) + " panel 23");
    // Only the inner area inside the corner margin is sampled. It must be light (every channel at
    // least 240) and flat (a spread of 6 or less).
    int lo = 255, hi = 0;
    for (int y = p->rect.y + p->corner; y < p->rect.y + p->rect.height - p->corner; ++y)
      for (int x = p->rect.x + p->corner; x < p->rect.x + p->rect.width - p->corner; ++x) {
        const uint8_t* q = at(sheet, x, y);
        lo = std::min({lo, int(q[0]), int(q[1]), int(q[2])});
        hi = std::max({hi, int(q[0]), int(q[1]), int(q[2])});
      }
    EXPECT_GE(lo, 240) << lang;
    EXPECT_LE(hi - lo, 6) << lang;
    // The left edge at mid-height must be dark, which shows the frame around the light inside.
    EXPECT_LT(luminance(at(sheet, p->rect.x, p->rect.y + p->rect.height / 2)), 140) << lang;
  }
}

TEST(Art, InterfaceFramesRepeatSeamlesslyAndPanelsAreFilled) {
  const Pixbuf sheet = decode("INTERFACE.PNG");
  for (int kind : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10}) {
    const FrameSprite* f = sheet_frame(kind);
    ASSERT_NE(f, nullptr) << kind;
    ASSERT_EQ(f->rect.sheet, SHEET_INTERFACE);
    // The middle between the caps is the same in every column.
    for (int y = f->rect.y; y < f->rect.y + f->rect.height; ++y) {
      const uint8_t* first = at(sheet, f->rect.x + f->cap, y);
      for (int x = f->rect.x + f->cap; x < f->rect.x + f->rect.width - f->cap; ++x)
        ASSERT_TRUE(std::equal(first, first + 4, at(sheet, x, y)))
            << "frame " << kind << " at " << x << "," << y;
    }
    const int mid_y = f->rect.y + f->rect.height / 2;
    EXPECT_EQ(at(sheet, f->rect.x + f->rect.width / 2, mid_y)[3], 255) << kind;
  }
  for (int kind = 14; kind <= 21; ++kind) {
    const PanelSprite* p = sheet_panel(kind);
    ASSERT_NE(p, nullptr) << kind;
    // Panels only need a mostly opaque centre (alpha 200 or more), not full opacity.
    EXPECT_GE(at(sheet, p->rect.x + p->rect.width / 2, p->rect.y + p->rect.height / 2)[3], 200)
        << kind;
  }
  // Frame kind 6 and panel kind 13 have no sprite.
  EXPECT_EQ(sheet_frame(6), nullptr);
  EXPECT_EQ(sheet_panel(13), nullptr);
  expect_opaque(sheet, kSheetCheckBox, 2, "check box");
  expect_opaque(sheet, kSheetCheckMark, 2, "check mark");
}

}  // namespace
