// libFuzzer target: the HTTP client's response reader over arbitrary bytes,
// delivered in pieces of varying size as socket reads would deliver them.
// The header block and the framing of a chunked body must stay within their
// limit, a plain body must go to the file exactly as received, and a chunked
// one never adds more than it received.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the piece sizes (1 to 256 bytes, varying).
  const unsigned seed = data[0];
  std::vector<char> bytes(data + 1, data + size);  // exact size: reads past the end are reported

  HttpConnection c;
  c.status_code = 0;
  c.dest_path = "/dev/null";
  size_t off = 0, piece = 0;
  while (off < bytes.size()) {
    const size_t n = std::min(bytes.size() - off, static_cast<size_t>((seed * (piece + 7)) % 256 + 1));
    const bool header_was_complete = c.header_complete;
    const int64_t written_before = c.bytes_written;
    http_take_bytes(c, bytes.data() + off, n, 1.0);
    if (!c.header_complete && c.os_error == 0 &&
        c.header_bytes + c.recv_buf.size() > kHttpMaxHeaderBytes)
      abort();  // the limit was passed without failing the transfer
    const int64_t grew = c.bytes_written - written_before;
    if (header_was_complete && c.file >= 0 && !c.chunked && grew != static_cast<int64_t>(n))
      abort();  // body bytes lost or invented
    if (c.chunked && (grew < 0 || grew > static_cast<int64_t>(n))) abort();  // framing written as data
    if (c.chunk_line.size() > kHttpMaxHeaderBytes && c.os_error == 0) abort();
    if (c.header_complete && c.status_code < 200) abort();
    if (c.os_error != 0) break;
    off += n;
    ++piece;
  }
  return 0;
}
