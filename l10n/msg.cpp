// Message templates and unit formatting; see msg.h.
#include "l10n/msg.h"

#include <climits>
#include <cstdio>
#include <vector>

#include "base/text.h"
#include "l10n/translate.h"
#include "platform/file_ops.h"

bool PlaceholderScan::next(size_t& a, size_t& b, int& n) {
  constexpr size_t npos = std::string_view::npos;
  a = text.find('%', pos);
  if (a == npos) return false;
  // The colon found for an earlier "%" is still the first one after this "%"
  // unless it lies before it; so a long run of "%" is searched only once.
  if (!have_colon || (colon != npos && colon < a)) {
    have_colon = true;
    colon = text.find(':', a);
    close = colon == npos ? npos : text.find('%', colon + 1);
  }
  if (colon == npos || close == npos) return false;  // no placeholder can follow
  b = close;
  n = msg_parse_int(text.data() + a + 1, text.data() + text.size());
  return true;
}

int msg_parse_int(const char* p, const char* end) { return text_to_int(p, end); }

std::string msg_fill(std::string_view tmpl, std::initializer_list<std::string_view> values) {
  const std::vector<std::string_view> vals(values);
  const int k = static_cast<int>(vals.size());
  std::string out;
  out.reserve(tmpl.size());
  PlaceholderScan scan{tmpl};
  size_t copied = 0, a, b;
  int n;
  // The template itself is scanned, never the output: inserted values are not searched.
  while (scan.next(a, b, n)) {
    if (n >= 1 && n <= k) {
      out.append(tmpl.substr(copied, a - copied));
      out.append(vals[static_cast<size_t>(n - 1)]);
      copied = scan.pos = b + 1;
    } else {
      scan.pos = a + 1;
    }
  }
  out.append(tmpl.substr(copied));
  return out;
}

std::string msg_text(const std::string& tmpl, std::initializer_list<std::string_view> values) {
  return msg_fill(translate(tmpl), values);
}

std::string msg_plural(int n, const std::string& singular, const std::string& plural) {
  return translate_count(n, singular, plural);
}

std::string msg_int(int n) { return std::to_string(n); }

std::string msg_size(float kb) {
  char buf[64];
  if (kb > 1024000.0f)
    snprintf(buf, sizeof buf, "%.1f GB", kb / 1048576.0f);
  else if (kb > 1024.0f)
    snprintf(buf, sizeof buf, "%.0f MB", kb / 1024.0f);
  else
    snprintf(buf, sizeof buf, "%.0f KB", kb);
  return buf;
}

// Truncation toward zero that stays defined for NaN and values beyond int
// (an estimate from a stalled download can be infinite).
static int truncate_to_int(float v) {
  if (v != v) return 0;
  if (v >= 2147483647.0f) return INT_MAX;
  if (v <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(v);
}

std::string msg_duration(float sec) {
  if (sec < 120.0f) {
    const int n = truncate_to_int(sec);
    return msg_fill(msg_plural(n, "%1:seconds% second", "%1:seconds% seconds"), {msg_int(n)});
  }
  if (sec < 7200.0f) {
    const int n = truncate_to_int(sec / 60.0f);
    return msg_fill(msg_plural(n, "%1:minutes% minute", "%1:minutes% minutes"), {msg_int(n)});
  }
  const int n = truncate_to_int(sec / 3600.0f);
  return msg_fill(msg_plural(n, "%1:hours% hour", "%1:hours% hours"), {msg_int(n)});
}

std::string msg_rate(float kb_per_sec) {
  const int n = truncate_to_int(kb_per_sec);
  return msg_fill(msg_plural(n, "%1:rate% kilobyte/second", "%1:rate% kilobytes/second"),
                  {msg_int(n)});
}

DiskText msg_disk_text_from(uint64_t total_bytes, uint64_t free_bytes, float install_kb,
                            const std::string& enough_line, const std::string& short_line) {
  // Kilobytes of 1024 bytes, the unit of the install total and of msg_size, so
  // that the comparison and the figures shown mean what they say.
  const uint64_t total_kb = total_bytes / 1024, free_kb = free_bytes / 1024;
  DiskText d;
  d.enough = static_cast<double>(install_kb) < static_cast<double>(free_kb);
  d.text = msg_text(
      "Disk size: %1:total disk space%\nFree disk space: %2:free disk space%\nDisk space needed "
      "to install: %3:required disk space%\n\n%4:status message%",
      {msg_size(static_cast<float>(total_kb)), msg_size(static_cast<float>(free_kb)),
       msg_size(install_kb), d.enough ? enough_line : short_line});
  return d;
}

DiskText msg_disk_text(const std::string& install_root, float install_kb,
                       const std::string& enough_line, const std::string& short_line) {
  uint64_t total = 0, free = 0, volume = 0;
  DiskText d;
  if (int rc = disk_volume(install_root, &total, &free, &volume)) {
    // Not a reason to stop, and no reason to claim there is room either.
    d.error = rc;
    d.text = msg_text("I could not find out how much free space there is for %1:folder% (%2:error%).",
                      {install_root, error_text(rc)});
    return d;
  }
  d = msg_disk_text_from(total, free, install_kb, enough_line, short_line);
  d.free_bytes = free;
  d.volume = volume;
  return d;
}
