/*
 * Fetches the running program's version record and returns its two texts, each cut to a byte limit
 * without splitting a UTF-8 character.
 */
#include "kivtools/ApplicationVersion.h"

#include "platform/FileVersion.h"

#include <algorithm>

namespace {

constexpr std::size_t kMaxVersionChars = 130;

// At most `limit` bytes of `text`, cut on a UTF-8 character boundary.
std::string Limited(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte dropped. While it is a continuation byte the cut moves back, so
    // a two-byte character at 129 is dropped whole.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

bool GetApplicationVersion(std::string& description, std::string& version) {
    version.clear();
    const auto own = platform::OwnVersion();
    if (!own) return false;
    version = Limited(own->version, kMaxVersionChars);
    std::replace(version.begin(), version.end(), ',', '.');
    description = Limited(own->description, kMaxVersionChars);
    return true;
}
