// Message templates: fill by position, plural choice and the unit formatters.
#include "l10n/msg.h"

#include <cmath>
#include <limits>

#include "tests/l10n/l10n_fixture.h"

namespace {

TEST(MsgFill, PlaceholdersTakeTheValueOfTheirNumber) {
  struct Case {
    const char* tmpl;
    std::initializer_list<std::string_view> values;
    const char* want;
  } cases[] = {
      {"%1:progress%% done checking.", {"42"}, "42% done checking."},
      {"%3:c% comes before %1:a%", {"A", "B", "C"}, "C comes before A"},
      {"%1:x% and %2:y%", {"%2:y%", "Q"}, "%2:y% and Q"},  // values are never searched
      {"%5:extra% %1:a% %4:d%", {"a", "b", "c", "d"}, "%5:extra% a d"},
      {"%0:zero% %-1:neg% %x:nan%", {"v"}, "%0:zero% %-1:neg% %x:nan%"},
      {"100% sure: %1:x%", {"v"}, "100% sure: v"},
      {"%1:a%%1:a%", {"ab"}, "abab"},
      {"%1:x%2:y%", {"A", "B"}, "A2:y%"},  // the closing "%" of one cannot open another
      {"50%", {"v"}, "50%"},
      {"%1:unclosed", {"v"}, "%1:unclosed"},
      {"no placeholders", {}, "no placeholders"},
      {"%99999999999999999999999999999999999999:huge%",
       {"v"},
       "%99999999999999999999999999999999999999:huge%"},
  };
  for (const auto& c : cases) EXPECT_EQ(msg_fill(c.tmpl, c.values), c.want) << c.tmpl;
}

TEST(MsgFill, LongRunsOfStrayMarksStayLinear) {
  // 200,000 "%" before one ":" would be 10^10 steps if each "%" searched anew.
  const std::string tmpl = std::string(200000, '%') + ":" + std::string(200000, '%') + "%1:a%";
  EXPECT_EQ(msg_fill(tmpl, {"v"}), std::string(200000, '%') + ":" + std::string(200000, '%') + "v");
}

TEST_F(L10nTest, TranslatedTemplateMayReorderPlaceholders) {
  load(LANG_GERMAN, "STRING %1:file% from %2:server%====%2:server% liefert %1:file%\n");
  EXPECT_EQ(msg_text("%1:file% from %2:server%", {"a.zip", "mirror"}), "mirror liefert a.zip");
}

TEST(MsgUnits, SizeText) {
  struct Case {
    float kb;
    const char* want;
  } cases[] = {{0, "0 KB"},         {1024, "1024 KB"},   {1025, "1 MB"},       {1024000, "1000 MB"},
               {1024001, "1.0 GB"}, {2097152, "2.0 GB"}, {1.5e9f, "1430.5 GB"}};
  for (const auto& c : cases) EXPECT_EQ(msg_size(c.kb), c.want) << c.kb;
}

TEST(MsgUnits, DurationAndRateTextInEnglish) {
  translate_clear();
  struct Case {
    float sec;
    const char* want;
  } cases[] = {{0, "0 seconds"},
               {1, "1 second"},
               {59.9f, "59 seconds"},
               {60, "60 seconds"},
               {119, "119 seconds"},
               {150, "2 minutes"},
               {179, "2 minutes"},
               {7199, "119 minutes"},
               {7200, "2 hours"},
               {10799, "2 hours"},
               {3600 * 1000, "1000 hours"},
               // An estimate from a stalled download: no undefined conversion.
               {std::numeric_limits<float>::infinity(), "2147483647 hours"},
               {std::nanf(""), "0 hours"}};
  for (const auto& c : cases) EXPECT_EQ(msg_duration(c.sec), c.want) << c.sec;

  EXPECT_EQ(msg_rate(1.9f), "1 kilobyte/second");
  EXPECT_EQ(msg_rate(0), "0 kilobytes/second");
  EXPECT_EQ(msg_rate(250.7f), "250 kilobytes/second");
  EXPECT_EQ(msg_int(-42), "-42");
}

TEST(MsgDisk, StatusAndVerdictAgreeEvenWhenSpaceIsExactlyEqual) {
  translate_clear();
  const uint64_t gib = 1024ull * 1024 * 1024;
  struct Case {
    uint64_t free_bytes;
    float install_kb;
    bool enough;
  } cases[] = {
      {10 * gib, 1024.0f, true},
      {1024 * 1024, 1024.0f, false},  // exactly equal: not enough
      {1024 * 1024, 1025.0f, false},
      {1024 * 1024, 1023.0f, true},
      {0, 0.0f, false},
      // Free space counted in kilobytes of 1000 bytes would read 1,024,000 here
      // and let an install of 1,010,000 KB (1024-byte) pass that does not fit.
      {1024000000ull, 1010000.0f, false},
  };
  for (const auto& c : cases) {
    const DiskText d = msg_disk_text_from(100 * gib, c.free_bytes, c.install_kb, "fits", "short");
    EXPECT_EQ(d.enough, c.enough) << c.free_bytes << " " << c.install_kb;
    EXPECT_EQ(d.text.substr(d.text.rfind('\n') + 1), c.enough ? "fits" : "short");
  }
  const DiskText d = msg_disk_text_from(100 * gib, 10 * gib, 2097152.0f, "fits", "short");
  EXPECT_EQ(d.text,
            "Disk size: 100.0 GB\nFree disk space: 10.0 GB\nDisk space needed to install: 2.0 "
            "GB\n\nfits");
}

TEST(MsgDisk, QueriesTheVolumeOfTheInstallRoot) {
  const std::string dir = testutil::make_temp_dir("disk");
  const DiskText here = msg_disk_text(dir, 1.0f, "fits", "short");
  EXPECT_EQ(here.text.rfind("Disk size: ", 0), 0u);
  EXPECT_TRUE(here.enough);

  // A folder still to be made is on the disk of the nearest folder above it.
  const DiskText later = msg_disk_text(dir + "not/made/yet/", 1.0f, "fits", "short");
  EXPECT_EQ(later.text, here.text);
  EXPECT_EQ(later.volume, here.volume);

  // A disk that cannot be asked is said so, not passed off as roomy.
  testutil::write_file(dir + "file", "x");
  const DiskText none = msg_disk_text(dir + "file/sub/", 1.0f, "fits", "short");
  EXPECT_EQ(none.error, ENOTDIR);
  EXPECT_EQ(none.text, "I could not find out how much free space there is for " + dir +
                           "file/sub/ (Not a directory).");
  EXPECT_TRUE(none.enough);
  testutil::rm_rf(dir);
}

}  // namespace
