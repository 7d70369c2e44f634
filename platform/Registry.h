#pragma once
// File-backed registry store under $KIV_ROOT/Registry/.
//
// Key paths are local-machine paths such as "SOFTWARE\VORDANE_OZK\VOG\SPAWN\"
// (a leading "HKEY_LOCAL_MACHINE\" or "HKLM\" is accepted and dropped; empty
// components, as from a trailing '\', are ignored). Key and value names compare
// ignoring case; new ones keep the case as written. A component that is "." or
// "..", starts with '.', or holds '/' makes the path invalid: every operation on
// it fails.
//
// Each key is a folder Registry/<k1>/<k2>/... holding one file ".values", one
// line per value in the order they were first set:
//     <type> <name>=<data>
// <type> is "sz" (text, UTF-8) or "dword" (unsigned decimal). In names the
// characters '%', '=', CR and LF, and in data '%', CR and LF, are written as
// %XX (two upper-case hex digits). Lines starting with '#' are comments. The
// file is replaced atomically; writers to one key are serialised with flock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class ValueType { String, Dword };

struct Value {
    std::string name;
    ValueType type = ValueType::String;
    std::string text;         // String values
    std::uint32_t dword = 0;  // Dword values
};

// Creates the key and every missing parent; true when the key exists afterwards.
// `existed` (optional) tells whether it was there before.
bool CreateKey(std::string_view keyPath, bool* existed = nullptr);
bool KeyExists(std::string_view keyPath);
// Deletes a key that has no sub-keys, with its values; false when it has sub-keys or does not exist.
bool DeleteKey(std::string_view keyPath);
// Names of the key's sub-keys, sorted ignoring case.
std::vector<std::string> EnumSubKeys(std::string_view keyPath);

// Setting a value needs the key to exist (false otherwise); it replaces a value of the same name.
bool SetString(std::string_view keyPath, std::string_view name, std::string_view text);
bool SetDword(std::string_view keyPath, std::string_view name, std::uint32_t value);
// Nothing when the key or value is missing.
std::optional<Value> GetValue(std::string_view keyPath, std::string_view name);
// Nothing also when the value has the other type.
std::optional<std::string> GetString(std::string_view keyPath, std::string_view name);
std::optional<std::uint32_t> GetDword(std::string_view keyPath, std::string_view name);
// False when the key or value is missing.
bool DeleteValue(std::string_view keyPath, std::string_view name);
// The key's values in file order; empty when the key is missing.
std::vector<Value> EnumValues(std::string_view keyPath);

}  // namespace platform::registry
