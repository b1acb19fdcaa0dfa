// What the window shows outside the wizard's pages (module screen): the
// backdrop of every frame (background and map pictures) and the start-up
// status display (a glass panel and a progress bar over the backdrop), with
// the sprite drawing they need from the interface sheet.
//
// It also decides which frames are drawn at all: a frame equal to the one
// the window shows is neither drawn nor presented again.
// Called by start-up and the main loop, with the main context current.
// State: what the window shows (private to screen.cpp); reads the texture
// slots and g_screen. Main thread.
#pragma once

#include <string>

struct DrawList;
struct PanelSprite;
struct FrameSprite;

// Where the backdrop puts the map picture (interface units, y up).
struct MapPlace {
  float x, y, width, height;
};
MapPlace screen_map_place();

// Starts a frame: the projection, and the background and the map (without
// the map when a page covers its place) under whatever the frame draws
// (drawn with it, or not at all when the frame turns out to be the one the
// window shows).
void screen_draw_backdrop(bool map = true);
// The frame's draw list over the backdrop. When the frame is the backdrop
// and a list equal quad for quad to the frame the window shows, with no
// texture loaded since and no redraw asked for, nothing is drawn.
void screen_draw_list(const DrawList& list);
// Ends the frame: true when something was drawn, so it must be presented.
// go_on: the pass draws on after this present, over the same backdrop.
bool screen_frame_end(bool go_on = false);
// The window's picture is gone or needed (exposed, resized, read back): the
// next frame is drawn whatever it holds.
void screen_redraw();
// Draws every frame, also the unchanged ones (benchmarks time the drawing).
void screen_draw_every_frame(bool on);
// The start-up status display: the glass panel, the bar filled to fraction
// (0..1) and the status text, drawn over the frame's backdrop.
void screen_draw_status(float fraction, const std::string& text = "");
// The bar's extent for a client width: from x 8 to 1016, kept inside the window.
void screen_status_bar_extent(int client_width, float* x0, float* x1);

// A nine-slice panel of the interface sheet (x, y lower-left corner).
void screen_draw_panel(const PanelSprite& p, float x, float y, float w, float h);
// A three-slice frame of the interface sheet, its own height high.
void screen_draw_frame(const FrameSprite& f, float x, float y, float w);
