// Colour settings and the interface sheet's colour legend; see colour.h.
#include "ui/colour.h"

#include <cmath>

#include "ui/pixbuf.h"

// Fills the identity table, so decoders that run before colour_set_gamma leave every sample as
// stored, matching interface_gamma 1.0.
ColourSettings::ColourSettings() {
  for (int i = 0; i < 256; ++i) gamma_table[i] = static_cast<uint8_t>(i);
}

ColourSettings g_colour;

void colour_set_gamma(double gamma) {
  // The test is written as !(gamma > 0) so that NaN, zero and negative values all fall back to
  // 1.0.
  if (!(gamma > 0)) gamma = 1.0;
  g_colour.interface_gamma = gamma;
  for (int i = 0; i < 256; ++i) {
    // For example, with gamma 2.2 and i = 128: 128 / 255 ≈ 0.502, raised to 1 / 2.2 ≈ 0.455 gives
    // ≈ 0.731, and 255 times that is ≈ 186.4, stored as 186.
    const double v = 255.0 * std::pow(i / 255.0, 1.0 / gamma);
    g_colour.gamma_table[i] = static_cast<uint8_t>(std::lround(std::fmin(255.0, v)));
  }
}

const LegendSwatch g_legend[kLegendSwatches] = {
    {39, "BACKGROUND", 319, 356, 68, 85, 105},
    {40, "MENU RECTANGLE", 319, 364, 97, 97, 92},
    {41, "MENU HILIGHT", 319, 372, 23, 40, 60},
    {42, "MENU RECTANGLE", 319, 380, 142, 143, 139},
    {43, "MENU TEXT", 319, 388, 255, 255, 255},
    {45, "SUBTITLE BAR TXT", 319, 396, 241, 241, 241},
    {46, "TAB FRONT", 319, 404, 23, 40, 60},
    {47, "TAB BACK", 319, 412, 112, 118, 128},
    {48, "METAL TEXT", 319, 420, 49, 57, 71},
    {50, "LIST TEXT", 319, 428, 55, 60, 69},
    {51, "PEN LINE", 319, 436, 51, 59, 71},
    {52, "GLASS HELP TXT", 319, 444, 144, 226, 187},
    {49, "COCKPIT-MAKER TEXT", 395, 396, 226, 226, 226},
};

// Colour 44 has no swatch, so it is derived from 40 and 43 after they are filled; the division is
// in float, so the mean is not truncated.
static void set_mean_44(InterfaceColour* c) {
  c[44].r = (c[40].r + c[43].r) / 2;
  c[44].g = (c[40].g + c[43].g) / 2;
  c[44].b = (c[40].b + c[43].b) / 2;
}

bool colour_read_legend(const Pixbuf& sheet, InterfaceColour* colours) {
  if (sheet.format != PIX_RGB && sheet.format != PIX_RGBA) return false;
  // Every pixel is checked before any colour is written, which is what keeps colours untouched on
  // failure.
  for (const LegendSwatch& s : g_legend)
    if (!sheet.pixel_from_top(s.x, s.y)) return false;
  for (const LegendSwatch& s : g_legend) {
    const uint8_t* p = sheet.pixel_from_top(s.x, s.y);
    // The swatch number is the index, so colour 49 is filled from the last table entry even though
    // it comes out of order.
    colours[s.number] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
  }
  set_mean_44(colours);
  return true;
}

void colour_builtin_legend(InterfaceColour* colours) {
  for (const LegendSwatch& s : g_legend)
    colours[s.number] = {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f};
  set_mean_44(colours);
}

InterfaceColour g_ui_colours[kInterfaceColours];

// The order matters: white everywhere first, then the legend overwrites 39 to 52, then the named
// numbers outside it; 48 and 50 keep their legend values.
void colour_default_palette(InterfaceColour* colours) {
  for (int i = 0; i < kInterfaceColours; ++i) colours[i] = {1, 1, 1};
  colour_builtin_legend(colours);
  colours[COLOUR_PAGE_TEXT] = {28 / 255.0f, 33 / 255.0f, 41 / 255.0f};
  colours[COLOUR_WIDGET_TINT] = {1, 1, 1};
  // The current step stands out from the list text (colour 50, a dark grey)
  // by hue as well as by weight.
  colours[COLOUR_CURRENT_STEP] = {18 / 255.0f, 104 / 255.0f, 196 / 255.0f};
  colours[COLOUR_HIGHLIGHT] = {18 / 255.0f, 104 / 255.0f, 196 / 255.0f};
  colours[COLOUR_WHITE] = {1, 1, 1};
}
