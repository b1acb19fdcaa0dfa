// Fonts and text (module font): the two built-in faces (DejaVu Sans and its
// bold), glyphs rasterised on first use into one alpha atlas per face,
// measuring, fitting a width, wrapping, and text recorded into a draw list as
// one quad per glyph.
//
// Called by widgets and the wizard's window presentation (draw, measure,
// fit), by start-up (the language, which narrows Cyrillic text in Russian).
// State: g_font, one process-wide instance; faces are made by their first
// use and live until font_shutdown; the glyph tables and atlases only grow,
// a reload empties them. Main thread only (the caches have no locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/xmap.h"
#include "ui/pixbuf.h"

struct DrawList;

constexpr int kFontAtlasWidth = 1024;
constexpr int kFontAtlasMaxHeight = 4096;  // a face that fills this stops caching (never seen)
constexpr int kFontTexture = 360;          // atlas texture slot of face 0; face 1 uses 361
constexpr float kFontSize = 10.5f;         // pixels
constexpr float kFontLineStep = 10.0f;     // baseline step between wrapped lines
constexpr float kFontNoWrap = 9999.0f;     // wrap widths from here on do not wrap

enum FontStyle {
  FONT_REGULAR = 0,
  FONT_BOLD = 1,
  FONT_BOLD_FIXED6 = 2,  // bold, every advance forced to 6, 8 or 10 pixels
  FONT_BOLD_FIXED8 = 3,  //   (columns of digits)
  FONT_BOLD_FIXED10 = 4,
};
enum FontAlign { FONT_LEFT = 0, FONT_CENTRE = 1, FONT_RIGHT = 2 };

struct Glyph {
  int left = 0, top = 0, right = 0, bottom = 0;  // atlas pixels, rows counted from the top
  float bearing_x = 0;                           // pen to the bitmap's left edge
  float bottom_off = 0;  // baseline to the bitmap's bottom row (negative below)
  float advance = 0;
  int error = 0;  // the rasteriser's error; such a glyph is drawn as nothing
};

struct FontFace {
  std::string path;          // "RESOURCE:DejaVuSans.ttf" or a plain file (set by font_load)
  bool loaded = false;       // font_load succeeded
  int atlas_height = 0;      // rows in use, a power of two; 0 before the first glyph
  bool atlas_dirty = false;  // glyphs were added since the last upload
  int pen_x = 0, row_top = 0, row_height = 0;      // where the next glyph goes
  float ascent = 0, descent = 0, line_height = 0;  // face metrics at the size
  float scale = 1.0f;                              // horizontal scale of the loaded face
  Pixbuf atlas;          // coverage bytes (PIX_ALPHA), kFontAtlasWidth wide, atlas_height
                         //   rows; the first stored row is the atlas's top row
  void* face = nullptr;  // the rasteriser's face
  Xmap bytes;            // the font file or resource; the face reads it while it lives
  std::unordered_map<uint32_t, Glyph> glyphs;
  int uploads = 0;  // atlas uploads so far (tests, benchmark)
};

struct FontState {
  void* library = nullptr;  // the rasteriser, started by the first load
  FontFace faces[2];        // 0 regular, 1 bold
  int language = 0;         // interface language (3, Russian, narrows the faces); start-up
  long atlas_rows = 0;      // rows of both atlases ("font/tex_mem")
  bool upload = true;       // false: atlases are never handed to the texture manager (tests)
};

extern FontState g_font;

// Sets the interface language; when that changes the horizontal scale, the
// faces already made are reloaded.
void font_set_language(int language);
// 0.9 for Russian, else 1.0.
float font_scale_for(int language);
// (Re)loads face index (0, 1) from path, or both (index 2) from their
// built-in paths. Failures are alerts that end the program, as the faces are
// built in; answers false when an alert returned.
bool font_load(int index, const std::string& path);
void font_reload(int which);
// Frees both faces and the rasteriser (shutdown, tests).
void font_shutdown();

// The next code point of text[*pos .. end) and the position after it; a byte
// that begins no valid UTF-8 sequence counts alone, as U+FFFD.
uint32_t font_next_char(const char* text, size_t end, size_t* pos);
// The start of the character before position pos (pos > 0).
size_t font_prev_char(const char* text, size_t pos);

// The glyph of a code point in a face, cached on first use.
const Glyph& font_glyph(int face, uint32_t cp);

// Width of the text in the regular face: the sum of its advances.
float font_measure(const std::string& text);
float font_measure_range(const char* text, size_t len);
// Byte position of the first character that no longer fits into width,
// adding from the start.
size_t font_fit_start(const char* text, size_t len, float width);
// Byte position from which the characters up to the end fit into width,
// adding from the end backward.
size_t font_fit_end(const char* text, size_t len, float width);

// One line of a laid-out text: bytes [begin, end) and its width (sum of the
// rounded advances, or the fixed ones).
struct FontLine {
  size_t begin = 0, end = 0;
  float width = 0;
};
// Splits text into lines for the style and wrap width (wrapping is on for
// 0 < wrap < kFontNoWrap): a line takes characters while its width is below
// the wrap width, then ends at its last space (not drawn), or after the
// character that reached the width when it has none; carriage returns and
// line feeds always end a line. Spaces at the start of a wrapped line are skipped.
std::vector<FontLine> font_layout(const std::string& text, float wrap, int style);

// Records the text: x, y is the first line's baseline, align FONT_*; answers
// the baseline after the last line (y - 10 per line when wrapping, else y).
float font_draw(DrawList& out, int colour, float x, float y, const std::string& text, float wrap,
                int style, int align);
// Hands the atlas of a face to the texture manager when glyphs were added.
void font_upload(int face);
