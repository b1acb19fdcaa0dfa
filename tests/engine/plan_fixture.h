// Small copies for the scan's tests: a file below a copy's root, and the
// release entry that describes a file of it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/manifest.h"
#include "tests/testutil.h"

namespace plan_fixture {

// A file of the copy at root (which ends with "/"), its folders made.
inline void put(const std::string& root, const std::string& rel, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(root + rel).parent_path());
  testutil::write_file(root + rel, text);
}

// An entry of the release plan for "Zephrix 9/" + rel; sigs are its versions'
// signatures, oldest first. Answers the wanted (newest) version.
inline FileVersion& add(const std::string& rel, const std::vector<std::string>& sigs, int platform = 0,
                        float installed_kb = 1) {
  FileEntry e;
  for (const std::string& s : sigs) {
    FileVersion v;
    v.platform = platform;
    v.sig_want = s;
    v.path = "Zephrix 9/" + rel;
    v.download_size = installed_kb / 2;
    v.installed_size = installed_kb;
    e.versions.push_back(v);
  }
  g_file_plan.push_back(e);
  return g_file_plan.back().want();
}

}  // namespace plan_fixture
