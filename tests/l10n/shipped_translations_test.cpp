// The translation files built into the program: each loads without a word in
// the log, keeps every placeholder and line break of its English text, and
// gives the forms its grammar needs. Whether they cover every text the code
// asks for is checked by tools/translation_texts.py (test translation_files_complete).
#include <string>

#include "l10n/msg.h"
#include "platform/resource.h"
#include "tests/l10n/l10n_fixture.h"

namespace {

const int kShipped[] = {LANG_FRENCH, LANG_GERMAN, LANG_RUSSIAN};

std::string load_line(int index) {
  return " ==== CHANGING LANGUAGE TO: " + lang_display_name(index) + ". ====\n";
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

size_t leading_line_feeds(const std::string& s) { return s.find_first_not_of('\n'); }
size_t trailing_line_feeds(const std::string& s) {
  const size_t last = s.find_last_not_of('\n');
  return last == std::string::npos ? s.size() : s.size() - 1 - last;
}

TEST_F(L10nTest, ShippedFilesLoadWithoutAMessage) {
  for (int lang : kShipped) {
    log_restart();
    lang_load(lang);
    // Only the language line: no ERROR, no WARNING, no missing file.
    EXPECT_EQ(log_text(), load_line(lang)) << lang_display_name(lang);
    EXPECT_TRUE(g_trans.loaded);
    EXPECT_GT(g_trans.plain.size(), 50u);
    EXPECT_EQ(g_trans.genitive.empty(), lang != LANG_RUSSIAN);
  }
  const char* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(resource_find("RESOURCE:Russian.txt", &data, &size));
  EXPECT_EQ(std::string(data, 3), "\xEF\xBB\xBF");  // UTF-8 with a byte-order mark
}

// Each value lands where the translation put it, as often as in English, and a
// text that begins or ends with empty lines (joined onto another) keeps them.
TEST_F(L10nTest, ShippedTranslationsFillLikeTheirEnglish) {
  for (int lang : kShipped) {
    lang_load(lang);
    for (const auto* table : {&g_trans.plain, &g_trans.genitive}) {
      for (const auto& [english, translated] : *table) {
        const std::string e = msg_fill(english, {"\x01", "\x02", "\x03", "\x04"});
        const std::string t = msg_fill(translated, {"\x01", "\x02", "\x03", "\x04"});
        for (const char* v : {"\x01", "\x02", "\x03", "\x04"})
          EXPECT_EQ(count_of(t, v), count_of(e, v)) << translated;
        EXPECT_EQ(count_of(t, "%"), count_of(e, "%")) << translated;
        EXPECT_EQ(leading_line_feeds(t), leading_line_feeds(e)) << translated;
        EXPECT_EQ(trailing_line_feeds(t), trailing_line_feeds(e)) << translated;
      }
    }
  }
}

TEST_F(L10nTest, ShippedTextsAndForms) {
  lang_load(LANG_FRENCH);
  EXPECT_EQ(translate("Welcome"), "Bienvenue");
  EXPECT_EQ(msg_duration(0), "0 seconde");  // French takes the singular for 0
  EXPECT_EQ(msg_duration(1), "1 seconde");
  EXPECT_EQ(msg_duration(150), "2 minutes");
  EXPECT_EQ(msg_text("Error: %1:message%.", {"x"}), "Erreur\u00A0: x.");

  lang_load(LANG_GERMAN);
  EXPECT_EQ(translate("Check Disk Space"), "Speicherplatz prüfen");
  EXPECT_EQ(msg_duration(1), "1 Sekunde");
  EXPECT_EQ(msg_duration(0), "0 Sekunden");
  EXPECT_EQ(msg_duration(7200), "2 Stunden");

  lang_load(LANG_RUSSIAN);
  EXPECT_EQ(translate("Welcome"), "Добро пожаловать");
  struct Case {
    float seconds;
    const char* text;
  } russian[] = {
      {1, "1 секунда"},   {3, "3 секунды"},   {5, "5 секунд"},        {12, "12 секунд"},
      {22, "22 секунды"}, {0, "0 секунд"},    {120, "2 минуты"},      {660, "11 минут"},
      {7200, "2 часа"},   {18000, "5 часов"}, {3600 * 24, "24 часа"},
  };
  for (const auto& c : russian) EXPECT_EQ(msg_duration(c.seconds), c.text) << c.seconds;
  EXPECT_EQ(msg_rate(1), "1 килобайт в секунду");
  EXPECT_EQ(msg_rate(3), "3 килобайта в секунду");
  EXPECT_EQ(msg_rate(50), "50 килобайт в секунду");
}

TEST_F(L10nTest, LanguagesWithoutAFileStayEnglish) {
  for (int lang : {LANG_ITALIAN, LANG_SPANISH}) {
    log_restart();
    lang_load(lang);
    EXPECT_EQ(log_text(), load_line(lang) + "Could not find translation file: " +
                              g_lang_table[lang].file + "; using English.\n");
    EXPECT_EQ(translate("Welcome"), "Welcome");
  }
}

}  // namespace
