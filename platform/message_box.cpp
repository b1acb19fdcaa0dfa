// Native message box; see message_box.h.
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdlib>

#include "base/alert.h"

namespace {

// True when DISPLAY or WAYLAND_DISPLAY is set and not empty; an empty value counts as no display.
bool display_exists() {
  const char* x = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace

void message_box_show(const std::string& text) {
  // Without a display, or when SDL's box fails (a nonzero result), the text falls through to
  // alert_print_box.
  if (display_exists() &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Zephroot Message", text.c_str(),
                               nullptr) == 0)
    return;
  alert_print_box(text);
}
