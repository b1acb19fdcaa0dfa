// Fonts and text; see font.h.
#include "ui/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/alert.h"
#include "base/log.h"
#include "ui/colour.h"
#include "ui/drawlist.h"
#include "ui/tman.h"

FontState g_font;

namespace {

constexpr const char* kModule = "OGL_font";
// With this language number, font_scale_for returns 0.9 instead of 1.0.
constexpr int kRussian = 3;
const char* const kFontPaths[2] = {"RESOURCE:DejaVuSans.ttf", "RESOURCE:DejaVuSansBold.ttf"};

// Coverage v becomes 255 * (v / 255) ^ 0.6: thin strokes read heavier on the
// light panels.
struct CoverageGamma {
  uint8_t t[256];
  // Built once, during static initialisation, before any glyph is cached.
  CoverageGamma() {
    for (int v = 0; v < 256; ++v)
      t[v] = static_cast<uint8_t>(std::lround(255.0 * std::pow(v / 255.0, 0.6)));
  }
};
const CoverageGamma kGamma;

FT_Face ft_face(const FontFace& f) { return static_cast<FT_Face>(f.face); }

void reset_face(FontFace& f) {
  // The face's height is taken off the shared total before it is zeroed, so atlas_rows stays the
  // sum of the faces' heights.
  g_font.atlas_rows -= f.atlas_height;
  f.atlas_height = 0;
  f.atlas_dirty = false;
  f.glyphs.clear();
  f.atlas = Pixbuf();
  // The face is released before f.bytes is closed, because a memory face reads from those bytes.
  if (f.face) FT_Done_Face(ft_face(f));
  f.face = nullptr;
  f.bytes.close();
  f.pen_x = f.row_top = f.row_height = 0;
  f.loaded = false;
}

// Makes sure a face exists (first use).
FontFace& face_for(int index) {
  FontFace& f = g_font.faces[index];
  // When font_load fails, loaded stays false, so the next call tries again.
  if (!f.loaded) font_load(index, kFontPaths[index]);
  return f;
}

int fixed_advance(int style) {
  switch (style) {
    case FONT_BOLD_FIXED6:
      return 6;
    case FONT_BOLD_FIXED8:
      return 8;
    case FONT_BOLD_FIXED10:
      return 10;
    default:
      return 0;
  }
}

// Grows the atlas to the smallest power of two holding `rows` rows; old rows
// stay where they were, new ones are clear.
void grow_atlas(FontFace& f, int rows) {
  // Starting from 1 when empty: with rows 20 this gives 32; a 32-row atlas asked for 40 rows
  // becomes 64. The resize keeps the old bytes and zero-fills the new rows, and because the width
  // is fixed the old glyph rectangles do not move.
  int h = f.atlas_height ? f.atlas_height : 1;
  while (h < rows) h *= 2;
  if (h == f.atlas_height) return;
  f.atlas.format = PIX_ALPHA;
  f.atlas.width = f.atlas.image_width = kFontAtlasWidth;
  f.atlas.height = f.atlas.image_height = h;
  f.atlas.bytes.resize(static_cast<size_t>(kFontAtlasWidth) * h, 0);
  g_font.atlas_rows += h - f.atlas_height;
  f.atlas_height = h;
}

Glyph cache_glyph(FontFace& f, uint32_t cp) {
  Glyph g;
  FT_Face face = ft_face(f);
  if (!face) {
    g.error = -1;
    return g;
  }
  const FT_Error err = FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
  if (err) {
    g.error = err;
    return g;
  }
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  const int w = static_cast<int>(bm.width), rows = static_cast<int>(bm.rows);
  // Metrics are in 1/64 pixel; the face's horizontal scale is applied by hand to the x values, not
  // to bottom_off.
  g.bearing_x = slot->metrics.horiBearingX * f.scale / 64.0f;
  g.bottom_off = (slot->metrics.horiBearingY - slot->metrics.height) / 64.0f;
  g.advance = slot->metrics.horiAdvance * f.scale / 64.0f;
  if (w > kFontAtlasWidth || bm.pixel_mode != FT_PIXEL_MODE_GRAY) {
    // Nothing this size or kind comes from these faces at this size; keep
    // the advance so the text around it stays in place.
    g.error = -2;
    return g;
  }
  // Shelf packing: a glyph that does not fit in the rest of the row starts a new row below the
  // tallest glyph of the current one.
  if (f.pen_x + w > kFontAtlasWidth) {
    f.row_top += f.row_height;
    f.pen_x = 0;
    f.row_height = 0;
  }
  const int row_height = std::max(f.row_height, rows);
  // When the atlas is full, neither the row nor the pen is changed, so later, narrower glyphs are
  // refused as well only if they also overflow.
  if (f.row_top + row_height > kFontAtlasMaxHeight) {
    g.error = -3;  // the atlas is full: the character takes its room but shows nothing
    return g;
  }
  f.row_height = row_height;
  if (f.row_top + f.row_height > f.atlas_height) grow_atlas(f, f.row_top + f.row_height);
  g.left = f.pen_x;
  g.top = f.row_top;
  g.right = g.left + w;
  g.bottom = g.top + rows;
  for (int y = 0; y < rows; ++y) {
    // Each source row is found through pitch, not width, because a bitmap row may be padded.
    const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    uint8_t* dst = f.atlas.bytes.data() + static_cast<size_t>(g.top + y) * kFontAtlasWidth + g.left;
    for (int x = 0; x < w; ++x) dst[x] = kGamma.t[src[x]];
  }
  // Empty bitmaps, such as a space, leave the atlas clean, so they cause no upload.
  if (w > 0 && rows > 0) f.atlas_dirty = true;
  f.pen_x += w;
  return g;
}

bool is_line_end(uint32_t c) { return c == '\r' || c == '\n'; }

// The advance a character takes in a line: rounded, or the style's fixed one.
int line_advance(int face, int fixed, uint32_t c) {
  if (c == '\t') return 0;
  if (fixed) return fixed;
  return static_cast<int>(std::lround(font_glyph(face, c).advance));
}

}  // namespace

float font_scale_for(int language) { return language == kRussian ? 0.9f : 1.0f; }

void font_set_language(int language) {
  // The old and new scales are compared before the language is stored; only faces already loaded
  // are reloaded, and the others pick up the scale on first use.
  const bool rescale = font_scale_for(language) != font_scale_for(g_font.language);
  g_font.language = language;
  if (!rescale) return;
  for (int i = 0; i < 2; ++i)
    if (g_font.faces[i].loaded) font_load(i, g_font.faces[i].path);
}

bool font_load(int index, const std::string& path) {
  // The FreeType library is created once, on the first load, and shared by both faces.
  if (!g_font.library) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) {
      alert(0, "Unable to initialize freetype.", "", "", "", t_crash, kModule, __LINE__);
      return false;
    }
    g_font.library = lib;
  }
  FontFace& f = g_font.faces[index];
  // Resetting first means a failed load leaves an empty face that is not loaded.
  reset_face(f);
  f.path = path;
  if (!f.bytes.open(path)) {
    alert(0, "Error: unable to make font from file", path,
          "(We could not open the file and read its contents.)", "", t_quit, kModule, __LINE__);
    return false;
  }
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(static_cast<FT_Library>(g_font.library),
                         reinterpret_cast<const FT_Byte*>(f.bytes.begin),
                         static_cast<FT_Long>(f.bytes.size()), 0, &face)) {
    f.bytes.close();
    alert(0, "Error: unable to make font from file", path,
          "(Free-type could not process the .ttf file.)", "", t_quit, kModule, __LINE__);
    return false;
  }
  f.face = face;
  // The size is in 1/64 point at 72 dpi, so one point is one pixel.
  if (FT_Set_Char_Size(face, 0, std::lround(kFontSize * 64), 72, 72)) {
    alert(0, "Error: unable to set char size for font", path, "", "", t_quit, kModule, __LINE__);
    return false;
  }
  f.scale = font_scale_for(g_font.language);
  FT_Matrix m;
  // The transform is 16.16 fixed point: a scale of 0.9 gives 58982 and narrows the glyphs
  // horizontally only.
  m.xx = std::lround(f.scale * 65536.0);
  m.xy = 0;
  m.yx = 0;
  m.yy = 0x10000;
  FT_Set_Transform(face, &m, nullptr);
  // Falls back to 2048 units when the face reports zero, so the divisions below stay finite.
  const float em = face->units_per_EM ? face->units_per_EM : 2048;
  f.ascent = face->ascender * kFontSize / em;
  f.descent = -face->descender * kFontSize / em;
  f.line_height = face->height * kFontSize / em;
  f.loaded = true;
  return true;
}

void font_reload(int which) {
  for (int i = 0; i < 2; ++i)
    if (which == 2 || which == i) font_load(i, kFontPaths[i]);
}

void font_shutdown() {
  for (FontFace& f : g_font.faces) {
    reset_face(f);
    f.path.clear();
    f.uploads = 0;
  }
  if (g_font.library) FT_Done_FreeType(static_cast<FT_Library>(g_font.library));
  g_font.library = nullptr;
  g_font.atlas_rows = 0;
}

// Decodes one UTF-8 character; any invalid lead byte, truncation, bad continuation, overlong form,
// surrogate or value above U+10FFFF gives U+FFFD and moves on by one byte, so decoding picks up
// again at the next byte. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9 and moves pos by 2,
// while C0 80 decodes to 0, below 0x80, and so gives U+FFFD.
uint32_t font_next_char(const char* text, size_t end, size_t* pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = *pos;
  const unsigned char c = s[i];
  int n = 0;
  uint32_t cp = 0, min = 0;
  if (c < 0x80) {
    *pos = i + 1;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    n = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3, cp = c & 0x07, min = 0x10000;
  } else {
    *pos = i + 1;
    return 0xFFFD;
  }
  // A lead byte at i needs n continuation bytes, all before end.
  if (end - i <= static_cast<size_t>(n)) {
    *pos = i + 1;
    return 0xFFFD;
  }
  for (int k = 1; k <= n; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) {
      *pos = i + 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    *pos = i + 1;
    return 0xFFFD;
  }
  *pos = i + n + 1;
  return cp;
}

size_t font_prev_char(const char* text, size_t pos) {
  if (pos == 0) return 0;
  // Step back over up to three continuation bytes, then check that the
  // sequence found really ends at pos; otherwise the last byte stands alone.
  size_t start = pos - 1;
  int back = 0;
  while (start > 0 && back < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
    ++back;
  }
  size_t p = start;
  font_next_char(text, pos, &p);
  // For example, for C3 A9 with pos 2, start goes back to 0 and decoding ends at 2, so it answers
  // 0; a stray A9 at pos - 1 that does not end a full sequence answers pos - 1.
  return p == pos ? start : pos - 1;
}

const Glyph& font_glyph(int index, uint32_t cp) {
  FontFace& f = face_for(index);
  auto it = f.glyphs.find(cp);
  if (it != f.glyphs.end()) return it->second;
  // Glyphs that failed are cached too, with their error, so they are not tried again.
  return f.glyphs.emplace(cp, cache_glyph(f, cp)).first->second;
}

// Always measures with the regular face and its unrounded advances, whatever style the text is
// drawn in.
float font_measure_range(const char* text, size_t len) {
  float w = 0;
  for (size_t i = 0; i < len;) {
    const uint32_t c = font_next_char(text, len, &i);
    if (c != '\t') w += font_glyph(0, c).advance;
  }
  return w;
}

float font_measure(const std::string& text) { return font_measure_range(text.data(), text.size()); }

// Answers how many bytes from the front fit within width, never splitting a character.
size_t font_fit_start(const char* text, size_t len, float width) {
  float sum = 0;
  size_t i = 0;
  while (i < len) {
    size_t next = i;
    const uint32_t c = font_next_char(text, len, &next);
    const float adv = c == '\t' ? 0 : font_glyph(0, c).advance;
    if (sum + adv > width) break;
    sum += adv;
    i = next;
  }
  return i;
}

// Answers the byte offset at which the longest suffix that fits within width begins.
size_t font_fit_end(const char* text, size_t len, float width) {
  float sum = 0;
  size_t i = len;
  while (i > 0) {
    const size_t prev = font_prev_char(text, i);
    size_t p = prev;
    const uint32_t c = font_next_char(text, len, &p);
    const float adv = c == '\t' ? 0 : font_glyph(0, c).advance;
    if (sum + adv > width) break;
    sum += adv;
    i = prev;
  }
  return i;
}

// Widths are sums of rounded (or fixed) advances. When a line reaches wrap, it is cut back to its
// last space, which belongs to neither line. For example, with wrap 50, 10-unit characters and the
// text "aa bbb", the sum reaches 50 after the second b, so the line is "aa" with width 20 and the
// next line starts at "bbb". With no space the line breaks after the character that crossed wrap,
// so it may be wider than wrap. Empty text gives no lines, and a final line end adds no empty
// line.
std::vector<FontLine> font_layout(const std::string& text, float wrap, int style) {
  const int face = style == FONT_REGULAR ? 0 : 1;
  const int fixed = fixed_advance(style);
  const bool wrapping = wrap > 0 && wrap < kFontNoWrap;
  const char* s = text.data();
  const size_t n = text.size();
  std::vector<FontLine> lines;
  size_t pos = 0;
  while (pos < n) {
    FontLine line;
    line.begin = pos;
    int sum = 0;
    size_t last_space = std::string::npos;
    int width_at_space = 0;
    size_t next_start = n;
    bool ended = false;  // the line ended at a line end or at the end of the text
    while (pos < n) {
      size_t after = pos;
      const uint32_t c = font_next_char(s, n, &after);
      if (is_line_end(c)) {
        line.end = pos;
        line.width = static_cast<float>(sum);
        // A carriage return and line feed pair ends one line, not two.
        if (c == '\r' && after < n && s[after] == '\n') ++after;
        next_start = after;
        ended = true;
        break;
      }
      if (c == ' ') {
        last_space = pos;
        width_at_space = sum;
      }
      sum += line_advance(face, fixed, c);
      pos = after;
      if (wrapping && sum >= wrap) break;
    }
    if (!ended) {
      if (pos >= n) {
        line.end = n;
        line.width = static_cast<float>(sum);
        next_start = n;
      } else if (last_space != std::string::npos) {
        line.end = last_space;
        line.width = static_cast<float>(width_at_space);
        next_start = last_space + 1;
      } else {
        line.end = pos;
        line.width = static_cast<float>(sum);
        next_start = pos;
      }
    }
    lines.push_back(line);
    pos = next_start;
    if (wrapping)
      while (pos < n && s[pos] == ' ') ++pos;
  }
  return lines;
}

void font_upload(int index) {
  FontFace& f = g_font.faces[index];
  if (!f.atlas_dirty) return;
  f.atlas_dirty = false;
  // With uploads off, the dirty flag is still cleared, so those changes are not sent later.
  if (!g_font.upload) return;
  ++f.uploads;
  // The whole atlas is sent each time, not just its new rows.
  tman_load_pixbuf(kFontTexture + index, f.atlas, "scratch_array-fonts");
}

float font_draw(DrawList& out, int colour, float x, float y, const std::string& text, float wrap,
                int style, int align) {
  if (text.empty()) return y;
  const int index = style == FONT_REGULAR ? 0 : 1;
  const int fixed = fixed_advance(style);
  const bool wrapping = wrap > 0 && wrap < kFontNoWrap;
  FontFace& f = face_for(index);
  // The layout runs before the upload so that every glyph this text needs is already in the atlas.
  const std::vector<FontLine> lines = font_layout(text, wrap, style);  // caches every glyph
  font_upload(index);
  const InterfaceColour ink =
      colour >= 0 && colour < kInterfaceColours ? g_ui_colours[colour] : InterfaceColour{1, 1, 1};
  for (const FontLine& line : lines) {
    float pen = x;
    if (align == FONT_CENTRE) pen -= line.width / 2;
    if (align == FONT_RIGHT) pen -= line.width;
    DrawCmd mark;
    mark.kind = DL_MARK;
    mark.tag = "text";
    mark.text = text.substr(line.begin, line.end - line.begin);
    mark.x = pen;
    // The marker's box runs from the descent below the baseline to the ascent above it.
    mark.y = y - f.descent;
    mark.w = line.width;
    mark.h = f.ascent + f.descent;
    mark.colour = colour;
    mark.r = ink.r, mark.g = ink.g, mark.b = ink.b;
    mark.texture = index;  // the face, for tests: 0 regular, 1 bold
    out.cmds.push_back(mark);
    for (size_t i = line.begin; i < line.end;) {
      const uint32_t c = font_next_char(text.data(), line.end, &i);
      if (c == '\t') continue;
      const Glyph& g = font_glyph(index, c);
      if (!g.error && g.right > g.left && g.bottom > g.top) {
        DrawCmd q;
        q.texture = kFontTexture + index;
        // Positions are rounded to whole units so that atlas pixels land on whole pixels.
        q.x = std::round(pen + g.bearing_x);
        q.y = std::round(y + g.bottom_off);
        q.w = static_cast<float>(g.right - g.left);
        q.h = static_cast<float>(g.bottom - g.top);
        q.u0 = static_cast<float>(g.left);
        q.u1 = static_cast<float>(g.right);
        // v0 is the larger row number, because the quad's y runs up while the atlas rows run down.
        q.v0 = static_cast<float>(g.bottom);  // the atlas's rows run top to bottom
        q.v1 = static_cast<float>(g.top);
        q.r = ink.r, q.g = ink.g, q.b = ink.b;
        q.colour = colour;
        out.cmds.push_back(q);
      }
      // The pen moves by the unrounded advance, while line.width (used for alignment) was summed
      // from rounded ones.
      pen += fixed ? static_cast<float>(fixed) : g.advance;
    }
    if (wrapping) y -= kFontLineStep;
  }
  // font_layout may have cached glyphs the first upload missed (none today,
  // but the draw must never show a blank for a glyph just added).
  font_upload(index);
  // When wrapping, this is the y one line step below the last line.
  return y;
}
