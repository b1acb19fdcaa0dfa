// Changed files the user chose to keep (module kept): remembered in the
// per-user file "zephrix_kept.txt", so that later runs neither count such a
// file in the totals nor ask about it again while both the file and the
// release's version of it stay as they were when the choice was made.
//
// The file holds one line per kept file: the file's signature as the user
// left it, a blank, the release's signature it was kept against (an MD5, or
// "GONE" for a file the release drops), a blank, and the file's full local
// path up to the line end. Lines of every copy share the file; a line is
// found by its path. It is rewritten whole and durably.
//
// Called by the scan (kept_load, when a scan ends) and by the decisions
// (kept_store, when a decision run ends). State: none kept between calls.
// Main thread only.
#pragma once

#include <map>
#include <set>
#include <string>

struct KeptFile {
  std::string sig_have;  // the user's file when it was kept
  std::string sig_want;  // the release's signature it was kept against
};

// By full local path.
using KeptMap = std::map<std::string, KeptFile>;

// special_folder(FOLDER_USER_DATA) + "zephrix_kept.txt"; empty when there is no per-user folder.
std::string kept_path();

// Reads the lines of the file's format from [begin, end); lines that do not
// have its shape are skipped. Never reads outside the range.
void kept_parse(const char* begin, const char* end, KeptMap& out);
// The file's bytes for the map. Paths holding a line end cannot be stored and are left out.
std::string kept_format(const KeptMap& kept);

// The remembered choices of every copy (empty when there is no file).
KeptMap kept_load();

// Replaces what is remembered about the paths in `decided` (the local paths
// of the copy's plan) by `kept`, and leaves every other line as it is. The
// file is only written when its content changes. 0 or an error number.
int kept_store(const std::set<std::string>& decided, const KeptMap& kept);
