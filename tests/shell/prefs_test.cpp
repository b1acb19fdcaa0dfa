// Preferences file: reading, "--pref:" overrides, saving, and damaged files.
#include "shell/prefs.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"
#include "platform/file_ops.h"
#include "tests/testutil.h"

namespace {

// Each SetUp clears this list, so a test sees only the alerts it caused itself.
std::vector<std::string> g_boxes;  // alerts shown during a test
void capture_box(const std::string& text) { g_boxes.push_back(text); }

struct PrefsTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("prefs");
  std::string path = dir + "Zephrix Installer.prf";
  AlertHooks saved_hooks;

  void SetUp() override {
    opt_clear();
    g_prefs = Prefs{};
    g_boxes.clear();
    // The real hooks are kept so that TearDown can restore them; otherwise later tests would still
    // send their alerts into g_boxes.
    saved_hooks = g_alert_hooks;
    g_alert_hooks.box = capture_box;
    log_open(dir + "log.txt");
  }
  void TearDown() override {
    log_close();
    g_alert_hooks = saved_hooks;
    g_prefs = Prefs{};
    opt_clear();
    testutil::rm_rf(dir);
  }
  void read(const std::string& content) {
    testutil::write_file(path, content);
    prefs_read(path);
  }
};

TEST_F(PrefsTest, ByteOrderMarkAndSpacesInValuesReadBackExactly) {
  // Covers a byte order mark, CRLF line ends, a blank at the end of a value, a tab before a value,
  // a number with trailing junk and a last line with no line end.
  read(
      "\xEF\xBB\xBFI\r\n10 version\r\n"
      "_proxy_host my proxy \r\n"
      "_proxy_port_int 8080x\n"
      "_message_2 \thello  world\n"
      "_get_beta 1");  // no final line end
  // Blanks after the tag are dropped and blanks at the end of the value are kept: "_message_2
  // \thello  world" reads as "hello  world".
  EXPECT_EQ(g_prefs.proxy_host, "my proxy ");
  EXPECT_EQ(g_prefs.proxy_port_int, 8080);
  EXPECT_EQ(g_prefs.message_2, "hello  world");
  EXPECT_EQ(g_prefs.get_beta, 1);

  prefs_save(path);
  // The saved file has LF line ends, no byte order mark and a fixed tag order. Unset numbers are
  // written as 0, and the port is written in its converted form 8080.
  EXPECT_EQ(testutil::read_file(path),
            "I\n10 version\n"
            "_message_2 hello  world\n"
            "_stream_count 0\n"
            "_log_actions 0\n"
            "_proxy_host my proxy \n"
            "_proxy_port_int 8080\n"
            "_get_beta 1\n");
  const Prefs before = g_prefs;
  g_prefs = Prefs{};
  prefs_read(path);
  EXPECT_EQ(g_prefs.proxy_host, before.proxy_host);
  EXPECT_EQ(g_prefs.message_2, before.message_2);
  EXPECT_EQ(g_prefs.proxy_port_int, 8080);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(PrefsTest, ForeignOrMissingFilesLeaveDefaults) {
  for (const char* content :
       {"I\n9 version\n_get_beta 1\n", "X\n10 version\n_get_beta 1\n", "", "I\n", "I\n10"}) {
    g_prefs = Prefs{};
    // Setting this to 7 before each read shows that prefs_read resets every setting to its
    // default, even when it refuses the file.
    g_prefs.stream_count = 7;  // reset before every read
    read(content);
    EXPECT_EQ(g_prefs.get_beta, 0) << content;
    EXPECT_EQ(g_prefs.stream_count, 0);
  }
  g_prefs = Prefs{};
  prefs_read(dir + "missing.prf");
  EXPECT_EQ(g_prefs.get_beta, 0);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(PrefsTest, CommandLineWinsAndIsSaved) {
  // An override value is split at the first "=" only, so "_proxy_port=a=b" gives "a=b". An empty
  // override also replaces the file's value.
  opt_parse("--pref:_get_beta=1 --pref:_proxy_host= --pref:_proxy_port=a=b");
  read("I\n10 version\n_get_beta 0\n_proxy_host proxy.example\n_log_actions 1\n_unknown 5\n");
  EXPECT_EQ(g_prefs.get_beta, 1);
  EXPECT_EQ(g_prefs.proxy_host, "");  // an empty override is an answer too
  EXPECT_EQ(g_prefs.proxy_port, "a=b");
  EXPECT_EQ(g_prefs.log_actions, 1);

  prefs_save(path);
  // The unknown tag is dropped, and the emptied proxy host is not written. The overrides are saved
  // as though they had been read from the file.
  EXPECT_EQ(testutil::read_file(path),
            "I\n10 version\n_stream_count 0\n_log_actions 1\n_proxy_port a=b\n"
            "_proxy_port_int 0\n_get_beta 1\n");
}

TEST_F(PrefsTest, TestModesDoNotSave) {
  // With either test option set, prefs_save writes no file at all.
  for (const char* option : {"--fps_test=1", "--qa_script=x"}) {
    opt_clear();
    opt_parse(option);
    prefs_save(path);
    EXPECT_FALSE(file_exists(path)) << option;
  }
}

TEST_F(PrefsTest, RepeatedTagAlertsAndTheLaterValueCounts) {
  read("I\n10 version\n_proxy_host first\n_proxy_host second one\n");
  EXPECT_EQ(g_prefs.proxy_host, "second one");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "ERROR: A prefs tag is being read twice!\n\n_proxy_host\n\nsecond one\n\n");
}

// Leading blanks are skipped and one sign is read. Digits are read up to the first non-digit, with
// no digit giving 0, as in "- 5". Values out of range saturate at INT_MAX or INT_MIN.
TEST_F(PrefsTest, IntegerConversion) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {{"8080x", 8080},
               {"  -12", -12},
               {"+7", 7},
               {"abc", 0},
               {"", 0},
               {"1 2", 1},
               {"- 5", 0},
               {"9999999999999999999999999999999999999999", INT_MAX},
               {"-9999999999999999999999999999999999999999", INT_MIN},
               {"-2147483648", INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(prefs_to_int(c.text), c.want) << c.text;
}

// A line end inside a text setting must not turn its tail into a line (a tag)
// of its own in the saved file.
TEST_F(PrefsTest, LineEndInATextValueCannotAddATag) {
  // Saving cuts a text value at its first LF or CR, so "_get_beta 1" never becomes a line of its
  // own.
  g_prefs.proxy_host = "evil\n_get_beta 1";
  g_prefs.message_1 = "\rhidden";
  prefs_save(path);
  g_prefs = Prefs{};
  prefs_read(path);
  EXPECT_EQ(g_prefs.proxy_host, "evil");
  EXPECT_EQ(g_prefs.message_1, "");
  EXPECT_EQ(g_prefs.get_beta, 0);
}

TEST_F(PrefsTest, ParserStaysInsideItsBytes) {
  using namespace std::string_literals;
  // The body mixes NUL bytes, CRLF, a line holding only a tab, a 1 MiB value, a 40-digit number
  // and a last tag with no value and no line end.
  const std::string body = "_message_1 a\0b\n\0_get_beta 1\r\n\t\n_message_3 "s +
                           std::string(1 << 20, 'v') + "\n_stream_count " + std::string(40, '9') +
                           "\n_tag_only";
  // Every cut up to 64 bytes is tried, then one every 4099 bytes through the large value.
  for (size_t cut = 0; cut <= body.size(); cut += cut < 64 ? 1 : 4099) {
    // Exactly the bytes before the cut, on the heap, so a read past them is a real overrun.
    std::vector<char> bytes(body.begin(), body.begin() + static_cast<long>(cut));
    PrefsMap map;
    prefs_parse(bytes.data(), bytes.data() + bytes.size(), map);
    // Every parsed tag and value must appear in the body, so none was built from bytes past the
    // cut.
    for (const auto& [tag, value] : map) {
      EXPECT_EQ(body.find(tag + (value.empty() ? "" : " " + value)) != std::string::npos, true)
          << tag;
    }
  }
  PrefsMap map;
  prefs_parse(body.data(), body.data() + body.size(), map);
  EXPECT_EQ(map.at("_message_1"), "a");
  EXPECT_EQ(map.at("_get_beta"), "1");
  EXPECT_EQ(map.at("_message_3").size(), size_t(1) << 20);
  EXPECT_EQ(prefs_to_int(map.at("_stream_count")), INT_MAX);
  EXPECT_EQ(map.at("_tag_only"), "");
  EXPECT_EQ(map.at("b"), "");  // a NUL ends the value; what follows starts a new line
  // The six entries are _message_1, b, _get_beta, _message_3, _stream_count and _tag_only. The
  // tab-only line adds none.
  EXPECT_EQ(map.size(), 6u);
}

}  // namespace
