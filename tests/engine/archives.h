// Zip archives for the install tests, written by Python's zipfile (an archiver
// independent of the reader under test), and a snapshot of a folder tree.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/testutil.h"

namespace archives {

// Writes a deflated archive at zip_path holding (entry name, content) pairs.
inline bool make_zip(const std::string& zip_path,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
  const std::string work = testutil::make_temp_dir("zipsrc");
  std::string cmd =
      "python3 -W ignore -c 'import sys,zipfile\n"
      "z=zipfile.ZipFile(sys.argv[1],\"w\",zipfile.ZIP_DEFLATED)\n"
      "for i in range(2,len(sys.argv),2): z.writestr(sys.argv[i],open(sys.argv[i+1],\"rb\").read())\n"
      "z.close()' '" + zip_path + "'";
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string src = work + std::to_string(i);
    testutil::write_file(src, entries[i].second);
    cmd += " '" + entries[i].first + "' '" + src + "'";
  }
  const bool ok = system(cmd.c_str()) == 0;
  testutil::rm_rf(work);
  return ok;
}

// Every file and folder below root: relative path -> content ("<dir>" for folders).
inline std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = it->path().string().substr(root.size());
    out[rel] = it->is_directory() ? "<dir>" : testutil::read_file(it->path().string());
  }
  return out;
}

}  // namespace archives
