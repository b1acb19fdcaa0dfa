// The native message box (module message_box): SDL's simple message box when a
// display exists, else the text on standard error. Start-up hands it to the
// alert call as its box (g_alert_hooks.box); the terminal presentation puts
// its own printer there instead.
// State: none. Threads: the main thread (SDL's message box wants it).
#pragma once

#include <string>

void message_box_show(const std::string& text);
