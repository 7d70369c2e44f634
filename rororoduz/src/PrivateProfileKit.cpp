/*
 * Typed reads and writes of ini values on top of the platform's private-profile calls. Integers
 * and written text go straight through, while the other reads take their value as text from
 * ReadCapped, which bounds its length before it is returned or converted. ReadWaitSetting builds
 * on the integer read and forces the result into a usable range.
 */
#include "rororoduz/src/PrivateProfileKit.h"

#include <cstdlib>

#include "platform/Format.h"
#include "platform/PrivateProfile.h"

namespace {

std::string ReadCapped(std::string_view section, std::string_view key, std::string_view defaultValue,
                       std::string_view file, std::size_t cap) {
    std::string value = platform::GetPrivateProfileString(section, key, defaultValue, file);
    if (value.size() > cap) value.resize(cap);
    return value;
}

}  // namespace

int ReadPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue, std::string_view file) {
    return platform::GetPrivateProfileInt(section, key, defaultValue, file);
}

std::string ReadPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                     std::string_view file) {
    return ReadCapped(section, key, defaultValue, file, 500);
}

double ReadPrivateProfileDouble(std::string_view section, std::string_view key, double defaultValue,
                                std::string_view file) {
    // The default travels as text too, so an absent key gives it back rounded to the six
    // significant digits of %g: 0.12345678 returns as 0.123457.
    const std::string text = ReadCapped(section, key, platform::Format("%g", defaultValue), file, 20);
    return std::strtod(text.c_str(), nullptr);
}

float ReadPrivateProfileFloat(std::string_view section, std::string_view key, float defaultValue,
                              std::string_view file) {
    return static_cast<float>(ReadPrivateProfileDouble(section, key, defaultValue, file));
}

std::int64_t ReadPrivateProfileInt64(std::string_view section, std::string_view key, std::int64_t defaultValue,
                                     std::string_view file) {
    const std::string text = ReadCapped(section, key, platform::Format("%lld", defaultValue), file, 500);
    // Conversion stops at the first character that is not a digit, and a number out of range
    // saturates at the 64-bit limits.
    return std::strtoll(text.c_str(), nullptr, 10);
}

bool WritePrivateProfileText(std::string_view section, std::string_view key, std::string_view value,
                             std::string_view file) {
    return platform::WritePrivateProfileString(section, key, value, file);
}

bool WritePrivateProfileFlag(std::string_view section, std::string_view key, bool value, std::string_view file) {
    return WritePrivateProfileText(section, key, value ? "true" : "false", file);
}

WaitSetting ReadWaitSetting(std::string_view section, std::string_view key, int defaultMs, std::string_view file,
                            int minMs, int maxMs) {
    const int value = ReadPrivateProfileInt(section, key, defaultMs, file);
    // With a default of 2000 and the standard limits, 0 gives 2000 and 4000000 gives 3600000. The
    // default itself is not checked against the limits.
    const int used = value < minMs ? defaultMs : (value > maxMs ? maxMs : value);
    WaitSetting setting{std::chrono::milliseconds(used), {}};
    if (used != value) setting.note = platform::Format("%s %d is not valid, %d used", std::string(key), value, used);
    return setting;
}
