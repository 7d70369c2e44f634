/*
 * Builds and recognises the names of the log data files. Both directions take the data-type digit
 * from DataTypeDigit, so they agree on it. Recognition needs a hexadecimal id, so a name written
 * with "XXX" is not accepted.
 */
#include "Data/LogFileName.h"

#include <cctype>
#include <cstdio>

int DataTypeDigit(int dataTypeIndex) {
    switch (dataTypeIndex) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
            return 6;
        default:
            return 0;
    }
}

std::string FormatDataFileName(std::string_view shortName, bool logicalIdKnown, std::uint32_t logicalId,
                               int dataTypeIndex, char versionLetter, std::uint32_t extension) {
    const std::string prefix(shortName.substr(0, 1));
    char name[64];
    if (logicalIdKnown) {
        // The widths are minimums: logical id 0x2A gives 02A, but 0x1234 gives all four digits. An
        // extension above 0xFFF grows in the same way, and IsDataFileName then rejects the name.
        std::snprintf(name, sizeof name, "%1s%03X%01d%c.%03X", prefix.c_str(), logicalId, DataTypeDigit(dataTypeIndex),
                      versionLetter, extension);
    } else {
        std::snprintf(name, sizeof name, "%1s%3s%01d%c.%03X", prefix.c_str(), "XXX", DataTypeDigit(dataTypeIndex),
                      versionLetter, extension);
    }
    return name;
}

namespace {
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}
}  // namespace

bool IsDataFileName(std::string_view name, std::string_view shortName, std::uint32_t logicalId,
                    const std::array<char, 3>& versionLetters) {
    if (shortName.empty() || name.size() < 1 + 3 + 2 + 4) return false;
    if (std::toupper(static_cast<unsigned char>(name[0])) != std::toupper(static_cast<unsigned char>(shortName[0]))) {
        return false;
    }
    // ".XXX" closes the name; digit and letter stand just before it.
    const std::size_t dot = name.size() - 4;
    if (name[dot] != '.' || !IsHex(name[dot + 1]) || !IsHex(name[dot + 2]) || !IsHex(name[dot + 3])) return false;
    const char letter = name[dot - 1];
    const char digit = name[dot - 2];
    int index = -1;
    for (int i = 0; i < 3; ++i) {
        if (digit == '0' + DataTypeDigit(i)) index = i;
    }
    if (index < 0 || letter != versionLetters[static_cast<std::size_t>(index)]) return false;
    // The id has no fixed length, so the name is cut from its end. In K02A2B.01F the dot is at 6,
    // the letter B at 5, the digit 2 at 4, which leaves 02A.
    const std::string_view id = name.substr(1, dot - 3);
    // Eight digits fill the 32 bits of value; the shift would push the top digits of a longer id
    // out.
    if (id.size() < 3 || id.size() > 8) return false;
    std::uint32_t value = 0;
    for (const char c : id) {
        if (!IsHex(c)) return false;
        value = (value << 4) | static_cast<std::uint32_t>(HexValue(c));
    }
    return value == logicalId;
}
