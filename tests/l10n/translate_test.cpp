// Translation lookup, plural rules and the language choice at start-up.
#include <cstdlib>

#include "l10n/msg.h"
#include "tests/l10n/l10n_fixture.h"

namespace {

// Checks every row of the language table, indexed by the LANG_ constants in the order en, fr, de,
// ru, it, es: each shown name starts with '|', codes and grammar rule numbers match, English (row
// 0) has no file, and index 6, one past the last row, gives an empty display name.
TEST_F(L10nTest, LanguageTableRows) {
  const char* codes[] = {"en", "fr", "de", "ru", "it", "es"};
  // Rule 1 takes the singular only for a count of one, rule 0 also takes it for zero, and rule 2
  // adds the genitive forms, as the tests below show.
  const int rules[] = {1, 0, 1, 2, 1, 1};
  for (int i = 0; i < LANG_COUNT; ++i) {
    EXPECT_EQ(g_lang_table[i].name_shown[0], '|') << i;
    EXPECT_STREQ(g_lang_table[i].code, codes[i]);
    EXPECT_EQ(g_lang_table[i].grammar_rule, rules[i]);
  }
  EXPECT_EQ(g_lang_table[0].file, nullptr);
  EXPECT_STREQ(g_lang_table[3].file, "RESOURCE:Russian.txt");
  EXPECT_EQ(lang_display_name(1),
            "Fran\xC3\xA7"
            "ais");
  EXPECT_EQ(lang_display_name(6), "");
}

// With no file loaded, translate returns its argument and rule 1 applies: 0 and 2 take the second
// form, 1 the first. Nothing is logged.
TEST_F(L10nTest, EnglishAnswersTheTextAndUsesRuleOne) {
  EXPECT_EQ(translate("Cancel"), "Cancel");
  EXPECT_EQ(translate_count(0, "one", "many"), "many");
  EXPECT_EQ(translate_count(1, "one", "many"), "one");
  EXPECT_EQ(translate_count(2, "one", "many"), "many");
  EXPECT_EQ(log_text(), "");
}

// The file gives the one form, the many form (plain STRING) and the few form (GENITIVE) for the
// same English texts, so each count shows which entry the Russian rule picked.
TEST_F(L10nTest, RussianRuleTakesGenitiveOnlyWhereItApplies) {
  load(LANG_RUSSIAN,
       "STRING %1:n% file====%1:n% \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\n"
       "STRING %1:n% files====%1:n% \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\xD0\xBE\xD0\xB2\n"
       "GENITIVE %1:n% files====%1:n% \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\xD0\xB0\n");
  const std::string one = "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB";
  const std::string many = one + "\xD0\xBE\xD0\xB2", few = one + "\xD0\xB0";
  struct Case {
    int n;
    std::string want;
  } cases[] = {{22, few}, {3, few},  {104, few}, {12, many}, {14, many},
               {5, many}, {0, many}, {1, one},   {21, many}, {-2, many}};
  for (const auto& c : cases)
    EXPECT_EQ(msg_fill(msg_plural(c.n, "%1:n% file", "%1:n% files"), {msg_int(c.n)}),
              std::to_string(c.n) + " " + c.want)
        << c.n;
}

TEST_F(L10nTest, RussianRuleWithoutGenitiveUsesPlainPlural) {
  // Without a GENITIVE entry, a few count such as 22 falls back to the plain plural translation.
  load(LANG_RUSSIAN, "STRING files====fajly\n");
  EXPECT_EQ(translate_count(22, "file", "files"), "fajly");
}

TEST_F(L10nTest, FrenchRuleTakesSingularForZero) {
  // A file holding only a comment line translates nothing, yet the French rule still applies to
  // the English forms, so a duration of zero reads "0 second".
  load(LANG_FRENCH, "# nothing translated\n");
  EXPECT_EQ(translate_count(0, "one", "many"), "one");
  EXPECT_EQ(translate_count(1, "one", "many"), "one");
  EXPECT_EQ(translate_count(2, "one", "many"), "many");
  EXPECT_EQ(msg_duration(0), "0 second");
}

TEST_F(L10nTest, MissingStringsAreLoggedOnceReadyToPaste) {
  // With --missing_strings, each untranslated text is logged once as a ready-to-paste STRING line,
  // with CR and LF written as \r and \n. Three calls log one line, and a found text logs nothing.
  opt_parse("--missing_strings");
  log_restart();
  load(LANG_GERMAN, "STRING Cancel====Abbrechen\n");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(translate("Cancel"), "Abbrechen");
    EXPECT_EQ(translate("Two\r\nlines"), "Two\r\nlines");
  }
  EXPECT_EQ(log_text(), "STRING Two\\r\\nlines====Two\\r\\nlines\n");
}

TEST_F(L10nTest, UntranslatedTextsAreSilentWithoutTheOption) {
  load(LANG_GERMAN, "STRING Cancel====Abbrechen\n");
  EXPECT_EQ(translate("Quit"), "Quit");
  EXPECT_EQ(log_text(), "");
}

// The environment variables of the user's locale, restored after each test.
struct LangChooseTest : L10nTest {
  // The order of the variables is their precedence in lang_choose: LC_ALL, then LC_MESSAGES, then
  // LANG.
  static constexpr const char* kVars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved[3];
  // had tells TearDown whether to restore a saved value or unset the variable, so a variable that
  // was unset is not left set to an empty string.
  bool had[3] = {};
  void SetUp() override {
    L10nTest::SetUp();
    for (int i = 0; i < 3; ++i) {
      const char* v = getenv(kVars[i]);
      had[i] = v != nullptr;
      if (v) saved[i] = v;
    }
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      if (had[i])
        setenv(kVars[i], saved[i].c_str(), 1);
      else
        unsetenv(kVars[i]);
    }
    L10nTest::TearDown();
  }
};

TEST_F(LangChooseTest, OptionThenLocaleVariablesInOrder) {
  struct Case {
    const char* options;
    // -1 as the wanted result means that no language of the table was chosen.
    const char* lc_all;  // null: unset
    const char* lc_messages;
    const char* lang;
    int want;
  } cases[] = {
      {"--lang=de", nullptr, nullptr, "ru_RU.UTF-8", LANG_GERMAN},
      {"--lang=DE", nullptr, nullptr, "ru_RU.UTF-8", LANG_RUSSIAN},  // codes are exact
      {"--lang=xx", nullptr, nullptr, nullptr, -1},
      {"", "de_DE.UTF-8", "fr_FR", "es_ES", LANG_GERMAN},
      {"", "", "fr_FR.UTF-8", "es_ES", LANG_FRENCH},  // empty counts as unset
      {"", nullptr, nullptr, "it_IT@euro", LANG_ITALIAN},
      {"", nullptr, nullptr, "es", LANG_SPANISH},
      {"", nullptr, nullptr, "en_GB.UTF-8", LANG_ENGLISH},
      {"", "ja_JP.UTF-8", nullptr, "de_DE", -1},  // the first one set decides
      {"", nullptr, nullptr, "C", -1},
      {"", nullptr, nullptr, "POSIX", -1},
      {"", nullptr, nullptr, nullptr, -1},
  };
  for (const auto& c : cases) {
    // The options are cleared first so that an earlier case's --lang does not carry over.
    opt_clear();
    opt_parse(c.options);
    const char* values[] = {c.lc_all, c.lc_messages, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i])
        setenv(kVars[i], values[i], 1);
      else
        unsetenv(kVars[i]);
    }
    EXPECT_EQ(lang_choose(), c.want)
        << c.options << " / " << (c.lc_all ? c.lc_all : "-") << " / "
        << (c.lc_messages ? c.lc_messages : "-") << " / " << (c.lang ? c.lang : "-");
  }
}

// A locale that names no language of the table asks in the window and stays
// English in the terminal.
TEST_F(LangChooseTest, NoLanguageAsksOnlyInTheWindow) {
  struct Case {
    const char* lang;
    bool window;
    int want;
    bool ask;
  } cases[] = {
      {"de_DE.UTF-8", true, LANG_GERMAN, false}, {"de_DE.UTF-8", false, LANG_GERMAN, false},
      {"en_US.UTF-8", true, LANG_ENGLISH, false}, {"C", true, LANG_ENGLISH, true},
      {"POSIX", false, LANG_ENGLISH, false},      {"ja_JP.UTF-8", true, LANG_ENGLISH, true},
      {nullptr, true, LANG_ENGLISH, true},        {nullptr, false, LANG_ENGLISH, false},
  };
  for (const auto& c : cases) {
    opt_clear();
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    if (c.lang)
      setenv("LANG", c.lang, 1);
    else
      unsetenv("LANG");
    // ask starts as the opposite of the expected value, which proves that lang_start_language
    // writes it in every case.
    bool ask = !c.ask;
    EXPECT_EQ(lang_start_language(lang_choose(), c.window, &ask), c.want) << c.lang;
    EXPECT_EQ(ask, c.ask) << (c.lang ? c.lang : "-") << " window " << c.window;
  }
}

}  // namespace
