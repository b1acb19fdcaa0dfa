// The update wizard; see wizard.h.
#include "wizard/wizard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/alert.h"
#include "base/log.h"
#include "base/prefs.h"
#include "engine/apply.h"
#include "engine/copies.h"
#include "engine/discovery.h"
#include "engine/download.h"
#include "engine/manifest.h"
#include "engine/scan.h"
#include "l10n/msg.h"
#include "l10n/translate.h"
#include "net/http.h"
#include "platform/app_clock.h"
#include "platform/file_ops.h"
#include "wizard/chooser.h"

Wizard g_wizard;

namespace {

using Clock = std::chrono::steady_clock;

// The page waits on the servers: how far the run has come, why nothing may
// arrive (servers_text), and a proxy that could not be reached, named with a
// word on how to stop using it.
void fetching(WizardPage& page, float moved, const std::string& servers_text) {
  page.outcome = OUTCOME_FETCHING;
  page.moved = moved;
  page.outcome_text = servers_text;
  const int err = http_proxy_error();
  if (err == 0) return;
  page.proxy_text =
      msg_text("The proxy %1:host%:%2:port% could not be reached (%3:error%).",
               {g_prefs.proxy_host, msg_int(http_connect_port()), error_text(err)}) +
      "\n" +
      translate("To stop using a proxy saved by an earlier run, start the updater once with "
                "--pref:_proxy_host= (nothing after the \"=\").");
}

// Welcome: the step list, the install root, the beta switch.
bool screen_welcome(bool entering, WizardPage& page) {
  Wizard& w = g_wizard;
  if (entering) {
    copies_reload();
    w.step_titles.clear();
    w.step_screens.clear();
    auto add = [&](const char* title, int screen) {
      w.step_titles.push_back(translate(title));
      w.step_screens.push_back(screen);
    };
    add("Welcome", SCR_WELCOME);
    if (w.preset_install_root.empty()) add("Pick Destination", SCR_PICK);
    add("Search for Updates", SCR_SEARCH);
    add("Check Disk Space", SCR_DISK);
    add("Install Updates", SCR_INSTALL);
    add("Finish", SCR_FINISH);
    download_reset();
  }
  if (!w.preset_install_root.empty()) {
    g_install_root = w.preset_install_root;
  } else if (g_install_root.empty() && g_copies.known.size() == 1) {
    g_install_root = g_copies.known[0];
  } else {
    // A copy chosen on Pick Destination stays chosen when the user comes back.
    bool known = false;
    for (const std::string& c : g_copies.known) known |= c == g_install_root;
    if (!known) g_install_root.clear();
  }
  page.title = translate("Zephrix 9 Web Updater");
  page.body = w.verify ? translate("I will compare your copy of Zephrix 9 with the latest "
                                   "version, without changing anything.")
                       : translate("I will guide you through the process of updating your copy "
                                   "of Zephrix 9 to the latest version.");
  page.settings = true;
  page.next = w.preset_install_root.empty() ? SCR_PICK : SCR_SEARCH;
  page.check_flag = &g_prefs.get_beta;
  page.check_label = translate(
      "|Check for new betas as well as updates. Leave this off unless you want to participate in "
      "the Zephrix beta program!");
  return false;
}

// The folder the chooser gave, walked up to the copy that holds it: the copy
// is registered, listed and chosen; a folder in no copy is refused.
void take_chosen_folder(const std::string& chosen) {
  std::string found, last;
  if (copies_find_from(chosen, &found, &last)) {
    g_install_root = found;
    copies_register(g_install_root);
    copies_reload();
    g_log << "Copy found: " << found << "\n";
    return;
  }
  alert(0, translate("You selected the folder path:"), last,
        translate("But it does not appear to be an installed copy of Zephrix 9."),
        translate("Please be sure to select the folder that contains the Zephrix application."),
        t_info, "main", 409);
}

bool screen_pick(bool entering, WizardPage& page) {
  if (entering) download_reset();
  if (g_chooser.state != CHOOSER_CLOSED) {
    std::string chosen;
    if (chooser_poll(&chosen) == CHOOSER_PICKED) take_chosen_folder(chosen);
  }
  page.title = translate("Pick Destination");
  page.settings = true;
  const std::string second = translate("Please select which copy of Zephrix 9 you would like to update.");
  page.body = g_copies.known.size() > 1
                  ? translate("You have more than one copy of Zephrix 9 installed on this computer.  ") +
                        second
                  : second;
  if (g_copies.known.size() == 1 && g_install_root.empty()) g_install_root = g_copies.known[0];
  page.copies_panel = true;
  page.copies = g_copies.known;
  for (size_t i = 0; i < page.copies.size(); ++i)
    if (page.copies[i] == g_install_root) page.copy_chosen = static_cast<int>(i);
  page.find_text = translate("Is the copy of Zephrix 9 you're looking for missing from this list?");
  page.find_label = translate("Find It");
  if (g_chooser.state == CHOOSER_TYPING) {
    page.typed_folder = &g_chooser.typed;
    page.typed_prompt = translate("Please select your Zephrix 9 folder.");
    page.select_label = translate("Select");
    page.cancel_label = translate("Cancel");
  }
  page.back = SCR_WELCOME;
  page.next = g_install_root.empty() ? SCR_NONE : SCR_SEARCH;
  if (page.next == SCR_NONE) {
    page.outcome = OUTCOME_NO_FOLDER;
    page.outcome_text =
        g_copies.known.empty()
            ? translate("No install folder was given and no installed copy is known.")
            : translate("No install folder was given and several copies are installed: name the "
                        "one to update on the command line.");
  }
  return false;
}

bool screen_search(bool entering, WizardPage& page) {
  Wizard& w = g_wizard;
  if (entering && g_search_phase == SEARCH_DONE) {
    // Read the release information again and scan from the start; a scan
    // left running (it is cancelled when the page is left) would still be
    // writing into the plan that the reading replaces.
    scan_job_cancel(w.scan);
    g_search_phase = SEARCH_READ;
  }
  page.title = translate("Search for Updates");
  page.back = SCR_PICK;
  // Nothing is fetched or read for a copy that another run is updating.
  w.copy_lock_error = copies_lock(g_install_root, w.verify);
  if (w.copy_lock_error) {
    page.body = copies_lock_refusal(w.copy_lock_error, g_install_root, w.verify);
    page.outcome = w.copy_lock_error == EWOULDBLOCK ? OUTCOME_COPY_BUSY : OUTCOME_COPY_REFUSED;
    page.outcome_text = page.body;
    return false;
  }
  search_step();

  if (g_server_list.empty()) {
    page.body = translate("I am contacting ") + std::string(ZX_DISCOVERY_HOST) +
                translate(" to find an update server.");
    fetching(page, static_cast<float>(g_search_phase),
             msg_text("The update server list could not be fetched from %1:host%.",
                      {ZX_DISCOVERY_HOST}));
    return false;
  }
  switch (g_search_phase) {
    case SEARCH_FETCH: {
      const HttpConnection* c = http_slot_connection(1);
      int percent = 0;
      if (c) percent = c->expected_length < 0 ? -1
                       : c->expected_length == 0
                           ? 100
                           : static_cast<int>(std::min<int64_t>(c->bytes_written, c->expected_length) *
                                              100 / c->expected_length);
      page.caption =
          percent < 0
              ? translate("I am checking the net for the latest version of Zephrix 9 right now, "
                          "and I am connecting to the server...")
              : msg_text("I am checking the net for the latest version of Zephrix 9 right now, "
                         "and I am %1:progress%% done checking.",
                         {msg_int(percent)});
      page.progress = percent * 0.01f;
      page.body = msg_text("I am downloading patch info from %1:server name%.",
                           {g_server_list[static_cast<size_t>(g_current_server)].host});
      // Progress here is the search moving on: a list, then the manifest.
      fetching(page, static_cast<float>(g_server_list.size()) + g_search_phase,
               translate("No server delivered the release information."));
      return false;
    }
    case SEARCH_READ:
      page.body = translate("I am processing information about the available patches.");
      return false;
    case SEARCH_FAILED:
      page.body = translate("There was a problem reading information from the servers.");
      page.outcome = OUTCOME_BAD_RELEASE;
      page.outcome_text = page.body;
      return false;
    default:
      break;
  }
  page.stop_confirmation = wizard_stop_scan;
  float fraction = 0;
  if (scan_job_step(w.scan, fraction) == STEP_DONE) {
    page.back = SCR_NONE;
    page.next = w.verify ? SCR_REPORT : SCR_DISK;
    compute_totals();
    return true;
  }
  page.body = msg_text("I am scanning %1:folder path% to see what files need updating.",
                       {g_install_root});
  page.caption = msg_text("Scanning %1:number% of %2:total% files.",
                          {msg_int(static_cast<int>(w.scan.cursor)),
                           msg_int(static_cast<int>(g_file_plan.size()))});
  page.progress = fraction;
  return false;
}

bool screen_disk(bool entering, WizardPage& page) {
  if (entering) download_reset();
  if (g_wizard.install_not_started) {
    // Back here from Install Updates: the installation could not start (a
    // changed-file question was cancelled, or a folder could not be made).
    g_wizard.install_not_started = false;
    page.outcome = OUTCOME_NOT_STARTED;
    page.outcome_text = translate("The installation could not start.");
  }
  page.title = translate("Check Disk Space");
  page.back = SCR_SEARCH;
  page.next = SCR_INSTALL;
  if (g_install_total == 0) {
    // Nothing to fetch; what a stopped update left (dropped files, emptied
    // folders) still goes, as the update would have removed it.
    apply_tidy_up_to_date();
    page.next = SCR_FINISH;
    return true;
  }
  const std::string enough = translate("You have enough free disk space to update Zephrix 9");
  const std::string short_of = translate("You do not have enough free disk space to update Zephrix 9.");
  // The archives land in the folder for temporary files before they are
  // unpacked: that folder needs room for those in flight at once, on the
  // install's disk as well when both are one file system.
  const float temp_kb = download_temp_need_kb();
  uint64_t temp_free = 0, temp_volume = 0;
  const bool has_temp = !g_temp_folder.empty();
  const int temp_rc = has_temp ? disk_volume(g_temp_folder, nullptr, &temp_free, &temp_volume) : 0;
  float need_kb = g_install_total;
  DiskText disk = msg_disk_text(g_install_root, need_kb, enough, short_of);
  const bool same_disk = has_temp && disk.error == 0 && temp_rc == 0 && disk.volume == temp_volume;
  if (same_disk) {
    need_kb += temp_kb;
    disk = msg_disk_text(g_install_root, need_kb, enough, short_of);
  }
  page.fixed_text = disk.text;
  if (temp_rc != 0)
    page.fixed_text += msg_text(
        "\n\nI could not find out how much free space there is for %1:folder% (%2:error%).",
        {g_temp_folder, error_text(temp_rc)});
  const bool temp_short = has_temp && temp_rc == 0 && !same_disk && !(temp_kb < temp_free / 1024);
  if (!disk.enough) {
    page.next = SCR_NONE;
    page.outcome = OUTCOME_NO_SPACE;
    page.body = translate(
        "There is a newer version of Zephrix 9 available, but you do not have enough free disk "
        "space to download and install the update.\n\nPlease free some space on your hard drive.") +
        msg_text("\n\nThe disk of %1:folder% has %2:free size% free; the update needs %3:needed size%.",
                 {g_install_root, msg_size(static_cast<float>(disk.free_bytes / 1024)), msg_size(need_kb)});
  } else if (temp_short) {
    page.next = SCR_NONE;
    page.outcome = OUTCOME_NO_SPACE;
    page.body = msg_text(
        "There is a newer version of Zephrix 9 available, but the folder for temporary files, "
        "%1:folder%, does not have enough free space for the downloads: it has %2:free size% free "
        "and needs %3:needed size%.\n\nPlease free some space there, or name another folder in TMPDIR.",
        {g_temp_folder, msg_size(static_cast<float>(temp_free / 1024)), msg_size(temp_kb)});
  } else {
    page.body = msg_text(
        "You are about to download %1:download size% of compressed data to update to %2:install "
        "name%.",
        {msg_size(g_download_total), g_release_name});
  }
  if (page.outcome == OUTCOME_NO_SPACE) page.outcome_text = page.body;
  return false;
}

// Stop on Install Updates: what the run deleted so far is cleaned up after as
// at the end of an update, so a resumed update ends like an uninterrupted one.
bool stop_install() {
  if (!wizard_ask_stop()) return false;
  download_stop();
  return true;
}

bool screen_install(bool entering, WizardPage& page) {
  Wizard& w = g_wizard;
  page.title = translate("Installing");
  if (entering) {
    if (apply_prepare_install() != 0) {
      w.install_not_started = true;
      page.next = SCR_DISK;
      return true;
    }
    download_reset();
    w.install_began = app_clock_monotonic_us() / 1e6;  // the pass's clock began before the questions
    w.install_passes = 0;
  } else {
    ++w.install_passes;
  }
  const auto start = Clock::now();
  uint64_t events = g_download.events;
  do {
    if (download_step() == STEP_DONE) {
      char took[80];
      snprintf(took, sizeof took, "The installation took %.3f s in %d passes.\n",
               app_clock_monotonic_us() / 1e6 - w.install_began, w.install_passes + 1);
      g_log << took;
      download_reset();
      page.back = SCR_NONE;
      page.next = SCR_FINISH;
      return true;
    }
    const float dt = w.frame_dt;
    const float target = g_install_total > 0 ? g_download.installed_so_far / g_install_total : 1;
    float p = (1 - 5 * dt) * w.smoothed_progress + target * 5 * dt;
    w.smoothed_progress = p < 0 ? 0 : p > 1 ? 1 : p;
    page.caption = download_caption();
    page.body = w.smoothed_progress > 0.01f ? download_body_text() : std::string();
    // Nothing new: wait on the sockets for the rest of the pass's budget, so
    // that one pass takes several arrivals (a window's pass also draws); the
    // main loop waits when nothing is under way.
    if (g_download.events == events) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::milliseconds(20) - (Clock::now() - start));
      if (left.count() < 2 || http_watched() == 0 || http_wait(static_cast<int>(left.count())) == 0)
        break;
    }
    events = g_download.events;
  } while (Clock::now() - start < std::chrono::milliseconds(20));
  page.progress = w.smoothed_progress;
  page.back = SCR_DISK;
  page.next = SCR_NONE;
  page.stop_confirmation = stop_install;
  fetching(page,
           g_download.done_total + g_download.in_flight_total + static_cast<float>(g_download.cursor),
           "");
  return false;
}

bool screen_finish(bool, WizardPage& page) {
  page.back = SCR_NONE;
  page.next = SCR_QUIT;
  page.title = translate("Finshed Web Update");
  page.outcome = !g_apply.problems                        ? OUTCOME_UP_TO_DATE
                 : apply_is_no_space(g_apply.local_error) ? OUTCOME_LOCAL_NO_SPACE
                                                          : OUTCOME_PROBLEMS;
  if (g_install_total == 0) {
    page.body = msg_text("This copy of Zephrix (%1:install path%) is already up to date.",
                         {g_install_root});
    page.choices.push_back(translate("Fly Zephrix Now"));
    page.choice_targets.push_back(SCR_LAUNCH);
  } else if (!g_apply.problems) {
    page.body = msg_text("I have finished updating %1:install path%.", {g_install_root});
    page.choices.push_back(translate("Fly Zephrix Now"));
    page.choice_targets.push_back(SCR_LAUNCH);
  } else if (g_apply.local_error != 0) {
    // The local disk failed: another server would not help.
    page.body = msg_text(
        apply_is_no_space(g_apply.local_error)
            ? "Zephrix could not be updated: there is no room left in %1:folder% (%2:error%).  "
              "Free some space there, then run this updater again."
            : "Zephrix could not be updated: a file could not be written in %1:folder% "
              "(%2:error%).  Run this updater again once that folder can be written.",
        {g_apply.local_folder, error_text(g_apply.local_error)});
  } else {
    page.body = translate(
        "There were problems updating Zephrix.  You can try this updater again using a different "
        "server.");
  }
  return false;
}

// --verify: what differs from the release, from the scan just ended. The run
// ends here: nothing is fetched or changed.
bool screen_report(bool entering, WizardPage& page) {
  Wizard& w = g_wizard;
  if (entering) verify_collect(w.report);
  page.title = translate("Verify Report");
  page.body = verify_summary_text(w.report, g_install_root, g_release_name);
  page.report = &w.report;
  page.outcome = w.report.matches() ? OUTCOME_UP_TO_DATE : OUTCOME_DIFFERS;
  page.back = SCR_NONE;
  page.next = SCR_QUIT;
  return false;
}

// Starts the simulator; on success the program ends. A failed launch is tried
// again on the next pass.
bool screen_launch(bool, WizardPage&) {
  if (g_wizard.presenter.launch) g_wizard.presenter.launch(g_install_root + "Zephrix");
  return false;
}

bool screen_quit(bool, WizardPage&) {
  g_quit_flag = 1;
  return true;
}

bool call_screen(int screen, bool entering, WizardPage& page) {
  switch (screen) {
    case SCR_WELCOME: return screen_welcome(entering, page);
    case SCR_PICK: return screen_pick(entering, page);
    case SCR_SEARCH: return screen_search(entering, page);
    case SCR_DISK: return screen_disk(entering, page);
    case SCR_INSTALL: return screen_install(entering, page);
    case SCR_FINISH: return screen_finish(entering, page);
    case SCR_LAUNCH: return screen_launch(entering, page);
    case SCR_QUIT: return screen_quit(entering, page);
    case SCR_REPORT: return screen_report(entering, page);
    default: return false;
  }
}

}  // namespace

void wizard_set_preset_install_root(const std::string& text) {
  std::string root = text;
  if (!root.empty() && root.back() != '/') root += '/';
  g_wizard.preset_install_root = root;
}

const std::vector<std::string>& wizard_step_titles() { return g_wizard.step_titles; }

int wizard_current_step_index() {
  for (size_t i = 0; i < g_wizard.step_screens.size(); ++i)
    if (g_wizard.step_screens[i] == g_wizard.current) return static_cast<int>(i);
  return -1;
}

bool wizard_stop_scan() {
  scan_job_cancel(g_wizard.scan);
  return true;
}

bool wizard_ask_stop() {
  if (!g_wizard.presenter.ask_two) return true;
  int answer = g_wizard.presenter.ask_two(
      translate("Are you sure you want to stop the update? Zephrix 9 will not be usable until the "
                "update is finished.  You can resume the update later."),
      translate("Stop"), translate("the update."), translate("Continue"),
      translate("the update process."));
  return answer == 0;
}

void wizard_frame() {
  Wizard& w = g_wizard;
  if (w.current == SCR_NONE) {
    g_quit_flag = 1;
    return;
  }
  WizardPage page;
  const int screen = w.current;
  const bool entering = screen != w.previous;
  w.previous = screen;
  page.screen = screen;
  const bool advance = call_screen(screen, entering, page);
  if (screen == SCR_QUIT) return;

  PresenterInput in;
  if (w.presenter.show) w.presenter.show(page, &in);

  // Later steps win within one pass: choice, quit, next, back, then an automatic advance.
  if (in.press == PRESS_CHOICE && in.choice >= 0 &&
      static_cast<size_t>(in.choice) < page.choice_targets.size())
    w.current = page.choice_targets[static_cast<size_t>(in.choice)];
  if (in.press == PRESS_QUIT && page.next != SCR_QUIT &&
      (!page.stop_confirmation || page.stop_confirmation()))
    g_quit_flag = 1;
  if (in.press == PRESS_SETTINGS && page.settings && w.presenter.settings) w.presenter.settings();
  if (in.press == PRESS_COPY && in.choice >= 0 &&
      static_cast<size_t>(in.choice) < page.copies.size())
    g_install_root = page.copies[static_cast<size_t>(in.choice)];
  if (in.press == PRESS_FIND && page.copies_panel && g_chooser.state == CHOOSER_CLOSED)
    chooser_open(translate("Please select your Zephrix 9 folder."), translate("Select"),
                 g_install_root);
  if (in.press == PRESS_FOLDER_SELECT || in.press == PRESS_FOLDER_CANCEL)
    g_chooser.typed_answer = in.press == PRESS_FOLDER_SELECT ? CHOOSER_PICKED : CHOOSER_CANCELLED;
  if (in.press == PRESS_NEXT && page.next != SCR_NONE) w.current = page.next;
  if (in.press == PRESS_BACK && page.back != SCR_NONE) w.current = page.back;
  if (advance && page.next != SCR_NONE) w.current = page.next;
  // Work a page started ends with the page: leaving Search for Updates (by
  // Back, or when the program quits) stops the scan and waits for its workers.
  if (screen == SCR_SEARCH && (w.current != SCR_SEARCH || g_quit_flag)) scan_job_cancel(w.scan);
  // The folder chooser is the Pick Destination page's: its dialog goes with it.
  if (screen == SCR_PICK && (w.current != SCR_PICK || g_quit_flag)) chooser_close();
}
