// Command-line option table: option name -> value, filled once at start-up
// (opt_parse) and read-only afterwards. Any module may query it.
// Threads: filled on the main thread before any other thread starts.
#pragma once

#include <string>
#include <vector>

// The arguments joined by single spaces, as the log shows the command line.
std::string opt_join_args(int argc, char** argv);

// Fills the table from the program's arguments as the shell passed them: each
// argument that begins with "-" is one option ("--name" or "--name=value",
// the value as it stands, blanks included). Answers the other arguments (the
// folder a user names), unchanged and in order. Echoes each option and
// repeats to the log.
std::vector<std::string> opt_parse_args(int argc, char** argv);
// The same from one text split at blanks (tests, and option lists read from text).
void opt_parse(const std::string& text);
// --cmnds, --version, -h / --help: print to standard output and exit(0).
// Answers without effect when none of them is present.
void opt_handle_informational();

// An option whose value is read as a whole number or as one of a few words.
struct OptValueRule {
  const char* name;     // e.g. "--give_up_after"
  const char* words;    // "keep|replace" ("|json": also no value), or null for a whole number
  long long min, max;   // the numbers allowed (whole numbers only)
  const char* accepts;  // what it takes, in English words, shown when refused
};
// An option value that cannot be read: refused before anything starts.
struct OptProblem {
  std::string name;     // the option
  std::string value;    // as given (may be empty)
  const char* accepts;  // the rule's words
};
// Checks the given options' values against their rules, and names the
// options (words starting with "-") that are neither ruled nor known, nor
// "--pref:" and "--dref:" settings. Unknown options are not an error: the
// product family shares its command line.
void opt_check(const std::vector<OptValueRule>& rules, const std::vector<std::string>& known,
               std::vector<OptProblem>& refused, std::vector<std::string>& unknown);

bool opt_has(const std::string& name);
std::string opt_value(const std::string& name);  // empty when absent
int opt_int(const std::string& name);            // atoi of the value: empty -> 0

std::string opt_usage_text();
const char* opt_version_text();  // "Zephrix Web Updater 2.06r1"

void opt_clear();  // tests only
