// What the window shows outside the wizard's pages (module screen): the
// backdrop of every frame (background and map pictures) and the start-up
// status display (a glass panel and a progress bar over the backdrop), with
// the sprite drawing they need from the interface sheet.
//
// Called by start-up and the main loop, with the main context current.
// State: none of its own; reads the texture slots and g_screen. Main thread.
#pragma once

struct PanelSprite;
struct FrameSprite;

// Where the backdrop puts the map picture (interface units, y up).
struct MapPlace {
  float x, y, width, height;
};
MapPlace screen_map_place();

// Clears the frame and draws the background and the map (without the map
// when a page covers its place).
void screen_draw_backdrop(bool map = true);
// The start-up status display: the glass panel and the bar filled to
// fraction (0..1). The status text joins it once the fonts are drawn.
void screen_draw_status(float fraction);
// The bar's extent for a client width: from x 8 to 1016, kept inside the window.
void screen_status_bar_extent(int client_width, float* x0, float* x1);

// A nine-slice panel of the interface sheet (x, y lower-left corner).
void screen_draw_panel(const PanelSprite& p, float x, float y, float w, float h);
// A three-slice frame of the interface sheet, its own height high.
void screen_draw_frame(const FrameSprite& f, float x, float y, float w);
