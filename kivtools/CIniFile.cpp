/*
 * Reads and writes typed settings in one .ini file through the platform's private-profile
 * functions. The constructor fixes the path, and an empty path makes the getters fall back to
 * defaults or fail and the setters fail. Integers and booleans are written as text through SetKey,
 * while structures have their own pair of calls. Both section readers share one line parser and
 * differ only in how they store the pairs. Two free helpers split comma lists and trace values
 * that were read.
 */
#include "kivtools/CIniFile.h"

#include "kivtools/CTrace.h"
#include "kivtools/DirectoryTools.h"
#include "kivtools/TraceText.h"
#include "platform/PrivateProfile.h"

#include <cstdint>
#include <span>

namespace {

constexpr std::size_t kMaxItemChars = 1023;

// Strips spaces at both ends and returns a view into the caller's text, so that text must outlive
// the result. For " B " the first and last non-blank index are both 1, giving length 1 - 1 + 1 and
// thus "B". Text made only of blanks gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Calls `add(key, value)` for every "key=value" line of the section; false when it has no line.
template <class Add>
bool ForEachEntry(const std::string& path, std::string_view section, Add add) {
    if (path.empty()) return false;
    const std::vector<std::string> lines = platform::GetPrivateProfileSection(section, path);
    for (const std::string& entry : lines) {
        // Only the first equals sign splits the line, so "a=b=c" gives key "a" and value "b=c". A
        // line without one is skipped but still counts for the result below.
        const auto equals = entry.find('=');
        if (equals == std::string::npos) continue;
        add(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return !lines.empty();
}

}  // namespace

CIniFile::CIniFile(std::string_view name, std::string_view folder) {
    EnsureDirectory(kParametersFolder);
    if (!folder.empty()) EnsureDirectory(folder);
    if (name.empty()) return;
    // The parts are joined without adding a separator, so a folder passed in must end with its own
    // backslash.
    m_path.append(folder.empty() ? kParametersFolder : folder).append(name).append(".ini");
}

bool CIniFile::GetIntKey(std::string_view section, std::string_view key, int& value, int defaultValue) const {
    value = m_path.empty() ? defaultValue : platform::GetPrivateProfileInt(section, key, defaultValue, m_path);
    return true;
}

bool CIniFile::GetBoolKey(std::string_view section, std::string_view key, bool& value, bool defaultValue) const {
    int number = 0;
    // The default travels as 1 or 0 through the integer read, which matches what SetBoolKey
    // writes; other non-zero numbers also count as true.
    GetIntKey(section, key, number, defaultValue ? 1 : 0);
    value = number != 0;
    return true;
}

bool CIniFile::GetKey(std::string_view section, std::string_view key, std::string& value, std::string_view defaultValue,
                      std::size_t capacity) const {
    value = m_path.empty() ? std::string(defaultValue)
                           : platform::GetPrivateProfileString(section, key, defaultValue, m_path);
    // One place is held back as for a terminator, so capacity 8 keeps at most 7. Zero is handled
    // apart because 0 - 1 would wrap to the largest size and switch the limit off.
    const std::size_t maxChars = capacity == 0 ? 0 : capacity - 1;
    value.resize(tracetext::PrefixForUtf16Units(value, maxChars));
    // The result tells whether text remains after the cut, not whether the key was found: a
    // non-empty default also gives true.
    return !value.empty();
}

bool CIniFile::GetStructKey(std::string_view section, std::string_view key, void* buffer, std::size_t size) const {
    if (!buffer || m_path.empty()) return false;
    return platform::GetPrivateProfileStruct(section, key, std::span(static_cast<std::uint8_t*>(buffer), size), m_path);
}

bool CIniFile::GetSection(std::string_view section, std::map<std::string, std::string>& entries) const {
    return ForEachEntry(m_path, section, [&](std::string key, std::string value) {
        entries.insert_or_assign(std::move(key), std::move(value));
    });
}

bool CIniFile::GetSectionEntries(std::string_view section,
                                 std::vector<std::pair<std::string, std::string>>& entries) const {
    return ForEachEntry(m_path, section, [&](std::string key, std::string value) {
        entries.emplace_back(std::move(key), std::move(value));
    });
}

bool CIniFile::SetKey(std::string_view section, std::string_view key, std::string_view value) const {
    return !m_path.empty() && platform::WritePrivateProfileString(section, key, value, m_path);
}

bool CIniFile::SetIntKey(std::string_view section, std::string_view key, int value) const {
    return SetKey(section, key, std::to_string(value));
}

bool CIniFile::SetBoolKey(std::string_view section, std::string_view key, bool value) const {
    return SetKey(section, key, value ? "1" : "0");
}

bool CIniFile::SetStructKey(std::string_view section, std::string_view key, const void* buffer,
                            std::size_t size) const {
    // A null buffer is accepted only together with size 0, which makes an empty span.
    if (m_path.empty() || (!buffer && size != 0)) return false;
    return platform::WritePrivateProfileStruct(section, key, std::span(static_cast<const std::uint8_t*>(buffer), size),
                                               m_path);
}

bool CIniFile::DeleteKey(std::string_view section, std::string_view key) const {
    // Passing nullopt instead of a value removes the key, whereas SetKey with an empty text still
    // passes a value.
    return !m_path.empty() && platform::WritePrivateProfileString(section, key, std::nullopt, m_path);
}

void SplitCommaList(std::string_view text, std::vector<std::string>& items) {
    // Returning before the clear lets a caller fill the list with defaults first and keep them
    // when the setting is empty.
    if (text.empty()) return;
    items.clear();
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        std::string_view item =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // The cut comes before the trim, so leading blanks use up part of the limit.
        item = item.substr(0, tracetext::PrefixForUtf16Units(item, kMaxItemChars));
        items.emplace_back(TrimBlanks(item));
        // The test follows the append, so the text after the last comma is always stored: "A,"
        // gives "A" and an empty item.
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
}

void TraceIniValue(CTrace& trace, std::string_view key, std::string_view value, const char* sourceFile, int line) {
    std::string message("From .ini -> ");
    message.append(key).append("=").append(value);
    trace.Info(message, 0, sourceFile, line);
}

void TraceIniValue(CTrace& trace, std::string_view key, int value, const char* sourceFile, int line) {
    TraceIniValue(trace, key, std::to_string(value), sourceFile, line);
}
