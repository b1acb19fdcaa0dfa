// The verify report (module verify): what differs between a scanned copy and
// the release, file by file, without changing anything. It lists the entries
// that an update would act on, by the same per-file decision (scan_file_state),
// and words them for people (text lines and a summary, translated) and for
// scripts (one JSON object a line).
//
// Called by the wizard's report page once the scan of a --verify run has
// ended; the terminal presentation prints what it words. State: none; the
// report is the caller's. Main thread only (it reads the file plan).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum VerifyState {
  VERIFY_MISSING = 0,  // the release has the file; it is not on disk
  VERIFY_OUTDATED,     // on disk as an older release had it
  VERIFY_CHANGED,      // on disk as no release had it: changed by the user
  VERIFY_DROPPED,      // the release no longer has the file, but it is on disk
  VERIFY_STATE_COUNT
};

struct VerifyItem {
  std::string path;  // below the copy's folder ("Resources/x.dat"), bytes as the release names it
  int state = VERIFY_MISSING;
  std::string local_md5;      // the file on disk; empty when missing
  std::string release_md5;    // the release's file; empty when the release drops it
  int64_t size = -1;          // bytes on disk; -1 when missing (or it could not be asked)
  bool user_changed = false;  // on disk as no release had it (always for VERIFY_CHANGED)
  bool kept = false;          // a change the user chose to keep on an earlier update
};

struct VerifyReport {
  std::vector<VerifyItem> items;  // in the release's order
  int checked = 0;                // files of the release this copy wants (other platforms aside)
  int count[VERIFY_STATE_COUNT] = {};
  bool matches() const { return items.empty(); }
};

// The report of the scanned file plan for g_install_root. Asks the disk only
// for the sizes of the files it lists.
void verify_collect(VerifyReport& out);

// The state's word in the JSON lines: "missing", "outdated", "changed", "dropped".
const char* verify_state_name(int state);

// A JSON string literal (quotes included) for bytes. Valid UTF-8 stands as it
// is, but for the escapes JSON needs (quote, backslash, control bytes, also
// DEL, U+2028 and U+2029); each byte that is not part of valid UTF-8 becomes
// U+FFFD. *exact (optional) is set false when that happened: the literal then
// no longer names the bytes exactly.
std::string verify_json_string(const std::string& bytes, bool* exact = nullptr);
// Lower-case hexadecimal of bytes.
std::string verify_hex(const std::string& bytes);

// One line (no line end) for one file: {"type":"file","path":...,"state":...,
// "local_md5":...|null,"release_md5":...|null,"size":N|null,"user_changed":B,
// "kept":B}; a path that is not valid UTF-8 also gets "path_hex", its bytes.
std::string verify_json_line(const VerifyItem& item);
// The last line: {"type":"summary","copy":...,"release":...,"checked":N,
// "missing":N,"outdated":N,"changed":N,"dropped":N,"matches":B}.
std::string verify_json_summary(const VerifyReport& report, const std::string& root,
                                const std::string& release);

// The files for people, one line each: the state's translated words, padded to
// one column, then the path (control bytes shown as \xNN so that a name cannot
// steer the terminal), then a note for a kept or user-changed dropped file.
std::string verify_text_lines(const VerifyReport& report);
// The one-line summary, translated.
std::string verify_summary_text(const VerifyReport& report, const std::string& root,
                                const std::string& release);
