// The window presentation's part of start-up, of each main-loop pass and of
// shutdown (module gui): the window and its context, the capability check,
// the texture manager and the interface images, the start-up status
// display, the event pump and presenting each frame. Until the wizard's pages
// are drawn, a pass shows the background and the map.
//
// Called by start-up (app.cpp) in its fixed order, by the main loop and by
// shutdown; nothing here runs in a terminal run.
// State: g_gui, one process-wide instance, alive for the whole run. Main thread only.
#pragma once

#include <string>

#include "ui/colour.h"
#include "ui/pixbuf.h"

struct Gui {
  bool active = false;          // the window is the presentation (written by gui_open_display)
  bool window_open = false;     // the window and its context exist
  bool status_active = false;   // the start-up status display draws (from the first frame)
  int status_messages = 0;      // status messages shown so far (the bar's default fill)
  std::string no_display_note;  // why the terminal is used instead (for the one-line note)
  Pixbuf interface_image;       // decoded INTERFACE.PNG, kept for the run (colours, texture 359)
  InterfaceColour colours[kInterfaceColours];  // interface colours; 39 to 52 and 44 from the sheet
  bool trace = false;  // --trace_window: the interface colours and each pass's input go to the log
  double first_frame_time =
      -1;  // monotonic clock when the first frame was presented (-1: none yet)
};

extern Gui g_gui;  // lives for the whole run

// Decides the presentation: false with no_display_note set when there is no
// display (or --headless, without a note). Starts SDL's video on success.
bool gui_open_display();
// Window size, display check, window and context (quitting alert on
// failure), capabilities; decides threaded OpenGL for the worker pool.
void gui_init_window();
// Texture manager, map and background, the interface image with its alert,
// texture 359, the interface colours, the first frame; then graphics are
// ready and alerts are drawn in the window.
void gui_init_images();
// The elements sheet of the language (texture 362).
void gui_load_elements(int language);
// The window's side of the wizard's presentation: the clipboard, the early
// present of a pressed choice and the passes of the modal questions and alerts
// (gui_init_images installs them).
void gui_install_hooks();
// The start-up status message: drawn and presented while the status display
// is active (fraction < 0: the count of earlier messages / 100).
void gui_status(const std::string& text, float fraction = -1);
// Main-loop pass, first part: per-pass input flags cleared, the first screen
// state, the event pump (waits at most wait_ms when nothing was waiting).
void gui_pass_input(int wait_ms);
// Draws what the window shows this pass (the backdrop for now).
void gui_draw_frame();
// Main-loop pass, last part: texture-failure alerts, present, deletion queue.
void gui_pass_end(bool full_window_screen);
// Textures, contexts and window released; the desktop's mode restored.
void gui_shutdown();
