// File-type tags; see file_type.h.
#include "engine/file_type.h"

#include <cctype>
#include <cstring>

// A name is tagged by its last four characters; the folder flag only decides the tag when nothing
// matches.
int file_type_tag(const std::string& name, bool is_folder) {
  struct Ext {
    const char* ext;
    int tag;
  };
  static const Ext table[] = {
      {".ACF", 3},  {".AFL", 4},  {".WPN", 5},  {".WAV", 6},  {".OBJ", 7},  {".FDR", 8},
      {".SIT", 9},  {".REP", 10}, {".FMS", 11}, {".TRA", 13}, {".CAR", 14}, {".SPA", 15},
      {".REG", 16}, {".DSF", 17}, {".HGT", 18}, {".TXT", 20}, {".PRO", 21}, {".BMP", 2},
      {".PNG", 2},
  };
  const int plain = is_folder ? FILE_TYPE_FOLDER : FILE_TYPE_OTHER;
  // A name shorter than four characters cannot hold a dotted three-letter extension, so it gets
  // the plain tag.
  if (name.size() < 4) return plain;
  char last4[5];
  for (int i = 0; i < 4; ++i)
    last4[i] = static_cast<char>(toupper(static_cast<unsigned char>(name[name.size() - 4 + i])));
  last4[4] = 0;
  // The table is searched in order and the first match wins; ".BMP" and ".PNG" both give 2.
  for (const Ext& e : table)
    if (memcmp(last4, e.ext, 4) == 0) return e.tag;
  // Checked only after the table: a name ending in ".oz" in any case, such as "area.OZ", is tagged
  // 19.
  if (memcmp(last4 + 1, ".OZ", 3) == 0) return 19;
  return plain;
}
