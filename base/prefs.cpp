// Preference values; see prefs.h.
#include "base/prefs.h"

Prefs g_prefs;
