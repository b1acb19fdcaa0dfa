// MD5 signatures; see md5.h.
//
// The block loop keeps the four state words in locals across all blocks of one
// call and spells out the 64 steps, so the compiler can hold everything in
// registers. The boolean functions are written to shorten the dependency chain
// through the word computed by the previous step (b below):
//   F = ((c ^ d) & b) ^ d        (one operation fewer than (b & c) | (~b & d))
//   G = (c & ~d) + (b & d)       (the two halves never share a bit, so "+" may
//                                 replace "|", and c & ~d is added before b is known)
//   I = c ^ (b | ~d)             (~d is ready before b)
#include "engine/md5.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_ops.h"

namespace {

inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Little-endian load that compiles to one move on little-endian machines.
inline uint32_t load_le(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

#define MD5_F(a, b, c, d, x, s, t)      \
  a += x + t + (((c ^ d) & b) ^ d);     \
  a = rotl(a, s) + b;
#define MD5_G(a, b, c, d, x, s, t)      \
  a += x + t + (c & ~d);                \
  a += b & d;                           \
  a = rotl(a, s) + b;
#define MD5_H(a, b, c, d, x, s, t)      \
  a += x + t + (b ^ c ^ d);             \
  a = rotl(a, s) + b;
#define MD5_I(a, b, c, d, x, s, t)      \
  a += x + t + (c ^ (b | ~d));          \
  a = rotl(a, s) + b;

// Hashes n whole 64-byte blocks.
void md5_blocks(uint32_t st[4], const unsigned char* p, size_t n) {
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  for (; n > 0; --n, p += 64) {
    const uint32_t x0 = load_le(p), x1 = load_le(p + 4), x2 = load_le(p + 8),
                   x3 = load_le(p + 12), x4 = load_le(p + 16), x5 = load_le(p + 20),
                   x6 = load_le(p + 24), x7 = load_le(p + 28), x8 = load_le(p + 32),
                   x9 = load_le(p + 36), x10 = load_le(p + 40), x11 = load_le(p + 44),
                   x12 = load_le(p + 48), x13 = load_le(p + 52), x14 = load_le(p + 56),
                   x15 = load_le(p + 60);
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_F(a, b, c, d, x0, 7, 0xd76aa478u)
    MD5_F(d, a, b, c, x1, 12, 0xe8c7b756u)
    MD5_F(c, d, a, b, x2, 17, 0x242070dbu)
    MD5_F(b, c, d, a, x3, 22, 0xc1bdceeeu)
    MD5_F(a, b, c, d, x4, 7, 0xf57c0fafu)
    MD5_F(d, a, b, c, x5, 12, 0x4787c62au)
    MD5_F(c, d, a, b, x6, 17, 0xa8304613u)
    MD5_F(b, c, d, a, x7, 22, 0xfd469501u)
    MD5_F(a, b, c, d, x8, 7, 0x698098d8u)
    MD5_F(d, a, b, c, x9, 12, 0x8b44f7afu)
    MD5_F(c, d, a, b, x10, 17, 0xffff5bb1u)
    MD5_F(b, c, d, a, x11, 22, 0x895cd7beu)
    MD5_F(a, b, c, d, x12, 7, 0x6b901122u)
    MD5_F(d, a, b, c, x13, 12, 0xfd987193u)
    MD5_F(c, d, a, b, x14, 17, 0xa679438eu)
    MD5_F(b, c, d, a, x15, 22, 0x49b40821u)

    MD5_G(a, b, c, d, x1, 5, 0xf61e2562u)
    MD5_G(d, a, b, c, x6, 9, 0xc040b340u)
    MD5_G(c, d, a, b, x11, 14, 0x265e5a51u)
    MD5_G(b, c, d, a, x0, 20, 0xe9b6c7aau)
    MD5_G(a, b, c, d, x5, 5, 0xd62f105du)
    MD5_G(d, a, b, c, x10, 9, 0x02441453u)
    MD5_G(c, d, a, b, x15, 14, 0xd8a1e681u)
    MD5_G(b, c, d, a, x4, 20, 0xe7d3fbc8u)
    MD5_G(a, b, c, d, x9, 5, 0x21e1cde6u)
    MD5_G(d, a, b, c, x14, 9, 0xc33707d6u)
    MD5_G(c, d, a, b, x3, 14, 0xf4d50d87u)
    MD5_G(b, c, d, a, x8, 20, 0x455a14edu)
    MD5_G(a, b, c, d, x13, 5, 0xa9e3e905u)
    MD5_G(d, a, b, c, x2, 9, 0xfcefa3f8u)
    MD5_G(c, d, a, b, x7, 14, 0x676f02d9u)
    MD5_G(b, c, d, a, x12, 20, 0x8d2a4c8au)

    MD5_H(a, b, c, d, x5, 4, 0xfffa3942u)
    MD5_H(d, a, b, c, x8, 11, 0x8771f681u)
    MD5_H(c, d, a, b, x11, 16, 0x6d9d6122u)
    MD5_H(b, c, d, a, x14, 23, 0xfde5380cu)
    MD5_H(a, b, c, d, x1, 4, 0xa4beea44u)
    MD5_H(d, a, b, c, x4, 11, 0x4bdecfa9u)
    MD5_H(c, d, a, b, x7, 16, 0xf6bb4b60u)
    MD5_H(b, c, d, a, x10, 23, 0xbebfbc70u)
    MD5_H(a, b, c, d, x13, 4, 0x289b7ec6u)
    MD5_H(d, a, b, c, x0, 11, 0xeaa127fau)
    MD5_H(c, d, a, b, x3, 16, 0xd4ef3085u)
    MD5_H(b, c, d, a, x6, 23, 0x04881d05u)
    MD5_H(a, b, c, d, x9, 4, 0xd9d4d039u)
    MD5_H(d, a, b, c, x12, 11, 0xe6db99e5u)
    MD5_H(c, d, a, b, x15, 16, 0x1fa27cf8u)
    MD5_H(b, c, d, a, x2, 23, 0xc4ac5665u)

    MD5_I(a, b, c, d, x0, 6, 0xf4292244u)
    MD5_I(d, a, b, c, x7, 10, 0x432aff97u)
    MD5_I(c, d, a, b, x14, 15, 0xab9423a7u)
    MD5_I(b, c, d, a, x5, 21, 0xfc93a039u)
    MD5_I(a, b, c, d, x12, 6, 0x655b59c3u)
    MD5_I(d, a, b, c, x3, 10, 0x8f0ccc92u)
    MD5_I(c, d, a, b, x10, 15, 0xffeff47du)
    MD5_I(b, c, d, a, x1, 21, 0x85845dd1u)
    MD5_I(a, b, c, d, x8, 6, 0x6fa87e4fu)
    MD5_I(d, a, b, c, x15, 10, 0xfe2ce6e0u)
    MD5_I(c, d, a, b, x6, 15, 0xa3014314u)
    MD5_I(b, c, d, a, x13, 21, 0x4e0811a1u)
    MD5_I(a, b, c, d, x4, 6, 0xf7537e82u)
    MD5_I(d, a, b, c, x11, 10, 0xbd3af235u)
    MD5_I(c, d, a, b, x2, 15, 0x2ad7d2bbu)
    MD5_I(b, c, d, a, x9, 21, 0xeb86d391u)

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  st[0] = a;
  st[1] = b;
  st[2] = c;
  st[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

// Size of one read of file_md5: large enough that system calls cost nothing
// next to hashing, small enough to stay in the processor's cache.
constexpr size_t kReadPiece = 256 * 1024;

}  // namespace

void md5_init(Md5& m) {
  m.state[0] = 0x67452301u;
  m.state[1] = 0xefcdab89u;
  m.state[2] = 0x98badcfeu;
  m.state[3] = 0x10325476u;
  m.length = 0;
  m.tail_len = 0;
}

void md5_update(Md5& m, const void* data, size_t len) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  m.length += len;
  if (m.tail_len > 0) {
    size_t take = 64 - m.tail_len;
    if (take > len) take = len;
    memcpy(m.tail + m.tail_len, p, take);
    m.tail_len += take;
    p += take;
    len -= take;
    if (m.tail_len < 64) return;
    md5_blocks(m.state, m.tail, 1);
    m.tail_len = 0;
  }
  size_t whole = len / 64;
  if (whole > 0) md5_blocks(m.state, p, whole);
  p += whole * 64;
  len -= whole * 64;
  if (len > 0) memcpy(m.tail, p, len);
  m.tail_len = len;
}

void md5_final(Md5& m, unsigned char digest[16]) {
  const uint64_t bits = m.length * 8;
  unsigned char pad[72] = {0x80};
  // Pad to 56 bytes mod 64, then the length in bits, little-endian.
  size_t pad_len = (m.tail_len < 56 ? 56 : 120) - m.tail_len;
  for (int i = 0; i < 8; ++i) pad[pad_len + i] = static_cast<unsigned char>(bits >> (8 * i));
  const uint64_t length = m.length;
  md5_update(m, pad, pad_len + 8);
  m.length = length;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(m.state[i] >> (8 * j));
}

std::string md5_hex(const unsigned char digest[16]) {
  static const char kHex[] = "0123456789abcdef";
  std::string s(32, '0');
  for (int i = 0; i < 16; ++i) {
    s[2 * i] = kHex[digest[i] >> 4];
    s[2 * i + 1] = kHex[digest[i] & 15];
  }
  return s;
}

std::string md5_of(const void* data, size_t len) {
  Md5 m;
  md5_init(m);
  md5_update(m, data, len);
  unsigned char digest[16];
  md5_final(m, digest);
  return md5_hex(digest);
}

int file_md5(const std::string& path, std::string& out) {
  // One buffer per thread, made on first use and kept for the thread's life.
  thread_local std::unique_ptr<unsigned char[]> buffer;
  if (!buffer) {
    buffer.reset(new (std::nothrow) unsigned char[kReadPiece]);
    if (!buffer) return ENOMEM;
  }
  errno = 0;
  FILE* f = fopen(path_absolute(path).c_str(), "rb");
  if (!f) return errno ? errno : ENOENT;
  Md5 m;
  md5_init(m);
  int rc = 0;
  for (;;) {
    size_t got = fread(buffer.get(), 1, kReadPiece, f);
    md5_update(m, buffer.get(), got);
    if (got < kReadPiece) {
      if (ferror(f)) rc = errno ? errno : EIO;
      break;
    }
  }
  fclose(f);
  if (rc != 0) return rc;
  unsigned char digest[16];
  md5_final(m, digest);
  out = md5_hex(digest);
  return 0;
}
