/*
 * Works out every part from the directory: FileName takes what follows it, and BaseName and
 * Extension split the result of FileName at its last point. Nothing is cached, and the buffer
 * versions pass the same strings through CopyOut.
 */
#include "kivtools/CPathInfo.h"

#include <cstring>

namespace {

// The longest prefix of `text` of at most `limit` bytes that ends on a character boundary.
std::string_view Utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte left out. While it is a continuation byte the cut would fall
    // inside a character, so it moves back: "aé" has 3 bytes, and a limit of 2 gives "a".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void CopyOut(std::string_view part, char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return;
    const std::string_view cut = Utf8Prefix(part, static_cast<std::size_t>(capacity) - 1);
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
}

}  // namespace

CPathInfo::CPathInfo(std::string_view path, int maxLength, char separator)
    : m_path(path), m_maxLength(maxLength), m_separator(separator) {}

std::string CPathInfo::Directory() const {
    const auto pos = m_path.rfind(m_separator);
    if (pos == std::string::npos) return {};
    return m_path.substr(0, pos + 1);
}

std::string CPathInfo::FileName() const {
    const std::size_t directoryLength = Directory().size();
    if (directoryLength >= m_path.size()) return {};
    // A maxLength of 0 or less gives a limit of 0 and so an empty name.
    const std::size_t limit = m_maxLength > 0 ? static_cast<std::size_t>(m_maxLength) - 1 : 0;
    return std::string(Utf8Prefix(std::string_view(m_path).substr(directoryLength), limit));
}

std::string CPathInfo::BaseName() const {
    std::string name = FileName();
    // The name may already be cut: with maxLength 5, "report.txt" arrives as "repo", which has no
    // point left.
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    return name;
}

std::string CPathInfo::Extension() const {
    const std::string name = FileName();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

void CPathInfo::GetDirectory(char* buffer, int capacity) const { CopyOut(Directory(), buffer, capacity); }
void CPathInfo::GetFileName(char* buffer, int capacity) const { CopyOut(FileName(), buffer, capacity); }
void CPathInfo::GetBaseName(char* buffer, int capacity) const { CopyOut(BaseName(), buffer, capacity); }
void CPathInfo::GetExtension(char* buffer, int capacity) const { CopyOut(Extension(), buffer, capacity); }
