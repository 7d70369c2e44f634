#pragma once
// The two exports of libPivrel.so, looked up by name.
class ITpAutomaton;
class ITpTool;

extern "C" {
using CreateAutomatonFn = ITpAutomaton* (*)(ITpTool* tool);
using GetDllVersionFn = const char16_t* (*)();
}

inline constexpr const char* kCreateAutomatonExport = "CreateAutomaton";
inline constexpr const char* kGetDllVersionExport = "GetDllVersion";
