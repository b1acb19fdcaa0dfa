// Command-line option table; see options.h.
#include "base/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/log.h"

namespace {
// Keys are the whole word before "=", dashes included; "--port=8080" stores "--port" -> "8080".
std::map<std::string, std::string> s_options;  // written by opt_parse only
}

const char* opt_version_text() { return "Zephrix Web Updater " ZX_VERSION_NAME; }

std::string opt_join_args(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

namespace {

// One option word: the name up to the first "=", the value after it.
void add_option(const std::string& word) {
  // Only the first "=" splits, so "--a=b=c" gives name "--a" and value "b=c". A word without "="
  // gets an empty value: opt_has answers true and opt_value answers "".
  const size_t eq = word.find('=');
  const std::string name = word.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
  // A word that starts with "=" has an empty name and is ignored.
  if (name.empty()) return;
  // A repeated option is logged, and the later value replaces the earlier one.
  if (s_options.count(name))
    g_log << "WARNING: command line option " << name << "=" << value << "used twice.\n";
  s_options[name] = value;
  g_log << "     '" << name;
  if (!value.empty()) g_log << "'='" << value;
  g_log << "'\n";
}

}  // namespace

std::vector<std::string> opt_parse_args(int argc, char** argv) {
  std::vector<std::string> others;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Only arguments that begin with "-" become options; a lone "-" becomes the option "-". Empty
    // arguments go to the others.
    if (!arg.empty() && arg[0] == '-') add_option(arg);
    else others.push_back(arg);
  }
  return others;
}

void opt_parse(const std::string& text) {
  const size_t n = text.size();
  size_t i = 0;
  // The cast to unsigned char keeps isspace away from negative char values, for which it is
  // undefined.
  auto space = [&](size_t k) { return isspace(static_cast<unsigned char>(text[k])) != 0; };
  // Words are split at any run of whitespace: "  --a=1   --b " adds "--a" = "1" and "--b" = "".
  while (i < n) {
    while (i < n && space(i)) ++i;
    if (i >= n) break;
    size_t start = i;
    while (i < n && !space(i)) ++i;
    add_option(text.substr(start, i - start));
  }
}

bool opt_has(const std::string& name) { return s_options.count(name) != 0; }

std::string opt_value(const std::string& name) {
  auto it = s_options.find(name);
  return it == s_options.end() ? std::string() : it->second;
}

// atoi answers 0 for an empty or non-numeric value, so an absent option and "0" look the same.
int opt_int(const std::string& name) { return atoi(opt_value(name).c_str()); }

void opt_clear() { s_options.clear(); }

namespace {

bool whole_number_in(const std::string& v, long long min, long long max) {
  // Only an optional sign and then 1 to 12 digits are accepted, which keeps strtoll in range. With
  // range 0..10, "+007" passes as 7, while "" and "-" fail.
  size_t i = v.size() > 0 && (v[0] == '-' || v[0] == '+') ? 1 : 0;
  if (i == v.size() || v.size() - i > 12) return false;
  for (size_t k = i; k < v.size(); ++k)
    if (v[k] < '0' || v[k] > '9') return false;
  const long long n = strtoll(v.c_str(), nullptr, 10);
  return n >= min && n <= max;
}

// An empty value is one of the words only when they list it ("|json").
bool one_of(const std::string& v, const char* words) {
  const std::string w = std::string("|") + words + "|";
  // A value containing "|" is refused so it cannot match across words. With "|json", the value ""
  // forms "||", which is found in "||json|"; with "keep|replace", "" is refused.
  return v.find('|') == std::string::npos && w.find("|" + v + "|") != std::string::npos;
}

}  // namespace

void opt_check(const std::vector<OptValueRule>& rules, const std::vector<std::string>& known_names,
               std::vector<OptProblem>& refused, std::vector<std::string>& unknown) {
  // When several rules share a name, the last one in the list is used.
  for (const auto& [name, value] : s_options) {
    const OptValueRule* rule = nullptr;
    for (const OptValueRule& r : rules)
      if (name == r.name) rule = &r;
    if (rule) {
      const bool ok = rule->words ? one_of(value, rule->words)
                                  : whole_number_in(value, rule->min, rule->max);
      if (!ok) refused.push_back({name, value, rule->accepts});
      continue;
    }
    // A ruled option is checked even without a leading dash. An unruled word without one, or with
    // a --pref: or --dref: prefix, is never reported as unknown.
    if (name[0] != '-' || name.rfind("--pref:", 0) == 0 || name.rfind("--dref:", 0) == 0) continue;
    bool known = false;
    for (const std::string& k : known_names) known = known || name == k;
    if (!known) unknown.push_back(name);
  }
}

// The text is made from base/usage.txt at build time, with the manual page.
std::string opt_usage_text() {
  return
#include "usage_text.inc"
      ;
}

void opt_handle_informational() {
  // The checks run in a fixed order, so --cmnds wins over --version and --version wins over help.
  // Each flushes standard output and exits with 0.
  if (opt_has("--cmnds")) {
    // No command registry in this program: nothing to list.
    fflush(stdout);
    exit(0);
  }
  if (opt_has("--version")) {
    printf("%s\n", opt_version_text());
    fflush(stdout);
    exit(0);
  }
  if (opt_has("-h") || opt_has("--help")) {
    fputs(opt_usage_text().c_str(), stdout);
    fflush(stdout);
    exit(0);
  }
}
