#include "TpDll/tpval/SimTrace.h"

#include <atomic>

namespace {
std::atomic<bool> g_initialised{false};
}  // namespace

// The trace files come with the trace module; until then messages go nowhere.
std::uint8_t SIM_TraceInit(const char*, const char*, unsigned, std::uint32_t, std::uint32_t) {
    return g_initialised.exchange(true) ? 0 : 255;
}

void SIM_Trace(const char*, int, const char*, ...) {}
