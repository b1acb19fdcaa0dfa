// MD5 signatures (RFC 1321) of byte ranges and of files.
//
// The scan computes the signature of every file of an installed copy with
// file_md5 and compares it with the release's text form (32 lower-case hex
// digits). Callers: the checksum tasks of the scan (worker threads), tests and
// the benchmark. No shared state: an Md5 belongs to its caller; the file
// functions keep their read buffers per thread, so any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Md5 {
  uint32_t state[4];
  uint64_t length;        // bytes hashed so far
  unsigned char tail[64]; // bytes of a started block
  size_t tail_len;
};

void md5_init(Md5& m);
void md5_update(Md5& m, const void* data, size_t len);
void md5_final(Md5& m, unsigned char digest[16]);

// The 16 digest bytes in order, each as two lower-case hex digits.
std::string md5_hex(const unsigned char digest[16]);
std::string md5_of(const void* data, size_t len);

// Two independent messages at once, in about the time of one: callers with
// several messages to hash pair them up. Same result as two md5_update calls.
void md5_update2(Md5& m1, const void* data1, size_t len1, Md5& m2, const void* data2,
                 size_t len2);

// Signature of the file at path (relative paths are relative to the program's
// folder). Returns 0 and sets out, or an error number and leaves out alone.
// The file is read in fixed-size pieces, so its size is not limited by memory.
int file_md5(const std::string& path, std::string& out);

// Signatures of several files, hashed two at a time on the calling thread.
// For each path: codes[i] is 0 and sigs[i] the signature, or codes[i] is an
// error number and sigs[i] empty.
void files_md5(const std::vector<std::string>& paths, std::vector<std::string>& sigs,
               std::vector<int>& codes);
