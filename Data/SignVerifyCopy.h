#pragma once
// The temporary copy of a program file with its signature appended, made for
// a signature check: a file "SignVerifyXXXXXX" (mkstemp) in a private folder
// (mkdtemp, mode 0700) of the system's temporary folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

// The copy's path, or nothing with `error` set to the errno of the failure
// (the partial copy and its folder are removed then).
std::optional<std::string> MakeSignVerifyCopy(const std::filesystem::path& source,
                                              std::span<const std::uint8_t> signature, int& error);

// Removes the copy and its private folder.
void RemoveSignVerifyCopy(const std::string& copy);
