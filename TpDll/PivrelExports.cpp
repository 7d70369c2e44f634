// The two exports of libPivrel.so.
#include <new>

#include "TpDll/CTpAutomaton.h"
#include "TpDll/TpExports.h"

extern "C" {

// Answers null instead of throwing when memory for the object runs out, so callers must test it.
__attribute__((visibility("default"))) ITpAutomaton* CreateAutomaton(ITpTool* tool) {
    return new (std::nothrow) CTpAutomaton(tool);
}

__attribute__((visibility("default"))) const char16_t* GetDllVersion() { return u"5.5.2"; }
}
