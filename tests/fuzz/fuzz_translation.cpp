// libFuzzer target: the translation-file reader (header check, entry lines,
// entry checks) over arbitrary bytes, then lookups and fills of what it stored.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "l10n/lang.h"
#include "l10n/msg.h"
#include "l10n/translate.h"
#include "platform/xmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the input's bytes on the heap: any read past them is reported.
  std::vector<char> bytes(data, data + size);
  Xmap map;
  map.path = "RESOURCE:FUZZ.TXT";
  map.begin = map.cursor = bytes.data();
  map.end = bytes.data() + bytes.size();
  map.from_resource = true;  // the Xmap must not release these bytes

  translate_clear();
  g_trans.grammar_rule = 2;  // the rule with the most paths (genitive checks)
  lang_read_map(map, "fuzz");

  for (const auto& [english, translated] : g_trans.plain) {
    (void)translate(english);
    (void)msg_fill(translated, {"a", "b", "c", "d"});
    (void)translate_count(22, english, english);
  }
  for (const auto& [english, translated] : g_trans.genitive)
    (void)msg_fill(translate_count(3, english, english), {"x"});
  // The entry lines alone, so that every input reaches them, header or not.
  translate_clear();
  lang_read_entries(bytes.data(), bytes.data() + bytes.size());
  translate_clear();
  return 0;
}
