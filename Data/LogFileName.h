#pragma once
// Names of the log data files: "%1s%03X%01d%c.%03X" (short name, logical id,
// data-type digit, version letter, extension), "XXX" before the logical id is known.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The data-type digit of a data type index (1, 2, 6), or 0 for another index.
int DataTypeDigit(int dataTypeIndex);

std::string FormatDataFileName(std::string_view shortName, bool logicalIdKnown, std::uint32_t logicalId,
                               int dataTypeIndex, char versionLetter, std::uint32_t extension);

// True when the whole name is one of this machine's data file names: the short
// name (any case), the logical id in 3 or more hexadecimal digits, a digit
// 1, 2 or 6, that type's version letter, "." and exactly three hexadecimal digits.
bool IsDataFileName(std::string_view name, std::string_view shortName, std::uint32_t logicalId,
                    const std::array<char, 3>& versionLetters);
