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
// Even so one message is bound by the latency of its chain of 64 steps, so
// files are hashed in pairs (md5_blocks2), two chains interleaved.
#include "engine/md5.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_ops.h"

namespace {

// Every shift count passed in is between 4 and 23, so neither shift is by 0 or 32 and both are
// defined for a 32-bit word.
inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Little-endian load that compiles to one move on little-endian machines.
inline uint32_t load_le(const unsigned char* p) {
  // Builds the word byte by byte, so the result is the same on any host byte order and p needs no
  // alignment.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Each step macro expands to bare statements with no braces, so it must stand alone as a
// statement. It changes only its first argument; callers rotate which variable plays a, b, c and
// d. The message word and the constant are added first because neither depends on b.
#define MD5_F(a, b, c, d, x, s, t)      \
  a += x + t + (((c ^ d) & b) ^ d);     \
  a = rotl(a, s) + b;
// The G function is split into two additions: c & ~d goes in with x and t, and only b & d waits
// for b.
#define MD5_G(a, b, c, d, x, s, t)      \
  a += x + t + (c & ~d);                \
  a += b & d;                           \
  a = rotl(a, s) + b;
// H is a plain three-way exclusive or and needs no reshaping.
#define MD5_H(a, b, c, d, x, s, t)      \
  a += x + t + (b ^ c ^ d);             \
  a = rotl(a, s) + b;
#define MD5_I(a, b, c, d, x, s, t)      \
  a += x + t + (c ^ (b | ~d));          \
  a = rotl(a, s) + b;

// Hashes n whole 64-byte blocks.
void md5_blocks(uint32_t st[4], const unsigned char* p, size_t n) {
  // The state lives in locals for the whole call and reaches st only after the last block. When n
  // is 0, st is written back unchanged.
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  // p steps 64 bytes per block, so the caller must supply exactly n * 64 readable bytes.
  for (; n > 0; --n, p += 64) {
    // All sixteen words are loaded once per block because each round reads them in a different
    // order.
    const uint32_t x0 = load_le(p), x1 = load_le(p + 4), x2 = load_le(p + 8),
                   x3 = load_le(p + 12), x4 = load_le(p + 16), x5 = load_le(p + 20),
                   x6 = load_le(p + 24), x7 = load_le(p + 28), x8 = load_le(p + 32),
                   x9 = load_le(p + 36), x10 = load_le(p + 40), x11 = load_le(p + 44),
                   x12 = load_le(p + 48), x13 = load_le(p + 52), x14 = load_le(p + 56),
                   x15 = load_le(p + 60);
    // The block's starting state is kept here and added back after the 64 steps.
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    // Within each round the roles rotate a, d, c, b, and the shift counts repeat in groups of
    // four.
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
    // These four additions end the block; the next block starts from the sums.
    b += bb;
    c += cc;
    d += dd;
  }
  // The state is stored back only once, after every block is done.
  st[0] = a;
  st[1] = b;
  st[2] = c;
  st[3] = d;
}

// Hashes n whole blocks of two messages side by side. One message alone is
// bound by the latency of its chain of steps; a second, independent chain
// fills the processor's idle execution slots, so two files hash in little more
// time than one.
void md5_blocks2(uint32_t s1[4], const unsigned char* p, uint32_t s2[4], const unsigned char* q,
                 size_t n) {
  // The two states are independent, and p and q advance together. Both messages must therefore
  // have at least n whole blocks.
  uint32_t a = s1[0], b = s1[1], c = s1[2], d = s1[3];
  uint32_t e = s2[0], f = s2[1], g = s2[2], h = s2[3];
  for (; n > 0; --n, p += 64, q += 64) {
    // Loads for the two messages are interleaved, like the steps below.
    const uint32_t x0 = load_le(p + 0), y0 = load_le(q + 0);
    const uint32_t x1 = load_le(p + 4), y1 = load_le(q + 4);
    const uint32_t x2 = load_le(p + 8), y2 = load_le(q + 8);
    const uint32_t x3 = load_le(p + 12), y3 = load_le(q + 12);
    const uint32_t x4 = load_le(p + 16), y4 = load_le(q + 16);
    const uint32_t x5 = load_le(p + 20), y5 = load_le(q + 20);
    const uint32_t x6 = load_le(p + 24), y6 = load_le(q + 24);
    const uint32_t x7 = load_le(p + 28), y7 = load_le(q + 28);
    const uint32_t x8 = load_le(p + 32), y8 = load_le(q + 32);
    const uint32_t x9 = load_le(p + 36), y9 = load_le(q + 36);
    const uint32_t x10 = load_le(p + 40), y10 = load_le(q + 40);
    const uint32_t x11 = load_le(p + 44), y11 = load_le(q + 44);
    const uint32_t x12 = load_le(p + 48), y12 = load_le(q + 48);
    const uint32_t x13 = load_le(p + 52), y13 = load_le(q + 52);
    const uint32_t x14 = load_le(p + 56), y14 = load_le(q + 56);
    const uint32_t x15 = load_le(p + 60), y15 = load_le(q + 60);
    // Both messages' starting states are saved for the final additions of this block.
    const uint32_t aa = a, bb = b, cc = c, dd = d, ee = e, ff = f, gg = g, hh = h;

    // Each step of the first message is followed by the same step of the second. Neither chain
    // reads the other's variables, so the two can overlap in the processor.
    MD5_F(a, b, c, d, x0, 7, 0xd76aa478u)
    MD5_F(e, f, g, h, y0, 7, 0xd76aa478u)
    MD5_F(d, a, b, c, x1, 12, 0xe8c7b756u)
    MD5_F(h, e, f, g, y1, 12, 0xe8c7b756u)
    MD5_F(c, d, a, b, x2, 17, 0x242070dbu)
    MD5_F(g, h, e, f, y2, 17, 0x242070dbu)
    MD5_F(b, c, d, a, x3, 22, 0xc1bdceeeu)
    MD5_F(f, g, h, e, y3, 22, 0xc1bdceeeu)
    MD5_F(a, b, c, d, x4, 7, 0xf57c0fafu)
    MD5_F(e, f, g, h, y4, 7, 0xf57c0fafu)
    MD5_F(d, a, b, c, x5, 12, 0x4787c62au)
    MD5_F(h, e, f, g, y5, 12, 0x4787c62au)
    MD5_F(c, d, a, b, x6, 17, 0xa8304613u)
    MD5_F(g, h, e, f, y6, 17, 0xa8304613u)
    MD5_F(b, c, d, a, x7, 22, 0xfd469501u)
    MD5_F(f, g, h, e, y7, 22, 0xfd469501u)
    MD5_F(a, b, c, d, x8, 7, 0x698098d8u)
    MD5_F(e, f, g, h, y8, 7, 0x698098d8u)
    MD5_F(d, a, b, c, x9, 12, 0x8b44f7afu)
    MD5_F(h, e, f, g, y9, 12, 0x8b44f7afu)
    MD5_F(c, d, a, b, x10, 17, 0xffff5bb1u)
    MD5_F(g, h, e, f, y10, 17, 0xffff5bb1u)
    MD5_F(b, c, d, a, x11, 22, 0x895cd7beu)
    MD5_F(f, g, h, e, y11, 22, 0x895cd7beu)
    MD5_F(a, b, c, d, x12, 7, 0x6b901122u)
    MD5_F(e, f, g, h, y12, 7, 0x6b901122u)
    MD5_F(d, a, b, c, x13, 12, 0xfd987193u)
    MD5_F(h, e, f, g, y13, 12, 0xfd987193u)
    MD5_F(c, d, a, b, x14, 17, 0xa679438eu)
    MD5_F(g, h, e, f, y14, 17, 0xa679438eu)
    MD5_F(b, c, d, a, x15, 22, 0x49b40821u)
    MD5_F(f, g, h, e, y15, 22, 0x49b40821u)
    MD5_G(a, b, c, d, x1, 5, 0xf61e2562u)
    MD5_G(e, f, g, h, y1, 5, 0xf61e2562u)
    MD5_G(d, a, b, c, x6, 9, 0xc040b340u)
    MD5_G(h, e, f, g, y6, 9, 0xc040b340u)
    MD5_G(c, d, a, b, x11, 14, 0x265e5a51u)
    MD5_G(g, h, e, f, y11, 14, 0x265e5a51u)
    MD5_G(b, c, d, a, x0, 20, 0xe9b6c7aau)
    MD5_G(f, g, h, e, y0, 20, 0xe9b6c7aau)
    MD5_G(a, b, c, d, x5, 5, 0xd62f105du)
    MD5_G(e, f, g, h, y5, 5, 0xd62f105du)
    MD5_G(d, a, b, c, x10, 9, 0x02441453u)
    MD5_G(h, e, f, g, y10, 9, 0x02441453u)
    MD5_G(c, d, a, b, x15, 14, 0xd8a1e681u)
    MD5_G(g, h, e, f, y15, 14, 0xd8a1e681u)
    MD5_G(b, c, d, a, x4, 20, 0xe7d3fbc8u)
    MD5_G(f, g, h, e, y4, 20, 0xe7d3fbc8u)
    MD5_G(a, b, c, d, x9, 5, 0x21e1cde6u)
    MD5_G(e, f, g, h, y9, 5, 0x21e1cde6u)
    MD5_G(d, a, b, c, x14, 9, 0xc33707d6u)
    MD5_G(h, e, f, g, y14, 9, 0xc33707d6u)
    MD5_G(c, d, a, b, x3, 14, 0xf4d50d87u)
    MD5_G(g, h, e, f, y3, 14, 0xf4d50d87u)
    MD5_G(b, c, d, a, x8, 20, 0x455a14edu)
    MD5_G(f, g, h, e, y8, 20, 0x455a14edu)
    MD5_G(a, b, c, d, x13, 5, 0xa9e3e905u)
    MD5_G(e, f, g, h, y13, 5, 0xa9e3e905u)
    MD5_G(d, a, b, c, x2, 9, 0xfcefa3f8u)
    MD5_G(h, e, f, g, y2, 9, 0xfcefa3f8u)
    MD5_G(c, d, a, b, x7, 14, 0x676f02d9u)
    MD5_G(g, h, e, f, y7, 14, 0x676f02d9u)
    MD5_G(b, c, d, a, x12, 20, 0x8d2a4c8au)
    MD5_G(f, g, h, e, y12, 20, 0x8d2a4c8au)
    MD5_H(a, b, c, d, x5, 4, 0xfffa3942u)
    MD5_H(e, f, g, h, y5, 4, 0xfffa3942u)
    MD5_H(d, a, b, c, x8, 11, 0x8771f681u)
    MD5_H(h, e, f, g, y8, 11, 0x8771f681u)
    MD5_H(c, d, a, b, x11, 16, 0x6d9d6122u)
    MD5_H(g, h, e, f, y11, 16, 0x6d9d6122u)
    MD5_H(b, c, d, a, x14, 23, 0xfde5380cu)
    MD5_H(f, g, h, e, y14, 23, 0xfde5380cu)
    MD5_H(a, b, c, d, x1, 4, 0xa4beea44u)
    MD5_H(e, f, g, h, y1, 4, 0xa4beea44u)
    MD5_H(d, a, b, c, x4, 11, 0x4bdecfa9u)
    MD5_H(h, e, f, g, y4, 11, 0x4bdecfa9u)
    MD5_H(c, d, a, b, x7, 16, 0xf6bb4b60u)
    MD5_H(g, h, e, f, y7, 16, 0xf6bb4b60u)
    MD5_H(b, c, d, a, x10, 23, 0xbebfbc70u)
    MD5_H(f, g, h, e, y10, 23, 0xbebfbc70u)
    MD5_H(a, b, c, d, x13, 4, 0x289b7ec6u)
    MD5_H(e, f, g, h, y13, 4, 0x289b7ec6u)
    MD5_H(d, a, b, c, x0, 11, 0xeaa127fau)
    MD5_H(h, e, f, g, y0, 11, 0xeaa127fau)
    MD5_H(c, d, a, b, x3, 16, 0xd4ef3085u)
    MD5_H(g, h, e, f, y3, 16, 0xd4ef3085u)
    MD5_H(b, c, d, a, x6, 23, 0x04881d05u)
    MD5_H(f, g, h, e, y6, 23, 0x04881d05u)
    MD5_H(a, b, c, d, x9, 4, 0xd9d4d039u)
    MD5_H(e, f, g, h, y9, 4, 0xd9d4d039u)
    MD5_H(d, a, b, c, x12, 11, 0xe6db99e5u)
    MD5_H(h, e, f, g, y12, 11, 0xe6db99e5u)
    MD5_H(c, d, a, b, x15, 16, 0x1fa27cf8u)
    MD5_H(g, h, e, f, y15, 16, 0x1fa27cf8u)
    MD5_H(b, c, d, a, x2, 23, 0xc4ac5665u)
    MD5_H(f, g, h, e, y2, 23, 0xc4ac5665u)
    MD5_I(a, b, c, d, x0, 6, 0xf4292244u)
    MD5_I(e, f, g, h, y0, 6, 0xf4292244u)
    MD5_I(d, a, b, c, x7, 10, 0x432aff97u)
    MD5_I(h, e, f, g, y7, 10, 0x432aff97u)
    MD5_I(c, d, a, b, x14, 15, 0xab9423a7u)
    MD5_I(g, h, e, f, y14, 15, 0xab9423a7u)
    MD5_I(b, c, d, a, x5, 21, 0xfc93a039u)
    MD5_I(f, g, h, e, y5, 21, 0xfc93a039u)
    MD5_I(a, b, c, d, x12, 6, 0x655b59c3u)
    MD5_I(e, f, g, h, y12, 6, 0x655b59c3u)
    MD5_I(d, a, b, c, x3, 10, 0x8f0ccc92u)
    MD5_I(h, e, f, g, y3, 10, 0x8f0ccc92u)
    MD5_I(c, d, a, b, x10, 15, 0xffeff47du)
    MD5_I(g, h, e, f, y10, 15, 0xffeff47du)
    MD5_I(b, c, d, a, x1, 21, 0x85845dd1u)
    MD5_I(f, g, h, e, y1, 21, 0x85845dd1u)
    MD5_I(a, b, c, d, x8, 6, 0x6fa87e4fu)
    MD5_I(e, f, g, h, y8, 6, 0x6fa87e4fu)
    MD5_I(d, a, b, c, x15, 10, 0xfe2ce6e0u)
    MD5_I(h, e, f, g, y15, 10, 0xfe2ce6e0u)
    MD5_I(c, d, a, b, x6, 15, 0xa3014314u)
    MD5_I(g, h, e, f, y6, 15, 0xa3014314u)
    MD5_I(b, c, d, a, x13, 21, 0x4e0811a1u)
    MD5_I(f, g, h, e, y13, 21, 0x4e0811a1u)
    MD5_I(a, b, c, d, x4, 6, 0xf7537e82u)
    MD5_I(e, f, g, h, y4, 6, 0xf7537e82u)
    MD5_I(d, a, b, c, x11, 10, 0xbd3af235u)
    MD5_I(h, e, f, g, y11, 10, 0xbd3af235u)
    MD5_I(c, d, a, b, x2, 15, 0x2ad7d2bbu)
    MD5_I(g, h, e, f, y2, 15, 0x2ad7d2bbu)
    MD5_I(b, c, d, a, x9, 21, 0xeb86d391u)
    MD5_I(f, g, h, e, y9, 21, 0xeb86d391u)

    a += aa;
    // The eight additions end the block for both messages.
    b += bb;
    c += cc;
    d += dd;
    e += ee;
    f += ff;
    g += gg;
    h += hh;
  }
  // Each message's state is written back to its own array.
  s1[0] = a;
  s1[1] = b;
  s1[2] = c;
  s1[3] = d;
  s2[0] = e;
  s2[1] = f;
  s2[2] = g;
  s2[3] = h;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

// Size of one read of file_md5: large enough that system calls cost nothing
// next to hashing, small enough to stay in the processor's cache.
constexpr size_t kReadPiece = 256 * 1024;

}  // namespace

// These are the MD5 starting words; length and tail_len start from empty.
void md5_init(Md5& m) {
  m.state[0] = 0x67452301u;
  m.state[1] = 0xefcdab89u;
  m.state[2] = 0x98badcfeu;
  m.state[3] = 0x10325476u;
  // length counts bytes, not bits; md5_final converts it.
  m.length = 0;
  m.tail_len = 0;
}

// Bytes go first into a started block, then whole blocks are hashed straight from the caller's
// data, and the rest is kept in tail. tail_len stays below 64 between calls. For example, with
// tail_len 10 and len 100: 54 bytes complete the tail block, and the last 46 become the new tail.
void md5_update(Md5& m, const void* data, size_t len) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // length is counted up front, including bytes that only reach the tail.
  m.length += len;
  if (m.tail_len > 0) {
    // Takes whichever is smaller: the bytes that complete the block, or all that was given.
    size_t take = 64 - m.tail_len;
    if (take > len) take = len;
    memcpy(m.tail + m.tail_len, p, take);
    m.tail_len += take;
    p += take;
    len -= take;
    // When the tail is still not full, all input is used and nothing is hashed yet.
    if (m.tail_len < 64) return;
    md5_blocks(m.state, m.tail, 1);
    m.tail_len = 0;
  }
  // Whole blocks are hashed in place, with no copy.
  size_t whole = len / 64;
  if (whole > 0) md5_blocks(m.state, p, whole);
  p += whole * 64;
  len -= whole * 64;
  // The remainder is below 64 bytes, so it always fits in tail.
  if (len > 0) memcpy(m.tail, p, len);
  m.tail_len = len;
}

// The padding goes in through md5_update, so it shares the tail handling of ordinary data.
void md5_final(Md5& m, unsigned char digest[16]) {
  // length * 8 wraps at 64 bits, which matches MD5's length taken modulo 2^64.
  const uint64_t bits = m.length * 8;
  // The first pad byte is the 0x80 marker; the rest start as zero.
  unsigned char pad[72] = {0x80};
  // Pad to 56 bytes mod 64, then the length in bits, little-endian.
  size_t pad_len = (m.tail_len < 56 ? 56 : 120) - m.tail_len;
  // The bit count sits right after the padding. The largest case is pad_len 64 plus 8 bytes, which
  // fills exactly the 72-byte array. Examples: tail_len 10 gives pad_len 46, for 64 bytes;
  // tail_len 60 gives pad_len 60, for 128 bytes, or two blocks.
  for (int i = 0; i < 8; ++i) pad[pad_len + i] = static_cast<unsigned char>(bits >> (8 * i));
  // md5_update adds the padding to length; restoring it keeps length as the message's own byte
  // count.
  const uint64_t length = m.length;
  md5_update(m, pad, pad_len + 8);
  m.length = length;
  // Each state word is written out low byte first.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(m.state[i] >> (8 * j));
}

// Each digest byte becomes two characters, high nibble first.
std::string md5_hex(const unsigned char digest[16]) {
  static const char kHex[] = "0123456789abcdef";
  // The string is made at full length, so each character is simply overwritten.
  std::string s(32, '0');
  for (int i = 0; i < 16; ++i) {
    s[2 * i] = kHex[digest[i] >> 4];
    s[2 * i + 1] = kHex[digest[i] & 15];
  }
  return s;
}

// One-shot form: init, one update, final, then hex.
std::string md5_of(const void* data, size_t len) {
  Md5 m;
  md5_init(m);
  md5_update(m, data, len);
  unsigned char digest[16];
  md5_final(m, digest);
  return md5_hex(digest);
}

// The paired path reads blocks straight from both buffers. It is used only when neither state
// holds a started block, since a tail would shift the block boundaries. Whatever is left goes
// through md5_update.
void md5_update2(Md5& m1, const void* data1, size_t len1, Md5& m2, const void* data2,
                 size_t len2) {
  const auto* p1 = static_cast<const unsigned char*>(data1);
  const auto* p2 = static_cast<const unsigned char*>(data2);
  size_t both = 0;  // whole blocks hashed side by side
  if (m1.tail_len == 0 && m2.tail_len == 0) {
    // Pairs only as many whole blocks as the shorter input has. For example, with lengths 262144
    // and 100, one block is paired; then 262080 and 36 bytes go through md5_update.
    both = (len1 < len2 ? len1 : len2) / 64;
    md5_blocks2(m1.state, p1, m2.state, p2, both);
    // md5_blocks2 does not touch length, so the paired bytes are counted here.
    m1.length += both * 64;
    m2.length += both * 64;
  }
  md5_update(m1, p1 + both * 64, len1 - both * 64);
  md5_update(m2, p2 + both * 64, len2 - both * 64);
}

namespace {

// One file being hashed by files_md5.
struct Lane {
  // A lane with an open file is busy. The top of files_md5's loop refills only free lanes.
  FILE* file = nullptr;  // null: the lane is free
  size_t index = 0;      // into the caller's lists
  // The signature being built for the file at index.
  Md5 md5;
  // Points at this lane's half of the thread's read buffer.
  unsigned char* buffer = nullptr;
  // A full kReadPiece means more may follow; less ends the file.
  size_t got = 0;        // bytes of the last read
};

}  // namespace

// Two lanes each hold one open file. Every pass reads one piece into each busy lane, hashes the
// two pieces together when both lanes are busy, and closes a lane's file on a short read. A free
// lane then takes the next path that opens.
void files_md5(const std::vector<std::string>& paths, std::vector<std::string>& sigs,
               std::vector<int>& codes) {
  // Outputs are sized first. Any entry that ends in error keeps its empty signature.
  sigs.assign(paths.size(), std::string());
  codes.assign(paths.size(), 0);
  // Two read buffers per thread, made on first use and kept for the thread's life.
  thread_local std::unique_ptr<unsigned char[]> buffers;
  // new (std::nothrow) gives null instead of throwing. In that case every code becomes ENOMEM and
  // no file is read.
  if (!buffers) buffers.reset(new (std::nothrow) unsigned char[2 * kReadPiece]);
  if (!buffers) {
    codes.assign(paths.size(), ENOMEM);
    return;
  }
  // The two lanes use the two halves of the one buffer.
  Lane lanes[2];
  lanes[0].buffer = buffers.get();
  lanes[1].buffer = buffers.get() + kReadPiece;
  size_t next = 0;
  for (;;) {
    // Each free lane takes the next file that opens.
    for (Lane& lane : lanes) {
      // A path that fails to open records its code, and the same lane tries the next path.
      while (!lane.file && next < paths.size()) {
        const size_t i = next++;
        // errno is cleared so the fallback below applies when fopen fails without setting it.
        errno = 0;
        lane.file = fopen(path_absolute(paths[i]).c_str(), "rb");
        if (!lane.file) {
          // The error code comes from errno, or ENOENT if fopen set none.
          codes[i] = errno ? errno : ENOENT;
          continue;
        }
        lane.index = i;
        md5_init(lane.md5);
      }
    }
    // Only busy lanes take part in this pass.
    Lane* active[2];
    int count = 0;
    for (Lane& lane : lanes)
      if (lane.file) active[count++] = &lane;
    // No lane is busy and no path is left, so every path has a result.
    if (count == 0) return;
    for (int k = 0; k < count; ++k) {
      errno = 0;
      // errno is cleared before each read so that a read error reported below is this read's own.
      active[k]->got = fread(active[k]->buffer, 1, kReadPiece, active[k]->file);
    }
    // Full pieces keep both tails empty, so md5_update2 can pair whole blocks until one of the two
    // files ends.
    if (count == 2)
      md5_update2(active[0]->md5, active[0]->buffer, active[0]->got, active[1]->md5,
                  active[1]->buffer, active[1]->got);
    else
      md5_update(active[0]->md5, active[0]->buffer, active[0]->got);
    // A short read is the end of the file, or an error.
    for (int k = 0; k < count; ++k) {
      Lane& lane = *active[k];
      // A file whose size is an exact multiple of kReadPiece reaches this check with a read of 0
      // bytes, then finishes normally.
      if (lane.got == kReadPiece) continue;
      // A short read is an end of file unless the stream's error flag is set.
      if (ferror(lane.file)) {
        // On error the lane's signature is never finished and stays empty.
        codes[lane.index] = errno ? errno : EIO;
      } else {
        unsigned char digest[16];
        md5_final(lane.md5, digest);
        sigs[lane.index] = md5_hex(digest);
      }
      // The file is closed in both cases, which frees the lane for the next path.
      fclose(lane.file);
      lane.file = nullptr;
    }
  }
}

// Runs files_md5 on a list of one path, so codes and sigs each have exactly one element.
int file_md5(const std::string& path, std::string& out) {
  std::vector<std::string> sigs;
  std::vector<int> codes;
  files_md5({path}, sigs, codes);
  // out is assigned only on success, so it stays as it was on error.
  if (codes[0] == 0) out = sigs[0];
  return codes[0];
}
