// Sprite rectangles of the interface sheets; see sheet.h.
#include "ui/sheet.h"

namespace {

constexpr int I = SHEET_INTERFACE;
constexpr int E = SHEET_ELEMENTS;

const FrameSprite kFrames[] = {
    {0, {I, 2, 2, 100, 26}, 10},    // bar
    {1, {I, 106, 2, 100, 26}, 20},  // bar with wide caps
    {2, {I, 210, 2, 52, 26}, 10},   // choice button face
    {3, {I, 266, 2, 52, 26}, 10},   // choice button, selected overlay
    {4, {I, 2, 34, 28, 16}, 10},    // progress trough
    {5, {I, 34, 34, 28, 16}, 10},   // progress fill
    {7, {I, 66, 34, 65, 24}, 10},   // field frame
    {8, {I, 135, 34, 16, 16}, 7},   // small box
    {9, {I, 322, 2, 51, 26}, 10},   // tab (text fields)
    {10, {I, 377, 2, 68, 24}, 26},  // wide tab (pop-up selectors)
    {11, {E, 926, 0, 48, 31}, 16},  // label button face, normal
    {12, {E, 975, 0, 48, 31}, 16},  // label button face, held
    {13, {E, 877, 0, 48, 31}, 16},  // label button face, disabled
};

const PanelSprite kPanels[] = {
    {14, {I, 2, 64, 64, 64}, 12},    // light card
    {15, {I, 68, 64, 64, 64}, 12},   // dark card (status display)
    {16, {I, 134, 64, 64, 64}, 12},  // title band, accent
    {17, {I, 200, 64, 64, 64}, 12},  // inset well
    {18, {I, 266, 64, 64, 64}, 12},  // glass (help lines)
    {19, {I, 332, 64, 64, 64}, 12},  // light card with an accent top edge
    {20, {I, 398, 64, 64, 64}, 12},  // warning card
    {21, {I, 2, 132, 64, 64}, 12},   // error card
    {22, {I, 68, 132, 64, 64}, 16},  // soft shadow
    {23, {E, 960, 64, 64, 64}, 12},  // wizard page panel
};

}  // namespace

const SpriteRect kSheetCheckBox = {I, 155, 34, 16, 16};
const SpriteRect kSheetCheckMark = {I, 175, 34, 16, 16};
const SpriteRect kSheetIcons[5] = {
    {I, 134, 132, 32, 32}, {I, 170, 132, 32, 32}, {I, 206, 132, 32, 32},
    {I, 242, 132, 32, 32}, {I, 278, 132, 32, 32},
};
const SpriteRect kSheetArrows[4] = {
    {I, 314, 132, 16, 16}, {I, 334, 132, 16, 16}, {I, 354, 132, 16, 16}, {I, 374, 132, 16, 16},
};
const SpriteRect kSheetSliderTrack = {I, 134, 170, 64, 8};
const SpriteRect kSheetSliderKnob = {I, 202, 168, 14, 14};

const int g_label_edges[kLanguages][kLabelCount + 1] = {
    {0, 56, 145, 246, 357, 489, 605, 691},  // English
    {0, 91, 172, 284, 477, 695, 874, 958},  // French
    {0, 96, 181, 256, 422, 611, 762, 859},  // German
    {0, 75, 144, 211, 346, 422, 501, 616},  // Russian
    {0, 54, 212, 312, 480, 673, 840, 921},  // Italian
    {0, 60, 156, 269, 421, 606, 789, 892},  // Spanish
};

const FrameSprite* sheet_frame(int kind) {
  for (const FrameSprite& f : kFrames)
    if (f.kind == kind) return &f;
  return nullptr;
}

const PanelSprite* sheet_panel(int kind) {
  for (const PanelSprite& p : kPanels)
    if (p.kind == kind) return &p;
  return nullptr;
}
