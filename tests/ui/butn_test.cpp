// Widgets without a display: each test scripts the input of a few passes and
// reads the draw list the widgets recorded.
#include "ui/butn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "base/alert.h"
#include "ui/colour.h"
#include "ui/font.h"
#include "ui/sheet.h"
#include "ui/tman.h"

namespace {

struct ButnTest : ::testing::Test {
  void SetUp() override {
    g_butn = ButnContext();
    g_font.upload = false;
    colour_default_palette(g_ui_colours);
  }
  void TearDown() override {
    g_butn = ButnContext();
    font_shutdown();
  }
  // One pass with the mouse at (x, y).
  void pass(float x, float y, bool down, bool up, const std::function<void()>& draw,
            const std::string& typed = "") {
    ButnInput in;
    in.mouse_x = x, in.mouse_y = y;
    in.went_down = down, in.went_up = up;
    in.typed = typed;
    butn_begin_pass(in);
    draw();
    butn_end_pass();
  }
  static const DrawCmd* mark(const std::string& tag, const std::string& text = "") {
    for (const DrawCmd& c : g_butn.list.cmds)
      if (c.kind == DL_MARK && c.tag == tag && (text.empty() || c.text == text)) return &c;
    return nullptr;
  }
};

TEST_F(ButnTest, LabelButtonsTakeTheirWidthFromTheLanguagesLabelEdges) {
  struct Case {
    int language, label;
    int width, out_width;
  };
  const Case cases[] = {
      {0, 0, 56, 76},    // English QUIT
      {0, 2, 101, 121},  // English CONTINUE
      {1, 2, 112, 132},  // French CONTINUE: sheet x 172 to 284
      {2, 6, 97, 117},   // German OPTIONS
      {3, 1, 69, 89},    // Russian GO BACK
      {5, 4, 185, 205},  // Spanish SELECT NONE
  };
  for (const Case& c : cases) {
    g_butn.language = c.language;
    int out = 0;
    pass(0, 0, false, false, [&] { butn_label_button(770, 12, c.label, -1, &out, true, 0); });
    EXPECT_EQ(butn_label_width(c.language, c.label), c.width);
    EXPECT_EQ(out, c.out_width);
    const DrawCmd* m = mark("button");
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->x, 770 - c.width);  // right edge at x
    EXPECT_FLOAT_EQ(m->w, c.width);
    // The label quad is cut from the language's row of the elements sheet.
    const DrawCmd* label = nullptr;
    for (const DrawCmd& q : g_butn.list.cmds)
      if (q.kind == DL_QUAD && q.texture == TEX_NUM_ELEMENTS && q.h == kLabelHeight) label = &q;
    ASSERT_NE(label, nullptr);
    EXPECT_FLOAT_EQ(label->u0, g_label_edges[c.language][c.label]);
    EXPECT_FLOAT_EQ(label->u1, g_label_edges[c.language][c.label + 1]);
    EXPECT_FLOAT_EQ(label->v0, kLabelRowNormal);
  }
  // Anchors: centre and left edge.
  g_butn.language = 0;
  int out;
  pass(0, 0, false, false, [&] { butn_label_button(400, 12, 0, 0, &out, true, 0); });
  EXPECT_FLOAT_EQ(mark("button")->x, 400 - 28);
  pass(0, 0, false, false, [&] { butn_label_button(30, 12, 0, 1, &out, true, 0); });
  EXPECT_FLOAT_EQ(mark("button")->x, 30);
}

TEST_F(ButnTest, LabelButtonsPressOnTheWayDownAndShowHoverHeldNormalAndDisabledLooks) {
  // Columns: mouse position, went down, went up, enabled, look -> result, look shown, face kind.
  struct Step {
    float x, y;
    bool down, up, enabled;
    int look;
    int result;
    std::string shown;
    int face;
  };
  // The button spans x 700..756 (English QUIT, right edge 756), y 12..34.
  const Step steps[] = {
      {10, 10, false, false, true, 0, 0, "normal", 11},
      {720, 20, false, false, true, 0, 0, "hover", 11},
      {720, 20, true, false, true, 0, 1, "held", 12},    // pressed on the way down
      {720, 20, false, false, true, 0, 0, "held", 12},   // still held: no second press
      {10, 10, false, false, true, 0, 0, "normal", 11},  // held but outside
      {720, 20, false, true, true, 0, 0, "hover", 11},   // released inside: nothing more
      {756, 34, true, true, true, 0, 1, "hover", 11},    // edges count; a click in one pass
      {720, 20, false, false, true, 2, 0, "hover", 11},
      {10, 10, false, false, true, 2, 0, "disabled", 13},
      {720, 20, true, false, false, 2, 1, "disabled", 13},  // disabled still answers
      {720, 20, false, true, false, 2, 0, "disabled", 13},
  };
  int i = 0;
  for (const Step& s : steps) {
    int result = -1;
    pass(s.x, s.y, s.down, s.up,
         [&] { result = butn_label_button(756, 12, 0, -1, nullptr, s.enabled, s.look); });
    EXPECT_EQ(result, s.result) << "step " << i;
    EXPECT_NE(mark("button " + s.shown), nullptr) << "step " << i;
    EXPECT_NE(mark("frame " + std::to_string(s.face)), nullptr) << "step " << i;
    // The label is half transparent only in the disabled look.
    for (const DrawCmd& q : g_butn.list.cmds) {
      if (q.kind == DL_QUAD && q.texture == TEX_NUM_ELEMENTS && q.h == kLabelHeight) {
        EXPECT_FLOAT_EQ(q.a, s.shown == "disabled" ? 0.5f : 1.0f) << "step " << i;
      }
    }
    ++i;
  }
}

TEST_F(ButnTest, FramesRepeatTheirMiddleBetweenCapsAndBadKindsAreFatal) {
  pass(0, 0, false, false, [] { butn_frame(5, 300, 100, 100, COLOUR_WHITE); });
  const FrameSprite* f = sheet_frame(5);
  float covered = 0, left = 1e9, right = -1e9;
  int quads = 0;
  for (const DrawCmd& q : g_butn.list.cmds) {
    if (q.kind != DL_QUAD) continue;
    ++quads;
    covered += q.w;
    left = std::min(left, q.x), right = std::max(right, q.x + q.w);
    EXPECT_FLOAT_EQ(q.h, f->rect.height);
    EXPECT_FLOAT_EQ(q.y, 100 - f->rect.height / 2.0f);
    EXPECT_LE(q.u1 - q.u0, f->rect.width);
  }
  EXPECT_FLOAT_EQ(left, 250);
  EXPECT_FLOAT_EQ(right, 350);
  EXPECT_FLOAT_EQ(covered, 100);  // no gaps, no overlaps
  EXPECT_EQ(quads, 2 + 10);       // caps and ceil(80 / 8) middles
  for (int kind : {6, 14, 99})
    EXPECT_EXIT(
        {
          g_alert_hooks.box = [](const std::string& t) { fprintf(stderr, "%s\n", t.c_str()); };
          g_butn.in = ButnInput();
          butn_frame(kind, 0, 0, 50, COLOUR_WHITE);
        },
        ::testing::ExitedWithCode(1), "Bad BTN_frame1 call!");
  EXPECT_EXIT(
      {
        g_alert_hooks.box = [](const std::string& t) { fprintf(stderr, "%s\n", t.c_str()); };
        butn_panel(11, 0, 0, 50, 50, "", 1);
      },
      ::testing::ExitedWithCode(1), "Bad BTN_frame2 call!");
}

TEST_F(ButnTest, PanelsCoverTheirRectangleWithNineParts) {
  pass(0, 0, false, false, [] { butn_panel(23, 10, 50, 190, 453, "", 0.8f); });
  int quads = 0;
  float area = 0;
  for (const DrawCmd& q : g_butn.list.cmds) {
    if (q.kind != DL_QUAD) continue;
    ++quads;
    area += q.w * q.h;
    EXPECT_EQ(q.texture, TEX_NUM_ELEMENTS);
    EXPECT_FLOAT_EQ(q.a, 0.8f);
    EXPECT_GE(q.x, 10);
    EXPECT_LE(q.x + q.w, 200);
  }
  EXPECT_EQ(quads, 9);
  EXPECT_FLOAT_EQ(area, 190.0f * 453.0f);
}

TEST_F(ButnTest, CheckBoxesToggleOnThePressOnce) {
  bool value = false;
  struct Step {
    float x, y;
    bool down, up;
    int result;
    bool value;
  };
  const Step steps[] = {
      {100, 104, true, false, 1, true},   // press inside: toggles at once
      {100, 104, false, false, 0, true},  // held: nothing
      {100, 104, false, true, 0, true},   // release: nothing
      {100, 96, true, true, 1, false},    // y - 4 is inside
      {109, 104, true, false, 0, false},  // just right of the box
      {100, 113, true, false, 0, false},  // above y + 12
  };
  for (const Step& s : steps) {
    int r = -1;
    pass(s.x, s.y, s.down, s.up,
         [&] { r = butn_check_box(100, 100, &value, "Show|beta versions{Help text"); });
    EXPECT_EQ(r, s.result) << s.x << "," << s.y;
    EXPECT_EQ(value, s.value) << s.x << "," << s.y;
  }
  pass(100, 104, false, false,
       [&] { butn_check_box(100, 100, &value, "|Use beta versions{Help"); });
  EXPECT_EQ(g_butn.help, "Help");
  // The right part is left-aligned at x + 12 (split in two lines, as it is long).
  ASSERT_NE(mark("text", "Use beta"), nullptr);
  EXPECT_FLOAT_EQ(mark("text", "Use beta")->x, 112);
  EXPECT_FLOAT_EQ(mark("text", "versions")->x, 112);
}

TEST_F(ButnTest, ChoiceButtonsFitTheirLabelAndPressWithFeedback) {
  int presented = 0;
  g_butn.present_now = [] { ++g_butn.language, --g_butn.language; };
  static int* counter;
  counter = &presented;
  g_butn.present_now = [] { ++*counter; };
  int r = 0;
  pass(500, 350, true, false,
       [&] { r = butn_choice(500, 350, 250, false, 1, "Keep the old file{Help", "-"); });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(presented, 1);
  EXPECT_NE(mark("choice pressed", "Keep the old file"), nullptr);
  EXPECT_NE(mark("frame 3"), nullptr);  // the selected face shown at once
  EXPECT_EQ(g_butn.help, "Help");
  pass(500, 361, true, false, [&] { r = butn_choice(500, 350, 250, false, 1, "Keep", "-"); });
  EXPECT_EQ(r, 0);
  // Automatic width: the label's width + 21; the second text in colour 50.
  pass(0, 0, false, false, [&] { butn_choice(300, 200, 0, true, 2, "Replace", "12 MB"); });
  const DrawCmd* m = mark("choice", "Replace");
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(m->w, font_measure("Replace") + 21);
  EXPECT_EQ(mark("text", "Replace")->colour, COLOUR_HIGHLIGHT);  // mode 2, selected
  EXPECT_EQ(mark("text", "12 MB")->colour, COLOUR_LIST_TEXT);
}

TEST_F(ButnTest, LongButtonLabelsSplitNearTheMiddle) {
  struct Case {
    std::string text;
    std::string first, second;  // second empty: one line
  };
  const Case cases[] = {
      {"Short label", "Short label", ""},
      {"Abcdefghijklm", "Abcdefghijklm", ""},  // 13 characters, nowhere to split
      {"Download from mirrors", "Download", "from mirrors"},
      {"Very-long-label-text", "Very-long-", "label-text"},
      {"games/Zephrix/plugins", "games/Zephrix/", "plugins"},
      {"-Do not split this label", "Do not split this label", ""},
      {" Abcdefghijklmnop", " Abcdefghijklmnop", ""},  // the only break is at the start
  };
  for (const Case& c : cases) {
    pass(0, 0, false, false, [&] { butn_button_label(100, 50, 2, c.text, false); });
    const auto texts = drawlist_marks(g_butn.list, "text");
    if (c.second.empty()) {
      ASSERT_EQ(texts.size(), 1u) << c.text;
      EXPECT_EQ(texts[0]->text, c.first);
    } else {
      ASSERT_EQ(texts.size(), 2u) << c.text;
      EXPECT_EQ(texts[0]->text, c.first);
      EXPECT_EQ(texts[1]->text, c.second);
      EXPECT_FLOAT_EQ(texts[0]->y - texts[1]->y, 10);
    }
  }
  // Centred labels never split.
  pass(0, 0, false, false, [&] { butn_button_label(100, 50, 1, "Download from mirrors", false); });
  EXPECT_EQ(drawlist_marks(g_butn.list, "text").size(), 1u);
}

TEST_F(ButnTest, TabMovesTheFocusBetweenTextFieldsInDrawingOrder) {
  std::string a = "first", b = "second";
  auto draw = [&] {
    butn_text_field(100, 300, &a, 64, "Host", 150, false);
    butn_text_field(100, 270, &b, 64, "Port", 150, false);
  };
  const int id_a = 100 * 8192 + 300, id_b = 100 * 8192 + 270;
  const ButnKey tab{BKEY_TAB, BKEYBIT_DOWN}, shift_tab{BKEY_TAB, BKEYBIT_DOWN | BKEYBIT_SHIFT};
  const ButnKey tab_up{BKEY_TAB, BKEYBIT_UP}, letter{'q', BKEYBIT_DOWN};
  EXPECT_FALSE(butn_offer_key(tab));  // nothing drawn yet
  pass(0, 0, false, false, draw);
  EXPECT_FALSE(butn_offer_key(letter));  // no focus: keys go on to the page
  EXPECT_FALSE(butn_offer_key(tab_up));
  struct Step {
    ButnKey key;
    int focus;
  };
  const Step steps[] = {
      {tab, id_a}, {tab, id_b}, {tab, id_a}, {shift_tab, id_b}, {shift_tab, id_a}};
  for (const Step& s : steps) {
    EXPECT_TRUE(butn_offer_key(s.key));
    EXPECT_EQ(g_butn.focus, s.focus);
    pass(0, 0, false, false, draw);
  }
  // A field that is no longer drawn loses the focus; Tab then starts again.
  pass(0, 0, false, false, [&] { butn_text_field(100, 270, &b, 64, "Port", 150, false); });
  EXPECT_FALSE(butn_offer_key(letter));
  EXPECT_EQ(g_butn.focus, 0);
  EXPECT_TRUE(butn_offer_key(tab));
  EXPECT_EQ(g_butn.focus, id_b);
  // While an alert is shown nothing is offered.
  g_butn.alert_shown = true;
  EXPECT_FALSE(butn_offer_key(letter));
  // A click focuses; take-focus focuses only when nobody has it.
  g_butn.alert_shown = false;
  pass(120, 302, true, false, draw);
  EXPECT_EQ(g_butn.focus, id_a);
  g_butn.focus = 0;
  pass(0, 0, false, false, [&] {
    butn_text_field(100, 300, &a, 64, "Host", 150, false);
    butn_text_field(100, 270, &b, 64, "Port", 150, true);
  });
  EXPECT_EQ(g_butn.focus, id_b);
}

TEST_F(ButnTest, TheFocusedFieldEditsItsTextWithKeysTypingAndTheClipboard) {
  static std::string clipboard;
  clipboard = "PASTE";
  g_butn.clipboard_get = [] { return clipboard; };
  g_butn.clipboard_set = [](const std::string& t) { clipboard = t; };
  std::string text;
  const ButnKey left{BKEY_LEFT, BKEYBIT_DOWN}, shift_left{BKEY_LEFT, BKEYBIT_DOWN | BKEYBIT_SHIFT};
  auto key = [](int code, int bits = 0) { return ButnKey{code, BKEYBIT_DOWN | bits}; };
  struct Step {
    std::vector<ButnKey> keys;
    std::string typed;
    std::string text;
    int changed;
  };
  const Step steps[] = {
      {{}, "ab\xD0\xB4", "ab\xD0\xB4", 1},   // UTF-8 typing
      {{key(BKEY_BACKSPACE)}, "", "ab", 1},  // one character, two bytes
      {{left, key(BKEY_DELETE)}, "", "a", 1},
      {{key(BKEY_DELETE)}, "", "a", 0},  // nothing after the caret
      {{}, "bcd", "abcd", 0 + 1},
      {{shift_left, shift_left, key('c', BKEYBIT_CONTROL)}, "", "abcd", 0},
      {{key('x', BKEYBIT_CONTROL)}, "", "ab", 1},  // cut "cd"
      {{key('v', BKEYBIT_CONTROL), key('v', BKEYBIT_CONTROL)}, "", "abcdcd", 1},
      {{key(BKEY_UP)}, "\x01z", "zabcdcd", 1},  // control bytes are not typed
      {{}, "0123456789", "z012345678", 1},      // at the caret; cut to 10 bytes
      {{key(BKEY_DOWN), key(BKEY_BACKSPACE)},
       "\xD0\xB4",
       "z01234567",
       1},  // never half a character
  };
  g_butn.focus = 0;
  pass(0, 0, false, false, [&] { butn_text_field(100, 300, &text, 10, "Name", 200, true); });
  int i = 0;
  for (const Step& s : steps) {
    for (const ButnKey& k : s.keys) EXPECT_TRUE(butn_offer_key(k)) << "step " << i;
    int changed = -1;
    pass(
        0, 0, false, false,
        [&] { changed = butn_text_field(100, 300, &text, 10, "Name", 200, true); }, s.typed);
    EXPECT_EQ(text, s.text) << "step " << i;
    EXPECT_EQ(changed, s.changed) << "step " << i;
    ++i;
  }
  EXPECT_EQ(clipboard, "cd");
  // Enter and Tab are not taken by a plain field: Enter reaches the page.
  EXPECT_FALSE(butn_offer_key(key(BKEY_ENTER)));
  EXPECT_FALSE(butn_offer_key(key(BKEY_ESCAPE)));
}

TEST_F(ButnTest, UnfocusedFieldsShowWhatFitsAndHoverSetsTheHelpLine) {
  std::string text = "a fairly long text that does not fit into the field at all";
  pass(150, 305, false, false,
       [&] { butn_text_field(100, 300, &text, 200, "Name{Type a name", 80, false); });
  const auto texts = drawlist_marks(g_butn.list, "text");
  bool found = false;
  for (const DrawCmd* t : texts)
    if (text.rfind(t->text, 0) == 0 && t->text.size() > 3) {
      found = true;
      EXPECT_LE(font_measure(t->text), 80);
      EXPECT_FLOAT_EQ(t->x, 100);
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(g_butn.help, "Type a name");
  EXPECT_NE(mark("frame 9"), nullptr);
}

TEST_F(ButnTest, PopUpSelectorsOpenAMenuAndTakeThePick) {
  int index = 7;  // clamped to the three items
  auto draw = [&] { butn_popup_selector(400, 200, &index, "Low;Medium;High", "Quality", ';'); };
  pass(0, 0, false, false, draw);
  EXPECT_EQ(index, 2);
  EXPECT_NE(mark("selector", "High"), nullptr);
  pass(410, 205, true, false, draw);  // opens the menu
  ASSERT_TRUE(g_butn.popup.open);
  EXPECT_NE(mark("text", "Low"), nullptr);  // the menu is drawn over the page
  const PopupMenu p = g_butn.popup;
  // A click on the second row picks "Medium" and reaches no other widget.
  int pressed = -1;
  pass(p.x + 5, p.y + p.row * 1.5f, true, false, [&] {
    pressed = butn_label_button(p.x + 5, p.y + p.row * 1.5f - 5, 0, 0, nullptr, true, 0);
    draw();
  });
  EXPECT_EQ(pressed, 0);
  EXPECT_FALSE(g_butn.popup.open);
  EXPECT_EQ(index, 1);
  // Over 300 items is a fatal alert.
  std::string many;
  for (int i = 0; i < 301; ++i) many += "x,";
  EXPECT_EXIT(
      {
        g_alert_hooks.box = [](const std::string& t) { fprintf(stderr, "%s\n", t.c_str()); };
        int n = 0;
        butn_popup_selector(0, 0, &n, many, "", ',');
      },
      ::testing::ExitedWithCode(1), "BTN_text_list overflow!");
}

TEST_F(ButnTest, TheProgressBarFillsFromFourPercent) {
  struct Case {
    float f, fill;
  };
  const Case cases[] = {{-1, 0.04f}, {0, 0.04f}, {0.5f, 0.52f}, {1, 1}, {3, 1}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(butn_fill_fraction(c.f), c.fill);
    pass(0, 0, false, false, [&] { butn_progress_bar(240, 155, 520, c.f); });
    const DrawCmd* fill = mark("frame 5");
    ASSERT_NE(fill, nullptr);
    EXPECT_FLOAT_EQ(fill->x, 240);
    EXPECT_NEAR(fill->w, 520 * c.fill, 1e-3);
    const DrawCmd* trough = mark("frame 4");
    EXPECT_FLOAT_EQ(trough->x, 240);
    EXPECT_FLOAT_EQ(trough->w, 520);
  }
}

}  // namespace
