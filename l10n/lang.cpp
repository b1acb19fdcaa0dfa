// Interface language selection and the translation-file loader; see lang.h.
#include "l10n/lang.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "base/text.h"
#include "l10n/msg.h"
#include "l10n/translate.h"
#include "platform/file_ops.h"
#include "platform/xmap.h"

bool lang_available(int index) { return index >= 0 && index < LANG_COUNT; }

int lang_from_locale(const char* locale) {
  if (!locale) return -1;
  // "de_DE.UTF-8@euro": the language is the part before territory, codeset and modifier.
  std::string lang;
  // Reads at most eight characters and lowercases them, so "DE_de" also gives "de".
  for (const char* p = locale; *p && *p != '_' && *p != '.' && *p != '@' && lang.size() < 8; ++p)
    lang += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  for (int i = 0; i < LANG_COUNT; ++i)
    if (lang == g_lang_table[i].code) return i;
  return -1;
}

int lang_choose() {
  // A --lang value that is not exactly a table code falls through to the environment.
  if (opt_has("--lang")) {
    const std::string code = opt_value("--lang");
    for (int i = 0; i < LANG_COUNT; ++i)
      if (code == g_lang_table[i].code) return i;
  }
  // The first of these that is set decides, as for the C library's messages.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(var);
    // The first non-empty variable decides even when it names no language. The later ones are not
    // tried.
    if (v && *v) return lang_from_locale(v);
  }
  return -1;
}

int lang_start_language(int chosen, bool window, bool* ask) {
  const bool none = !lang_available(chosen);
  *ask = none && window;
  // With no language chosen, the run starts in English and asks only when there is a window.
  return none ? LANG_ENGLISH : chosen;
}

// ---------------------------------------------------------------------------
// Entry checks

static size_t count_leading_spaces(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[n] == ' ') ++n;
  return n;
}

static size_t count_trailing_spaces(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] == ' ') ++n;
  return n;
}

// The positions of the numbered placeholders, found exactly as msg_fill finds them.
static std::vector<int> placeholder_numbers(std::string_view s) {
  std::vector<int> nums;
  PlaceholderScan scan{s};
  size_t a, b;
  int n;
  while (scan.next(a, b, n)) {
    // Only numbers above zero count as placeholders, and a used one is skipped whole. A "%" that
    // gives 0 or less moves the scan just one past it, as msg_fill does.
    if (n > 0) {
      nums.push_back(n);
      scan.pos = b + 1;
    } else {
      scan.pos = a + 1;
    }
  }
  // Sorted so a translator may reorder placeholders. "%2:x% of %1:y%" gives {1, 2}, and a repeated
  // number counts twice.
  std::sort(nums.begin(), nums.end());
  return nums;
}

// Well-formed as far as the lead bytes go: each multi-byte lead is followed by
// its continuation bytes inside the text.
static bool entry_utf8_ok(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t more;
    if (c < 0x80)
      more = 0;
    else if ((c & 0xE0) == 0xC0)
      more = 1;
    else if ((c & 0xF0) == 0xE0)
      more = 2;
    else if ((c & 0xF8) == 0xF0)
      more = 3;
    else
      return false;
    // Written so it cannot underflow: i < s.size() holds here. A 3-byte lead as the last byte
    // fails.
    if (more > s.size() - i - 1) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

static std::string trim_right_spaces(std::string_view s) {
  return std::string(s.substr(0, s.size() - count_trailing_spaces(s)));
}
static std::string trim_left_spaces(std::string_view s) {
  return std::string(s.substr(count_leading_spaces(s)));
}

LabelParts lang_split_label(const std::string& label) {
  const std::string_view s(label);
  constexpr size_t npos = std::string_view::npos;
  // The last "|" splits left from right. Only a "{" after it starts the help. For example, "Save |
  // Keep {Tip" gives "Save", "Keep" and "Tip".
  const size_t bar = s.rfind('|');
  const size_t brace = s.find('{', bar == npos ? 0 : bar + 1);
  const size_t left_end = bar != npos ? bar : brace != npos ? brace : s.size();
  LabelParts parts;
  // With neither "|" nor "{", the whole label is the left part, untrimmed.
  parts.left = left_end == s.size() ? std::string(s) : trim_right_spaces(s.substr(0, left_end));
  if (bar != npos) {
    // The right part runs from after the bar up to the brace, or to the end.
    std::string_view right = s.substr(bar + 1, brace == npos ? npos : brace - bar - 1);
    parts.right =
        brace == npos ? trim_left_spaces(right) : trim_right_spaces(trim_left_spaces(right));
  }
  if (brace != npos) parts.help = trim_left_spaces(s.substr(brace + 1));
  return parts;
}

static bool help_tips_ok(const std::string& english, const std::string& translated) {
  const LabelParts e = lang_split_label(english), t = lang_split_label(translated);
  // A translation may not leave empty a part the English has. Extra parts are allowed.
  return !((!e.left.empty() && t.left.empty()) || (!e.right.empty() && t.right.empty()) ||
           (!e.help.empty() && t.help.empty()));
}

// Backslash-r and backslash-n as written in the file become the control characters.
static std::string unescape_line_ends(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Only \r and \n are turned into control characters; any other backslash is kept as written.
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'r' || s[i + 1] == 'n')) {
      out += s[i + 1] == 'r' ? '\r' : '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

static void add_entry(const std::string& entry, int table) {
  // The first "====" splits the entry, so later ones belong to the translation.
  const size_t split = entry.find("====");
  if (split == std::string::npos) {
    g_log << "ERROR: language file line '" << entry << "' missing ==== splitter.\n";
    return;
  }
  // The translation must have at least two bytes after the splitter.
  if (entry.size() - split - 4 < 2) {
    g_log << "ERROR: language file line '" << entry << "' missing right side translation.\n";
    return;
  }
  const std::string english = unescape_line_ends(std::string_view(entry).substr(0, split));
  const std::string translated = unescape_line_ends(std::string_view(entry).substr(split + 4));

  auto fail = [&](const char* why) { g_log << "ERROR: language file line '" << entry << why; };
  // Every check below only logs. The entry is still added when it fails one.
  if (placeholder_numbers(english) != placeholder_numbers(translated))
    fail("' has incorrect translated parameters.\n");
  // The check runs on the raw line, before any unescaping.
  if (!entry_utf8_ok(entry)) fail("' contains invalid UTF8 characters.\n");
  if (!help_tips_ok(english, translated))
    fail("' does not have its help tips correctly formatted.\n");
  if (count_leading_spaces(english) != count_leading_spaces(translated))
    fail("' does not have the same leading spaces.\n");
  if (count_trailing_spaces(english) != count_trailing_spaces(translated))
    fail("' does not have the same trailing spaces.\n");

  auto& map = table == TT_GENITIVE ? g_trans.genitive : g_trans.plain;
  // A duplicate keeps the first translation. The second is logged with the first one it lost to.
  auto [it, inserted] = map.emplace(english, translated);
  if (!inserted)
    g_log << "ERROR: language file line '" << entry << "' is a second translation of " << english
          << "====" << it->second << "\n";
}

// ---------------------------------------------------------------------------
// Entry lines

// The keyword followed by a blank, all inside [p, end).
static bool has_keyword(const char* p, const char* end, std::string_view kw) {
  // Requires more bytes than the keyword, so the blank it reads after the keyword is still inside
  // the range.
  return static_cast<size_t>(end - p) > kw.size() && memcmp(p, kw.data(), kw.size()) == 0 &&
         text_is_blank(p[kw.size()]);
}

void lang_read_entries(const char* begin, const char* end) {
  const char* p = begin;
  while (p < end) {
    while (p < end && text_is_blank(*p)) ++p;
    if (p >= end) break;
    int table = -1;
    if (has_keyword(p, end, "STRING")) {
      table = TT_PLAIN;
      p += 6;
    } else if (has_keyword(p, end, "GENITIVE")) {
      table = TT_GENITIVE;
      p += 8;
    }
    if (table < 0) {  // a comment or an empty line
      while (p < end && !text_is_line_end(*p)) ++p;
      while (p < end && text_is_line_end(*p)) ++p;
      continue;
    }
    ++p;  // exactly one blank: further ones belong to the entry
    const char* start = p;
    while (p < end && !text_is_line_end(*p)) ++p;
    const std::string entry(start, p);
    while (p < end && (text_is_line_end(*p) || text_is_blank(*p))) ++p;
    add_entry(entry, table);
  }
}

int lang_read_map(Xmap& map, const std::string& name) {
  static const int versions[] = {900, 0};
  // A rejected header returns 1 before any entry is read, and g_trans.loaded stays unset.
  if (check_file(map, TEXT_FILE, versions, "TRANSLATION") == 0) {
    g_log << "Translation file " << name << " is not version 900 or has a bad header.\n";
    return 1;
  }
  lang_read_entries(map.cursor, map.end);
  // Only under grammar rule 2 is each genitive entry checked for a plain counterpart. A missing
  // one is only a warning.
  if (g_trans.grammar_rule == 2) {
    for (const auto& [english, translated] : g_trans.genitive)
      if (!g_trans.plain.count(english))
        g_log << "WARNING: language file line " << english << "====" << translated
              << " is provided in genitive but not plural case.\n";
  }
  g_trans.loaded = true;
  g_trans.report_missing = opt_has("--missing_strings");
  return 0;
}

void lang_load(int index, const std::string& path) {
  // LANG_ENGLISH, any index below it and any index past the table only clear the translations.
  if (index <= LANG_ENGLISH || index >= LANG_COUNT) {
    translate_clear();
    return;
  }
  const LangRow& row = g_lang_table[index];
  g_log << " ==== CHANGING LANGUAGE TO: " << lang_display_name(index) << ". ====\n";
  // Cleared before the grammar rule is set and the file read, so nothing from the previous
  // language remains.
  translate_clear();
  g_trans.grammar_rule = row.grammar_rule;
  const std::string name = path.empty() ? std::string(row.file) : path;
  Xmap map;
  if (!map.open(name)) {
    g_log << "Could not find translation file: " << name << "; using English.\n";
    return;
  }
  // The result is not checked. A bad header has already been logged, and the translations stay
  // empty.
  lang_read_map(map, name);
}
