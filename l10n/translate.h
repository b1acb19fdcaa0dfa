// Language table and translation lookup (module translate).
//
// Every text the interface shows is written in English and passed through
// translate() (or translate_count() when its form depends on a number) before
// use. With no translation loaded both answer the English text, so every
// module works from the first step of start-up on.
// Called by: every module that shows text. Filled by: the loader (lang.h).
// State: g_trans, one process-wide instance, lives for the whole run; written
// only by the loader, read by the lookups (which add to the missing set).
// Threads: main thread only.
#pragma once

#include <map>
#include <set>
#include <string>

enum LangIndex {
  LANG_ENGLISH = 0,
  LANG_FRENCH = 1,
  LANG_GERMAN = 2,
  LANG_RUSSIAN = 3,
  LANG_ITALIAN = 4,
  LANG_SPANISH = 5,
  LANG_COUNT = 6
};

struct LangRow {
  const char* name_shown;  // UTF-8 with a leading "|" (a label with an empty left part)
  const char* folder;      // "German/"
  const char* file;        // translation resource, null for English
  const char* text_path;   // the same file below Resources/text/ (not read by the loader)
  const char* code;        // "de": --lang and the user's locale are matched against it
  int os_language;         // Windows primary language id; locales are matched by code
  int grammar_rule;        // plural rule of translate_count: 0, 1 or 2
};

extern const LangRow g_lang_table[LANG_COUNT];

// The name of row i as shown to the user (without the leading "|"); "" when out of range.
std::string lang_display_name(int index);

enum TransTable { TT_PLAIN = 0, TT_GENITIVE = 1 };

struct TranslationState {
  std::map<std::string, std::string> plain;     // English -> text, from STRING lines (loader)
  std::map<std::string, std::string> genitive;  // English -> text, from GENITIVE lines (loader)
  std::set<std::string> missing;  // texts already reported as untranslated (translate)
  bool loaded = false;            // a translation file was read completely (loader)
  bool report_missing = false;    // --missing_strings was given at load time (loader)
  int grammar_rule = 1;           // rule of the loaded language; 1 for English (loader)
};

extern TranslationState g_trans;  // lives for the whole run; cleared by translate_clear

// Back to English: empties both tables and the missing set, rule 1.
void translate_clear();

// The text in the current language; the English text when there is none.
// Under --missing_strings an untranslated text is logged once as a line
// ready to be pasted into a translation file.
std::string translate(const std::string& text, int table = TT_PLAIN);

// Chooses the singular or the plural text for the count by the language's
// grammar rule and translates it. Rule 1 while no translation is loaded.
std::string translate_count(int n, const std::string& singular, const std::string& plural);

// Marks a text that is kept (in a table, a variable) and translated later where
// it is shown: TR_LATER("KEEP THE OLD FILE"). It changes nothing; the list of
// texts the translation files must hold (tools/translation_texts.py) is read
// from the calls of translate() and from these marks.
#define TR_LATER(text) text
