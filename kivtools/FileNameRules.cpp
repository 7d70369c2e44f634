/*
 * Checks names and texts one character at a time, with the same templates serving UTF-16 and
 * UTF-8.
 */
#include "kivtools/FileNameRules.h"

#include <cstdint>

namespace {

template <typename Char>
bool IsControl(Char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 converts to a huge value and is not taken
    // for a control character.
    return static_cast<std::uint32_t>(c) < 0x20 || c == 0x7F;
}

template <typename Char>
bool Plain(std::basic_string_view<Char> name) {
    // Counts bytes for UTF-8 and 16-bit units for UTF-16.
    if (name.empty() || name.size() > 255) return false;
    // Rejects "." and ".." while "..." passes.
    if (name.size() <= 2 && name.find_first_not_of(Char('.')) == std::basic_string_view<Char>::npos) return false;
    for (Char c : name)
        if (IsControl(c) || c == Char('/') || c == Char('\\') || c == Char(':')) return false;
    return true;
}

template <typename Char>
bool NoControl(std::basic_string_view<Char> text) {
    for (Char c : text)
        if (IsControl(c)) return false;
    return true;
}

}  // namespace

bool IsPlainFileName(std::u16string_view name) { return Plain(name); }
bool IsPlainFileName(std::string_view name) { return Plain(name); }
bool HasNoControlCharacter(std::u16string_view text) { return NoControl(text); }
bool HasNoControlCharacter(std::string_view text) { return NoControl(text); }
