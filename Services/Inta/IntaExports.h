#pragma once
// The two exports of every driver library, and the types the host looks
// them up as. A library defines both with INTA_EXPORT.
#include <cstdint>
#include <string>
#include <vector>

class ICmdAgent;

#define INTA_EXPORT extern "C" __attribute__((visibility("default")))

// Writes the library's agent into `*agent`; 0.
INTA_EXPORT std::uint32_t GetPeripheralInterface(ICmdAgent** agent);
// Appends the agent serving `blockName` to `agents` (never cleared); 0, or
// INTA_RESULT_PERIPHERAL_FAILURE and nothing appended for a name the library
// does not serve.
INTA_EXPORT std::uint32_t GetPeripheralInterfaceByName(std::vector<ICmdAgent*>* agents, std::string blockName);

using GetPeripheralInterfaceFn = std::uint32_t (*)(ICmdAgent**);
using GetPeripheralInterfaceByNameFn = std::uint32_t (*)(std::vector<ICmdAgent*>*, std::string);

inline constexpr const char* kGetPeripheralInterfaceExport = "GetPeripheralInterface";
inline constexpr const char* kGetPeripheralInterfaceByNameExport = "GetPeripheralInterfaceByName";
