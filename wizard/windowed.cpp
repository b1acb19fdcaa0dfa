// The window presentation of the wizard; see windowed.h.
#include "wizard/windowed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/alert.h"
#include "base/log.h"
#include "base/prefs.h"
#include "engine/hooks.h"
#include "engine/manifest.h"
#include "l10n/lang.h"
#include "l10n/translate.h"
#include "platform/app_clock.h"
#include "platform/file_ops.h"
#include "ui/butn.h"
#include "ui/colour.h"
#include "ui/font.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/tman.h"
#include "ui/window.h"
#include "wizard/wizard.h"

Windowed g_windowed;

namespace {

constexpr float kClientW = 800, kClientH = 600;

// The page's background is the frame's backdrop (drawn opaque, pixel for
// pixel, before the list): only its place is recorded. The questions cover
// the backdrop's map with the background once more.
void mark_background() {
  DrawCmd m;
  m.kind = DL_MARK;
  m.tag = "background";
  m.texture = TEX_NUM_BACKGROUND;
  m.w = kClientW, m.h = kClientH;
  g_butn.list.cmds.push_back(m);
}

void draw_background() {
  DrawCmd q;
  q.texture = TEX_NUM_BACKGROUND;
  q.x = 0, q.y = 0, q.w = kClientW, q.h = kClientH;
  q.u0 = 0, q.v0 = 0, q.u1 = kClientW, q.v1 = kClientH;  // the picture fills its lower-left
  q.colour = COLOUR_WHITE;
  g_butn.list.cmds.push_back(q);
}

// Where Pick Destination's copies panel puts its parts.
constexpr float kCopyTop = 370, kCopyStep = 22;
constexpr size_t kCopyRows = 7;
constexpr float kFindX = 700, kFindY = 200, kTypedY = 130;

// Button labels of the label buttons.
enum { LABEL_QUIT = 0, LABEL_BACK = 1, LABEL_CONTINUE = 2, LABEL_OPTIONS = 6 };

// The log names each page and question as it appears, as the terminal's
// output does, so that a run in the window can be followed afterwards.
void log_shown(const char* what, const std::string& text) {
  static std::string last;
  const std::string line = std::string(what) + text;
  if (line == last) return;
  last = line;
  g_log << line << "\n";
}

void show(const WizardPage& page, PresenterInput* in) {
  log_shown("Window page: ", page.title);
  // A person presses here: the policy only keeps the status the last page decides.
  policy_judge(g_windowed.policy, page, app_clock_now());
  screen_draw_backdrop(false);  // the frame's projection and the background; the page's
                                // right panel covers the map's place
  butn_begin_pass(windowed_pass_input());
  windowed_draw_page(page, wizard_step_titles(), wizard_current_step_index(), in);
  butn_end_pass();
  screen_draw_list(g_butn.list);
}

// The window's close button on a page is the page's Quit (Install Updates
// asks its Stop question first); anywhere else it ends the program at once.
bool close_to_page() {
  if (g_windowed.screen != WIN_SCREEN_WIZARD || g_screen.full_screen_shown) return false;
  g_windowed.close_requested = true;
  return true;
}

bool offer_key(const KeyCode& k) { return butn_offer_key(ButnKey{k.code, k.bits}); }

bool launch(const std::string& program) {
  shell_open(program, "", 1);  // on success the program ends here
  g_log << "Could not start " << program << "\n";
  return false;
}

// The click or key that answered a modal question or dismissed an alert
// belongs to it: the page drawn later in the same frame (the question was
// asked from inside the page's work) must not take it again, as a press of
// the button that happens to lie under the pointer.
void forget_pass_input() {
  g_input.mouse_went_down = g_input.mouse_went_up = 0;
  g_input.enter_pressed = g_input.escape_pressed = 0;
}

// Pick Destination's copies: a check box per copy from the top (as many as
// the panel holds), the Find It line below them, and the field for a typed
// path while the folder chooser asks for one.
void draw_copies_panel(const WizardPage& page, PresenterInput* in) {
  DrawList& out = g_butn.list;
  for (size_t i = 0; i < page.copies.size() && i < kCopyRows; ++i) {
    bool on = static_cast<int>(i) == page.copy_chosen;
    if (butn_check_box(240, kCopyTop - kCopyStep * i, &on, "|" + page.copies[i])) {
      in->press = PRESS_COPY;
      in->choice = static_cast<int>(i);
    }
  }
  font_draw(out, COLOUR_PAGE_TEXT, 230, kFindY + 4, page.find_text, 400, FONT_REGULAR, FONT_LEFT);
  if (butn_choice(kFindX, kFindY, 0, false, 1, page.find_label, "-")) in->press = PRESS_FIND;
  if (!page.typed_folder) return;
  font_draw(out, COLOUR_PAGE_TEXT, 230, kTypedY + 30, page.typed_prompt, 540, FONT_BOLD, FONT_LEFT);
  butn_text_field(240, kTypedY, page.typed_folder, 4096, "", 380, true);
  if (butn_choice(kFindX, kTypedY + 4, 0, false, 1, page.select_label, "-"))
    in->press = PRESS_FOLDER_SELECT;
  if (butn_choice(kFindX, kTypedY - 24, 0, false, 1, page.cancel_label, "-"))
    in->press = PRESS_FOLDER_CANCEL;
}

}  // namespace

ButnInput windowed_pass_input() {
  ButnInput in;
  in.mouse_x = g_input.mouse_x;
  in.mouse_y = g_input.mouse_y;
  in.went_down = g_input.mouse_went_down != 0;
  in.went_up = g_input.mouse_went_up != 0;
  in.typed = g_input.typed;
  in.enter = g_input.enter_pressed != 0;
  in.escape = g_input.escape_pressed != 0;
  return in;
}

void windowed_draw_page(const WizardPage& page, const std::vector<std::string>& steps,
                        int current_step, PresenterInput* in) {
  DrawList& out = g_butn.list;
  g_ui_colours[COLOUR_WHITE] = {1, 1, 1};
  mark_background();
  butn_panel(23, 10, 50, 190, 453, "", 1.0f);
  butn_panel(23, 210, 50, 580, 453, "", 1.0f);
  for (size_t i = 0; i < steps.size(); ++i) {
    const bool current = static_cast<int>(i) == current_step;
    font_draw(out, current ? COLOUR_CURRENT_STEP : COLOUR_LIST_TEXT, 30, 480 - 20.0f * i, steps[i],
              170, current ? FONT_BOLD : FONT_REGULAR, FONT_LEFT);
  }
  font_draw(out, COLOUR_PAGE_TEXT, 500, 480, page.title, 540, FONT_BOLD, FONT_CENTRE);
  float y = font_draw(out, COLOUR_PAGE_TEXT, 230, 440, page.body, 540, FONT_REGULAR, FONT_LEFT);
  if (!page.fixed_text.empty()) {
    if (!page.body.empty()) y -= kFontLineStep;
    font_draw(out, COLOUR_PAGE_TEXT, 230, y, page.fixed_text, 540, FONT_REGULAR, FONT_LEFT);
  }
  if (page.check_flag) {
    bool on = *page.check_flag != 0;
    if (butn_check_box(240, 250, &on, page.check_label)) *page.check_flag = on ? 1 : 0;
  }
  if (page.copies_panel) draw_copies_panel(page, in);
  for (size_t i = 0; i < page.choices.size(); ++i)
    if (butn_choice(500, 350 - 25.0f * i, 250, false, 1, page.choices[i], "-")) {
      in->press = PRESS_CHOICE;
      in->choice = static_cast<int>(i);
    }
  if (page.progress >= 0) {
    butn_progress_bar(240, 155, 520, page.progress);
    font_draw(out, COLOUR_PAGE_TEXT, 242, 120, page.caption, 520, FONT_REGULAR, FONT_LEFT);
  }
  const bool quits = page.next == SCR_QUIT;
  if (!quits) {
    int quit_width = 0;
    if (butn_label_button(30, 12, LABEL_QUIT, 1, &quit_width, true, 0) ||
        g_windowed.close_requested)
      in->press = PRESS_QUIT;
    if (butn_label_button(static_cast<float>(quit_width + 40), 12, LABEL_OPTIONS, 1, nullptr,
                          page.settings, page.settings ? 0 : 2) &&
        page.settings)
      in->press = PRESS_SETTINGS;
  } else if (g_windowed.close_requested) {
    in->press = PRESS_NEXT;  // closing the window on Finish is its Quit
  }
  g_windowed.close_requested = false;
  int next_width = 0;
  const bool has_next = page.next != SCR_NONE;
  if (butn_label_button(770, 12, quits ? LABEL_QUIT : LABEL_CONTINUE, -1, &next_width, has_next,
                        has_next ? 0 : 2) &&
      has_next)
    in->press = PRESS_NEXT;
  const bool has_back = page.back != SCR_NONE;
  if (butn_label_button(static_cast<float>(760 - next_width), 12, LABEL_BACK, -1, nullptr, has_back,
                        has_back ? 0 : 2) &&
      has_back)
    in->press = PRESS_BACK;
}

int windowed_draw_question(const std::string& question, const std::string& first,
                           const std::string& first2, const std::string& second,
                           const std::string& second2) {
  DrawList& out = g_butn.list;
  draw_background();
  butn_panel(23, 100, 150, 600, 300, "", 1.0f);
  font_draw(out, COLOUR_PAGE_TEXT, 400, 400, question, 540, FONT_BOLD, FONT_CENTRE);
  int answer = -1;
  const std::string* labels[2][2] = {{&first, &first2}, {&second, &second2}};
  for (int i = 0; i < 2; ++i) {
    const float x = i == 0 ? 260 : 540;
    if (butn_choice(x, 240, 200, false, 1, *labels[i][0], "-")) answer = i;
    font_draw(out, COLOUR_LIST_TEXT, x, 215, *labels[i][1], 200, FONT_REGULAR, FONT_CENTRE);
  }
  return answer;
}

int windowed_draw_modified(const std::string& path, bool gone) {
  DrawList& out = g_butn.list;
  draw_background();
  butn_panel(23, 10, 10, 780, 110, "", 1.0f);
  const float wrap = kClientW - 40;
  font_draw(out, COLOUR_PAGE_TEXT, 20, 100,
            translate(gone ? "I am about to DELETE:" : "I am about to install:"), wrap, FONT_BOLD,
            FONT_LEFT);
  font_draw(out, COLOUR_PAGE_TEXT, 20, 90, path, kFontNoWrap, FONT_REGULAR, FONT_LEFT);
  font_draw(out, COLOUR_PAGE_TEXT, 20, 80,
            translate(gone ? "because we no longer use this file, but it appears you have "
                             "modified it. What to do?"
                           : "but it appears you have modified this file. What to do?"),
            wrap, FONT_REGULAR, FONT_LEFT);
  struct Button {
    int column;
    float y;
    const char* gone_text;
    const char* text;
    int result;
  };
  static const Button kButtons[5] = {
      {0, 53, TR_LATER("DELETE THE OLD FILE"), TR_LATER("OVERWRITE THE OLD FILE"),
       ASK_REPLACE_THIS},
      {0, 28, TR_LATER("KEEP THE OLD FILE"), TR_LATER("KEEP THE OLD FILE"), ASK_KEEP_THIS},
      {1, 53, TR_LATER("DELETE EVERY OLD FILE IN THIS DIRECTORY"),
       TR_LATER("OVERWRITE EVERY OLD FILE IN THIS DIRECTORY"), ASK_REPLACE_EVERY},
      {1, 28, TR_LATER("KEEP EVERY OLD FILE IN THIS DIRECTORY"),
       TR_LATER("KEEP EVERY OLD FILE IN THIS DIRECTORY"), ASK_KEEP_EVERY},
      {2, 28, TR_LATER("CANCEL THE WHOLE INSTALLATION!"),
       TR_LATER("CANCEL THE WHOLE INSTALLATION!"), ASK_CANCEL},
  };
  // Three columns from x 16: 160, 260 and 200 wide with gaps of 2 and 46, each
  // widened to its longest label (French and German ones are longer); the wide
  // gap gives way first so that the last column stays inside the panel.
  std::string labels[5];
  float width[3] = {160, 260, 200};
  for (int i = 0; i < 5; ++i) {
    labels[i] = translate(gone ? kButtons[i].gone_text : kButtons[i].text);
    width[kButtons[i].column] =
        std::max(width[kButtons[i].column], std::ceil(font_measure(labels[i])) + 8);
  }
  const float left = 16, right = kClientW - 16;
  const float gap2 = std::max(6.0f, std::min(46.0f, right - left - width[0] - 2 - width[1] - width[2]));
  const float centre[3] = {left + width[0] / 2, left + width[0] + 2 + width[1] / 2,
                           left + width[0] + 2 + width[1] + gap2 + width[2] / 2};
  int answer = 0;
  for (int i = 0; i < 5; ++i) {
    const Button& b = kButtons[i];
    if (butn_choice(centre[b.column], b.y, width[b.column], false, 1, labels[i], "-"))
      answer = b.result;
  }
  return answer;
}

bool windowed_draw_alert(const AlertRecord& rec, const std::string& where, const ButnInput& in,
                         int* language) {
  DrawList& out = g_butn.list;
  const float w = static_cast<float>(g_screen.window_width);
  const float h = static_cast<float>(g_screen.window_height);
  const bool chooser = rec.kind == t_lang;
  // The chooser comes before any language is loaded: its words are the same in every language.
  butn_panel(14, 0, 0, w, h, chooser ? "Language/" : translate("Zephroot Message"), 1.0f);
  butn_panel(16, 10, 35, w - 20, h - 28 - 35, "", 1.0f);
  if (chooser) {
    for (int i = 0; i < LANG_COUNT; ++i)
      if (lang_available(i))
        butn_radio(w / 2 - 25, 180 - 20.0f * i, language, i, g_lang_table[i].name_shown);
  } else {
    static const float kLineY[4] = {215, 175, 135, 95};
    for (int i = 0; i < 4; ++i)
      font_draw(out, COLOUR_BUTTON_TEXT, w / 2, kLineY[i], rec.lines[i], 0.9f * w, FONT_REGULAR,
                FONT_CENTRE);
    if (rec.kind == t_quit || rec.kind == t_crash)
      font_draw(out, COLOUR_BUTTON_TEXT, w / 2, 55, where, 0.9f * w, FONT_REGULAR, FONT_CENTRE);
  }
  const bool pressed =
      butn_choice(w / 2, 18, 0, false, 1, chooser ? "Accept" : translate("Understood"), "-") != 0;
  return pressed || in.enter || (in.escape && !chooser);
}

void windowed_show_alert(const AlertRecord& rec, const std::string& where) {
  if (!g_windowed.host.begin_pass) return;
  if (g_windowed.host.reset_drawing) g_windowed.host.reset_drawing();
  const float mouse_x = g_input.mouse_x, mouse_y = g_input.mouse_y;
  const int screen_before = g_windowed.screen;
  const bool shown_before = g_butn.alert_shown;
  g_windowed.screen = WIN_SCREEN_ALERT;
  g_screen.current_screen = WIN_SCREEN_ALERT;
  ++g_screen.full_screen_shown;
  g_butn.alert_shown = true;  // keys go to the alert, not to a text field of the page
  bool dismissed = false;
  while (!dismissed && g_windowed.screen == WIN_SCREEN_ALERT) {
    ButnInput in;
    if (!g_windowed.host.begin_pass(&in)) break;  // the window is closing
    butn_begin_pass(in);
    dismissed = windowed_draw_alert(rec, where, in, &g_windowed.language);
    butn_end_pass();
    if (g_windowed.host.end_pass) g_windowed.host.end_pass();
  }
  forget_pass_input();
  --g_screen.full_screen_shown;
  g_butn.alert_shown = shown_before;
  if (rec.kind == t_quit || rec.kind == t_crash) return;  // the process ends next
  g_screen.current_screen = rec.code;
  if (g_windowed.screen == WIN_SCREEN_ALERT) g_windowed.screen = screen_before;
  if (dismissed && g_windowed.host.warp_mouse) g_windowed.host.warp_mouse(mouse_x, mouse_y);
}

int windowed_ask_two(const std::string& question, const std::string& first,
                     const std::string& first2, const std::string& second,
                     const std::string& second2) {
  const int before = g_windowed.screen;
  g_windowed.screen = WIN_SCREEN_QUESTION;
  log_shown("Window question: ", question);
  int answer = -1;
  while (answer < 0 && g_windowed.screen == WIN_SCREEN_QUESTION) {
    ButnInput in;
    if (!g_windowed.host.begin_pass || !g_windowed.host.begin_pass(&in)) break;
    if (g_windowed.screen != WIN_SCREEN_QUESTION) {  // ended while the events were read
      if (g_windowed.host.end_pass) g_windowed.host.end_pass();
      break;
    }
    butn_begin_pass(in);
    answer = windowed_draw_question(question, first, first2, second, second2);
    butn_end_pass();
    if (g_windowed.host.end_pass) g_windowed.host.end_pass();
  }
  forget_pass_input();
  if (g_windowed.screen == WIN_SCREEN_QUESTION) g_windowed.screen = before;
  log_shown("Window answer: ", std::to_string(answer));
  // A close while the question was open is answered by the question itself.
  g_windowed.close_requested = false;
  return answer;
}

int windowed_ask_modified(const std::string& path, bool gone) {
  g_windowed.screen = WIN_SCREEN_MODIFIED;
  log_shown("Window question: changed file ", path);
  int answer = 0;
  while (!answer && g_windowed.screen == WIN_SCREEN_MODIFIED) {
    ButnInput in;
    if (!g_windowed.host.begin_pass || !g_windowed.host.begin_pass(&in)) break;
    if (g_windowed.screen != WIN_SCREEN_MODIFIED) {
      if (g_windowed.host.end_pass) g_windowed.host.end_pass();
      break;
    }
    butn_begin_pass(in);
    answer = windowed_draw_modified(path, gone);
    butn_end_pass();
    if (g_windowed.host.end_pass) g_windowed.host.end_pass();
  }
  forget_pass_input();
  if (g_windowed.screen == WIN_SCREEN_MODIFIED) g_windowed.screen = WIN_SCREEN_WIZARD;
  log_shown("Window answer: ", std::to_string(answer ? answer : ASK_CANCEL));
  // Ended from outside (the window is closing): nothing is kept or replaced.
  return answer ? answer : ASK_CANCEL;
}

bool windowed_draw_prefs(const ButnInput& in) {
  DrawList& out = g_butn.list;
  draw_background();
  butn_panel(14, 0, 0, kClientW, kClientH, translate("General Preferences"), 1.0f);
  // The platform row: its buttons stand for 1 APL, 2 IBM and 3 LIN; with all
  // platforms (only from the command line) none is lit until one is chosen.
  const std::string caption = translate(
      "Operating System to download Zephrix for:|(Install and copy the entire Zephrix folder to "
      "another computer if you like)");
  const size_t bar = caption.find('|');
  font_draw(out, COLOUR_PAGE_TEXT, 250, 350, caption.substr(0, bar), 540, FONT_BOLD, FONT_LEFT);
  if (bar != std::string::npos)
    font_draw(out, COLOUR_LIST_TEXT, 250, 330, caption.substr(bar + 1), 540, FONT_REGULAR,
              FONT_LEFT);
  const std::string names = translate("Macintosh-Windows-Linux");
  int row = g_target_platform - 1;
  size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t dash = names.find('-', from);
    const std::string name = names.substr(from, dash == std::string::npos ? dash : dash - from);
    butn_radio(250 + 150.0f * i, 300, &row, i, "|" + name);
    from = dash == std::string::npos ? names.size() : dash + 1;
  }
  if (row >= 0) g_target_platform = row + 1;
  bool log_actions = g_prefs.log_actions != 0;
  if (butn_check_box(140, 250, &log_actions,
                     translate("|Log installer actions. Turn this on to output the installer file "
                               "downloads and stuff to the file log.txt.")))
    g_prefs.log_actions = log_actions ? 1 : 0;
  font_draw(out, COLOUR_PAGE_TEXT, 400, 70, translate("Proxy (if you are behind a firewall with a Proxy)"),
            0, FONT_BOLD, FONT_CENTRE);
  butn_text_field(85, 40, &g_prefs.proxy_host, 65, translate("-proxy host"), 455, false);
  butn_text_field(85, 20, &g_prefs.proxy_port, 65, translate("-proxy port"), 455, false);
  g_prefs.proxy_port_int = prefs_port_number(g_prefs.proxy_port);
  const bool back = butn_label_button(770, 12, LABEL_BACK, -1, nullptr, true, 0) != 0;
  return back || in.enter || in.escape;
}

void windowed_open_prefs() {
  if (!g_windowed.host.begin_pass) return;
  const int before = g_windowed.screen;
  g_windowed.screen = WIN_SCREEN_PREFS;
  ++g_screen.full_screen_shown;
  // The port field shows the port in use: a number given on the command line
  // (--pref:_proxy_port_int) without its text would otherwise be replaced by
  // the empty field's 0 as soon as the screen opens.
  if (prefs_port_number(g_prefs.proxy_port) != g_prefs.proxy_port_int)
    g_prefs.proxy_port = std::to_string(g_prefs.proxy_port_int);
  log_shown("Window screen: ", "General Preferences");
  bool closed = false;
  while (!closed && g_windowed.screen == WIN_SCREEN_PREFS) {
    ButnInput in;
    if (!g_windowed.host.begin_pass(&in)) break;  // the window is closing
    if (g_windowed.screen != WIN_SCREEN_PREFS) {
      if (g_windowed.host.end_pass) g_windowed.host.end_pass();
      break;
    }
    butn_begin_pass(in);
    closed = windowed_draw_prefs(in);
    butn_end_pass();
    if (g_windowed.host.end_pass) g_windowed.host.end_pass();
  }
  --g_screen.full_screen_shown;
  if (g_windowed.screen == WIN_SCREEN_PREFS) g_windowed.screen = before;
  // The click or key that closed the screen is not seen again by the page.
  forget_pass_input();
  g_butn.focus = 0;
  char line[160];
  snprintf(line, sizeof line, "Preferences: platform %d, log actions %d, proxy port %d.\n",
           g_target_platform, g_prefs.log_actions, g_prefs.proxy_port_int);
  g_log << line;
}

int windowed_exit_status() { return g_windowed.policy.status >= 0 ? g_windowed.policy.status : 0; }

void windowed_install() {
  g_wizard.presenter.show = show;
  g_wizard.presenter.ask_two = windowed_ask_two;
  g_wizard.presenter.launch = launch;
  g_wizard.presenter.settings = windowed_open_prefs;
  g_engine_hooks.ask_modified = windowed_ask_modified;
  g_window.close_hook = close_to_page;
  g_window.key_offer = offer_key;
}
