#pragma once
// The media commands' entries by command code. An entry writes the command's
// result and answers success; on failure the dispatcher traces the command's
// failure text.
#include <cstdint>

using TpCommandEntry = bool (*)(std::uint16_t* result);

inline constexpr std::uint16_t kTpLastCommand = 106;

// The entry of a command, or null for a code that has none.
TpCommandEntry TP_CommandEntry(std::uint16_t command);
// Replaces the entry of a command that has one; answers the previous entry
// (null, and nothing changes, for a code without an entry).
TpCommandEntry TP_SetCommandEntry(std::uint16_t command, TpCommandEntry entry);
// Puts every entry back to what the library installs.
void TP_ResetCommandEntries();
// The failure trace of a command with an entry, else null.
const char* TP_CommandFailureText(std::uint16_t command);
