#pragma once
// The drivers' ini-file functions over the platform's private-profile engine.
// `file` is a Windows path; an absent key, or an unreadable file, gives the default.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

int ReadPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue, std::string_view file);
// At most 500 characters.
std::string ReadPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                     std::string_view file);
// At most 20 characters read, converted like strtod; 0 for a value that is not a number.
double ReadPrivateProfileDouble(std::string_view section, std::string_view key, double defaultValue,
                                std::string_view file);
float ReadPrivateProfileFloat(std::string_view section, std::string_view key, float defaultValue,
                              std::string_view file);
// A signed 64-bit decimal, like strtoll.
std::int64_t ReadPrivateProfileInt64(std::string_view section, std::string_view key, std::int64_t defaultValue,
                                     std::string_view file);

// The result is the write's: false when the file cannot be written.
bool WritePrivateProfileText(std::string_view section, std::string_view key, std::string_view value,
                             std::string_view file);
// Written as "true" or "false".
bool WritePrivateProfileFlag(std::string_view section, std::string_view key, bool value, std::string_view file);

// A wait in milliseconds read from an ini key: a value below `minMs` gives the default, one above
// `maxMs` gives `maxMs`; `note` then says so ("<key> <value> is not valid, <used> used"), else it is empty.
struct WaitSetting {
    std::chrono::milliseconds wait;
    std::string note;
};
WaitSetting ReadWaitSetting(std::string_view section, std::string_view key, int defaultMs, std::string_view file,
                            int minMs = 1, int maxMs = 3'600'000);
