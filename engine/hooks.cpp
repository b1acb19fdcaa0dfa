// Questions the engine asks the user; see hooks.h.
#include "engine/hooks.h"

#include "platform/file_ops.h"

EngineHooks g_engine_hooks;

void engine_open_page(const std::string& url) {
  if (g_engine_hooks.open_page) g_engine_hooks.open_page(url);
  else shell_open(url, "", 1);  // on success the program ends here
}
