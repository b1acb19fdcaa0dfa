// libFuzzer target: the preferences-file reader (header check, tag/value lines)
// over arbitrary bytes, and the integer conversion of every value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/alert.h"
#include "platform/xmap.h"
#include "shell/prefs.h"

static void ignore_box(const std::string&) {}  // repeated tags alert; nobody to show it to

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_alert_hooks.box = ignore_box;
  std::vector<char> bytes(data, data + size);  // exact size: reads past the end are reported
  Xmap map;
  map.path = "RESOURCE:FUZZ.PRF";
  map.begin = map.cursor = bytes.data();
  map.end = bytes.data() + bytes.size();
  map.from_resource = true;  // the Xmap must not release these bytes

  PrefsMap prefs;
  prefs_read_map(map, prefs);
  for (const auto& [tag, value] : prefs) (void)prefs_to_int(value);

  // The body alone, without a header, reaches the line reader with every input.
  PrefsMap body;
  prefs_parse(bytes.data(), bytes.data() + bytes.size(), body);
  return 0;
}
