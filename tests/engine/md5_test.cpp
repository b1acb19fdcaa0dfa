// MD5 signatures: the RFC 1321 test suite, incremental hashing across block
// and read-piece boundaries, and files checked against md5sum.
#include "engine/md5.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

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

// Two messages side by side give their own digests, whatever their lengths
// and however the pieces fall.
TEST(Md5, PairedUpdatesMatchSingleOnes) {
  std::string a, b;
  for (int i = 0; i < 1000; ++i) {
    a.push_back(static_cast<char>(i * 13 + 1));
    b.push_back(static_cast<char>(i * 29 + 7));
  }
  const size_t lengths[][2] = {{0, 0}, {64, 64}, {640, 64}, {63, 1000}, {1000, 999}, {129, 0}};
  for (const auto& l : lengths) {
    for (size_t piece : {size_t(64), size_t(100), size_t(1000)}) {
      Md5 m1, m2;
      md5_init(m1);
      md5_init(m2);
      for (size_t off = 0; off < l[0] || off < l[1]; off += piece) {
        const size_t n1 = off < l[0] ? std::min(piece, l[0] - off) : 0;
        const size_t n2 = off < l[1] ? std::min(piece, l[1] - off) : 0;
        md5_update2(m1, a.data() + (off < l[0] ? off : 0), n1, m2, b.data() + (off < l[1] ? off : 0), n2);
      }
      unsigned char d1[16], d2[16];
      md5_final(m1, d1);
      md5_final(m2, d2);
      EXPECT_EQ(md5_hex(d1), md5_of(a.data(), l[0])) << l[0] << "/" << l[1] << " by " << piece;
      EXPECT_EQ(md5_hex(d2), md5_of(b.data(), l[1])) << l[0] << "/" << l[1] << " by " << piece;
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
// of 64), alone and two at a time, agree with md5sum; a missing file among them
// gets its error and leaves the others alone.
TEST(Md5, FilesAgreeWithMd5sum) {
  const std::string dir = testutil::make_temp_dir("md5");
  std::string data;
  unsigned x = 12345;
  for (size_t i = 0; i < 3 * 1024 * 1024 + 77; ++i) {
    x = x * 1103515245u + 12345u;
    data.push_back(static_cast<char>(x >> 24));
  }
  std::vector<std::string> paths;
  for (size_t size : {size_t(0), data.size(), size_t(1), size_t(262144), size_t(262145)}) {
    const std::string path = dir + "f" + std::to_string(size);
    testutil::write_file(path, data.substr(data.size() - size));
    paths.push_back(path);
    std::string sig;
    ASSERT_EQ(file_md5(path, sig), 0);
    EXPECT_EQ(sig, md5sum_of(path)) << size;
  }
  paths.insert(paths.begin() + 2, dir + "missing");
  std::vector<std::string> sigs;
  std::vector<int> codes;
  files_md5(paths, sigs, codes);
  ASSERT_EQ(sigs.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i == 2) {
      EXPECT_EQ(codes[i], ENOENT);
      EXPECT_EQ(sigs[i], "");
    } else {
      EXPECT_EQ(codes[i], 0);
      EXPECT_EQ(sigs[i], md5sum_of(paths[i])) << paths[i];
    }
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
