// The window presentation's start-up, pass and shutdown; see gui.h.
#include "shell/gui.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"
#include "l10n/translate.h"
#include "platform/thread.h"
#include "platform/xmap.h"
#include "ui/butn.h"
#include "ui/caps.h"
#include "ui/font.h"
#include "ui/gl_draw.h"
#include "ui/gl_textures.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/tex_png.h"
#include "ui/tman.h"
#include "ui/window.h"
#include "wizard/windowed.h"
#include "wizard/wizard.h"

Gui g_gui;

namespace {

// Seconds on the monotonic clock, shared by every process of the machine (the
// benchmark compares it with its own reading when it started the program).
double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// --pass_stats=N (benchmarks): the work of each pass, from the end of the
// event wait to the end of the pass, over N passes; then the program ends.
struct PassStats {
  int wanted = 0;
  double started = 0;        // monotonic seconds when this pass's wait ended
  std::vector<double> work;  // seconds per pass
};
PassStats s_stats;  // main thread

// The passes of Install Updates while an update runs: the window's share of
// the update's time, reported when the page is left.
std::vector<double> s_install_passes;  // seconds of work per pass (main thread)
double s_install_began = 0;            // monotonic seconds of its first pass

void note_install_pass(double work, bool full_window_screen) {
  // Not the first pass (it settles the files, asking about changed ones),
  // nor a question's.
  if (full_window_screen) return;
  const bool installing = g_wizard.current == SCR_INSTALL && g_wizard.previous == SCR_INSTALL &&
                          g_wizard.install_passes > 0;
  if (installing) {
    if (s_install_passes.empty()) s_install_began = monotonic_seconds() - work;
    s_install_passes.push_back(work);
    return;
  }
  if (s_install_passes.empty()) return;
  std::vector<double> w;
  w.swap(s_install_passes);
  std::sort(w.begin(), w.end());
  char line[160];
  snprintf(line, sizeof line,
           "Install page: %zu passes in %.3f s, pass time median %.3f ms, 99th percentile %.3f "
           "ms.\n",
           w.size(), monotonic_seconds() - s_install_began, w[w.size() / 2] * 1000,
           w[(w.size() * 99) / 100] * 1000);
  g_log << line;
}

bool status_active() { return g_gui.status_active; }
void status_message(const std::string& text) { gui_status(text); }

void trace_input(const InputState& in) {
  static InputState last;
  const bool changed = in.mouse_x != last.mouse_x || in.mouse_y != last.mouse_y ||
                       in.mouse_went_down || in.mouse_went_up || in.wheel != last.wheel ||
                       !in.keys.empty() || !in.typed.empty() || in.quit_requested;
  last = in;
  if (!changed) return;
  char line[256];
  snprintf(line, sizeof line,
           "Input: x=%g y=%g down=%d up=%d right=%d wheel=%d enter=%d escape=%d delete=%d",
           in.mouse_x, in.mouse_y, in.mouse_went_down, in.mouse_went_up, in.right_button, in.wheel,
           in.enter_pressed, in.escape_pressed, in.delete_pressed);
  g_log << line << " keys=";
  for (size_t i = 0; i < in.keys.size(); ++i)
    g_log << (i ? "," : "") << in.keys[i].code << "/" << in.keys[i].bits;
  g_log << " text=\"" << in.typed << "\"\n";
  log_flush();
}

}  // namespace

bool gui_open_display() {
  // --verify is for the terminal only: its report is printed, never drawn.
  if (opt_has("--headless") || opt_has("--verify")) return false;
  std::string why;
  if (window_video_start(&why) != 0) {
    g_gui.no_display_note = why;
    g_log << "No window: " << why << ".\n";
    return false;
  }
  g_gui.active = true;
  g_gui.trace = opt_has("--trace_window");
  s_stats.wanted = opt_int("--pass_stats");
  return true;
}

void gui_init_window() {
  g_screen.window_width = 800;
  g_screen.window_height = 600;
  window_check_display();
  if (!window_create()) {
    alert(0,
          translate("I could not set up the graphics for Zephrix! I hope your monitor is at "
                    "1024x768 or higher! It must be!"),
          translate("You do not meet the system requirements or you do not have OpenGL drivers "
                    "or you entered a bad resolution in Zephrix!"),
          translate("You need at least 256 meg of RAM, 16 meg of VRAM, and OpenGl drivers for "
                    "your 3-D accelerator card!"),
          translate("If you reset the resolution, you can try launching Zephrix again, since I "
                    "am resetting Zephrix to default resolution now."),
          t_quit, "hl_init", 805);
    return;
  }
  g_gui.window_open = true;
  g_window.redraw = screen_redraw;  // an exposed window is drawn again
  screen_draw_every_frame(opt_has("--draw_every_pass"));
  // One window, laid out at its client size.
  g_screen.offset_x = g_screen.offset_y = 0;
  g_screen.scale = 1.0f;

  // Whether a loader thread can have a context of its own that shares textures.
  if (void* loader = window_loader_create()) {
    g_window.loader_available = 1;
    window_loader_destroy(loader);
  }
  GlStrings strings;
  gl_read_strings(&strings);
  GlCaps probe;
  caps_from_strings(strings, &probe);
  GlLimits limits;
  gl_read_limits(probe.shad_objs || probe.glsl, probe.aniso, &limits);
  g_caps.vsync_a = g_window.vsync_a;
  g_caps.vsync_b = g_window.vsync_b;
  caps_detect(strings, limits, window_gl_lookup, g_window.loader_available != 0);
  thread_set_threaded_gl(g_caps.threaded != 0);
}

void gui_init_images() {
  TexBackend backend = gl_textures_backend();
  tman_init(backend);
  g_tman.status.active = status_active;
  g_tman.status.message = status_message;
  tman_load(TEX_FAIL_ESSENTIAL, TEX_NUM_MAP, kTexFlagsElements, 2, "RESOURCE:map.png");
  tman_load(TEX_FAIL_ESSENTIAL, TEX_NUM_BACKGROUND, kTexFlagsBackground, 2,
            "RESOURCE:background.png");

  Xmap file;
  int ok = 0;
  if (file.open("RESOURCE:interface.png"))
    ok = tex_png_read("RESOURCE:interface.png", reinterpret_cast<const uint8_t*>(file.begin),
                      file.size(), &g_gui.interface_image, PIX_RGBA, 0, 0, 0, 1);
  if (!ok)
    alert(0, translate("I cannot open the graphics interface file!"),
          translate("It seems that you have moved this program out of the Zephroot folder!"),
          translate("NO! NO! Create a shortcut if you want, but do not move the Zephrix "
                    "application itself out of the Zephroot folder that it came in!"),
          std::string("Resources/") + "bitmaps/", t_quit, "hl_init", 868);
  g_tman.interface_image = &g_gui.interface_image;
  tman_load(TEX_FAIL_QUIET, TEX_NUM_INTERFACE, kTexFlagsInterface, 2, "scratch_array-interface");

  colour_builtin_legend(g_gui.colours);
  colour_read_legend(g_gui.interface_image, g_gui.colours);
  // The widgets' colours: the program's palette, then the sheet's legend.
  colour_default_palette(g_ui_colours);
  colour_read_legend(g_gui.interface_image, g_ui_colours);
  if (g_gui.trace) {
    g_log << "Interface colours:";
    for (int n = 39; n <= 52; ++n) {
      char c[48];
      snprintf(c, sizeof c, " %d=%g,%g,%g", n, g_gui.colours[n].r * 255, g_gui.colours[n].g * 255,
               g_gui.colours[n].b * 255);
      g_log << c;
    }
    g_log << "\n";
  }

  // The first frame; the status display draws from here on.
  g_screen.current_screen = 0;
  gui_draw_frame();
  screen_frame_end();
  window_present();
  g_gui.first_frame_time = monotonic_seconds();
  char line[96];
  snprintf(line, sizeof line, "First frame presented (monotonic clock %.6f s).\n",
           g_gui.first_frame_time);
  g_log << line;
  log_flush();
  g_gui.status_active = true;
  // Alerts are drawn in the window from here on, as modal passes.
  gui_install_hooks();
  g_alert_hooks.show = windowed_show_alert;
  g_graphics_ready = 1;
}

void gui_load_elements(int language) {
  static const char* const kNames[] = {"English", "French",  "German",
                                       "Russian", "Italian", "Spanish"};
  const char* name = language >= 0 && language < 6 ? kNames[language] : kNames[0];
  tman_load(TEX_FAIL_ESSENTIAL, TEX_NUM_ELEMENTS, kTexFlagsElements, 2,
            std::string("RESOURCE:elements_") + name + ".png");
  g_log << "Elements sheet: " << name << ".\n";
  // The label extents of the sheet, and the faces' width (narrower in Russian).
  g_butn.language = language >= 0 && language < 6 ? language : 0;
  font_set_language(g_butn.language);
}

namespace {

// One pass of a modal question: the events, a cleared frame; false once the
// program is ending (the window closed, a quitting alert).
bool modal_begin(ButnInput* in) {
  g_input.quit_requested = 0;  // a close that came before the question is what asked it
  gui_pass_input(16);
  if (g_input.quit_requested || g_quit_flag) return false;
  // Alerts handed over by other threads wait while one is shown: a second
  // alert on top of the first would end the program as a fatal error.
  if (!g_butn.alert_shown) thread_drain_alerts(true);
  screen_draw_backdrop();
  *in = windowed_pass_input();
  return true;
}

void modal_end() {
  screen_draw_list(g_butn.list);
  gui_pass_end(true);
}

// A pressed choice shows its pressed look at once, before a slow action runs.
void present_now() {
  screen_draw_list(g_butn.list);
  if (screen_frame_end(true)) window_present();  // the pass draws on over a fresh backdrop
}

}  // namespace

void gui_install_hooks() {
  g_butn.clipboard_get = window_clipboard_get;
  g_butn.clipboard_set = window_clipboard_set;
  g_butn.present_now = present_now;
  g_windowed.host.begin_pass = modal_begin;
  g_windowed.host.end_pass = modal_end;
  g_windowed.host.reset_drawing = gl_reset_state;
  g_windowed.host.warp_mouse = window_warp_mouse;
}

void gui_status(const std::string& text, float fraction) {
  if (!g_gui.status_active) return;
  if (fraction < 0) fraction = std::clamp(g_gui.status_messages / 100.0f, 0.02f, 1.0f);
  ++g_gui.status_messages;
  gui_draw_frame();
  screen_draw_status(fraction, text);  // translated by whoever sent it
  screen_frame_end();
  window_present();
}

void gui_pass_input(int wait_ms) {
  input_begin_pass(g_input);
  if (g_screen.current_screen == -1) {
    g_screen.current_screen = 0;
    gui_draw_frame();
  }
  window_pump(g_input, wait_ms);
  s_stats.started = monotonic_seconds();
  if (g_gui.trace) trace_input(g_input);
}

void gui_draw_frame() { screen_draw_backdrop(); }

void gui_pass_end(bool full_window_screen) {
  if (!full_window_screen) {
    const TexFailureMarks marks = tman_take_failure_marks();
    const std::string log_hint =
        translate("Please see the log.txt file for a detailed list of missing files.");
    if (marks.scenery)
      alert(0, translate("Some scenery textures could not be loaded."),
            translate("This may be an installation problem or you may have a damaged add-on "
                      "scenery package."),
            log_hint, "", t_info, "hl_event", 101);
    if (marks.aircraft)
      alert(0, translate("Some textures for the aircraft you selected could not be loaded."),
            translate("This may be an installation problem or you may have a damaged add-on "
                      "aircraft package."),
            log_hint, "", t_info, "hl_event", 102);
    if (marks.other)
      alert(0, translate("Some textures could not be loaded."),
            translate("This may be an installation problem.  Run the installer/updater again to "
                      "get these missing textures."),
            log_hint, "", t_info, "hl_event", 103);
  }
  // An unchanged frame is not drawn again: the window still shows it.
  if (screen_frame_end()) window_present();
  tman_flush_deletions();
  note_install_pass(monotonic_seconds() - s_stats.started, full_window_screen);
  if (s_stats.wanted > 0) {
    s_stats.work.push_back(monotonic_seconds() - s_stats.started);
    if (static_cast<int>(s_stats.work.size()) == s_stats.wanted) {
      std::vector<double> w = s_stats.work;
      std::sort(w.begin(), w.end());
      char line[128];
      snprintf(line, sizeof line,
               "Pass time over %d passes: median %.3f ms, 99th percentile %.3f ms.\n",
               s_stats.wanted, w[w.size() / 2] * 1000, w[(w.size() * 99) / 100] * 1000);
      g_log << line;
      log_flush();
      g_quit_flag = 1;
    }
  }
}

void gui_shutdown() {
  if (!g_gui.active) return;
  g_gui.status_active = false;
  if (g_gui.window_open) tman_shutdown();
  window_shutdown();
  g_gui.window_open = false;
  g_gui.active = false;
}
