// Command-line option table; see options.h.
#include "shell/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "shell/log.h"

namespace {
// Each name is kept once and in name order, so a later occurrence of an option replaces the
// earlier value.
std::map<std::string, std::string> s_options;  // written by opt_parse only
}

const char* opt_version_text() { return "Zephrix Web Updater 2.06r1"; }

// Joins argv[1] onward with single spaces and skips argv[0]. Word boundaries inside an argument
// are lost: {"prog", "--a", "b c"} gives "--a b c", which opt_parse reads as three names.
std::string opt_join_args(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

// Splits on whitespace. A name runs to the first blank or '=', and its value runs from just after
// that '=' to the next blank. So "--lang=fr  --no_sound" stores "--lang"→"fr" and "--no_sound"→"".
// A bare "--lang=" stores an empty value, the same as a plain flag.
void opt_parse(const std::string& text) {
  const size_t n = text.size();
  size_t i = 0;
  // isspace takes an unsigned char value, so bytes above 127 in a signed char are cast before the
  // call.
  auto space = [&](size_t k) { return isspace(static_cast<unsigned char>(text[k])) != 0; };
  while (i < n) {
    while (i < n && space(i)) ++i;
    if (i >= n) break;
    size_t start = i;
    while (i < n && !space(i) && text[i] != '=') ++i;
    std::string name = text.substr(start, i - start);
    std::string value;
    if (i < n && text[i] == '=') {
      ++i;
      size_t vstart = i;
      while (i < n && !space(i)) ++i;
      value = text.substr(vstart, i - vstart);
    }
    // A token that begins with '=' has an empty name and is dropped. i has already moved past it,
    // so the loop still progresses.
    if (name.empty()) continue;
    // A repeated name is logged as a warning, and the later value is the one kept.
    if (s_options.count(name))
      g_log << "WARNING: command line option " << name << "=" << value << "used twice.\n";
    s_options[name] = value;
    g_log << "     '" << name;
    if (!value.empty()) g_log << "'='" << value;
    g_log << "'\n";
  }
}

// Tests presence only: "--flag" and "--flag=value" both count.
bool opt_has(const std::string& name) { return s_options.count(name) != 0; }

// Gives an empty string both for a missing option and for one given without a value, so use
// opt_has to tell them apart.
std::string opt_value(const std::string& name) {
  auto it = s_options.find(name);
  return it == s_options.end() ? std::string() : it->second;
}

// Read by atoi, so a missing option or non-numeric text gives 0. For example, an absent
// "--pass_stats" leaves the statistics off.
int opt_int(const std::string& name) { return atoi(opt_value(name).c_str()); }

// The map lives for the whole process, so tests clear it before and after each case.
void opt_clear() { s_options.clear(); }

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
)";
}

// Checks run in the order --cmnds, --version, then help. The first one present prints and exits
// with status 0, so any later one is ignored. This must run after opt_parse, or nothing is found.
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
