// Embedded resources; see resource.h.
#include "platform/resource.h"

#include <strings.h>

#include <cstdint>

namespace {

// One row per embedded file, written by the generated assembly (three 64-bit
// words, in this order).
struct ResourceRow {
  const char* name;      // upper case, NUL-terminated
  const char* data;      // first byte
  uint64_t size;         // byte count
};

const char kPrefix[] = "RESOURCE:";

}  // namespace

// Bounds of the row table, provided by the linker when any row is linked in;
// weak so that a program without resources still links (then both are null).
extern "C" {
extern const ResourceRow __start_zx_resources[] __attribute__((weak));
extern const ResourceRow __stop_zx_resources[] __attribute__((weak));
}

bool is_resource_path(const std::string& path, std::string* name) {
  const size_t n = sizeof(kPrefix) - 1;
  if (path.compare(0, n, kPrefix) != 0) return false;
  if (name) *name = path.substr(n);
  return true;
}

size_t resource_count() {
  if (!__start_zx_resources || !__stop_zx_resources) return 0;
  return static_cast<size_t>(__stop_zx_resources - __start_zx_resources);
}

bool resource_find(const std::string& path, const char** data, size_t* size) {
  *data = nullptr;
  *size = 0;
  std::string name;
  if (!is_resource_path(path, &name) || name.empty()) return false;
  if (name.find('\0') != std::string::npos) return false;  // strcasecmp would stop there
  const size_t count = resource_count();
  for (size_t i = 0; i < count; ++i) {
    const ResourceRow& r = __start_zx_resources[i];
    if (strcasecmp(r.name, name.c_str()) == 0) {
      *data = r.data;
      *size = static_cast<size_t>(r.size);
      return true;
    }
  }
  return false;
}
