// Shared fixture of the localization tests: a scratch folder, a private log to
// read back, and a clean option table and translation state.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "base/options.h"
#include "l10n/lang.h"
#include "l10n/translate.h"
#include "tests/testutil.h"

struct L10nTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("l10n");
  std::string log_path = dir + "log.txt";

  void SetUp() override {
    opt_clear();
    translate_clear();
    log_open(log_path);
  }
  void TearDown() override {
    log_close();
    translate_clear();
    opt_clear();
    testutil::rm_rf(dir);
  }
  std::string log_text() {
    log_flush();
    return testutil::read_file(log_path);
  }
  // Restarts the log so that a test sees only what follows.
  void log_restart() { log_open(log_path); }

  // Writes a translation file with the standard header and the given body.
  std::string write_translation(const std::string& body, const std::string& name = "lang.txt") {
    const std::string path = dir + name;
    testutil::write_file(path, "I\n900 version\nTRANSLATION\n" + body);
    return path;
  }
  std::string load_log;  // what the last load() wrote after its first line

  // Loads the body as the translation of language `index`; load_log receives
  // what the entries caused, and the log starts afresh.
  void load(int index, const std::string& body) {
    const std::string path = write_translation(body);
    lang_load(index, path);
    const std::string head = " ==== CHANGING LANGUAGE TO: " + lang_display_name(index) + ". ====\n";
    const std::string text = log_text();
    ASSERT_EQ(text.substr(0, head.size()), head);
    load_log = text.substr(head.size());
    log_restart();
  }
};
