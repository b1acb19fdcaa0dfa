// Questions the engine asks the user; see hooks.h.
#include "engine/hooks.h"

EngineHooks g_engine_hooks;
