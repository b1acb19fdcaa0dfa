// Start-up, main loop and shutdown; see app.h.
#include "shell/app.h"

#include <errno.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/alert.h"
#include "base/crash.h"
#include "base/log.h"
#include "base/options.h"
#include "engine/apply.h"
#include "engine/copies.h"
#include "engine/discovery.h"
#include "engine/download.h"
#include "engine/manifest.h"
#include "l10n/lang.h"
#include "l10n/msg.h"
#include "l10n/translate.h"
#include "net/http.h"
#include "platform/app_clock.h"
#include "platform/file_ops.h"
#include "platform/message_box.h"
#include "platform/thread.h"
#include "shell/gui.h"
#include "shell/prefs.h"
#include "shell/sysinfo.h"
#include "ui/window.h"
#include "wizard/headless.h"
#include "wizard/windowed.h"
#include "wizard/wizard.h"

App g_app;

namespace {

bool s_shut_down = false;

void status_message(const char* text) {
  // The status display draws nothing into the log; without a window the log
  // keeps the start-up's progress.
  if (g_gui.active) gui_status(translate(text));
  else g_log << text << "\n";
}

// Where the log (and a crash report) may go, in order: beside the program
// when it runs from a folder of its own, then a folder of our own in the
// per-user state folder. An installed program (bin/ of a prefix) never writes
// beside itself, also where it could (run by root).
std::vector<std::string> log_folders() {
  std::vector<std::string> folders;
  if (!program_installed()) folders.push_back(zephroot_folder());
  const std::string state = special_folder(FOLDER_USER_STATE);
  if (!state.empty()) folders.push_back(state + "zephrix-updater/");
  return folders;
}

// The log is written in the first of those folders that can take it (a
// program in a read-only folder still keeps a log). A log that another run is
// writing is left to it: this run takes the next free name. The lock on the
// file is held until the process ends.
void open_log() {
  const std::vector<std::string> folders = log_folders();
  for (size_t f = 0; f < folders.size(); ++f) {
    if (folders[f] != zephroot_folder() && folder_create_all(folders[f]) != 0) continue;
    for (int n = 1; n <= 9; ++n) {
      const std::string path = folders[f] + "Zephrix Installer Log" +
                               (n > 1 ? " " + std::to_string(n) : std::string()) + ".txt";
      int lock = -1;
      const int rc = file_lock_take(path, &lock);
      if (rc == EWOULDBLOCK) continue;  // another run is writing this one
      if (rc != 0) break;               // this folder takes no log
      if (log_open(path)) {
        crash_install_filter(folders[f]);  // the crash reports go with the log
        return;
      }
      file_lock_release(lock);
      break;
    }
  }
}

// A failure before the run could begin: said on standard error and in the
// log, and the program ends with status 1 without touching the preferences.
[[noreturn]] void start_failed(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    fprintf(stderr, "%s\n", line.c_str());
    g_log << line << "\n";
  }
  app_shutdown(false);
  exit(HS_FATAL);
}

// A quitting alert during start-up ends the program as a failure.
void start_up_alert_ends(int) {
  app_shutdown(false);
  _exit(HS_FATAL);
}

// A quitting alert in the window's run: shutdown without saving; the alert
// call then ends the process. A launched program ends the run as the
// terminal's does: with the status the run's last page decided.
void window_alert_ends(int why) {
  app_shutdown(false);
  if (why == END_LAUNCHED) std::exit(windowed_exit_status());
}

// Values that cannot be read are refused before anything starts; options the
// program does not know are named and otherwise ignored.
void check_options() {
  std::vector<OptProblem> refused;
  std::vector<std::string> unknown;
  app_check_options(refused, unknown);
  for (const std::string& name : unknown) {
    const std::string text = msg_text("Warning: unknown option %1:option% (ignored).", {name});
    g_log << text << "\n";
    if (g_app.headless) fprintf(stderr, "%s\n", text.c_str());
  }
  if (refused.empty()) return;
  std::vector<std::string> lines;
  for (const OptProblem& p : refused)
    lines.push_back(msg_text("The option %1:option% cannot take the value \"%2:value%\": it takes "
                             "%3:accepted values%.",
                             {p.name, p.value, translate(p.accepts)}));
  lines.push_back(translate("Nothing was done. See --help for the options."));
  start_failed(lines);
}

void write_folder_block() {
  g_log << "os_dir_this_app\t\t=" << special_folder(FOLDER_PROGRAM) << "\n";
  g_log << "os_dir_desktop\t\t=" << special_folder(FOLDER_DESKTOP) << "\n";
  g_log << "os_dir_default_apps\t=" << special_folder(FOLDER_DEFAULT_APPS) << "\n";
  g_log << "os_dir_temp\t\t\t=" << special_folder(FOLDER_TEMP) << "\n";
  g_log << "os_dir_prefs\t\t\t=" << special_folder(FOLDER_USER_DATA) << "\n\n";
  log_flush();
}

// A copy named on the command line that passes the folder test is
// remembered exactly as a folder accepted in the chooser: the next run finds
// it without its path.
void register_preset_copy(const std::string& preset) {
  if (!preset.empty() && copies_is_installed(preset)) copies_register(preset);
}

// --raise_alert=K (tests): an alert of kind K (1, 2 or 3) raised on the tenth
// pass, to see how alerts reach the user in this run's presentation; "tK"
// raises it on a thread of its own, whose return the log tells (1: it went on
// after an information alert; 0: the alert ended it).
void* raise_test_alert(void* kind) {
  const int k = static_cast<int>(reinterpret_cast<intptr_t>(kind));
  alert(0, "This is a test alert.", "It was raised on purpose by --raise_alert.", "", "", k,
        "hl_event", 1);
  return reinterpret_cast<void*>(1);
}

void raise_test_alert_now() {
  std::string v = opt_value("--raise_alert");
  const bool on_thread = !v.empty() && v[0] == 't';
  if (on_thread) v.erase(0, 1);
  const int kind = atoi(v.c_str());
  if (kind < t_info || kind > t_crash) return;
  void* arg = reinterpret_cast<void*>(static_cast<intptr_t>(kind));
  if (!on_thread) {
    raise_test_alert(arg);
    return;
  }
  Thread t = thread_create(raise_test_alert, arg);
  g_log << "Alert test thread returned " << thread_join(t) << ".\n";
  log_flush();
}

}  // namespace

void app_check_options(std::vector<OptProblem>& refused, std::vector<std::string>& unknown) {
  // Options whose value is read as a number or one of a few words: another
  // value would be taken as 0 or passed over, and the run would do something
  // else than what was asked.
  static const std::vector<OptValueRule> kRules = {
      {"--give_up_after", nullptr, 1, 100000000, TR_LATER("a whole number of seconds, 1 or more")},
      {"--modified", "keep|replace", 0, 0, TR_LATER("keep or replace")},
      {"--os", "ALL|APL|IBM|LIN", 0, 0, TR_LATER("ALL, APL, IBM or LIN (in capitals)")},
      {"--lang", "en|fr|de|ru|it|es", 0, 0, TR_LATER("a language code: en, fr, de, ru, it or es")},
      {"--server_clone", nullptr, 0, 64, TR_LATER("a whole number from 0 to 64")},
      {"--num_workers", nullptr, 0, 256, TR_LATER("a whole number from 0 to 256")},
      {"--monitor_offset_x", nullptr, -100000, 100000, TR_LATER("a whole number of pixels")},
      {"--monitor_offset_y", nullptr, -100000, 100000, TR_LATER("a whole number of pixels")},
      {"--num_units", nullptr, 1, 64, TR_LATER("a whole number from 1 to 64")},
      {"--pass_stats", nullptr, 1, 1000000, TR_LATER("a whole number, 1 or more")},
      {"--pref:_proxy_port_int", nullptr, 0, 65535,
       TR_LATER("a port number from 0 to 65535 (0 means 80)")},
      {"--pref:_stream_count", nullptr, 0, 1000000, TR_LATER("a whole number, 0 or more")},
      {"--pref:_log_actions", nullptr, 0, 1, TR_LATER("0 or 1")},
      {"--pref:_get_beta", nullptr, 0, 1, TR_LATER("0 or 1")},
      {"--verify", "|json", 0, 0, TR_LATER("no value, or json")},
  };
  // The other options this program reads, or that its usage text documents.
  static const std::vector<std::string> kKnown = {
      "--fps_test", "--qa_script", "--require_fps", "--missing_strings", "--install_name",
      "--server", "--add_server", "--lock_main_thread", "--cmnds", "--version", "-h", "--help",
      "--headless", "--launch", "--no_sound", "--allow_rosetta",
      "--no_vbos", "--no_fbos", "--no_pbos", "--no_sprites", "--no_pixel_counters",
      "--no_aniso_filtering", "--no_hw_mipmap", "--no_fshaders", "--no_vshaders", "--no_glsl",
      "--limited_glsl", "--unlimited_glsl", "--no_threaded_ogl", "--use_vbos", "--use_sprites",
      "--use_fshaders", "--use_vshaders", "--use_glsl", "--use_fbos", "--force_run",
      "--no_idx_vram", "--no_subtex", "--no_shader_lod", "--no_fbo_blit", "--no_sblendf",
      "--no_sblende", "--no_instancing", "--no_tex_rg", "--no_srgb", "--use_shader_lod",
      "--no_workaround", "--trace_window", "--raise_alert",
      "--draw_every_pass", "--full_scan",
  };
  opt_check(kRules, kKnown, refused, unknown);
}

std::string app_preset_install_root(const std::vector<std::string>& folder_args) {
  if (folder_args.empty()) return std::string();
  std::string root = folder_args[0];
  if (root.empty() || root.back() != '/') root += '/';
  return root;
}

int app_check_preset_copy(const std::string& root, bool check_only) {
  if (!folder_is_present(root)) {
    std::string path = root;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return file_exists(path) ? PRESET_NOT_A_FOLDER : PRESET_MISSING;
  }
  if (!copies_is_installed(root)) return PRESET_NOT_A_COPY;
  if (!check_only && !folder_is_writable(root)) return PRESET_READ_ONLY;
  return PRESET_OK;
}

std::string app_preset_refusal(int check, const std::string& root, bool check_only) {
  std::string why;
  std::string copy;
  switch (check) {
    case PRESET_MISSING:
      why = translate("there is no such folder.");
      break;
    case PRESET_NOT_A_FOLDER:
      why = translate("it is a file, not a folder.");
      break;
    case PRESET_NOT_A_COPY:
      why = copies_find_from(root, &copy, nullptr)
                ? msg_text("it is a folder inside the copy %1:install path%; name that folder to "
                           "update the copy.",
                           {copy})
                : translate("it does not hold an installed copy of Zephrix 9.");
      break;
    case PRESET_READ_ONLY:
      why = translate("you may not change the files in this folder (it is read-only for you).");
      break;
    default:
      return std::string();
  }
  std::string given = root;  // as typed, without the "/" a folder path gets here
  if (given.size() > 1 && given.back() == '/') given.pop_back();
  if (check_only)
    return msg_text(
        "I cannot check \"%1:folder%\": %2:reason% A copy of Zephrix 9 is a folder that holds "
        "its Airfoils, Instructions, Output and Resources folders.",
        {given, why});
  return msg_text(
      "I cannot update \"%1:folder%\": %2:reason% A copy of Zephrix 9 is a folder that holds its "
      "Airfoils, Instructions, Output and Resources folders. Nothing was changed.",
      {given, why});
}

void hl_init(int argc, char** argv) {
  // Alerts show the native message box until a presenter hands over its own.
  if (!g_alert_hooks.box) g_alert_hooks.box = message_box_show;
  file_init();
  // Until the log is open a crash report goes where the log would go first
  // (the temporary folder when there is no such place).
  const std::vector<std::string> log_places = log_folders();
  crash_install_filter(log_places.empty() ? special_folder(FOLDER_TEMP) : log_places[0]);
  open_log();
  g_alert_hooks.shutdown = start_up_alert_ends;
  sysinfo_write_log_header(zephroot_folder());
  g_app.command_line = opt_join_args(argc, argv);
  g_app.folder_args = opt_parse_args(argc, argv);
  log_flush();
  opt_handle_informational();

  thread_system_start();
  const int chosen = lang_choose();
  // The window is the presentation when there is a display to open it on.
  g_app.headless = !gui_open_display();
  g_app.current_language = lang_start_language(chosen, !g_app.headless, &g_app.ask_language);
  if (!g_app.headless) gui_init_window();
  thread_pool_start();

  // The random table's generator, reseeded from the clock: server choices differ per run.
  const unsigned seed = static_cast<unsigned>(app_clock_monotonic_us());
  srand(seed);
  for (unsigned i = 0; i < seed % 1000; ++i) (void)rand();

  if (!g_app.headless) gui_init_images();
  if (g_app.ask_language) {
    // Neither --lang nor the locale named a language: the window asks, and
    // the choice is loaded at once (its elements sheet too, before the first page).
    g_windowed.language = g_app.current_language;
    alert(-1, "Language/", "", "", "", t_lang, "hl_init", __LINE__);
    g_app.current_language = g_windowed.language;
    g_log << "Language chosen: " << lang_display_name(g_app.current_language) << ".\n";
  }
  status_message("Will init plugins.");
  lang_load(g_app.current_language);
  check_options();
  status_message("Starting application.");
  // Without a display the run goes on in the terminal, and says so once.
  if (!g_gui.no_display_note.empty() && !opt_has("--headless"))
    fprintf(stderr, "%s\n",
            translate("There is no display for the window, so the updater runs in the terminal "
                      "(--headless does this without this note).")
                .c_str());
  app_clock_tick();
}

int app_prepare() {
  if (!g_app.headless) gui_load_elements(g_app.current_language);
  write_folder_block();
  if (!g_app.headless) windowed_install();
  // The terminal shows alerts from here on; a quitting one still ends the
  // start-up as a failure until the run begins.
  if (g_app.headless) headless_install();

  // The copy named on the command line is settled before anything is fetched
  // or written: one folder, a real copy this user may write in, and no other
  // run updating it.
  auto refuse = [](int status, const std::string& why) {
    g_log << why << "\n";
    headless_finish(status, why);
    return status;
  };
  if (g_app.folder_args.size() > 1) {
    std::string named;
    for (const std::string& a : g_app.folder_args) named += (named.empty() ? "\"" : ", \"") + a + "\"";
    return refuse(HS_FATAL,
                  msg_text("The command line names more than one folder: %1:folders%. Name only "
                           "the copy to update; options take their value after \"=\" (for "
                           "example --modified=replace). Nothing was changed.",
                           {named}));
  }
  std::string preset = app_preset_install_root(g_app.folder_args);
  // A folder typed relative to where the user stands, not to the program's folder.
  if (!preset.empty() && !is_absolute_path(preset)) {
    const std::string cwd = path_current_folder();
    if (!cwd.empty()) preset = cwd + "/" + preset;
  }
  // --verify reads the copy and changes nothing: not the copy, not the list
  // of known copies, not the preferences.
  const bool verify = opt_has("--verify");
  g_wizard.verify = verify;
  if (!preset.empty()) {
    if (int check = app_check_preset_copy(preset, verify))
      return refuse(HS_NO_FOLDER, app_preset_refusal(check, preset, verify));
    if (int rc = copies_lock(preset, verify))
      return refuse(rc == EWOULDBLOCK ? HS_COPY_BUSY : HS_NO_FOLDER,
                    copies_lock_refusal(rc, preset, verify));
  }

  if (int rc = discovery_temp_create())
    alert(0, "I could not make a private folder for the downloads.", error_text(rc),
          special_folder(FOLDER_TEMP), "", t_quit, "main", __LINE__);
  g_release_name = "Not Yet Scanned";
  apply_reset();

  g_target_platform = PLATFORM_HOST;
  if (opt_has("--os")) {
    static const char* const kNames[] = {"ALL", "APL", "IBM", "LIN"};
    const std::string os = opt_value("--os");
    for (int i = 0; i < 4; ++i)
      if (os == kNames[i]) g_target_platform = i;
  }
  prefs_read();
  wizard_set_preset_install_root(preset);
  if (!verify) register_preset_copy(g_wizard.preset_install_root);
  copies_reload();
  if (g_app.headless) headless_set_shutdown(app_shutdown);
  else g_alert_hooks.shutdown = window_alert_ends;
  return 0;
}

void main_loop_pass() {
  ++g_app.frame;
  if (g_gui.active) {
    // While transfers run the pass waits on their sockets, so data is taken as
    // it arrives, and then reads the window's events without waiting (input
    // waits at most one wait); otherwise the window's events wake the pass.
    const bool transfers = http_watched() > 0;
    if (transfers) http_wait(16);
    gui_pass_input(transfers ? 0 : 16);
  } else {
    // Wait for the sockets in use instead of sleeping: data is taken as it arrives.
    http_wait(16);
  }
  app_clock_tick();
  const double now = app_clock_now();
  double dt = g_app.last_time < 0 ? 0.016 : now - g_app.last_time;
  g_app.last_time = now;
  if (dt < 0.0010001) dt = 0.0010001;
  if (dt > 0.05025126) dt = 0.05025126;
  g_app.frame_dt = static_cast<float>(0.25 * dt + 0.75 * g_app.frame_dt);
  g_wizard.frame_dt = g_app.frame_dt;

  const bool covered = g_gui.active && g_screen.full_screen_shown;
  if (g_app.frame == 10 && opt_has("--raise_alert")) raise_test_alert_now();
  if (!covered) {
    wizard_frame();
    thread_drain_alerts(true);
  }
  if (g_gui.active) gui_pass_end(covered);
}

void app_shutdown(bool save) {
  if (s_shut_down) return;
  s_shut_down = true;
  // A check (--verify) leaves the preferences as they were: a setting given
  // for it (--pref:) is for that run only.
  if (save && !g_wizard.verify && !opt_has("--fps_test") && !opt_has("--qa_script")) prefs_save();
  // An install still under way (a quitting alert ended it) stops as Stop does:
  // unpacking ends, its work files removed, before the process does.
  if (g_download.unpack_pool) download_stop();
  http_close_all();
  thread_system_stop();
  gui_shutdown();  // the desktop's mode, the contexts and the window
  discovery_temp_remove();
  copies_unlock();
  log_close();
}
