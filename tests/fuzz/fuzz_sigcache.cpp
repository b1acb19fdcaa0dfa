// libFuzzer target: the signature cache reader over arbitrary bytes, once as
// they come and once with the checksum at their end made to match, so the
// structure behind the checksum is reached too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/md5.h"
#include "engine/sigcache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);  // exact size: reads past the end are reported
  SigCache out;
  sigcache_parse(bytes.data(), bytes.data() + bytes.size(), "/copy/", out);
  if (bytes.size() >= 16) {
    Md5 m;
    md5_init(m);
    md5_update(m, bytes.data(), bytes.size() - 16);
    unsigned char digest[16];
    md5_final(m, digest);
    memcpy(bytes.data() + bytes.size() - 16, digest, 16);
    if (sigcache_parse(bytes.data(), bytes.data() + bytes.size(), "/copy/", out) == SIGCACHE_OK) {
      // What was read formats back to a file that reads the same.
      const std::string again = sigcache_format(out, out.written_ns);
      SigCache back;
      if (sigcache_parse(again.data(), again.data() + again.size(), "/copy/", back) != SIGCACHE_OK ||
          back.entries.size() != out.entries.size())
        __builtin_trap();
    }
  }
  return 0;
}
