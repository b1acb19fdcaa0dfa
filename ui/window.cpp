// Window, OpenGL context and event pump on SDL2; see window.h.
#include "ui/window.h"

#include <SDL.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"
#include "ui/gl_draw.h"
#include "ui/input.h"

// Process-wide window record, filled by window_create and cleared by window_shutdown; the
// presentation also stores its redraw, close and key hooks here.
WindowRecord g_window;
ScreenState g_screen;

namespace {

// The record holds the window as an untyped pointer, and every SDL call in this file gets it back
// through this cast; the result is null before creation and after shutdown.
SDL_Window* sdl_window() { return static_cast<SDL_Window*>(g_window.window); }

// Keypad digits are offsets from IKEY_KP_0, so keypad 7 gives IKEY_KP_0 + 7; the left and right
// variants of shift, control and alt each fold into one code.
int key_of(SDL_Keycode k) {
  switch (k) {
    case SDLK_LEFT:
      return IKEY_LEFT;
    case SDLK_RIGHT:
      return IKEY_RIGHT;
    case SDLK_UP:
      return IKEY_UP;
    case SDLK_DOWN:
      return IKEY_DOWN;
    case SDLK_KP_0:
      return IKEY_KP_0;
    case SDLK_KP_1:
      return IKEY_KP_0 + 1;
    case SDLK_KP_2:
      return IKEY_KP_0 + 2;
    case SDLK_KP_3:
      return IKEY_KP_0 + 3;
    case SDLK_KP_4:
      return IKEY_KP_0 + 4;
    case SDLK_KP_5:
      return IKEY_KP_0 + 5;
    case SDLK_KP_6:
      return IKEY_KP_0 + 6;
    case SDLK_KP_7:
      return IKEY_KP_0 + 7;
    case SDLK_KP_8:
      return IKEY_KP_0 + 8;
    case SDLK_KP_9:
      return IKEY_KP_0 + 9;
    case SDLK_KP_PERIOD:
      return IKEY_KP_DECIMAL;
    case SDLK_KP_ENTER:
      return IKEY_KP_ENTER;
    case SDLK_RETURN:
      return IKEY_ENTER;
    case SDLK_ESCAPE:
      return IKEY_ESCAPE;
    case SDLK_BACKSPACE:
      return IKEY_BACKSPACE;
    case SDLK_TAB:
      return IKEY_TAB;
    case SDLK_DELETE:
      return IKEY_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return IKEY_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return IKEY_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
      return IKEY_ALT;
    case SDLK_CAPSLOCK:
      return IKEY_CAPS_LOCK;
    case SDLK_NUMLOCKCLEAR:
      return IKEY_NUM_LOCK;
    case SDLK_SCROLLLOCK:
      return IKEY_SCROLL_LOCK;
    default:
      // SDL keycodes of printable keys equal their ASCII values, so 'a' (97) comes through as 97;
      // only 32 (space) to 126 pass, and any other unlisted key becomes IKEY_OTHER.
      return k >= 32 && k < 127 ? static_cast<int>(k) : IKEY_OTHER;
  }
}

// The mapping is copied from g_screen on every event, so input conversions from window pixels to
// interface units always use the current scale, origin and client height.
void handle(InputState& in, const SDL_Event& e) {
  InputMapping m;
  m.client_height = g_screen.client_height;
  m.scale = g_screen.scale;
  m.offset_x = g_screen.offset_x;
  m.offset_y = g_screen.offset_y;
  switch (e.type) {
    case SDL_QUIT:
      in.quit_requested = 1;
      // The close hook is asked first; when it returns true it takes the close as its own, and
      // when it returns false or no hook is set the quit flag is set; quit_requested is set either
      // way.
      if (!(g_window.close_hook && g_window.close_hook())) g_quit_flag = 1;
      break;
    case SDL_WINDOWEVENT:
      // The title bar's close button takes the same path as SDL_QUIT.
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        in.quit_requested = 1;
        if (!(g_window.close_hook && g_window.close_hook())) g_quit_flag = 1;
      } else if ((e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                  e.window.event == SDL_WINDOWEVENT_SHOWN ||
                  e.window.event == SDL_WINDOWEVENT_RESTORED ||
                  e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) &&
                 g_window.redraw) {
        // These events mean the drawn picture may be lost or resized, so the presentation is asked
        // for a full redraw; without a redraw hook they are ignored.
        g_window.redraw();
      }
      break;
    case SDL_MOUSEMOTION:
      input_mouse_move(in, m, e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Button events carry their own position, so the pointer is moved first and the press lands
      // where the click was, even without a motion event before it.
      input_mouse_move(in, m, e.button.x, e.button.y);
      input_mouse_button(in, e.button.button == SDL_BUTTON_RIGHT ? 3 : e.button.button,
                         e.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_MOUSEWHEEL: {
      // SDL counts notches; the wheel sum counts in hundred-twentieths of one.
      float y = e.wheel.preciseY;
      // With natural scrolling SDL reports flipped values; negating them gives the physical
      // direction.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      // One notch becomes 120 and half a notch 60; lround rounds halves away from zero, so -0.504
      // notches (-60.48) gives -60.
      input_wheel(in, static_cast<int>(std::lround(y * 120.0f)));
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      KeyEvent k;
      k.key = key_of(e.key.keysym.sym);
      k.down = e.type == SDL_KEYDOWN;
      k.repeat = e.key.repeat != 0;
      const Uint16 mod = e.key.keysym.mod;
      // KMOD_SHIFT, KMOD_CTRL and KMOD_ALT each cover both sides, so either key sets the flag.
      k.shift = (mod & KMOD_SHIFT) != 0;
      k.control = (mod & KMOD_CTRL) != 0;
      k.alt = (mod & KMOD_ALT) != 0;
      input_key(in, k, g_window.key_offer);
      break;
    }
    case SDL_TEXTINPUT:
      input_text(in, e.text.text);
      break;
    default:
      break;
  }
}

// Sets the attributes for the next SDL_GL_CreateContext; the reset first clears what an earlier
// attempt at another sample count left behind.
void set_pixel_format(int samples) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // 24 bits of depth: Linux drivers rarely offer 32 and the interface draws flat.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  // The fixed pipeline: a core profile draws nothing with glBegin/glEnd.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  // A sample count of 0 turns multisampling off; any other count asks for one multisample buffer
  // with that many samples per pixel.
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
}

// Makes the window and its context; false leaves neither.
bool make_window(const WindowPlan& plan, int samples) {
  set_pixel_format(samples);
  // The window is created hidden so window_create can set its size limits and display mode before
  // the first show.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (plan.borderless) flags |= SDL_WINDOW_BORDERLESS;
  SDL_Window* w =
      SDL_CreateWindow("Zephroot", plan.x, plan.y, plan.client_width, plan.client_height, flags);
  if (!w) return false;
  SDL_GLContext ctx = SDL_GL_CreateContext(w);
  // Each failure releases what the earlier steps made, so a failed attempt leaves nothing and
  // window_create can try again with fewer samples.
  if (!ctx) {
    SDL_DestroyWindow(w);
    return false;
  }
  if (SDL_GL_MakeCurrent(w, ctx) != 0) {
    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(w);
    return false;
  }
  // g_window is written only once the window exists and its context is current.
  g_window.window = w;
  g_window.context = ctx;
  return true;
}

void drop_window() {
  // The context is released from the thread before it is deleted; both fields end null so
  // window_present and the loader calls see no window.
  SDL_GL_MakeCurrent(sdl_window(), nullptr);
  if (g_window.context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(g_window.context));
  if (g_window.window) SDL_DestroyWindow(sdl_window());
  g_window.context = nullptr;
  g_window.window = nullptr;
}

// The first mode of monitor 0 that matches all four values exactly.
bool find_mode(int w, int h, int bpp, int refresh, SDL_DisplayMode* out) {
  // Only monitor 0 is searched, the same monitor window_create queries.
  const int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    // Modes with a zero size or a refresh rate of 0 are skipped.
    if (!m.w || !m.h || !m.refresh_rate) continue;
    // Example: asking for 1024, 768, 32 and 60 matches only a mode with all four; a 1024 x 768
    // mode at 75 Hz does not count, and the plan then keeps the desktop's mode.
    if (m.w == w && m.h == h && static_cast<int>(SDL_BITSPERPIXEL(m.format)) == bpp &&
        m.refresh_rate == refresh) {
      *out = m;
      return true;
    }
  }
  return false;
}

}  // namespace

// Example: a 1366 x 768 desktop passes; an 800 x 600 desktop turns full screen on, and a wanted
// mode of 0 x 0 becomes 1024 x 768, while a wanted 1280 x 1024 stays as it is.
void window_display_check(ScreenState& s, const DisplayMode& desktop) {
  if (desktop.width < 1024 || desktop.height < 768) {
    s.full_screen = 1;
    if (s.fs_width < 1024 || s.fs_height < 768) {
      if (s.fs_width < 1024) s.fs_width = 1024;
      if (s.fs_height < 768) s.fs_height = 768;
      // Depth and refresh are copied from the desktop only when the wanted size had to be raised.
      s.fs_bpp = desktop.bpp;
      s.fs_refresh = desktop.refresh;
    }
  }
  // The colour depth follows the desktop whenever it is known, even when the size check passes.
  if (desktop.bpp > 0) s.colour_depth = desktop.bpp;
}

WindowPlan window_plan(ScreenState& s, const DisplayMode& desktop, int offset_x, int offset_y,
                       bool mode_available) {
  WindowPlan p;
  // Either dimension larger than the desktop resets both to 1024 x 768; window_create writes the
  // log line. Example: 1600 x 900 wanted on a 1280 x 720 desktop becomes 1024 x 768.
  if (desktop.width < s.window_width || desktop.height < s.window_height) {
    p.log_line = "The window was last: " + std::to_string(s.window_width) + "," +
                 std::to_string(s.window_height) + " and my monitor is " +
                 std::to_string(desktop.width) + "," + std::to_string(desktop.height) +
                 ".  Setting window to 1024x768 it fits on screen.\n";
    s.window_width = 1024;
    s.window_height = 768;
  }
  if (s.full_screen) {
    p.borderless = true;
    p.x = desktop.left;
    p.y = desktop.top;
    // The mode is switched only when the exact mode exists and a size is wanted; a wanted depth or
    // refresh of 0 falls back to the desktop's, the same values window_create searched with.
    if (mode_available && s.fs_width && s.fs_height) {
      p.set_mode = true;
      p.mode_width = s.fs_width;
      p.mode_height = s.fs_height;
      p.mode_bpp = s.fs_bpp ? s.fs_bpp : desktop.bpp;
      p.mode_refresh = s.fs_refresh ? s.fs_refresh : desktop.refresh;
      p.client_width = p.mode_width;
      p.client_height = p.mode_height;
    } else {
      // The mode stays: the pop-up covers the desktop as it is.
      p.client_width = desktop.width;
      p.client_height = desktop.height;
    }
  } else {
    p.x = offset_x;
    p.y = offset_y;
    p.client_width = s.window_width;
    p.client_height = s.window_height;
    // A window at least as tall as the desktop gets no title bar; in the example above, 768 on a
    // 720-high desktop is borderless.
    p.borderless = s.window_height >= desktop.height;
  }
  // The client size in use is written back so input mapping and window_warp_mouse use the real
  // size.
  s.client_width = p.client_width;
  s.client_height = p.client_height;
  return p;
}

// Returns 0 when video is up, also on repeated calls, and 1 with the reason in *why otherwise; why
// may be null.
int window_video_start(std::string* why) {
  if (g_window.video_started) return 0;
  const char* display = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  // Either variable being non-empty is enough; with neither, SDL is not initialised at all.
  if ((!display || !*display) && (!wayland || !*wayland)) {
    if (why) *why = "no display (DISPLAY is not set)";
    return 1;
  }
  // An X display without a Wayland one: X11 straight away (a Wayland attempt
  // would print its own complaint about the session).
  if ((!wayland || !*wayland) && !getenv("SDL_VIDEODRIVER"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // The window class of the program's window.
  SDL_SetHint("SDL_VIDEO_X11_WMCLASS", "Zephroot");
  // The last argument 0 keeps a value already set in the environment.
  setenv("SDL_VIDEO_X11_WMCLASS", "Zephroot", 0);
  // The desktop's own mode stays when the window loses focus.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why) *why = std::string("the display cannot be opened (") + SDL_GetError() + ")";
    return 1;
  }
  // A driver without a real screen is refused and the subsystem shut again, so video_started stays
  // 0 and window_shutdown has nothing to undo.
  const char* driver = SDL_GetCurrentVideoDriver();
  // SDL's stand-ins without a screen or input.
  if (!driver || !strcmp(driver, "offscreen") || !strcmp(driver, "dummy") ||
      !strcmp(driver, "evdev")) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (why) *why = std::string("no display (video driver ") + (driver ? driver : "none") + ")";
    return 1;
  }
  g_window.video_started = 1;
  return 0;
}

// When the bounds cannot be read, left and top keep their earlier values; the result is false when
// width, height or depth is 0, while a refresh of 0 still counts as reported.
bool window_query_display(int monitor, DisplayMode* out) {
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(monitor, &m) != 0) return false;
  SDL_Rect r;
  if (SDL_GetDisplayBounds(monitor, &r) == 0) {
    out->left = r.x;
    out->top = r.y;
  }
  out->width = m.w;
  out->height = m.h;
  out->bpp = static_cast<int>(SDL_BITSPERPIXEL(m.format));
  out->refresh = m.refresh_rate;
  return out->width && out->height && out->bpp;
}

void window_check_display() {
  DisplayMode desktop;
  // Nothing changes when monitor 0 reports no mode.
  if (!window_query_display(0, &desktop)) return;
  window_display_check(g_screen, desktop);
}

int window_create() {
  DisplayMode desktop;
  if (!window_query_display(0, &desktop)) {
    desktop.width = g_screen.window_width;  // nothing reported: trust the wanted size
    desktop.height = g_screen.window_height;
    // Refresh stays 0 here, so the plan and the mode search use a refresh of 0.
    desktop.bpp = 24;
  }
  SDL_DisplayMode mode{};
  // The exact mode is searched only for full screen, with a wanted depth or refresh of 0 replaced
  // by the desktop's; mode is filled only when one is found.
  const bool mode_available =
      g_screen.full_screen &&
      find_mode(g_screen.fs_width, g_screen.fs_height,
                g_screen.fs_bpp ? g_screen.fs_bpp : desktop.bpp,
                g_screen.fs_refresh ? g_screen.fs_refresh : desktop.refresh, &mode);
  const WindowPlan plan = window_plan(g_screen, desktop, opt_int("--monitor_offset_x"),
                                      opt_int("--monitor_offset_y"), mode_available);
  if (!plan.log_line.empty()) g_log << plan.log_line;

  // Multisampling: from the level asked for down to 1; the first that gives
  // a window is kept.
  g_window.aa_obtained = 0;
  bool made = false;
  // Requests above 4 are capped at 4, and level n asks for 1 << n samples: 3 gives 8, 1 gives 2;
  // with aa_requested 0 the loop does not run.
  for (int level = g_window.aa_requested > 4 ? 4 : g_window.aa_requested; level >= 1; --level) {
    if (make_window(plan, 1 << level)) {
      g_window.aa_obtained = level;
      made = true;
      break;
    }
  }
  // The last attempt uses no multisampling; when it fails too, the reason is logged and
  // g_window.window stays null.
  if (!made && !make_window(plan, 0)) {
    g_log << "Could not create the window and its OpenGL context: " << SDL_GetError() << "\n";
    log_flush();
    return 0;
  }
  SDL_Window* w = sdl_window();
  // Equal minimum and maximum sizes plus resizing turned off keep the client at the planned size.
  SDL_SetWindowMinimumSize(w, plan.client_width, plan.client_height);
  SDL_SetWindowMaximumSize(w, plan.client_width, plan.client_height);
  SDL_SetWindowResizable(w, SDL_FALSE);
  // When either call fails, mode_changed stays 0, the window stays a borderless pop-up at the
  // planned size, and shutdown has no mode to restore.
  if (plan.set_mode) {
    if (SDL_SetWindowDisplayMode(w, &mode) == 0 &&
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) == 0)
      g_window.mode_changed = 1;
  }
  SDL_ShowWindow(w);

  // With the defaults a = 0 and b = 1 the interval is 1, one swap per refresh; a = 0 and b = 0
  // gives 0, swaps without waiting.
  const int interval = 2 * g_window.vsync_a + g_window.vsync_b;
  g_window.vsync_set = SDL_GL_SetSwapInterval(interval) == 0;
  if (!g_window.vsync_set)
    g_log << "Warning: unable to set vsync - your video card's driver does not support setting "
             "v-sync from Zephrix.\n";
  // The default OpenGL state is told whether multisampling was obtained.
  gl_default_state(g_window.aa_obtained > 0);
  g_window.created = 1;
  return 1;
}

// Waiting events are drained first; only when there were none and wait_ms is positive does it
// block up to wait_ms for one, then drain again. A result of 0 means nothing arrived.
int window_pump(InputState& in, int wait_ms) {
  int handled = 0;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    handle(in, e);
    ++handled;
  }
  if (handled || wait_ms <= 0) return handled;
  if (SDL_WaitEventTimeout(&e, wait_ms)) {
    handle(in, e);
    ++handled;
    while (SDL_PollEvent(&e)) {
      handle(in, e);
      ++handled;
    }
  }
  return handled;
}

// Does nothing before creation or after shutdown.
void window_present() {
  if (g_window.window) SDL_GL_SwapWindow(sdl_window());
}

// This reverses the input mapping, with y turned from up to down. Example: scale 2, offsets 0,
// client height 600: (10, 20) goes to pixel (20, 560).
void window_warp_mouse(float x, float y) {
  if (!g_window.window) return;
  // A scale of 0 or below is treated as 1.
  const float scale = g_screen.scale > 0 ? g_screen.scale : 1.0f;
  const int px = static_cast<int>(std::lround((x + g_screen.offset_x) * scale));
  const int py =
      g_screen.client_height - static_cast<int>(std::lround((y + g_screen.offset_y) * scale));
  SDL_WarpMouseInWindow(sdl_window(), px, py);
}

std::string window_clipboard_get() {
  // The text is copied into the string before SDL's buffer is freed; a null result gives "".
  char* text = SDL_GetClipboardText();  // "" when empty; never null on success
  std::string out = text ? text : "";
  SDL_free(text);
  return out;
}

void window_clipboard_set(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

// The display mode is restored before the window goes, then the video subsystem is shut; a second
// call finds the flags cleared and does nothing.
void window_shutdown() {
  if (g_window.window) {
    if (g_window.mode_changed)
      SDL_SetWindowFullscreen(sdl_window(), 0);  // the desktop's mode again
    g_window.mode_changed = 0;
    drop_window();
  }
  g_window.created = 0;
  if (g_window.video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_window.video_started = 0;
}

void* window_gl_lookup(const char* name) { return SDL_GL_GetProcAddress(name); }

// Returns null without a main window and context; the share attribute is set only around this one
// creation, so later contexts do not share.
void* window_loader_create() {
  if (!g_window.window || !g_window.context) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  SDL_GLContext ctx = SDL_GL_CreateContext(sdl_window());
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  // Creating a context makes it current: the main thread keeps its own.
  SDL_GL_MakeCurrent(sdl_window(), static_cast<SDL_GLContext>(g_window.context));
  if (!ctx) {
    g_log << "Could not make loader gl context: " << SDL_GetError() << "\n";
    log_flush();
  }
  return ctx;
}

int window_loader_make_current(void* loader) {
  // The loader context is made current on the main window; a null loader returns 0 with "none
  // made" in the log.
  if (!loader || SDL_GL_MakeCurrent(sdl_window(), static_cast<SDL_GLContext>(loader)) != 0) {
    g_log << "Could not set loader ctx: " << (loader ? SDL_GetError() : "none made") << "\n";
    log_flush();
    return 0;
  }
  return 1;
}

void window_loader_release() { SDL_GL_MakeCurrent(sdl_window(), nullptr); }

void window_loader_destroy(void* loader) {
  // A null loader is ignored.
  if (loader) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(loader));
}
