/*
 * Holds the link in an atomic, so threads can set and read it without a data race.
 */
#include "KivCore/ModeAccess.h"

#include <atomic>

namespace {
std::atomic<IModeAccess*> g_modeAccess{nullptr};
}

void SetModeAccess(IModeAccess* access) { g_modeAccess.store(access); }

IModeAccess* GetModeAccess() { return g_modeAccess.load(); }
