#pragma once
// The maintenance command's fields, and the temporary names the commands travel under.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "mmi/MMIRecords.h"

// The fields of the maintenance command, by offset in the record.
namespace maintmsg {
inline constexpr std::size_t kKind = 4;       // always 5
inline constexpr std::size_t kFunction = 12;  // the agent function or the message's sub-code
inline constexpr std::size_t kSubCode = kFunction;
inline constexpr std::size_t kEquipment = 16;  // the equipment identification text, zero-terminated
inline constexpr std::size_t kEquipmentSize = 48;
inline constexpr std::size_t kTextHeader = 64;  // the agent's text header
inline constexpr std::size_t kOne = 400;        // 1
inline constexpr std::size_t kConstant = 420;   // 6666
inline constexpr std::size_t kValues = 432;     // the values of each message
inline constexpr std::size_t kThirdField = kValues;
inline constexpr std::size_t kTimeouts = kValues + 4;  // three 32-bit time-outs in ms
// Our own place for the temporary name the command travels under.
inline constexpr std::size_t kText = 1024;
inline constexpr std::size_t kTextSize = 260;  // zero-terminated
// Device tests, data and mode screens: two status words of ours (their values from kValues).
inline constexpr std::size_t kStatus = kText + kTextSize;
inline constexpr std::size_t kSecondStatus = kStatus + 4;
void PutInt(MMIMaintMsg& message, std::size_t offset, std::int32_t value);
std::int32_t GetInt(const MMIMaintMsg& message, std::size_t offset);
// False when the text does not fit.
[[nodiscard]] bool PutText(MMIMaintMsg& message, const std::string& text);
std::string GetText(const MMIMaintMsg& message);
}  // namespace maintmsg

// A fresh temporary name "<prefix><pid>_<counter>"; no file is made.
std::string MaintenanceTemporaryName(const char* prefix);
// A fresh name "<prefix>XXXXXX" that mkstemp made in the installation's own 0700 folder "Temp" and
// that no file holds any more; none when the folder or the file cannot be made.
std::optional<std::string> MaintenanceTemporaryFile(const char* prefix);
