// Interface language: choosing it at start-up and loading its translation file
// (module lang).
//
// A translation file is a text file with the header "I" / "900 version" /
// "TRANSLATION", then lines "STRING English====translation" and
// "GENITIVE English====translation" (the genitive plural of Russian-style
// grammar). Other lines are comments. The loader checks every entry against its
// English text and reports what looks wrong to the log, because the files are
// written by hand; nothing here stops the program.
// Called by: start-up (choose, then load), the language chooser.
// State: fills g_trans (translate.h); keeps none of its own.
// Threads: main thread only.
#pragma once

#include <string>

struct Xmap;

// --lang (exact code), else the user's locale (LC_ALL, LC_MESSAGES, LANG).
// Answers the table index, or -1 when neither names a language of the table.
int lang_choose();

// The language start-up begins with, from lang_choose's answer: the language
// chosen, or English when none was. *ask is set when the user is to pick one
// with the language chooser, which only the window has: a terminal run never
// asks and stays in English.
int lang_start_language(int chosen, bool window, bool* ask);

// The table index for a locale name such as "de_DE.UTF-8" or "ru"; -1 for
// none, for "C" and "POSIX", and for languages the table does not have.
int lang_from_locale(const char* locale);

// Every language of the table counts as available.
bool lang_available(int index);

// Makes language i current: English clears the translation state; any other
// language reads its translation file (the table's, or `path` when given).
void lang_load(int index, const std::string& path = std::string());

// The loader's steps after the header, for a mapped file whose cursor stands on
// the first entry line. Reads [map.cursor, map.end) only.
void lang_read_entries(const char* begin, const char* end);

// Reads a whole translation file from a map that is already open: header
// check, entries, genitive check. name is used in messages. Answers 0, or 1
// for a bad header (the state then stays empty).
int lang_read_map(Xmap& map, const std::string& name);

// A widget label split into its text, the part after "|" and the help part
// after "{" (spaces directly around "|" and "{" removed).
struct LabelParts {
  std::string left, right, help;
};
LabelParts lang_split_label(const std::string& label);
