#pragma once
// The automaton's traces through the tool, by level (1 error, 3 info, 4 debug).
#include <cstdint>
#include <string>

#include "TpDll/ITpTool.h"

inline void TpTrace(ITpTool* tool, int level, const std::string& text, std::int32_t value, const char* file, int line) {
    if (tool == nullptr) return;
    if (level <= 1)
        tool->TraceError(text.c_str(), value, file, line);
    else if (level == 2)
        tool->TraceWarning(text.c_str(), value, file, line);
    else if (level == 3)
        tool->TraceInfo(text.c_str(), value, file, line);
    else if (level == 4)
        tool->TraceDebug(text.c_str(), value, file, line);
    else
        tool->TraceDetail(text.c_str(), value, file, line);
}

// Each byte as "0x%02x ".
std::string TpHexBytes(const std::uint8_t* bytes, unsigned count);
