// PNG and BMP decoders: formats, modes, padding, row order, damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/alert.h"
#include "tests/ui/image_fixtures.h"
#include "ui/colour.h"
#include "ui/tex_bmp.h"
#include "ui/tex_png.h"

namespace {

using fixtures::PngRecipe;
using Bytes = std::vector<int>;

// One expected pixel: x, y from the top of the picture, its bytes.
struct Probe {
  // want holds exactly as many bytes as the decoded format has per pixel, since expect_pixels
  // compares that many and no more.
  int x, y;
  Bytes want;
};

// Reads px.format bytes per probe, so the format value doubles as the byte count per pixel. Going
// through pixel_from_top means probes use picture coordinates whatever row order or row padding
// the buffer stores. A null pixel pointer stops the test at that probe before any bytes are read.
void expect_pixels(const Pixbuf& px, const std::vector<Probe>& probes, const char* name) {
  for (const Probe& p : probes) {
    const uint8_t* got = px.pixel_from_top(p.x, p.y);
    ASSERT_NE(got, nullptr) << name << " (" << p.x << "," << p.y << ")";
    Bytes have(got, got + px.format);
    EXPECT_EQ(have, p.want) << name << " pixel (" << p.x << "," << p.y << ")";
  }
}

// A 2 x 2 picture of 8-bit palette indices: rows {0, 1, 2, 3} put red and green on the top row and
// blue and white below. With alpha, entry 0 is opaque, entry 1 fully transparent and entry 2 half
// transparent.
PngRecipe palette_2x2(bool with_alpha) {
  PngRecipe s;
  s.width = s.height = 2;
  s.colour_type = PNG_COLOR_TYPE_PALETTE;
  s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  if (with_alpha) s.palette_alpha = {255, 0, 128};  // entry 3 stays opaque
  s.rows = {0, 1, 2, 3};
  return s;
}

// Height stays at the recipe default of one row, so rows is a single packed row; at depth 4 one
// byte holds two pixels.
PngRecipe grey(int depth, std::vector<uint8_t> rows, int width) {
  PngRecipe s;
  s.width = width;
  s.colour_type = PNG_COLOR_TYPE_GRAY;
  s.depth = depth;
  s.rows = std::move(rows);
  return s;
}

// A 1 x 1 picture built from the recipe defaults; samples are the raw channel bytes, two bytes per
// channel at depth 16.
PngRecipe one_pixel(int colour_type, std::vector<uint8_t> samples, int depth = 8) {
  PngRecipe s;
  s.colour_type = colour_type;
  s.depth = depth;
  s.rows = std::move(samples);
  return s;
}

// Each case gives the format and mode asked for and the format the decoder must report, then
// checks chosen pixels. Mode 1 adds alpha exactly when the file carries transparency, and mode 2
// picks the format from the file's channels.
TEST(PngDecode, FormatsModesAndChannelConversions) {
  struct Case {
    const char* name;
    PngRecipe recipe;
    int format, mode;
    int want_format;
    std::vector<Probe> probes;
  };
  // Marks grey value 10 as transparent, so pixel 0 must come out with alpha 0 and pixel 200 opaque
  // once mode 1 adds an alpha channel.
  PngRecipe grey_trns = grey(8, {10, 200}, 2);
  grey_trns.trns_grey = 10;
  // Worked numbers: the 4-bit byte 0xF3 holds 15 then 3, widened by times 17 to 255 and 51. The
  // 16-bit samples 0x1234, 0xABCD and 0xFF00 keep 0x12, 0xAB and 0xFF. The grey-alpha pair 50, 60
  // spreads to 50, 50, 50 with alpha 60.
  const Case cases[] = {
      {"palette with transparency, mode 1: RGB becomes RGBA", palette_2x2(true), PIX_RGB, 1,
       PIX_RGBA,
       {{0, 0, {255, 0, 0, 255}}, {1, 0, {0, 255, 0, 0}}, {0, 1, {0, 0, 255, 128}},
        {1, 1, {255, 255, 255, 255}}}},
      {"palette without transparency, mode 1: RGBA becomes RGB", palette_2x2(false), PIX_RGBA, 1,
       PIX_RGB, {{1, 0, {0, 255, 0}}, {0, 1, {0, 0, 255}}}},
      {"grey, mode 2: alpha only", grey(8, {10, 200}, 2), PIX_RGBA, 2, PIX_ALPHA,
       {{0, 0, {10}}, {1, 0, {200}}}},
      {"grey 4-bit widened to 8 bits and to RGB", grey(4, {0xF3}, 2), PIX_RGB, 0, PIX_RGB,
       {{0, 0, {255, 255, 255}}, {1, 0, {51, 51, 51}}}},
      {"grey with a transparent value, mode 1", grey_trns, PIX_RGB, 1, PIX_RGBA,
       {{0, 0, {10, 10, 10, 0}}, {1, 0, {200, 200, 200, 255}}}},
      {"16-bit channels keep their high byte",
       one_pixel(PNG_COLOR_TYPE_RGB, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}, 16), PIX_RGB, 0,
       PIX_RGB, {{0, 0, {0x12, 0xAB, 0xFF}}}},
      {"RGB asked as RGBA gets opaque alpha", one_pixel(PNG_COLOR_TYPE_RGB, {1, 2, 3}), PIX_RGBA,
       0, PIX_RGBA, {{0, 0, {1, 2, 3, 255}}}},
      {"RGBA asked as RGB loses alpha", one_pixel(PNG_COLOR_TYPE_RGBA, {1, 2, 3, 4}), PIX_RGB, 0,
       PIX_RGB, {{0, 0, {1, 2, 3}}}},
      {"grey with alpha, mode 2: RGBA", one_pixel(PNG_COLOR_TYPE_GRAY_ALPHA, {50, 60}), PIX_RGB,
       2, PIX_RGBA, {{0, 0, {50, 50, 50, 60}}}},
      {"colour asked as alpha only becomes grey", one_pixel(PNG_COLOR_TYPE_RGB, {77, 77, 77}),
       PIX_ALPHA, 0, PIX_ALPHA, {{0, 0, {77}}}},
      {"colour, mode 2, no alpha: RGB", one_pixel(PNG_COLOR_TYPE_RGB, {5, 6, 7}), PIX_RGBA, 2,
       PIX_RGB, {{0, 0, {5, 6, 7}}}},
  };
  for (const Case& c : cases) {
    const std::string file = fixtures::png(c.recipe);
    // fixtures::png returns an empty string when libpng rejects the recipe, so a bad case fails
    // here instead of at the decoder.
    ASSERT_FALSE(file.empty()) << c.name;
    ImageRequest req;
    req.format = c.format;
    req.mode = c.mode;
    Pixbuf px;
    ASSERT_EQ(tex_png_decode(fixtures::bytes(file), file.size(), req, &px, nullptr), IMG_OK)
        << c.name;
    EXPECT_EQ(px.format, c.want_format) << c.name;
    // The buffer must be exactly stride times height, so any change to the output format must
    // change the stride with it.
    EXPECT_EQ(px.bytes.size(), px.stride() * px.height) << c.name;
    expect_pixels(px, c.probes, c.name);
  }
}

TEST(PngDecode, PowerOfTwoPaddingKeepsThePictureLowerLeftAndRowsBottomUp) {
  // Pixel (x, y) of the ramp is (x, y, 200), which lets each stored byte name its own picture
  // position.
  const std::string file = fixtures::rgb_ramp(3, 5);
  ImageRequest req;
  req.format = PIX_RGB;
  req.pow2 = true;
  Pixbuf px;
  ASSERT_EQ(tex_png_decode(fixtures::bytes(file), file.size(), req, &px, nullptr), IMG_OK);
  // Each side is rounded up to the next power of two: 3 becomes 4 and 5 becomes 8. The image_
  // fields keep the real size.
  EXPECT_EQ(px.width, 4);
  EXPECT_EQ(px.height, 8);
  EXPECT_EQ(px.image_width, 3);
  EXPECT_EQ(px.image_height, 5);
  // With no row_length asked, no bytes follow each row.
  EXPECT_EQ(px.row_padding, 0);
  // 4 pixels by 3 bytes by 8 rows gives 96 bytes.
  ASSERT_EQ(px.bytes.size(), 4u * 3 * 8);
  // Stored row r holds picture row 4 - r; everything outside the picture is zero.
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = &px.bytes[(r * 4 + x) * 3];
      if (r < 5 && x < 3) {
        // Stored row 0 holds picture row 4, the bottom one. The picture therefore fills the first
        // five stored rows and the first three columns, and padding lies above and to the right.
        EXPECT_EQ(Bytes(p, p + 3), (Bytes{x, 4 - r, 200})) << "row " << r << " x " << x;
      } else {
        EXPECT_EQ(Bytes(p, p + 3), (Bytes{0, 0, 0})) << "row " << r << " x " << x;
      }
    }
}

TEST(PngDecode, RowLengthPadsEachRowAndInterlacedPicturesMatch) {
  const std::string file = fixtures::rgb_ramp(3, 2);
  ImageRequest req;
  req.format = PIX_RGB;
  // Asks for rows 8 pixels long. At 3 bytes per pixel that is 24 bytes, and the 3-pixel picture
  // fills 9 of them, leaving 15 bytes of padding.
  req.row_length = 8;
  Pixbuf px;
  ASSERT_EQ(tex_png_decode(fixtures::bytes(file), file.size(), req, &px, nullptr), IMG_OK);
  EXPECT_EQ(px.width, 3);
  EXPECT_EQ(px.row_padding, 15);
  EXPECT_EQ(px.stride(), 24u);
  // These probes still read correctly only if pixel_from_top steps by the padded stride.
  expect_pixels(px, {{2, 0, {2, 0, 200}}, {1, 1, {1, 1, 200}}}, "row length");

  PngRecipe s;
  s.width = s.height = 9;
  // The i * 7 values are truncated to a byte, so neighbouring samples differ and a misplaced
  // interlace pass would show.
  for (int i = 0; i < 9 * 9 * 3; ++i) s.rows.push_back(static_cast<uint8_t>(i * 7));
  const std::string plain = fixtures::png(s);
  s.interlaced = true;
  const std::string interlaced = fixtures::png(s);
  Pixbuf a, b;
  // A fresh request, so the row_length of 8 from above does not carry over into the comparison.
  req = ImageRequest();
  req.format = PIX_RGB;
  ASSERT_EQ(tex_png_decode(fixtures::bytes(plain), plain.size(), req, &a, nullptr), IMG_OK);
  ASSERT_EQ(tex_png_decode(fixtures::bytes(interlaced), interlaced.size(), req, &b, nullptr),
            IMG_OK);
  // The Adam7-interlaced file must decode byte for byte like the plain one.
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST(PngDecode, InterfaceGammaOneKeepsSamplesAndOtherValuesCorrect) {
  PngRecipe s = one_pixel(PNG_COLOR_TYPE_RGB, {64, 128, 255});
  s.gamma = 1 / 2.2;  // the usual chunk of a picture made for a 2.2 display
  const std::string tagged = fixtures::png(s);
  s.gamma = 0;
  const std::string untagged = fixtures::png(s);
  ImageRequest req;
  req.format = PIX_RGB;
  req.gamma = true;
  Pixbuf px;
  // At interface gamma 1.0 neither file's samples move, the gAMA chunk of the tagged file
  // included.
  for (const std::string* f : {&tagged, &untagged}) {
    ASSERT_EQ(tex_png_decode(fixtures::bytes(*f), f->size(), req, &px, nullptr), IMG_OK);
    expect_pixels(px, {{0, 0, {64, 128, 255}}}, "gamma 1.0");
  }
  // Only the interface gamma changes here. It is restored to 1.0 straight after decoding, before
  // any assertion can end the test and leave it at 2.0 for later tests.
  colour_set_gamma(2.0);
  ASSERT_EQ(tex_png_decode(fixtures::bytes(untagged), untagged.size(), req, &px, nullptr), IMG_OK);
  colour_set_gamma(1.0);
  // 255 * (64 / 255) ^ (1 / 2) = 127.75
  EXPECT_NEAR(px.pixel_from_top(0, 0)[0], 128, 1);
  // 255 maps to 255 under any power, so the top of the range stays fixed.
  EXPECT_EQ(px.pixel_from_top(0, 0)[2], 255);
}

// Routes every alert box into a list that the tests inspect. TearDown puts back a default
// AlertHooks, so later tests no longer write into the list.
struct AlertCapture : ::testing::Test {
  // A function-local static, so the captureless hook lambda can reach the list.
  static std::vector<std::string>& boxes() {
    static std::vector<std::string> b;
    return b;
  }
  void SetUp() override {
    boxes().clear();
    g_alert_hooks.box = [](const std::string& text) { boxes().push_back(text); };
  }
  void TearDown() override { g_alert_hooks = AlertHooks(); }
};

using PngFailure = AlertCapture;

TEST_F(PngFailure, DamagedFilesGiveOneAlertAndAnEmptyBuffer) {
  const std::string good = fixtures::rgb_ramp(16, 16);
  std::string bad_crc = good;
  // Offset 8 from the chunk type lands four bytes into the IDAT data.
  bad_crc[bad_crc.find("IDAT") + 8] ^= 0x55;  // a byte of the compressed data
  PngRecipe wide;
  wide.width = 5000;
  // One row of 5000 RGB pixels, 3 bytes each.
  wide.rows.assign(5000 * 3, 9);
  struct Case {
    const char* name;
    std::string data;
    const char* first_line;
    const char* second_line;
  };
  // first_line must begin the alert text, and second_line, when given, may appear anywhere in it.
  // "Cut in the pixels" keeps the chunk type plus 8 bytes, ending partway through the compressed
  // data.
  const Case cases[] = {
      {"cut in the header", good.substr(0, 20), "PNG Read Error, overran end of buffer!", nullptr},
      {"cut in the pixels", good.substr(0, good.find("IDAT") + 12),
       "PNG Read Error, overran end of buffer!", nullptr},
      {"damaged pixels", bad_crc, "PNG error!", nullptr},
      {"wider than any texture", fixtures::png(wide), "PNG error!", nullptr},
      {"not a PNG", "GIF89a and then some", "PING-FILE ERROR!",
       "is_png=!png_sig_cmp(png_io_buf,0,8)"},
  };
  for (const Case& c : cases) {
    boxes().clear();
    Pixbuf px;
    // Filled beforehand so the test proves that a failure empties the buffer rather than leaving
    // it as it was.
    px.bytes.assign(10, 1);
    // A return of 0 is the failure answer for every case.
    EXPECT_EQ(tex_png_read("pic.png", fixtures::bytes(c.data), c.data.size(), &px, PIX_RGBA, 0, 1,
                           0, 1),
              0)
        << c.name;
    EXPECT_TRUE(px.bytes.empty()) << c.name;
    EXPECT_EQ(px.format, PIX_NONE) << c.name;
    // Each damaged file must raise exactly one alert, never none and never one per libpng
    // callback.
    ASSERT_EQ(boxes().size(), 1u) << c.name;
    // rfind with position 0 only matches at the start, so this checks a prefix.
    EXPECT_EQ(boxes()[0].rfind(c.first_line, 0), 0u) << c.name << ": " << boxes()[0];
    if (c.second_line) {
      EXPECT_NE(boxes()[0].find(c.second_line), std::string::npos) << c.name;
    }
    // The alert must name the file passed in.
    EXPECT_NE(boxes()[0].find("pic.png"), std::string::npos) << c.name;
  }
}

TEST(PngDecode, EveryPrefixOfAFileIsSafe) {
  PngRecipe s = palette_2x2(true);
  s.interlaced = true;
  // A plain ramp and an interlaced palette file with transparency, so truncation is tried in the
  // header, in the palette and alpha chunks, and within interlace passes.
  for (const std::string& file : {fixtures::rgb_ramp(5, 3), fixtures::png(s)}) {
    // n runs up to and including the full length, so the complete file is decoded too.
    for (size_t n = 0; n <= file.size(); ++n) {
      std::string cut = file.substr(0, n);  // its own allocation: overreads show under ASan
      ImageRequest req;
      req.pow2 = true;
      Pixbuf px;
      // Success is allowed, at least for the whole file; any failure must leave the buffer empty.
      if (tex_png_decode(fixtures::bytes(cut), cut.size(), req, &px, nullptr) != IMG_OK) {
        EXPECT_TRUE(px.bytes.empty()) << n;
      }
    }
  }
}

TEST(PngDecode, AFormatWithoutAPixelFormIsRefused) {
  const std::string file = fixtures::rgb_ramp(2, 2);
  ImageRequest req;
  // A format value the decoder has no pixel form for.
  req.format = 2;
  Pixbuf px;
  ImageReport report;
  // The report carries the reason as text next to the return code.
  EXPECT_EQ(tex_png_decode(fixtures::bytes(file), file.size(), req, &px, &report), IMG_BAD_FORMAT);
  EXPECT_EQ(report.detail, "Illegal bits per pixel");
  req.mode = 2;  // mode 2 picks the format itself
  EXPECT_EQ(tex_png_decode(fixtures::bytes(file), file.size(), req, &px, &report), IMG_OK);
}

// A 3 x 2 bitmap, bottom row first: magenta, (R 30, G 20, B 10), red; then
// white, black, (1, 2, 3).
std::vector<uint8_t> bitmap_rows() {
  // Bytes run blue, green, red for each pixel, 9 bytes to a row, and the fixture pads each row to
  // 12.
  return {255, 0, 255, 10, 20, 30, 0, 0, 255, 255, 255, 255, 0, 0, 0, 3, 2, 1};
}

// Probes at y = 1 read the bottom picture row, which the file stores first.
TEST(BmpDecode, MagentaBecomesTransparentAndRowsKeepFileOrder) {
  struct Case {
    const char* name;
    std::string file;
    int format;
    bool pow2;
    int want_width;
    std::vector<Probe> probes;
  };
  std::vector<uint8_t> flipped = bitmap_rows();
  // Rotating by one 9-byte row puts the top picture row first, matching the negative height given
  // below.
  std::rotate(flipped.begin(), flipped.begin() + 9, flipped.end());  // top row first
  // Worked numbers for alpha only: magenta (255 + 0 + 255) / 3 = 170, (30 + 20 + 10) / 3 = 20, red
  // 255 / 3 = 85 and (1 + 2 + 3) / 3 = 2. In the padded case 3 becomes 4 while height 2 already
  // fits, and column 3 is transparent zeros.
  const Case cases[] = {
      {"RGBA", fixtures::bmp(3, 2, bitmap_rows()), PIX_RGBA, false, 3,
       {{0, 1, {0, 0, 0, 0}}, {1, 1, {30, 20, 10, 255}}, {2, 1, {255, 0, 0, 255}},
        {0, 0, {255, 255, 255, 255}}, {2, 0, {1, 2, 3, 255}}}},
      {"RGB keeps magenta", fixtures::bmp(3, 2, bitmap_rows()), PIX_RGB, false, 3,
       {{0, 1, {255, 0, 255}}, {1, 1, {30, 20, 10}}}},
      {"alpha only is the mean", fixtures::bmp(3, 2, bitmap_rows()), PIX_ALPHA, false, 3,
       {{0, 1, {170}}, {1, 1, {20}}, {2, 1, {85}}, {2, 0, {2}}}},
      {"padded to powers of two", fixtures::bmp(3, 2, bitmap_rows()), PIX_RGBA, true, 4,
       {{1, 1, {30, 20, 10, 255}}, {3, 0, {0, 0, 0, 0}}, {3, 1, {0, 0, 0, 0}}}},
      {"stored top-down", fixtures::bmp(3, -2, flipped), PIX_RGBA, false, 3,
       {{0, 1, {0, 0, 0, 0}}, {1, 1, {30, 20, 10, 255}}, {0, 0, {255, 255, 255, 255}}}},
  };
  for (const Case& c : cases) {
    ImageRequest req;
    req.format = c.format;
    req.pow2 = c.pow2;
    Pixbuf px;
    ASSERT_EQ(tex_bmp_decode(fixtures::bytes(c.file), c.file.size(), req, &px, nullptr), IMG_OK)
        << c.name;
    EXPECT_EQ(px.width, c.want_width) << c.name;
    // The image height is 2 in every case, including the file stored top-down with height -2.
    EXPECT_EQ(px.image_height, 2) << c.name;
    expect_pixels(px, c.probes, c.name);
  }
}

TEST(BmpDecode, RefusesOtherDepthsCompressionAndShortFiles) {
  const std::string good = fixtures::bmp(3, 2, bitmap_rows());
  std::string far_offset = good;
  // The pixel offset is the 32-bit field at byte 10, after "BM", the file size and the reserved
  // word. A low byte of 0xF0 makes it 240, past the 78-byte file.
  far_offset[10] = static_cast<char>(0xF0);  // pixels said to start past the end
  struct Case {
    const char* name;
    std::string file;
    int rc;
  };
  // The depth and compression cases change only the header fields the fixture writes. Width 0
  // gives a file with no pixel bytes, and the 5000 x 1 picture is complete but too wide.
  const Case cases[] = {
      {"8 bits", fixtures::bmp(3, 2, bitmap_rows(), 8), IMG_BMP_DEPTH},
      {"32 bits", fixtures::bmp(1, 1, {1, 2, 3, 4}, 32), IMG_BMP_DEPTH},
      {"compressed", fixtures::bmp(3, 2, bitmap_rows(), 24, 1), IMG_BMP_COMPRESSED},
      {"pixels cut short", good.substr(0, good.size() - 1), IMG_DAMAGED},
      {"header cut short", good.substr(0, 30), IMG_DAMAGED},
      {"pixel offset past the end", far_offset, IMG_DAMAGED},
      {"no pixels", fixtures::bmp(0, 2, {}), IMG_DAMAGED},
      {"too large", fixtures::bmp(5000, 1, std::vector<uint8_t>(15000)), IMG_TOO_LARGE},
      {"not a bitmap", "PNG", IMG_NOT_THIS_FORMAT},
  };
  for (const Case& c : cases) {
    ImageRequest req;
    Pixbuf px;
    EXPECT_EQ(tex_bmp_decode(fixtures::bytes(c.file), c.file.size(), req, &px, nullptr), c.rc)
        << c.name;
    EXPECT_TRUE(px.bytes.empty()) << c.name;
  }
  // Every prefix of a good file is decoded. The return code is not checked; only that decoding
  // returns at all.
  for (size_t n = 0; n <= good.size(); ++n) {
    std::string cut = good.substr(0, n);
    ImageRequest req;
    Pixbuf px;
    tex_bmp_decode(fixtures::bytes(cut), cut.size(), req, &px, nullptr);
  }
}

using BmpAlerts = AlertCapture;

TEST_F(BmpAlerts, DamagedBitmapIsAnInformationAlertWrongDepthEndsTheProgram) {
  const std::string good = fixtures::bmp(3, 2, bitmap_rows());
  // Four bytes short of the last row, so the header is whole but the pixels are not.
  const std::string cut = good.substr(0, good.size() - 4);
  Pixbuf px;
  // A damaged bitmap returns 0 and raises a single alert, and the program goes on.
  EXPECT_EQ(tex_bmp_read("pic.bmp", fixtures::bytes(cut), cut.size(), &px, PIX_RGBA, 0, 1, 0), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].rfind("Bitmap file is damaged!", 0), 0u);

  const std::string grey = fixtures::bmp(3, 2, bitmap_rows(), 8);
  // The wrong depth ends the process with exit code 0, so this runs in a child process. Its hook
  // prints the alert to stderr for the death-test pattern to match.
  EXPECT_EXIT(
      {
        g_alert_hooks.box = [](const std::string& t) { fprintf(stderr, "%s\n", t.c_str()); };
        tex_bmp_read("pic.bmp", fixtures::bytes(grey), grey.size(), &px, PIX_RGBA, 0, 1, 0);
      },
      ::testing::ExitedWithCode(0), "Wrong bitmap color depth for texture!\n\nWe need 24-bit color.");
}

}  // namespace
