// Language table and translation lookup; see translate.h.
#include "l10n/translate.h"

#include "base/log.h"

// Source files are UTF-8, so the names are stored in UTF-8 as written.
const LangRow g_lang_table[LANG_COUNT] = {
    {"|English", "English/", nullptr, nullptr, "en", 0x09, 1},
    {"|Français", "French/", "RESOURCE:French.txt", "Resources/text/French.txt", "fr", 0x0C, 0},
    {"|Deutsch", "German/", "RESOURCE:German.txt", "Resources/text/German.txt", "de", 0x07, 1},
    {"|Русский", "Russian/", "RESOURCE:Russian.txt", "Resources/text/Russian.txt", "ru", 0x19, 2},
    {"|Italiano", "Italian/", "RESOURCE:Italian.txt", "Resources/text/Italian.txt", "it", 0x10, 1},
    {"|Español", "Spanish/", "RESOURCE:Spanish.txt", "Resources/text/Spanish.txt", "es", 0x0A, 1},
};

TranslationState g_trans;

std::string lang_display_name(int index) {
  if (index < 0 || index >= LANG_COUNT) return std::string();
  const char* name = g_lang_table[index].name_shown;
  return std::string(name[0] == '|' ? name + 1 : name);
}

void translate_clear() {
  g_trans.plain.clear();
  g_trans.genitive.clear();
  g_trans.missing.clear();
  g_trans.loaded = false;
  g_trans.report_missing = false;
  g_trans.grammar_rule = 1;
}

// Control characters written the way a translation file spells them.
static std::string escape_line_ends(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string translate(const std::string& text, int table) {
  if (!g_trans.loaded) return text;
  const auto& map = table == TT_GENITIVE ? g_trans.genitive : g_trans.plain;
  auto it = map.find(text);
  if (it != map.end()) return it->second;
  if (g_trans.report_missing && g_trans.missing.insert(text).second) {
    std::string e = escape_line_ends(text);
    g_log << "STRING " << e << "====" << e << "\n";
  }
  return text;
}

std::string translate_count(int n, const std::string& singular, const std::string& plural) {
  // Without a loaded translation the texts are English, so English grammar applies.
  const int rule = g_trans.loaded ? g_trans.grammar_rule : 1;
  switch (rule) {
    case 0:
      return translate(n < 2 ? singular : plural);
    case 2: {
      if (n == 1) return translate(singular);
      // Russian-style: 2-4, 22-24, ... but not 12-14 take the genitive form.
      const int d10 = n % 10, d100 = n % 100;
      if (d10 >= 2 && d10 <= 4 && (d100 < 10 || d100 > 20) && g_trans.genitive.count(plural))
        return translate(plural, TT_GENITIVE);
      return translate(plural);
    }
    default:
      return translate(n == 1 ? singular : plural);
  }
}
