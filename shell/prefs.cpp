// Preferences; see prefs.h.
#include "shell/prefs.h"

Prefs g_prefs;
