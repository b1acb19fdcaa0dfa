// Fuzz target: the release manifest's line parser over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  ManifestParse out;
  manifest_parse(begin, begin + size, out);
  // What the engine relies on: entries are never empty, and no kept path can
  // leave the install root or name a folder.
  for (const FileEntry& e : out.plan) {
    if (e.versions.empty()) abort();
    for (const FileVersion& v : e.versions) {
      if (!manifest_path_is_safe(v.path) || v.path.back() == '/') abort();
      if (v.platform < 0 || v.platform > 6) abort();
      if (v.is_tile && (v.tile_lat < 0 || v.tile_lat > 17 || v.tile_lon < 0 || v.tile_lon > 35))
        abort();
    }
  }
  return 0;
}
