// The translation-file loader: header, entry lines and the checks it reports.
#include <string>

#include "platform/file_ops.h"
#include "tests/l10n/l10n_fixture.h"

namespace {

// One entry line each: what the log says and what ends up in the plain table.
TEST_F(L10nTest, EntryChecksAndWhatIsStored) {
  // Each case loads one entry line as a German translation file and checks the log and the stored
  // text.
  struct Case {
    const char* line;
    const char* key;     // English text looked up afterwards
    const char* stored;  // null: the line was dropped
    const char* log;     // after "ERROR: language file line '" + entry
  } cases[] = {
      {"STRING Cancel====Abbrechen", "Cancel", "Abbrechen", nullptr},
      {"\t STRING\tCancel====Abbrechen", "Cancel", "Abbrechen", nullptr},
      {"STRING  Cancel====Abbrechen", " Cancel", "Abbrechen",
       "' does not have the same leading spaces.\n"},
      {"STRING Done ====Fertig", "Done ", "Fertig", "' does not have the same trailing spaces.\n"},
      {"STRING Yes====X", "Yes", nullptr, "' missing right side translation.\n"},
      {"STRING Yes====", "Yes", nullptr, "' missing right side translation.\n"},
      {"STRING Yes No", "Yes No", nullptr, "' missing ==== splitter.\n"},
      {"STRING %1:count% files====%2:count% Dateien", "%1:count% files", "%2:count% Dateien",
       "' has incorrect translated parameters.\n"},
      {"STRING %1:a% of %2:b%====%2:b% von %1:a%", "%1:a% of %2:b%", "%2:b% von %1:a%", nullptr},
      {"STRING 100% done====%1:x% fertig", "100% done", "%1:x% fertig",
       "' has incorrect translated parameters.\n"},
      {"STRING Caf\xC3====Kaffee", "Caf\xC3", "Kaffee", "' contains invalid UTF8 characters.\n"},
      {"STRING Beta|Join the beta====Beta", "Beta|Join the beta", "Beta",
       "' does not have its help tips correctly formatted.\n"},
      {"STRING Beta|Join{Tip====Beta|Mitmachen{", "Beta|Join{Tip", "Beta|Mitmachen{",
       "' does not have its help tips correctly formatted.\n"},
      {"STRING Beta|Join{Tip====Beta|Mitmachen{Hinweis", "Beta|Join{Tip", "Beta|Mitmachen{Hinweis",
       nullptr},
      {"STRING One\\nTwo====Eins\\nZwei", "One\nTwo", "Eins\nZwei", nullptr},
      {"STRING a====b=====c", "a", "b=====c", nullptr},
  };
  // A missing splitter or a right side of one character or none drops the line. Spacing,
  // parameter, UTF-8 and help-tip problems are only logged, and the entry is still stored.
  for (const auto& c : cases) {
    // Clearing first keeps an earlier case's "Cancel" from turning this one into a second
    // translation.
    translate_clear();
    load(LANG_GERMAN, std::string(c.line) + "\n");
    // The log quotes the entry from one byte after "STRING" (6 letters plus 1). So for the tab-led
    // case the tab after STRING is skipped, and any extra space stays in the quoted text.
    const std::string entry = std::string(c.line).substr(std::string(c.line).find("STRING") + 7);
    EXPECT_EQ(load_log, c.log ? "ERROR: language file line '" + entry + c.log : "") << c.line;
    // A dropped line leaves the lookup returning its key. A "\n" in the file becomes a real
    // newline on both sides, and only the first "====" splits, so "b=====c" keeps its extra "=".
    EXPECT_EQ(translate(c.key), c.stored ? c.stored : c.key) << c.line;
  }
}

// The file mixes CRLF and LF endings, a ";" comment, a blank line, a near-keyword "STRINGS" line,
// a repeated key and two genitives, and it has no final line end.
TEST_F(L10nTest, FileWithCommentsRepeatsAndGenitives) {
  load(LANG_RUSSIAN,
       "; comment line\r\n"
       "\r\n"
       "STRINGS are not entries\n"
       "STRING Cancel====Otmena\r\n"
       "STRING Cancel====Nazad\n"
       "GENITIVE %1:n% files====%1:n% fajla\n"
       "GENITIVE %1:n% apples====%1:n% jablok\n"
       "STRING %1:n% files====%1:n% fajlov");  // no final line end
  // Only "apples" is warned about. The genitive "files" has its plain STRING on the last line,
  // after the GENITIVE, so the check does not depend on line order.
  EXPECT_EQ(load_log,
            "ERROR: language file line 'Cancel====Nazad' is a second translation of "
            "Cancel====Otmena\n"
            "WARNING: language file line %1:n% apples====%1:n% jablok is provided in genitive "
            "but not plural case.\n");
  // On a repeat the first translation stays.
  EXPECT_EQ(translate("Cancel"), "Otmena");
  EXPECT_EQ(translate("%1:n% files"), "%1:n% fajlov");
  EXPECT_EQ(translate("%1:n% files", TT_GENITIVE), "%1:n% fajla");
  EXPECT_EQ(translate("STRINGS are not entries"), "STRINGS are not entries");
  EXPECT_TRUE(g_trans.loaded);
}

// The first three lines must be "I", "900 version" and exactly "TRANSLATION". Any failure, like a
// missing file, logs the language change and then the message with the path filled in.
TEST_F(L10nTest, MissingFileAndBadHeadersLeaveEnglish) {
  struct Case {
    const char* content;  // null: no file
    const char* message;
  } cases[] = {
      {nullptr, "Could not find translation file: %s; using English.\n"},
      {"I\n800 version\nTRANSLATION\nSTRING Cancel====Abbrechen\n",
       "Translation file %s is not version 900 or has a bad header.\n"},
      {"I\n900 version\nTRANSLATIONS\nSTRING Cancel====Abbrechen\n",
       "Translation file %s is not version 900 or has a bad header.\n"},
      {"X\n900 version\nTRANSLATION\nSTRING Cancel====Abbrechen\n",
       "Translation file %s is not version 900 or has a bad header.\n"},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "de.txt";
    // Deleting first means the no-file case cannot see a file left by an earlier case.
    file_delete(path);
    if (c.content) testutil::write_file(path, c.content);
    // Restarting the log leaves only this case's lines to compare.
    log_restart();
    lang_load(LANG_FRENCH, path);
    std::string want =
        " ==== CHANGING LANGUAGE TO: Fran\xC3\xA7"
        "ais. ====\n" +
        std::string(c.message);
    // The display name comes from the language index, not from the file name "de.txt".
    want.replace(want.find("%s"), 2, path);
    EXPECT_EQ(log_text(), want);
    EXPECT_FALSE(g_trans.loaded);
    EXPECT_EQ(translate("Cancel"), "Cancel");
    // The texts stay English, so they keep English grammar.
    EXPECT_EQ(translate_count(0, "one", "many"), "many");
  }
}

// With --missing_strings the untranslated lookup is recorded. Loading another language then drops
// both that record and the German "Quit".
TEST_F(L10nTest, LoadingAgainReplacesAndEnglishClears) {
  opt_parse("--missing_strings");
  log_restart();
  load(LANG_GERMAN, "STRING Cancel====Abbrechen\nSTRING Quit====Beenden\n");
  translate("Untranslated");
  log_restart();
  load(LANG_SPANISH, "STRING Cancel====Cancelar\n");
  EXPECT_EQ(translate("Cancel"), "Cancelar");
  EXPECT_EQ(translate("Quit"), "Quit");
  EXPECT_EQ(g_trans.missing.count("Untranslated"), 0u);

  // With no path, English resets the state. Missing-string reporting turns off even though the
  // option is still set, and the grammar rule returns to 1.
  lang_load(LANG_ENGLISH);
  EXPECT_FALSE(g_trans.loaded);
  EXPECT_FALSE(g_trans.report_missing);
  EXPECT_EQ(g_trans.grammar_rule, 1);
  EXPECT_TRUE(g_trans.plain.empty());
  EXPECT_EQ(translate("Cancel"), "Cancel");
}

// Resource names go through the same file view as files do.
TEST_F(L10nTest, ResourceNamesAreOpenedLikeFiles) {
  lang_load(LANG_GERMAN, "RESOURCE:NO_SUCH_TRANSLATION.TXT");
  EXPECT_NE(log_text().find("Could not find translation file: RESOURCE:NO_SUCH_TRANSLATION.TXT; "
                            "using English.\n"),
            std::string::npos);
}

// A file cut anywhere, NULs, long lines and stray bytes: the loader reads only
// what is there and keeps going.
TEST_F(L10nTest, DamagedFilesAreReadWithinTheirBytes) {
  using namespace std::string_literals;
  // Runs of 200 "%" around a ":" test how the parameter check scans.
  const std::string pct = std::string(200, '%') + ":" + std::string(200, '%');
  // The s-literal keeps the embedded NULs. The body also holds a 1 MiB key and value and a
  // placeholder number of 40 digits.
  const std::string body =
      "STRING Cancel====Abbrechen\r\nGENITIVE x====yy\nSTRING A\0B====C\0D\n"s + "STRING " +
      std::string(1 << 20, 'L') + "====" + std::string(1 << 20, 'R') + "\n" + "STRING %" +
      std::string(40, '9') + ":n%====%" + std::string(40, '9') + ":n%\n" + "STRING " + pct +
      "====" + pct + "\n" + "STRING Quit====Beenden";
  // The cuts fall mid-keyword (5), after the first line's "\r" but before its "\n" (27), and
  // inside "GENITIVE x==" (40). The last cut ends "Quit====Beenden" at "Beend". Each pass clears
  // first, so only the full-length pass shapes the checks below.
  for (size_t cut : {size_t(0), size_t(5), size_t(27), size_t(40), body.size() - 3, body.size()}) {
    translate_clear();
    std::string part = body.substr(0, cut);
    lang_read_entries(part.data(), part.data() + part.size());
  }
  EXPECT_EQ(translate_count(1, "Cancel", "x"), "Cancel");  // not loaded: read_entries only fills
  EXPECT_EQ(g_trans.plain.at("Cancel"), "Abbrechen");
  EXPECT_EQ(g_trans.plain.at("Quit"), "Beenden");
  EXPECT_EQ(g_trans.plain.count("A"), 0u);  // "STRING A" ends at the NUL: no splitter
  // The 1 MiB value is stored whole.
  EXPECT_EQ(g_trans.plain.at(std::string(1 << 20, 'L')).size(), size_t(1) << 20);
}

}  // namespace
