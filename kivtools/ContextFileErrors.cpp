/*
 * Maps error numbers to names and back through one table; Raise throws the name as the exception
 * text, which ErrorNumber can turn back into the number.
 */
#include "kivtools/ContextFileErrors.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace contextfile {

namespace {

constexpr std::array<std::pair<int, std::string_view>, 9> kNames{{
    {kConfigError, "CONFIG_ERROR"},
    {kAlreadyAlloc, "ALREADY_ALLOC"},
    {kFileNotFound, "FILE_NOT_FOUND"},
    {kFileNameError, "FILE_NAME_ERROR"},
    {kSizeError, "SIZE_ERROR"},
    {kFileVersionError, "FILE_VERSION_ERROR"},
    {kReadError, "READ_ERROR"},
    {kAllocError, "ALLOC_ERROR"},
    {kCorruption, "CORRUPTION"},
}};

}  // namespace

std::string_view ErrorName(int number) {
    for (const auto& [n, name] : kNames) {
        if (n == number) return name;
    }
    return {};
}

int ErrorNumber(std::string_view name) {
    for (const auto& [n, known] : kNames) {
        if (known == name) return n;
    }
    return kConfigError;
}

// A number without a table row gives an empty text, which ErrorNumber reads as kConfigError: 5
// raised comes back as 4.
void Raise(int number) { throw std::runtime_error(std::string(ErrorName(number))); }

}  // namespace contextfile
