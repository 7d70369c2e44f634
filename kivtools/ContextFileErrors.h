#pragma once
// Result numbers of the context files and the names their failures are raised under.
#include <string_view>

namespace contextfile {

inline constexpr int kOk = 0;
inline constexpr int kNoFileOpen = 1;         // save with no copy open
inline constexpr int kConfigError = 4;        // "CONFIG_ERROR"
inline constexpr int kWriteError = 5;         // save: a write failed
inline constexpr int kAllocError = 12;        // "ALLOC_ERROR"
inline constexpr int kAlreadyAlloc = 13;      // "ALREADY_ALLOC"
inline constexpr int kCorruption = 15;        // "CORRUPTION"
inline constexpr int kFileNameError = 17;     // "FILE_NAME_ERROR"
inline constexpr int kSizeError = 18;         // "SIZE_ERROR"
inline constexpr int kFileVersionError = 19;  // "FILE_VERSION_ERROR"
inline constexpr int kReadError = 23;         // "READ_ERROR"
inline constexpr int kFileNotFound = 25;      // "FILE_NOT_FOUND"

// The name of an error number ("" for 0, 1, 5 and unknown numbers).
std::string_view ErrorName(int number);
// The number of an error name; kConfigError for an unknown name.
int ErrorNumber(std::string_view name);

// Throws std::runtime_error whose text is the name of `number`.
[[noreturn]] void Raise(int number);

}  // namespace contextfile
