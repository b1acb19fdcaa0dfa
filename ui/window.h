// Window and OpenGL context (module window): the program's one window of
// fixed size with a compatibility OpenGL context (the fixed pipeline), the
// display check at start-up, the event pump that fills the input state, frame
// presentation, loader contexts for loader threads, and the release at shutdown.
//
// This is the only file that calls SDL for the window (SDL's message box
// lives with the alert call). The size and placement rules are pure
// functions (window_display_check, window_plan) tested without a display.
// Called by start-up, the main loop and shutdown; loader threads call
// window_loader_make_current and window_loader_release.
// State: g_window and g_screen, one process-wide instance each, alive from
// start-up to shutdown. Main thread only, apart from the loader calls.
#pragma once

#include <string>

struct InputState;
struct KeyCode;

// A display mode as the system reports it.
struct DisplayMode {
  int left = 0, top = 0;  // the monitor's position on the desktop
  int width = 0, height = 0, bpp = 0, refresh = 0;
};

struct ScreenState {
  int current_screen = -1;           // -1 before the first pass, 0 while the wizard is shown
  int full_screen_shown = 0;         // a full-window screen (in-window alert) covers the wizard
  float offset_x = 0, offset_y = 0;  // layout origin inside the client area
  int full_screen = 0;               // the window is a borderless pop-up covering the desktop
  int window_width = 800, window_height = 600;                  // wanted client size when windowed
  int fs_width = 0, fs_height = 0, fs_bpp = 0, fs_refresh = 0;  // wanted mode; 0: the desktop's
  int client_width = 0, client_height = 0;                      // client size in use
  int colour_depth = 24;  // bits per pixel of the current display mode
  float scale = 1.0f;     // interface scale; mouse positions are divided by it
};

struct WindowRecord {
  void* window = nullptr;        // SDL_Window* (written by window_create, main thread)
  void* context = nullptr;       // main SDL_GLContext
  int created = 0;               // 1 once the window and its context exist
  int video_started = 0;         // SDL's video subsystem is up
  int mode_changed = 0;          // the display runs a mode we set (restored at shutdown)
  int aa_requested = 0;          // 0 in this program; 1 to 4 ask for 2, 4, 8 or 16 samples
  int aa_obtained = 0;           // 0 to 4
  int vsync_a = 0, vsync_b = 1;  // swap interval settings; the interval asked for is 2a + b
  int vsync_set = 0;             // the swap interval could be set
  int loader_available = 0;      // a loader context could be made at start-up (threaded OpenGL)
  void (*redraw)() = nullptr;    // the window's picture was lost or changed size (exposed,
                                 //   shown, resized): the next frame is drawn in full
  // Set by the presentation: the close button is offered to it first (true:
  // it takes the close as its own Quit; else the quit flag is set), and every
  // key to the focused text field before the page sees it.
  bool (*close_hook)() = nullptr;
  bool (*key_offer)(const KeyCode& key) = nullptr;
};

extern WindowRecord g_window;  // lives for the whole run
extern ScreenState g_screen;   // lives for the whole run

// ---- pure rules

// Start-up display check: a desktop narrower than 1024 or lower than 768 sets
// full screen, with the wanted mode raised to at least 1024 x 768 in the
// desktop's depth and refresh rate. Colour depth = the desktop's.
void window_display_check(ScreenState& s, const DisplayMode& desktop);

// Where and how the window is made.
struct WindowPlan {
  int x = 0, y = 0;  // position of the client area's top-left corner
  int client_width = 0, client_height = 0;
  bool borderless = false;  // a pop-up without title bar and border
  bool set_mode = false;    // switch the display to mode_* first
  int mode_width = 0, mode_height = 0, mode_bpp = 0, mode_refresh = 0;
  std::string log_line;  // "The window was last: ..." when the window had to shrink
};
// mode_available: the display offers the wanted full-screen mode exactly.
// Updates the window size (the 1024 x 768 rule) and the client size in s.
WindowPlan window_plan(ScreenState& s, const DisplayMode& desktop, int offset_x, int offset_y,
                       bool mode_available);

// ---- the window

// Starts SDL's video subsystem. 0, or why there is no display (the text for
// the one-line note): no DISPLAY, or a video driver without a screen.
int window_video_start(std::string* why);
// Monitor's current mode; false when the system does not report it.
bool window_query_display(int monitor, DisplayMode* out);
// The start-up display check on the real display (flag 1).
void window_check_display();
// Creates the window and its context and sets the default OpenGL state.
// 1 on success; 0 after logging why (start-up then shows the graphics alert).
int window_create();
// Turns waiting events into the input state: every waiting event, or when
// none was waiting, the first to arrive within wait_ms and any after it.
// Answers the number of events handled. The close button sets the quit flag.
int window_pump(InputState& in, int wait_ms);
void window_present();
// Puts the mouse pointer at (x, y) in interface units (y up), as the input
// state counts it; nothing when the window does not have the pointer's focus.
void window_warp_mouse(float x, float y);
// The desktop's clipboard as UTF-8 text ("" when empty or unreadable).
std::string window_clipboard_get();
void window_clipboard_set(const std::string& text);
// Shutdown: back to the desktop's mode, contexts released, window gone.
void window_shutdown();
// SDL's entry point lookup (null when missing).
void* window_gl_lookup(const char* name);

// Loader contexts: made on the main thread sharing textures with the main
// context (a context created on a worker would not share), then made current
// on the loader thread. Null on failure (logged).
void* window_loader_create();
// Loader thread: 1 when the context is current on this thread, else 0 after
// the log line.
int window_loader_make_current(void* loader);
void window_loader_release();              // loader thread, before it ends
void window_loader_destroy(void* loader);  // main thread, after the loader thread ended
