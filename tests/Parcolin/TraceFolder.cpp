/*
 * Keeps a log folder under a given root where tests write raw bytes, read them back and count
 * substrings. Reads and writes are binary, so UTF-16 data passes unaltered, and ParcolinTrace
 * decodes it on top of Read. TraceBytes depends on size and seed alone, so the same bytes can be
 * built twice.
 */
#include "tests/Parcolin/TraceFolder.h"

#include "platform/Utf16.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TraceFolder::TraceFolder(const fs::path& root) : m_folder(root / "D" / "kiv" / "Log") {
    fs::create_directories(m_folder);
}

void TraceFolder::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(m_folder / name, std::ios::binary) << bytes;
}

std::string TraceFolder::Read(const std::string& name) const {
    std::ifstream in(m_folder / name, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened yields an empty string, not an error.
    out << in.rdbuf();
    return out.str();
}

bool TraceFolder::Exists(const std::string& name) const {
    std::error_code ec;
    // The link itself is examined, so a dangling symbolic link still counts as existing.
    return fs::exists(fs::symlink_status(m_folder / name, ec));
}

std::string TraceFolder::ParcolinTrace() const {
    const std::string bytes = Read("Parcolin.txt");
    // An odd last byte is dropped: 5 bytes give 2 units.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return platform::ToUtf8(units);
}

std::string TraceFolder::TraceBytes(std::size_t size, unsigned seed) {
    // Below two bytes there is no room for the mark.
    std::string bytes = size >= 2 ? std::string("\xFF\xFE", 2) : std::string();
    unsigned state = seed * 2654435761u + 1;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        // Mostly text-like, with some runs of any byte value.
        const unsigned char c = (state >> 24) % 7 == 0 ? static_cast<unsigned char>(state >> 16)
                                                       : static_cast<unsigned char>('A' + (state >> 16) % 26);
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}

std::size_t CountOf(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    // The search resumes behind the whole match, so "aa" occurs twice in "aaaa".
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + needle.size())) ++count;
    return count;
}
