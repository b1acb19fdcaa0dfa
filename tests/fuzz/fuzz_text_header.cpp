// Fuzz target: the text and binary header check of the program's own files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/file_ops.h"
#include "platform/xmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int kVersions[] = {840, 900, 1000, 0};
  const char* begin = reinterpret_cast<const char*>(data);
  for (int type : {TEXT_FILE, BINARY_FILE}) {
    for (const char* keyword : {static_cast<const char*>(nullptr), "INSTALLER"}) {
      Xmap map;  // borrowed bytes: nothing to unmap
      map.begin = map.cursor = begin;
      map.end = begin + size;
      std::string rest;
      int version = check_file(map, type, kVersions, keyword, &rest);
      if (version != 0 && version != 840 && version != 900 && version != 1000) abort();
      if (map.cursor < map.begin || map.cursor > map.end) abort();
      if (rest.size() > size) abort();
    }
  }
  return 0;
}
