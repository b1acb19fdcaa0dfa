// Sprite rectangles of the two interface sheets (module sheet): where the
// widgets cut their parts from INTERFACE.PNG (texture 359) and from the
// language's ELEMENTS_<LANGUAGE>.PNG (texture 362).
//
// The sheets are drawn by tools/make_art.py, which places every part at the
// rectangles below; a test checks the shipped sheets against this table.
// Rectangles count y from the top of the sheet, as the generator does; the
// label rows of the elements sheet count from its bottom edge, as the label
// buttons address them.
// State: constant tables. Any thread.
#pragma once

enum { SHEET_INTERFACE = 0, SHEET_ELEMENTS = 1 };

constexpr int kInterfaceSheetSide = 512;
constexpr int kElementsSheetWidth = 1024;
constexpr int kElementsSheetHeight = 128;

struct SpriteRect {
  int sheet;           // SHEET_*
  int x, y;            // top-left pixel, y counted from the top of the sheet
  int width, height;
};

// Three-slice sprites: a left cap, a middle repeated to the width asked for,
// a right cap, each cap `cap` pixels wide.
struct FrameSprite {
  int kind;
  SpriteRect rect;
  int cap;
};
// Kinds 0-5 and 7-10 (interface sheet), 11-13 (label button faces, elements
// sheet); null for any other kind.
const FrameSprite* sheet_frame(int kind);

// Nine-slice panels: corners of `corner` pixels, edges stretched, centre filled.
struct PanelSprite {
  int kind;
  SpriteRect rect;
  int corner;
};
// Kinds 14-22 (interface sheet) and 23 (the light panel of the wizard pages,
// elements sheet); null for any other kind.
const PanelSprite* sheet_panel(int kind);

// Other parts of the interface sheet.
extern const SpriteRect kSheetCheckBox;    // 16 x 16, drawn centred at x, bottom at y
extern const SpriteRect kSheetCheckMark;   // drawn over the box when set
extern const SpriteRect kSheetIcons[5];    // 32 x 32: information, warning, error, question, done
extern const SpriteRect kSheetArrows[4];   // 16 x 16 scroll arrows: up, down, left, right
extern const SpriteRect kSheetSliderTrack; // three-slice like the frames, cap 4
extern const SpriteRect kSheetSliderKnob;

// Label buttons: the seven labels of the elements sheet (0 "QUIT", 1 "GO
// BACK", 2 "CONTINUE", 3 "SELECT ALL", 4 "SELECT NONE", 5 "BUY ONLINE",
// 6 "OPTIONS"); label n spans x from edge n to edge n + 1 of its language.
constexpr int kLabelCount = 7;
constexpr int kLanguages = 6;  // English, French, German, Russian, Italian, Spanish
extern const int g_label_edges[kLanguages][kLabelCount + 1];
// Label rows, counted from the bottom edge of the sheet, each 22 high.
constexpr int kLabelRowHover = 0;
constexpr int kLabelRowHeld = 23;
constexpr int kLabelRowNormal = 46;
constexpr int kLabelHeight = 22;
