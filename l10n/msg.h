// Message templates and unit formatting (module msg).
//
// Every sentence the updater shows is an English template such as
// "Downloading %1:file% from %2:server%", looked up with translate() and then
// filled by position: "%N:name%" takes value N, wherever the translator put it;
// the name only tells the translator what goes there. The formatters turn
// sizes (kilobytes of 1024 bytes), durations (seconds) and rates into text in
// the current language.
// Called by: the update engine and the wizard screens.
// State: none. Threads: main thread (the formatters read the translation state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Finds candidate placeholders "%N:name%" in a text in linear time, however
// many stray "%" or ":" it holds. The caller moves `pos` on after each answer:
// past the placeholder when it used it, else one past its "%".
struct PlaceholderScan {
  std::string_view text;
  size_t pos = 0;                         // search resumes here
  size_t colon = std::string_view::npos;  // first ":" at or after the last "%" seen
  size_t close = std::string_view::npos;  // first "%" after that colon
  bool have_colon = false;

  // a: index of the "%", b: index of the closing "%", n: the number after "%"
  // read like atoi (saturating instead of overflowing).
  bool next(size_t& a, size_t& b, int& n);
};

// atoi over [p, end): blanks, one sign, digits; stops at the first non-digit;
// no digits give 0; values beyond the int range saturate.
int msg_parse_int(const char* p, const char* end);

// Fills the placeholders numbered 1..values.size(); others stay as they are.
// Inserted text is never searched again.
std::string msg_fill(std::string_view tmpl, std::initializer_list<std::string_view> values);

// translate(tmpl), then msg_fill.
std::string msg_text(const std::string& tmpl, std::initializer_list<std::string_view> values);

// The singular or plural template for the count, translated (translate_count).
std::string msg_plural(int n, const std::string& singular, const std::string& plural);

std::string msg_int(int n);              // "%d"
std::string msg_size(float kb);          // "1024 KB", "1 MB", "2.0 GB"
std::string msg_duration(float sec);     // "59 seconds", "2 minutes", "2 hours"
std::string msg_rate(float kb_per_sec);  // "1 kilobyte/second"

struct DiskText {
  std::string text;    // the Check Disk Space block
  bool enough = true;  // the install fits: strictly less needed than free
  int error = 0;       // the volume could not be asked (the text says so; enough stays true)
  uint64_t free_bytes = 0;
  uint64_t volume = 0;  // the file system's number (disk_volume)
};

// The disk block for the volume of install_root (the nearest of its folders
// that exists); install_kb is what must fit there. enough_line / short_line:
// the (translated) status lines.
DiskText msg_disk_text(const std::string& install_root, float install_kb,
                       const std::string& enough_line, const std::string& short_line);
// The same from known volume figures (bytes).
DiskText msg_disk_text_from(uint64_t total_bytes, uint64_t free_bytes, float install_kb,
                            const std::string& enough_line, const std::string& short_line);
