// Command-line option table; see options.h.
#include "base/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/log.h"

namespace {
std::map<std::string, std::string> s_options;  // written by opt_parse only
}

const char* opt_version_text() { return "Zephrix Web Updater 2.06r1"; }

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
  const size_t eq = word.find('=');
  const std::string name = word.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
  if (name.empty()) return;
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
    if (!arg.empty() && arg[0] == '-') add_option(arg);
    else others.push_back(arg);
  }
  return others;
}

void opt_parse(const std::string& text) {
  const size_t n = text.size();
  size_t i = 0;
  auto space = [&](size_t k) { return isspace(static_cast<unsigned char>(text[k])) != 0; };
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

int opt_int(const std::string& name) { return atoi(opt_value(name).c_str()); }

void opt_clear() { s_options.clear(); }

namespace {

bool whole_number_in(const std::string& v, long long min, long long max) {
  size_t i = v.size() > 0 && (v[0] == '-' || v[0] == '+') ? 1 : 0;
  if (i == v.size() || v.size() - i > 12) return false;
  for (size_t k = i; k < v.size(); ++k)
    if (v[k] < '0' || v[k] > '9') return false;
  const long long n = strtoll(v.c_str(), nullptr, 10);
  return n >= min && n <= max;
}

bool one_of(const std::string& v, const char* words) {
  const std::string w = std::string("|") + words + "|";
  return !v.empty() && v.find('|') == std::string::npos && w.find("|" + v + "|") != std::string::npos;
}

}  // namespace

void opt_check(const std::vector<OptValueRule>& rules, const std::vector<std::string>& known_names,
               std::vector<OptProblem>& refused, std::vector<std::string>& unknown) {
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
    if (name[0] != '-' || name.rfind("--pref:", 0) == 0 || name.rfind("--dref:", 0) == 0) continue;
    bool known = false;
    for (const std::string& k : known_names) known = known || name == k;
    if (!known) unknown.push_back(name);
  }
}

std::string opt_usage_text() {
  return R"(Usage: Zephrix [options...]

Options take the form --flag or --flag=value.

--help
    Print this text and quit.
-h
    The same as --help.
--no_sound
    Run without sound.
--missing_strings
    Write every interface text that has no translation to the log, ready to be
    pasted into a translation file.
--lang=<lang code>
    Use this interface language: en, fr, de, ru, it or es.
--allow_rosetta
    Allow running under a binary translator.

AUTO-CONFIGURATION OPTIONS
--pref:<key>=<value>
    Set an individual preference to the value given, for this run and the
    next save. May be given more than once.
--dref:<ref>=<value>
    Set a data reference (accepted, no effect in this program).

OPTIONS THAT DISABLE HARDWARE ACCELERATION
--no_vbos  --no_fbos  --no_pbos  --no_sprites  --no_pixel_counters
--no_aniso_filtering  --no_hw_mipmap  --no_fshaders  --no_vshaders
--no_glsl  --limited_glsl  --unlimited_glsl  --no_threaded_ogl
    Each turns off the graphics feature it names.

OPTIONS THAT FORCE INCOMPATIBLE HARDWARE ACCELERATION
--use_vbos  --use_sprites  --use_fshaders  --use_vshaders  --use_glsl
--use_fbos  --force_run
    Each turns on the graphics feature it names even where it is unsafe.

FRAMERATE TEST
--fps_test=n
    Test mode: alerts go to the log instead of the screen, and preferences
    are not saved.
--require_fps=n
    Framerate a test run must reach.
--qa_script=<file>
    The same test mode as --fps_test.

UPDATER OPTIONS
--headless
    Run the update without a window, in the terminal: page texts and a
    progress line on standard output.
--modified=keep|replace
    Without a terminal to ask, what to do with files you changed: keep them
    (the default) or replace them with the release's copy.
--give_up_after=SECONDS
    Headless: give up when no server answers for this long (default 300).
--launch
    Headless: start the simulator when the update is finished.
--os=ALL|APL|IBM|LIN
    Platform whose files are installed (default: this computer's).
--install_name=<release>  --server=<host/path>  --add_server=<host/path>
--server_clone=<count>
    Choose the release and the download servers.

USING THE UPDATER FROM A TERMINAL
    zephrix-updater --headless [options] "/path/to/Zephrix 9"

The folder is the copy to update: the one argument that is not an option,
exactly as given (quote it when it holds blanks); options take their value
after "=". Without it, the copy registered earlier is updated when there is
exactly one. A folder that is not a copy you may change (a copy holds the
folders Airfoils, Instructions, Output and Resources) is refused before
anything starts, and a copy is updated by one run at a time.
--headless
    Runs without a window: each page is printed, with a progress line.
--modified=keep|replace
    Files you changed are kept unless you say replace (asked on the terminal
    when there is one).
--give_up_after=SECONDS
    Ends the run when nothing arrives from any server for this long.
A value these options cannot take is refused before anything starts.

A proxy given once with --pref:_proxy_host=HOST --pref:_proxy_port_int=PORT is
saved and used by every later run. To stop using it, give
--pref:_proxy_host= (nothing after the "=") once.

The log, "Zephrix Installer Log.txt", is written beside the program, or in
$XDG_STATE_HOME/zephrix-updater/ (~/.local/state/zephrix-updater/) when the
program's folder cannot be written; a run that fails names it.

Exit status:
    0  the copy is up to date
    1  a fatal error, an option value that cannot be read, or a command line
       that names more than one folder
    2  there were problems during the install (see the log)
    3  cancelled (Ctrl-C, or a changed-file question answered "cancel")
    4  not enough disk space (install folder or temporary folder), or the
       disk filled up during the install
    5  the servers (or the proxy) could not be reached
    6  a notice ended the run (for example, a newer updater is needed)
    7  no copy to update was given and none is known, or the folder given is
       not a copy you may change
    8  the release information could not be read
    9  an update of this copy is already running
)";
}

void opt_handle_informational() {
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
