// File-type tags: the extension table, in any case, over being a folder.
#include <gtest/gtest.h>

#include "engine/file_type.h"

namespace {

TEST(FileType, ExtensionsInAnyCaseWinOverFolderAndFile) {
  struct Case {
    const char* name;
    bool is_folder;
    int tag;
  };
  const Case cases[] = {
      {"A", true, FILE_TYPE_FOLDER},
      {"e", false, FILE_TYPE_OTHER},
      {"b.TXT", false, 20},
      {"c.png", false, 2},
      {"x.Bmp", false, 2},
      {"D.oz", false, 19},
      {"plane.ACF", true, 3},  // a folder named like a listed extension takes that tag
      {"plane.acf", false, 3},
      {"scenery.dsf", false, 17},
      {"oz", false, FILE_TYPE_OTHER},
      {"notes.TXT2", false, FILE_TYPE_OTHER},
      {"Custom Scenery", true, FILE_TYPE_FOLDER},
  };
  for (const Case& c : cases) EXPECT_EQ(file_type_tag(c.name, c.is_folder), c.tag) << c.name;
}

}  // namespace
