// MD5 signatures: the RFC 1321 test suite, incremental hashing across block
// and read-piece boundaries, and files checked against md5sum.
#include "engine/md5.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/testutil.h"

namespace {

TEST(Md5, Rfc1321Suite) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5_of(c.text, strlen(c.text)), c.digest) << c.text;
}

// Every split of the input into two updates gives the one-shot digest; the
// lengths around 55/56/64 exercise both padding cases.
TEST(Md5, SplitUpdatesMatchOneShot) {
  std::string data;
  for (int i = 0; i < 200; ++i) data.push_back(static_cast<char>(i * 37 + 11));
  for (size_t len : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 200u}) {
    const std::string whole = md5_of(data.data(), len);
    for (size_t cut = 0; cut <= len; ++cut) {
      Md5 m;
      md5_init(m);
      md5_update(m, data.data(), cut);
      md5_update(m, data.data() + cut, len - cut);
      unsigned char d[16];
      md5_final(m, d);
      ASSERT_EQ(md5_hex(d), whole) << "len " << len << " cut " << cut;
    }
  }
}

std::string md5sum_of(const std::string& path) {
  std::string cmd = "md5sum '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[64] = {};
  size_t n = p ? fread(buf, 1, 32, p) : 0;
  if (p) pclose(p);
  return std::string(buf, n);
}

// Files read in several pieces (sizes around the read size and not a multiple
// of 64) agree with md5sum.
TEST(Md5, FilesAgreeWithMd5sum) {
  const std::string dir = testutil::make_temp_dir("md5");
  std::string data;
  unsigned x = 12345;
  for (size_t i = 0; i < 3 * 1024 * 1024 + 77; ++i) {
    x = x * 1103515245u + 12345u;
    data.push_back(static_cast<char>(x >> 24));
  }
  for (size_t size : {size_t(0), size_t(1), size_t(262144), size_t(262145), data.size()}) {
    const std::string path = dir + "f" + std::to_string(size);
    testutil::write_file(path, data.substr(0, size));
    std::string sig;
    ASSERT_EQ(file_md5(path, sig), 0);
    EXPECT_EQ(sig, md5sum_of(path)) << size;
  }
  testutil::rm_rf(dir);
}

TEST(Md5, UnreadableFileLeavesOutputAlone) {
  const std::string dir = testutil::make_temp_dir("md5");
  std::string sig = "unchanged";
  EXPECT_EQ(file_md5(dir + "missing", sig), ENOENT);
  EXPECT_NE(file_md5(dir, sig), 0);  // a folder is not a file
  EXPECT_EQ(sig, "unchanged");
  testutil::rm_rf(dir);
}

}  // namespace
