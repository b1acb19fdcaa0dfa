// The verify report; see verify.h.
#include "engine/verify.h"

#include <algorithm>
#include <cstdio>

#include "engine/manifest.h"
#include "engine/scan.h"
#include "l10n/msg.h"
#include "l10n/translate.h"
#include "platform/file_ops.h"

namespace {

// A file plan signature equal to this string leaves local_md5 empty, so the JSON shows null for
// it.
const char kNone[] = "NONE";
// A wanted signature equal to this string leaves release_md5 empty.
const char kGone[] = "GONE";

// Indexed by VerifyState, so the order must follow the enum. These are the JSON state words and
// the summary keys.
const char* const kStateNames[VERIFY_STATE_COUNT] = {"missing", "outdated", "changed", "dropped"};
// Marked for translation but translated only when verify_text_lines uses them, so a language
// change takes effect on the next report. The order must follow the enum.
const char* const kStateWords[VERIFY_STATE_COUNT] = {TR_LATER("missing"), TR_LATER("outdated"),
                                                     TR_LATER("changed by you"),
                                                     TR_LATER("dropped by the release")};

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4) and its code
// point; 0 when the bytes there are not one (a stray continuation byte, a
// cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
size_t utf8_sequence(const std::string& s, size_t i, uint32_t* cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  // Lead bytes C2..DF, E0..EF and F0..F4 start sequences of 2, 3 and 4 bytes.
  if (c < 0xC2 || c > 0xF4) return 0;
  // The lead byte alone fixes the length. For example, E2 gives 3.
  const size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // The smallest code point each length may encode. Anything lower is an overlong form, such as E0
  // 80 80.
  const uint32_t min = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  // The lead keeps 7-n payload bits (mask 1F, 0F or 07). For example, E2 82 AC builds 0x02, then
  // 0x82, then 0x20AC.
  uint32_t v = c & (0x7F >> n);
  // Checked before any continuation byte is read, so a sequence cut at the end of the string
  // answers 0.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// Both forms in use write at most four characters plus the terminator, which fits in the 8-byte
// buffer.
std::string hex_byte(unsigned char c, const char* form) {
  char buf[8];
  snprintf(buf, sizeof buf, form, c);
  return buf;
}

// The path for a terminal: what does not print as itself shows as \xNN.
std::string printable(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    const size_t n = utf8_sequence(s, i, &cp);
    // C0 controls, DEL and C1 controls (U+0080 to U+009F) count as unprintable, as do bytes
    // outside valid UTF-8.
    const bool control = n == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
    if (control) {
      // An invalid byte is escaped alone and the scan resumes on the next byte. A valid control
      // has each of its bytes escaped, so U+0085 shows as \xc2\x85.
      const size_t len = n == 0 ? 1 : n;
      for (size_t k = 0; k < len; ++k)
        out += hex_byte(static_cast<unsigned char>(s[i + k]), "\\x%02x");
      i += len;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

// Code points, for lining up translated words.
size_t display_length(const std::string& s) {
  size_t n = 0;
  // Counts the bytes that are not continuation bytes (10xxxxxx). For example, "é" (C3 A9) counts
  // 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string json_md5(const std::string& sig) {
  // An empty signature becomes JSON null rather than an empty string literal.
  return sig.empty() ? "null" : verify_json_string(sig);
}

}  // namespace

void verify_collect(VerifyReport& out) {
  // Resets every count and item, so a report can be reused.
  out = VerifyReport();
  for (const FileEntry& e : g_file_plan) {
    const int state = scan_file_state(e);
    // Files this copy does not want are neither counted nor listed.
    if (state == FILE_NOT_WANTED) continue;
    ++out.checked;
    // Current files count toward checked but make no item, so checked is at least items.size().
    if (state == FILE_CURRENT) continue;
    const FileVersion& v = e.want();
    VerifyItem item;
    const size_t slash = v.path.find('/');
    // Drops everything up to and including the first slash. "Game/Resources/x.dat" becomes
    // "Resources/x.dat", and a path with no slash stays whole.
    item.path = v.path.substr(slash == std::string::npos ? 0 : slash + 1);
    switch (state) {
      case FILE_MISSING:
        item.state = VERIFY_MISSING;
        break;
      case FILE_OUTDATED:
        item.state = VERIFY_OUTDATED;
        break;
      case FILE_CHANGED:
        item.state = VERIFY_CHANGED;
        break;
      default:  // FILE_DROPPED, FILE_CHANGED_DROPPED
        item.state = VERIFY_DROPPED;
        break;
    }
    item.user_changed = state == FILE_CHANGED || state == FILE_CHANGED_DROPPED;
    item.kept = v.kept != 0;
    if (v.sig_have != kNone) item.local_md5 = v.sig_have;
    // A dropped item never carries a release signature, even when the plan has one.
    if (item.state != VERIFY_DROPPED && v.sig_want != kGone) item.release_md5 = v.sig_want;
    // Missing files make no disk request, so their size stays -1.
    if (state != FILE_MISSING) item.size = file_size_bytes(scan_local_path(v.path));
    // item.state is always one of the four cases above, so the index is in range.
    ++out.count[item.state];
    out.items.push_back(std::move(item));
  }
}

const char* verify_state_name(int state) {
  // Any out-of-range value gets "unknown" instead of an out-of-bounds read.
  return state >= 0 && state < VERIFY_STATE_COUNT ? kStateNames[state] : "unknown";
}

std::string verify_json_string(const std::string& bytes, bool* exact) {
  if (exact) *exact = true;
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    uint32_t cp = 0;
    const size_t n = utf8_sequence(bytes, i, &cp);
    if (n == 0) {
      out += "\\ufffd";
      if (exact) *exact = false;
      // The scan moves on one byte, so each invalid byte becomes its own U+FFFD.
      ++i;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        // JavaScript once took U+2028 and U+2029 for line ends.
        if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
          out += buf;
        } else {
          out.append(bytes, i, n);
        }
    }
    // Moves past the whole sequence, whichever branch wrote it.
    i += n;
  }
  return out + "\"";
}

std::string verify_hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) out += hex_byte(c, "%02x");
  return out;
}

std::string verify_json_line(const VerifyItem& item) {
  bool exact = true;
  std::string line = "{\"type\":\"file\",\"path\":" + verify_json_string(item.path, &exact);
  // Added only when U+FFFD replaced some byte, so scripts can still recover the exact name.
  if (!exact) line += ",\"path_hex\":\"" + verify_hex(item.path) + "\"";
  line += ",\"state\":\"" + std::string(verify_state_name(item.state)) + "\"";
  line += ",\"local_md5\":" + json_md5(item.local_md5);
  line += ",\"release_md5\":" + json_md5(item.release_md5);
  // A size of -1 (missing, or unknown) is written as null.
  line += ",\"size\":" + (item.size < 0 ? std::string("null") : std::to_string(item.size));
  line += std::string(",\"user_changed\":") + (item.user_changed ? "true" : "false");
  line += std::string(",\"kept\":") + (item.kept ? "true" : "false") + "}";
  return line;
}

std::string verify_json_summary(const VerifyReport& report, const std::string& root,
                                const std::string& release) {
  bool exact = true;
  std::string line = "{\"type\":\"summary\",\"copy\":" + verify_json_string(root, &exact);
  if (!exact) line += ",\"copy_hex\":\"" + verify_hex(root) + "\"";
  line += ",\"release\":" + verify_json_string(release);
  line += ",\"checked\":" + std::to_string(report.checked);
  for (int s = 0; s < VERIFY_STATE_COUNT; ++s)
    line += ",\"" + std::string(kStateNames[s]) + "\":" + std::to_string(report.count[s]);
  // Matches only when no item was listed, whatever checked is.
  line += std::string(",\"matches\":") + (report.matches() ? "true" : "false") + "}";
  return line;
}

std::string verify_text_lines(const VerifyReport& report) {
  std::string words[VERIFY_STATE_COUNT];
  size_t width = 0;
  for (int s = 0; s < VERIFY_STATE_COUNT; ++s) {
    words[s] = translate(kStateWords[s]);
    // Only states that occur set the column. For example, with "missing" (7) and "outdated" (8)
    // shown, the width is 8 and "missing" is padded with 3 spaces. For a report from
    // verify_collect, every listed state has a nonzero count, so the width is never below a listed
    // word's length.
    if (report.count[s] > 0) width = std::max(width, display_length(words[s]));
  }
  std::string out;
  for (const VerifyItem& item : report.items) {
    const std::string& word = words[item.state];
    out += word + std::string(width - display_length(word) + 2, ' ') + printable(item.path);
    // The kept note takes precedence, so a kept item never also gets the dropped note.
    if (item.kept)
      out += "  " + translate("(changed by you, kept as you chose in an earlier update)");
    else if (item.state == VERIFY_DROPPED && item.user_changed)
      out += "  " + translate("(changed by you)");
    out += "\n";
  }
  return out;
}

std::string verify_summary_text(const VerifyReport& report, const std::string& root,
                                const std::string& release) {
  // Fully matching copies get the short template, which reports only the checked count.
  if (report.matches())
    return msg_text(
        "%1:install path% matches release %2:release name% (files checked: "
        "%3:number%).",
        {printable(root), printable(release), msg_int(report.checked)});
  return msg_text(
      "%1:install path% differs from release %2:release name%: missing %3:number%, outdated "
      "%4:number%, changed by you %5:number%, dropped by the release %6:number% (files "
      "checked: %7:number%).",
      {printable(root), printable(release), msg_int(report.count[VERIFY_MISSING]),
       msg_int(report.count[VERIFY_OUTDATED]), msg_int(report.count[VERIFY_CHANGED]),
       msg_int(report.count[VERIFY_DROPPED]), msg_int(report.checked)});
}
