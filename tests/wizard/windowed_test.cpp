// The window presentation without a window: pages drawn into the widgets'
// draw list, presses found at the places the same list gives, and the modal
// questions run with scripted passes.
#include "wizard/windowed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>

#include "base/alert.h"
#include "base/prefs.h"
#include "engine/manifest.h"
#include "engine/hooks.h"
#include "l10n/lang.h"
#include "l10n/translate.h"
#include "ui/butn.h"
#include "ui/colour.h"
#include "ui/font.h"
#include "ui/input.h"
#include "ui/window.h"
#include "wizard/wizard.h"

namespace {

const std::vector<std::string> kSteps = {
    "Welcome",          "Pick Destination", "Search for Updates",
    "Check Disk Space", "Install Updates",  "Finish"};

struct WindowedTest : ::testing::Test {
  void SetUp() override {
    g_butn = ButnContext();
    g_windowed = Windowed();
    g_font.upload = false;
    colour_default_palette(g_ui_colours);
  }
  void TearDown() override {
    g_butn = ButnContext();
    g_windowed = Windowed();
    font_shutdown();
  }
  // Draws the page in one pass with the mouse at (x, y), going down when click.
  PresenterInput draw(const WizardPage& page, int current, float x = 0, float y = 0,
                      bool click = false) {
    ButnInput in;
    in.mouse_x = x, in.mouse_y = y;
    in.went_down = click;
    in.went_up = click;
    butn_begin_pass(in);
    PresenterInput pressed;
    windowed_draw_page(page, kSteps, current, &pressed);
    butn_end_pass();
    return pressed;
  }
  static const DrawCmd& find(const std::string& tag, const std::string& text) {
    const DrawCmd* m = drawlist_find(g_butn.list, tag, text);
    EXPECT_NE(m, nullptr) << tag << " " << text;
    static DrawCmd none;
    return m ? *m : none;
  }
};

WizardPage sample_page() {
  WizardPage p;
  p.title = "Search for Updates";
  p.body = "I am scanning the copy to see what files need updating.";
  p.caption = "Scanning 3 of 10 files.";
  p.progress = 0.3f;
  p.back = SCR_PICK;
  p.next = SCR_DISK;
  p.choices = {"First choice", "Second choice"};
  p.choice_targets = {SCR_DISK, SCR_FINISH};
  return p;
}

TEST_F(WindowedTest, ThePageIsLaidOutByTheTable) {
  draw(sample_page(), 2);
  EXPECT_NE(drawlist_find(g_butn.list, "panel 23", ""), nullptr);
  const auto panels = drawlist_marks(g_butn.list, "panel 23");
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_FLOAT_EQ(panels[0]->x, 10);
  EXPECT_FLOAT_EQ(panels[0]->y, 50);
  EXPECT_FLOAT_EQ(panels[0]->w, 190);
  EXPECT_FLOAT_EQ(panels[0]->h, 453);
  EXPECT_FLOAT_EQ(panels[1]->x, 210);
  EXPECT_FLOAT_EQ(panels[1]->w, 580);
  // The step list: the current step bold in colour 73, the others regular in 50.
  for (size_t i = 0; i < kSteps.size(); ++i) {
    const DrawCmd& s = find("text", kSteps[i]);
    EXPECT_FLOAT_EQ(s.x, 30);
    const bool current = i == 2;
    EXPECT_EQ(s.colour, current ? COLOUR_CURRENT_STEP : COLOUR_LIST_TEXT) << kSteps[i];
    EXPECT_EQ(s.texture, current ? 1 : 0) << kSteps[i];  // the face
  }
  EXPECT_GT(find("text", "Welcome").y - find("text", "Pick Destination").y, 19.0f);
  // Colour 73 stands apart from colour 50 (by more than a shade).
  const InterfaceColour a = g_ui_colours[COLOUR_CURRENT_STEP], b = g_ui_colours[COLOUR_LIST_TEXT];
  EXPECT_GT(std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b), 0.4f);
  // Title centred at 500, body from 230, choices centred at 500 from y 350 down.
  const auto texts = drawlist_marks(g_butn.list, "text");
  bool title_found = false;
  for (const DrawCmd* t : texts)
    if (t->text == "Search for Updates" && t->x != 30) {
      title_found = true;
      EXPECT_NEAR(t->x + t->w / 2, 500, 0.5f);
      EXPECT_EQ(t->colour, COLOUR_PAGE_TEXT);
    }
  EXPECT_TRUE(title_found);
  EXPECT_FLOAT_EQ(find("text", "I am scanning the copy to see what files need updating.").x, 230);
  EXPECT_FLOAT_EQ(find("choice", "First choice").x, 500 - 125);
  EXPECT_FLOAT_EQ(find("choice", "Second choice").y, 350 - 25 - 10);
  EXPECT_FLOAT_EQ(find("frame 5", "").w, 520 * (0.04f + 0.96f * 0.3f));
  EXPECT_FLOAT_EQ(find("text", "Scanning 3 of 10 files.").x, 242);
  // The buttons along the bottom: Quit at 30, Settings after it (disabled
  // look), Next ending at 770, Back ending at 760 less Next's out width.
  const DrawCmd& quit = find("button", "QUIT");
  EXPECT_FLOAT_EQ(quit.x, 30);
  const DrawCmd& settings = find("button", "OPTIONS");
  EXPECT_FLOAT_EQ(settings.x, std::lround(quit.w + 20) + 40);  // Quit's out width + 40
  EXPECT_NE(drawlist_find(g_butn.list, "button disabled", "OPTIONS"), nullptr);
  const DrawCmd& next = find("button", "CONTINUE");
  EXPECT_FLOAT_EQ(next.x + next.w, 770);
  const DrawCmd& back = find("button", "GO BACK");
  EXPECT_FLOAT_EQ(back.x + back.w, 760 - std::lround(next.w + 20));
  EXPECT_NE(drawlist_find(g_butn.list, "button normal", "GO BACK"), nullptr);
}

TEST_F(WindowedTest, FinishShowsQuitAsNextAndNoQuitOrSettingsButtons) {
  WizardPage p;
  p.next = SCR_QUIT;
  p.progress = -1;
  draw(p, 5);
  const auto buttons = drawlist_marks(g_butn.list, "button");
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->text, "QUIT");
  EXPECT_FLOAT_EQ(buttons[0]->x + buttons[0]->w, 770);
  EXPECT_EQ(buttons[1]->text, "GO BACK");
  EXPECT_NE(drawlist_find(g_butn.list, "button disabled", "GO BACK"), nullptr);
  EXPECT_EQ(drawlist_find(g_butn.list, "frame 4", ""), nullptr);  // no progress bar
}

TEST_F(WindowedTest, PressesAreReportedOnlyForEnabledButtons) {
  struct Case {
    std::string tag, text;  // where to click (a marker of the first pass)
    int next, back;
    bool settings;
    int press, choice;
  };
  const Case cases[] = {
      {"button", "CONTINUE", SCR_DISK, SCR_PICK, false, PRESS_NEXT, -1},
      {"button", "CONTINUE", SCR_NONE, SCR_PICK, false, PRESS_NONE, -1},  // disabled Next
      {"button", "GO BACK", SCR_DISK, SCR_PICK, false, PRESS_BACK, -1},
      {"button", "GO BACK", SCR_DISK, SCR_NONE, false, PRESS_NONE, -1},
      {"button", "QUIT", SCR_NONE, SCR_NONE, false, PRESS_QUIT, -1},
      {"button", "OPTIONS", SCR_DISK, SCR_NONE, true, PRESS_SETTINGS, -1},
      {"button", "OPTIONS", SCR_DISK, SCR_NONE, false, PRESS_NONE, -1},
      {"choice", "Second choice", SCR_DISK, SCR_NONE, false, PRESS_CHOICE, 1},
  };
  for (const Case& c : cases) {
    WizardPage p = sample_page();
    p.next = c.next, p.back = c.back, p.settings = c.settings;
    draw(p, 2);
    const DrawCmd at = find(c.tag, c.text);
    const PresenterInput in = draw(p, 2, at.x + at.w / 2, at.y + at.h / 2, true);
    EXPECT_EQ(in.press, c.press) << c.text << " next " << c.next;
    EXPECT_EQ(in.choice, c.choice) << c.text;
  }
  // The window's close button is Quit on a page, Next (which quits) on Finish.
  WizardPage p = sample_page();
  g_windowed.close_requested = true;
  EXPECT_EQ(draw(p, 2).press, PRESS_QUIT);
  EXPECT_FALSE(g_windowed.close_requested);
  p.next = SCR_QUIT;
  g_windowed.close_requested = true;
  EXPECT_EQ(draw(p, 5).press, PRESS_NEXT);
}

TEST_F(WindowedTest, TheBetaCheckBoxChangesItsFlagAtOnce) {
  int beta = 0;
  WizardPage p;
  p.check_flag = &beta;
  p.check_label = "|Check for new betas as well as updates.";
  draw(p, 0);
  const DrawCmd box = find("check box off", "|Check for new betas as well as updates.");
  draw(p, 0, box.x + 8, box.y + 6, true);
  EXPECT_EQ(beta, 1);
  draw(p, 0, box.x + 8, box.y + 6, false);
  EXPECT_EQ(beta, 1);
  EXPECT_NE(drawlist_find(g_butn.list, "check box on", "|Check for new betas as well as updates."),
            nullptr);
}

// Modal questions with scripted passes: each pass either clicks a marker of
// the previous pass, does nothing, or ends the program.
struct Scripted {
  enum { IDLE, CLICK, CLOSE, LEAVE, ENTER, ESCAPE } what;
  std::string tag = "", text = "";
};
std::deque<Scripted> g_script;
int g_passes = 0;

int g_screen_seen = 0;

bool scripted_begin(ButnInput* in) {
  ++g_passes;
  g_screen_seen = g_windowed.screen;
  if (g_script.empty()) return false;
  const Scripted s = g_script.front();
  g_script.pop_front();
  if (s.what == Scripted::CLOSE) return false;
  if (s.what == Scripted::LEAVE) g_windowed.screen = WIN_SCREEN_WIZARD;  // ended from outside
  in->enter = s.what == Scripted::ENTER;
  in->escape = s.what == Scripted::ESCAPE;
  if (s.what == Scripted::CLICK) {
    const DrawCmd* m = drawlist_find(g_butn.list, s.tag, s.text);
    EXPECT_NE(m, nullptr) << s.text;
    if (m) {
      in->mouse_x = m->x + m->w / 2, in->mouse_y = m->y + m->h / 2;
      in->went_down = in->went_up = true;
      g_input.mouse_went_down = g_input.mouse_went_up = 1;  // as the window's pump leaves them
    }
  }
  return true;
}

TEST_F(WindowedTest, TheTwoChoiceQuestionRunsPassesUntilAChoiceOrTheEnd) {
  g_windowed.host.begin_pass = scripted_begin;
  g_windowed.host.end_pass = [] {};
  struct Case {
    std::deque<Scripted> script;
    int answer;
    int passes;
  };
  const Case cases[] = {
      {{Scripted{Scripted::IDLE, "", ""}, {Scripted::CLICK, "choice", "Stop"}}, 0, 2},
      {{Scripted{Scripted::IDLE, "", ""},
        Scripted{Scripted::IDLE, "", ""},
        {Scripted::CLICK, "choice", "Continue"}},
       1,
       3},
      {{Scripted{Scripted::IDLE, "", ""}, Scripted{Scripted::CLOSE, "", ""}}, -1, 2},
      {{Scripted{Scripted::IDLE, "", ""}, Scripted{Scripted::LEAVE, "", ""}}, -1, 2},
  };
  for (const Case& c : cases) {
    g_script = c.script;
    g_passes = 0;
    const int answer = windowed_ask_two("Are you sure you want to stop the update?", "Stop",
                                        "the update.", "Continue", "the update process.");
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(g_passes, c.passes);
    EXPECT_EQ(
        g_screen_seen,
        WIN_SCREEN_QUESTION);  // while it ran    EXPECT_EQ(g_windowed.screen, WIN_SCREEN_WIZARD);
  }
  EXPECT_NE(drawlist_find(g_butn.list, "text", "the update process."), nullptr);
}

TEST_F(WindowedTest, TheChangedFileQuestionAnswersByItsFiveButtons) {
  g_windowed.host.begin_pass = scripted_begin;
  g_windowed.host.end_pass = [] {};
  struct Case {
    bool gone;
    std::string button;
    int answer;
  };
  const Case cases[] = {
      {false, "OVERWRITE THE OLD FILE", ASK_REPLACE_THIS},
      {true, "DELETE THE OLD FILE", ASK_REPLACE_THIS},
      {false, "KEEP THE OLD FILE", ASK_KEEP_THIS},
      {true, "DELETE EVERY OLD FILE IN THIS DIRECTORY", ASK_REPLACE_EVERY},
      {false, "KEEP EVERY OLD FILE IN THIS DIRECTORY", ASK_KEEP_EVERY},
      {false, "CANCEL THE WHOLE INSTALLATION!", ASK_CANCEL},
  };
  for (const Case& c : cases) {
    g_script = {Scripted{Scripted::IDLE, "", ""}, {Scripted::CLICK, "choice", c.button}};
    EXPECT_EQ(windowed_ask_modified("/games/Zephrix/Resources/a.txt", c.gone), c.answer)
        << c.button;
    EXPECT_EQ(g_screen_seen, WIN_SCREEN_MODIFIED);  // while it ran
    EXPECT_EQ(g_windowed.screen, WIN_SCREEN_WIZARD);
    // The answering click is not seen again by the page drawn after the question.
    EXPECT_EQ(g_input.mouse_went_down, 0);
    EXPECT_NE(drawlist_find(g_butn.list, "text", "/games/Zephrix/Resources/a.txt"), nullptr);
    EXPECT_NE(drawlist_find(g_butn.list, "text",
                            c.gone ? "I am about to DELETE:" : "I am about to install:"),
              nullptr);
  }
  // The window closing, or the screen changed from outside, cancels.
  for (auto end : {Scripted::CLOSE, Scripted::LEAVE}) {
    g_script = {Scripted{Scripted::IDLE, "", ""}, Scripted{end, "", ""}};
    EXPECT_EQ(windowed_ask_modified("/x", false), ASK_CANCEL);
  }
  // The places of the five buttons.
  const DrawCmd* keep = drawlist_find(g_butn.list, "choice", "KEEP THE OLD FILE");
  ASSERT_NE(keep, nullptr);
  EXPECT_FLOAT_EQ(keep->x + keep->w / 2, 96);
  EXPECT_FLOAT_EQ(keep->y + 10, 28);
  EXPECT_FLOAT_EQ(keep->w, 160);
  const DrawCmd* cancel = drawlist_find(g_butn.list, "choice", "CANCEL THE WHOLE INSTALLATION!");
  ASSERT_NE(cancel, nullptr);
  EXPECT_FLOAT_EQ(cancel->x + cancel->w / 2, 584);
  EXPECT_FLOAT_EQ(cancel->w, 200);
}

AlertRecord alert_of_kind(int kind) {
  AlertRecord rec;
  rec.kind = kind;
  rec.code = kind == t_lang ? -1 : 0;
  if (kind != t_lang) rec.lines[0] = "I could not save a downloaded file.", rec.lines[3] = "Line 4";
  return rec;
}

TEST_F(WindowedTest, TheAlertScreenIsLaidOutByItsKind) {
  for (int kind : {t_info, t_quit, t_crash, t_lang}) {
    int language = LANG_ENGLISH;
    butn_begin_pass(ButnInput());
    EXPECT_FALSE(windowed_draw_alert(alert_of_kind(kind), "(utils line 108)", ButnInput(),
                                     &language));
    butn_end_pass();
    const bool chooser = kind == t_lang;
    const DrawCmd& whole = find("panel 14", chooser ? "Language/" : "Zephroot Message");
    EXPECT_EQ(std::vector<float>({whole.x, whole.y, whole.w, whole.h}),
              std::vector<float>({0, 0, 800, 600}));
    const DrawCmd& band = find("panel 16", "");
    EXPECT_EQ(std::vector<float>({band.x, band.y, band.w, band.h}),
              std::vector<float>({10, 35, 780, 537}));
    const DrawCmd& button = find("choice", chooser ? "Accept" : "Understood");
    EXPECT_FLOAT_EQ(button.x + button.w / 2, 400);
    EXPECT_FLOAT_EQ(button.y + 10, 18);
    EXPECT_EQ(drawlist_find(g_butn.list, "text", "(utils line 108)") != nullptr,
              kind == t_quit || kind == t_crash)
        << kind;
    if (chooser) {
      // One entry per language, the current one set, below each other from y 180.
      const auto entries = drawlist_marks(g_butn.list, "radio off");
      ASSERT_EQ(entries.size(), 5u);
      const DrawCmd& english = find("radio on", "|English");
      EXPECT_FLOAT_EQ(english.x + 8, 375);
      EXPECT_FLOAT_EQ(english.y, 180);
      EXPECT_FLOAT_EQ(find("radio off", "|Español").y, 80);
      EXPECT_EQ(drawlist_find(g_butn.list, "text", "Line 4"), nullptr);
    } else {
      const DrawCmd& first = find("text", "I could not save a downloaded file.");
      const DrawCmd& fourth = find("text", "Line 4");
      EXPECT_NEAR(first.x + first.w / 2, 400, 1);
      EXPECT_GT(first.y, fourth.y + 100);  // line 1 at y 215, line 4 at y 95
    }
  }
}

TEST_F(WindowedTest, AlertsAreDismissedByTheirButtonEnterAndEscapeButNotTheChooserByEscape) {
  g_windowed.host.begin_pass = scripted_begin;
  g_windowed.host.end_pass = [] {};
  static float warped_x = -1, warped_y = -1;
  g_windowed.host.warp_mouse = [](float x, float y) { warped_x = x, warped_y = y; };
  struct Case {
    int kind;
    std::deque<Scripted> script;
    int passes;  // passes run; the script's own length when the window closes first
    int language;
  };
  const Case cases[] = {
      {t_info, {{Scripted::IDLE}, {Scripted::ENTER}}, 2, LANG_ENGLISH},
      {t_info, {{Scripted::ESCAPE}}, 1, LANG_ENGLISH},
      {t_info, {{Scripted::IDLE}, {Scripted::CLICK, "choice", "Understood"}}, 2, LANG_ENGLISH},
      {t_quit, {{Scripted::ESCAPE}}, 1, LANG_ENGLISH},
      {t_crash, {{Scripted::ENTER}}, 1, LANG_ENGLISH},
      // The chooser: Escape does nothing, a name picks its language, Accept or Enter ends it.
      {t_lang,
       {{Scripted::ESCAPE},
        {Scripted::CLICK, "radio off", "|Deutsch"},
        {Scripted::ESCAPE},
        {Scripted::CLICK, "choice", "Accept"}},
       4,
       LANG_GERMAN},
      {t_lang, {{Scripted::CLICK, "radio off", "|Русский"}, {Scripted::ENTER}}, 2, LANG_RUSSIAN},
      // The window closes: the alert ends, the language stays.
      {t_lang, {{Scripted::ESCAPE}, {Scripted::CLOSE}}, 2, LANG_ENGLISH},
  };
  for (const Case& c : cases) {
    g_script = c.script;
    g_passes = 0;
    g_windowed.language = LANG_ENGLISH;
    g_windowed.screen = WIN_SCREEN_WIZARD;
    g_screen.current_screen = 0;
    g_input.mouse_x = 123, g_input.mouse_y = 45;
    warped_x = warped_y = -1;
    windowed_show_alert(alert_of_kind(c.kind), "(utils line 108)");
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.script.size() << " passes");
    EXPECT_EQ(g_passes, c.passes);
    EXPECT_TRUE(g_script.empty());
    EXPECT_EQ(g_screen_seen, WIN_SCREEN_ALERT);  // while it ran
    EXPECT_EQ(g_windowed.language, c.language);
    EXPECT_FALSE(g_butn.alert_shown);
    EXPECT_EQ(g_screen.full_screen_shown, 0);
    EXPECT_EQ(g_input.mouse_went_down, 0);  // the click on Understood or Accept was its own
    if (c.kind == t_info || c.kind == t_lang) {
      // Back to the screen the call names, the pointer where it was (unless the window closed).
      EXPECT_EQ(g_windowed.screen, WIN_SCREEN_WIZARD);
      EXPECT_EQ(g_screen.current_screen, c.kind == t_lang ? -1 : 0);
      const bool closed = c.script.back().what == Scripted::CLOSE;
      EXPECT_EQ(warped_x, closed ? -1 : 123);
      EXPECT_EQ(warped_y, closed ? -1 : 45);
    } else {
      EXPECT_EQ(g_windowed.screen, WIN_SCREEN_ALERT);  // shown until the process ends
    }
  }
  g_screen = ScreenState();
}

// In every shipped language the labels stay inside their buttons and the step
// names inside the step list's panel (long German words, Russian faces).
TEST_F(WindowedTest, TranslatedTextsStayInsideTheirButtonsAndPanels) {
  auto inside = [](const DrawCmd& text, float x0, float x1) {
    return text.x >= x0 - 0.5f && text.x + text.w <= x1 + 0.5f;
  };
  // Each choice button of the pass against the text drawn on it.
  auto check_choices = [&](const char* what) {
    for (const DrawCmd* b : drawlist_marks(g_butn.list, "choice")) {
      const DrawCmd& t = find("text", b->text);
      EXPECT_TRUE(inside(t, b->x + 4, b->x + b->w - 4))
          << what << ": \"" << b->text << "\" is " << t.w << " wide in a button of " << b->w;
    }
  };
  for (int lang : {LANG_ENGLISH, LANG_FRENCH, LANG_GERMAN, LANG_RUSSIAN}) {
    SCOPED_TRACE(lang_display_name(lang));
    lang_load(lang);
    font_set_language(lang);
    for (bool gone : {false, true}) {
      butn_begin_pass(ButnInput());
      windowed_draw_modified("/games/Zephrix 9/Resources/a.txt", gone);
      butn_end_pass();
      check_choices("changed-file question");
    }
    butn_begin_pass(ButnInput());
    windowed_draw_question(translate("Are you sure you want to stop the update?"),
                           translate("Stop"), translate("the update."), translate("Continue"),
                           translate("the update process."));
    butn_end_pass();
    check_choices("stop question");
    for (int kind : {t_info, t_lang}) {
      int language = lang;
      butn_begin_pass(ButnInput());
      windowed_draw_alert(alert_of_kind(kind), "", ButnInput(), &language);
      butn_end_pass();
      check_choices("alert");
    }
    std::vector<std::string> steps;
    for (const char* s : {"Welcome", "Pick Destination", "Search for Updates", "Check Disk Space",
                          "Install Updates", "Finish"})
      steps.push_back(translate(s));
    // Each step as the current one (bold): on one line, inside the list's panel.
    for (size_t current = 0; current < steps.size(); ++current) {
      butn_begin_pass(ButnInput());
      PresenterInput pressed;
      windowed_draw_page(sample_page(), steps, static_cast<int>(current), &pressed);
      butn_end_pass();
      for (const std::string& step : steps)
        EXPECT_TRUE(inside(find("text", step), 10, 10 + 190)) << step;
    }
  }
  lang_load(LANG_ENGLISH);
  font_set_language(LANG_ENGLISH);
}

}  // namespace

// The preferences screen edits the settings at once; its row stands for the
// platforms 1 to 3 and lights none for all platforms until one is chosen.
TEST_F(WindowedTest, ThePreferencesScreenEditsTheSettingsAndClosesByBackEnterOrEscape) {
  g_windowed.host.begin_pass = scripted_begin;
  g_windowed.host.end_pass = [] {};
  const Prefs saved = g_prefs;
  const int saved_platform = g_target_platform;
  struct Case {
    int platform_before;
    std::deque<Scripted> script;
    int platform_after;
    int log_after;
    int passes;
  };
  const Case cases[] = {
      // All platforms: nothing lit, unchanged when closed by Escape.
      {PLATFORM_ALL, {Scripted{Scripted::IDLE}, Scripted{Scripted::ESCAPE}}, PLATFORM_ALL, 0, 2},
      {PLATFORM_ALL,
       {Scripted{Scripted::IDLE}, {Scripted::CLICK, "radio off", "|Macintosh"},
        {Scripted::ENTER}},
       PLATFORM_APL, 0, 3},
      {PLATFORM_LIN,
       {Scripted{Scripted::IDLE}, {Scripted::CLICK, "radio off", "|Windows"},
        {Scripted::CLICK, "check box off",
         "|Log installer actions. Turn this on to output the installer file downloads and stuff "
         "to the file log.txt."},
        {Scripted::CLICK, "button", "GO BACK"}},
       PLATFORM_IBM, 1, 4},
      // The program ends while the screen is open.
      {PLATFORM_IBM, {Scripted{Scripted::IDLE}, Scripted{Scripted::CLOSE}}, PLATFORM_IBM, 0, 2},
  };
  for (const Case& c : cases) {
    g_target_platform = c.platform_before;
    g_prefs.log_actions = 0;
    g_script = c.script;
    g_passes = 0;
    g_butn.list.cmds.clear();
    windowed_open_prefs();
    EXPECT_EQ(g_screen_seen, WIN_SCREEN_PREFS);
    EXPECT_EQ(g_windowed.screen, WIN_SCREEN_WIZARD);
    EXPECT_EQ(g_passes, c.passes);
    EXPECT_EQ(g_target_platform, c.platform_after);
    EXPECT_EQ(g_prefs.log_actions, c.log_after);
  }
  // A port number given without its text (on the command line) is shown and kept.
  const struct {
    std::string text;
    int number;
    std::string shown;
  } ports[] = {{"", 8080, "8080"}, {"80a", -1, "80a"}, {"+80", 80, "+80"}, {"", 0, ""},
               {"8080", 3128, "3128"}};
  for (const auto& p : ports) {
    g_prefs.proxy_port = p.text;
    g_prefs.proxy_port_int = p.number;
    g_script = {Scripted{Scripted::IDLE}, Scripted{Scripted::ESCAPE}};
    windowed_open_prefs();
    EXPECT_EQ(g_prefs.proxy_port, p.shown) << p.text;
    EXPECT_EQ(g_prefs.proxy_port_int, p.number) << p.text;
  }
  // The first pass of the all-platforms case lit nothing.
  g_target_platform = PLATFORM_ALL;
  butn_begin_pass(ButnInput());
  windowed_draw_prefs(ButnInput());
  EXPECT_EQ(drawlist_find(g_butn.list, "radio on", ""), nullptr);
  for (const char* name : {"|Macintosh", "|Windows", "|Linux"})
    EXPECT_NE(drawlist_find(g_butn.list, "radio off", name), nullptr) << name;
  g_prefs = saved;
  g_target_platform = saved_platform;
}

TEST_F(WindowedTest, ThePortNumberFollowsThePortFieldOnEveryPass) {
  const Prefs saved = g_prefs;
  g_prefs.proxy_port.clear();
  g_prefs.proxy_host.clear();
  g_prefs.proxy_port_int = 1234;  // from an earlier run: replaced by the text's number
  auto pass = [](ButnInput in) {
    butn_begin_pass(in);
    const bool closed = windowed_draw_prefs(in);
    butn_end_pass();
    return closed;
  };
  EXPECT_FALSE(pass(ButnInput()));
  EXPECT_EQ(g_prefs.proxy_port_int, 0);
  const DrawCmd field = find("text field", "");  // the host's; the port's is below it
  const DrawCmd* port = nullptr;
  for (const DrawCmd& m : g_butn.list.cmds)
    if (m.kind == DL_MARK && m.tag == "text field" && m.y < field.y - 1) port = &m;
  ASSERT_NE(port, nullptr);
  ButnInput click;
  click.mouse_x = port->x + 4, click.mouse_y = port->y + 4, click.went_down = true;
  pass(click);
  const struct {
    const char* typed;
    std::string text;
    int number;
  } steps[] = {{"+80", "+80", 80}, {"80", "+8080", 8080}, {"a", "+8080a", -1}};
  for (const auto& s : steps) {
    ButnInput in;
    in.typed = s.typed;
    EXPECT_FALSE(pass(in));
    EXPECT_EQ(g_prefs.proxy_port, s.text);
    EXPECT_EQ(g_prefs.proxy_port_int, s.number) << s.text;
  }
  ButnInput esc;
  esc.escape = true;
  EXPECT_TRUE(pass(esc));
  g_prefs = saved;
}
