// The preferences file: the values of base/prefs.h read at start-up from the
// file, then overridden by "--pref:" options, and saved once at a normal
// shutdown.
//
// The file is a text file: "I", "10 version", then one "tag value" line per
// setting in a fixed order. Tags the program does not ask for are dropped at
// the next save. Values run to the line end, inner and trailing spaces included.
// Threads: main thread only.
#pragma once

#include <map>
#include <string>

#include "base/prefs.h"

struct Xmap;

// Reads "Zephrix Installer.prf" from the per-user data folder (kind 5) and
// applies "--pref:" overrides. path: tests may name another file. A missing or
// foreign file leaves the defaults (overrides still apply), silently.
void prefs_read(const std::string& path = std::string());
// Writes the file (skipped under --fps_test / --qa_script). A file that cannot
// be created is reported by ouf_open.
void prefs_save(const std::string& path = std::string());
// special_folder(FOLDER_USER_DATA) + "Zephrix Installer.prf"; empty when there is no per-user
// data folder (nothing is read or saved then).
std::string prefs_path();

// tag -> value, as read from a file; lives only while the file is read.
using PrefsMap = std::map<std::string, std::string>;

// The "tag value" lines of [begin, end). A repeated tag raises an alert and
// the later value counts.
void prefs_parse(const char* begin, const char* end, PrefsMap& out);
// Header check (text, version 10), then prefs_parse from the line after it.
// A failed check leaves the map empty.
void prefs_read_map(Xmap& map, PrefsMap& out);
// A preference's integer: blanks, one sign, digits up to the first non-digit;
// no digits give 0; values beyond int saturate.
int prefs_to_int(const std::string& text);
