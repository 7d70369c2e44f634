#pragma once
// Private-profile (ini) files with the Windows semantics.
//
// - `file` is a Windows path, mapped with MapPath. The file is read again on every call.
// - Section and key names compare ignoring case; the first matching section
//   (and the first matching key in it) is the one read.
// - Lines whose first non-blank character is ';' are comments; blanks around
//   section names, keys and values are trimmed; a value enclosed in a pair of
//   matching quotes (" or ') is returned without them.
// - Files are read as UTF-8 (with or without a BOM) or UTF-16 with a BOM.
//   Writes keep the file's encoding and line endings and every other line byte
//   for byte; a new file is UTF-8 with "\r\n" line ends. The file is replaced
//   atomically and writers to the files of one folder are serialised (flock on
//   the folder). The folder must exist.
// - Texts are UTF-8. Where Windows takes NULL, these functions take
//   std::nullopt (pass std::nullopt, never nullptr).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The value, or `defaultValue` (trailing blanks removed, as Windows does) when
// the file, section or key is missing.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    std::string_view file);

// The key's value as a decimal integer: optional blanks and sign, then the
// leading digits ("12abc" -> 12, "-5" -> -5, "abc" -> 0). `defaultValue` when
// the file, section or key is missing or the value is empty.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue, std::string_view file);

// Every line of the section except comments and blank lines, as "key=value"
// with key and value trimmed (a line without '=' comes back trimmed as it is).
// Empty when the file or section is missing.
std::vector<std::string> GetPrivateProfileSection(std::string_view section, std::string_view file);

// The key names of the section in file order (what Windows returns for a NULL key).
std::vector<std::string> GetPrivateProfileKeys(std::string_view section, std::string_view file);

// The names of all sections in file order (each once).
std::vector<std::string> GetPrivateProfileSectionNames(std::string_view file);

// Reads a block written by WritePrivateProfileStruct into `out`: true only when
// the value holds exactly out.size() bytes and its checksum matches; `out` is
// left untouched otherwise.
bool GetPrivateProfileStruct(std::string_view section, std::string_view key, std::span<std::uint8_t> out,
                             std::string_view file);

// Sets `key` in `section` to `value`, creating the file, the section (at the
// end of the file) or the key (after the section's last line) as needed.
// value = nullopt deletes the key; key = nullopt deletes the whole section.
// Deleting what does not exist succeeds and leaves the file untouched.
// False when the file cannot be written, or when a name or value holds a line
// break (or a key '=', a section ']'), which would change the file's structure.
bool WritePrivateProfileString(std::optional<std::string_view> section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value, std::string_view file);

struct ProfileEntry {
    std::string key;
    std::string value;
};

// Sets each key of `entries` in `section` as WritePrivateProfileString does, in one
// replacement of the file: a reader (or a power cut) sees all of them or none.
bool WritePrivateProfileStrings(std::string_view section, std::span<const ProfileEntry> entries, std::string_view file);

// Writes `data` as upper-case hex digits, two per byte, followed by a checksum
// byte (sum of the bytes modulo 256) as two more digits.
bool WritePrivateProfileStruct(std::string_view section, std::string_view key, std::span<const std::uint8_t> data,
                               std::string_view file);

}  // namespace platform
