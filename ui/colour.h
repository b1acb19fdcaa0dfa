// Colour settings (module colour): the interface gamma that the image decoders
// apply, and the interface colours read from the colour legend of the
// interface sheet (INTERFACE.PNG).
//
// The legend is a column of small swatches in the sheet's lower middle; start-up
// reads the interface colours 39 to 52 from fixed pixels of the decoded sheet,
// so the look of the program can be changed by editing the picture alone.
// State: g_colour, one process-wide instance set at start-up and read-only
// afterwards (the decoders read it on any thread).
#pragma once

#include <cstdint>

struct Pixbuf;

struct ColourSettings {
  double interface_gamma = 1.0;  // 1.0 keeps every sample as stored; written by colour_set_gamma
  uint8_t gamma_table[256];      // sample -> sample for interface_gamma; written with it
  ColourSettings();
};

extern ColourSettings g_colour;  // lives for the whole run

// Sets the interface gamma (values <= 0 count as 1.0) and its table:
// out = 255 * (in / 255) ^ (1 / gamma), rounded.
void colour_set_gamma(double gamma);

struct LegendSwatch {
  int number;           // interface colour number
  const char* label;    // the legend's label beside the swatch
  int x, y;             // the pixel read, y counted from the top of the sheet
  uint8_t r, g, b;      // the built-in value (what the shipped sheet holds)
};

constexpr int kLegendSwatches = 13;
extern const LegendSwatch g_legend[kLegendSwatches];

// Interface colour numbers 0 .. kInterfaceColours - 1, components 0 to 1.
constexpr int kInterfaceColours = 128;
struct InterfaceColour {
  float r, g, b;
};

// Reads the legend of the decoded interface sheet into colours (index =
// colour number): the 13 swatches, and colour 44 as the mean of colours 40
// and 43. Answers false (colours untouched) when the sheet is smaller than
// the legend's pixels or not RGB/RGBA.
bool colour_read_legend(const Pixbuf& sheet, InterfaceColour* colours);
// The same colours from the built-in values.
void colour_builtin_legend(InterfaceColour* colours);

// The interface colours the widgets and texts are drawn in. Start-up fills
// them with colour_default_palette and then reads 39 to 52 from the sheet;
// the wizard frame sets 113 to white before it draws. Main thread.
extern InterfaceColour g_ui_colours[kInterfaceColours];
// Colour numbers the widgets and pages use beyond the legend.
enum {
  COLOUR_PAGE_TEXT = 12,     // page titles and body text
  COLOUR_BUTTON_TEXT = 48,   // button labels (legend "METAL TEXT")
  COLOUR_LIST_TEXT = 50,     // list text, the steps not current (legend "LIST TEXT")
  COLOUR_WIDGET_TINT = 57,   // frames of fields and selectors
  COLOUR_STATUS_TEXT = 69,   // the start-up status display's message
  COLOUR_CURRENT_STEP = 73,  // the current step of the step list
  COLOUR_HIGHLIGHT = 91,     // a highlighted button label
  COLOUR_WHITE = 113,        // sprites as drawn
};
// The built-in legend plus the program's palette: a dark page text, a white
// widget tint, a blue current step and highlight, everything else white.
void colour_default_palette(InterfaceColour* colours);
