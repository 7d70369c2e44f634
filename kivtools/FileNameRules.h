#pragma once
// Rules for names that come from outside (central folders, listings,
// catalogues) before they become local file names.
#include <string_view>

// True for a name that may become a local file name: not empty, at most 255
// characters, no '/', '\', ':' or control character, not "." or "..".
bool IsPlainFileName(std::u16string_view name);
bool IsPlainFileName(std::string_view name);
// True when the text holds no control character.
bool HasNoControlCharacter(std::u16string_view text);
bool HasNoControlCharacter(std::string_view text);
