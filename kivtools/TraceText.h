#pragma once
// Pieces of a trace line and their text forms.
#include "platform/Clock.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tracetext {

constexpr int kMaxLevel = 5;
constexpr std::size_t kModuleWidth = 21;
constexpr std::size_t kMaxMessageChars = 1900;

// "ERROR  ", "WARNING", ...; level 0 to 5.
std::string_view LevelName(int level);

// "12/31/08 23:59:59, 045" appended to `out`.
void AppendLineTimestamp(const platform::SystemTime& t, std::string& out);

// "12-31-08 23H59m59 - 045", the time stamp of a rolled-over file name.
std::string FileTimestamp(const platform::SystemTime& t);

// The source file's base name (after the last '/' or '\', before its last
// '.'), upper-cased and padded with blanks to 21 characters. False (and
// `module` left alone) when the base name has 512 characters or more.
bool ModuleName(std::string_view sourcePath, std::string& module);

// Byte length of the longest prefix of UTF-8 `text` that holds at most
// `maxUnits` UTF-16 units without splitting a character.
std::size_t PrefixForUtf16Units(std::string_view text, std::size_t maxUnits);

// Number of UTF-16 units of UTF-8 `text`.
std::size_t Utf16Units(std::string_view text);

// Replaces `out` with the UTF-16 form of `text`, reusing its storage.
void AssignUtf16(std::string_view text, std::u16string& out);

// "%02d"-style decimal of `value` zero-padded to `width` digits (after any sign).
void AppendPadded(int value, int width, std::string& out);

}  // namespace tracetext
