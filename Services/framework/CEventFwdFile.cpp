/*
 * Writes the event lines of one component text to a log file and rolls it over when full. Write
 * appends to the open file; with no file open, or a full one, StartFile moves the old file aside
 * and opens a new one. An existing file is never continued, so the first line after construction
 * starts a new file as well.
 */
#include "Services/framework/CEventFwdFile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "kivtools/DirectoryTools.h"
#include "platform/Format.h"
#include "platform/PathMap.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolder = "D:\\KIV\\log\\";

// Plain ASCII ranges, whatever the locale. Dots, slashes and colons fail, so the component text
// cannot change the folder.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

CEventFwdFile::CEventFwdFile(std::string_view componentText)
    : m_componentText(componentText), m_name(SafeName(componentText)) {}

std::string CEventFwdFile::SafeName(std::string_view componentText) {
    std::string name;
    for (char c : componentText) {
        if (name.size() == kMaxName) break;
        // Characters are dropped, not replaced: "A/B 1" gives "AB1" and so shares its file name
        // with the text "AB1".
        if (IsNameChar(c)) name += c;
    }
    return name;
}

std::string CEventFwdFile::FileName(std::string_view componentText) {
    return std::string(kFolder) + "EventFwd" + SafeName(componentText) + ".txt";
}

std::string CEventFwdFile::RolledFileName(std::string_view componentText, const platform::SystemTime& t) {
    return std::string(kFolder) + "EventFwd" + SafeName(componentText) +
           platform::Format("%04d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond) +
           ".txt";
}

void CEventFwdFile::Write(std::string_view text, const platform::SystemTime& t) {
    std::string line = platform::Format("%04d/%02d/%02d %02d:%02d:%02d %03d ", t.wYear, t.wMonth, t.wDay, t.wHour,
                                        t.wMinute, t.wSecond, t.wMilliseconds);
    line.append(text);
    // The stamp takes 24 characters, which leaves 487 for the text; the newline comes on top.
    if (line.size() > kMaxLine) line.resize(kMaxLine);

    // The count starts at 2, for the header and the first event. The line written at 20000 makes
    // it 20001 and the next one rolls over, so a full file holds the header and 20000 events.
    if (m_file && m_lineCount <= kMaxLines) {
        std::fputs(line.c_str(), m_file.get());
        std::fputc('\n', m_file.get());
        std::fflush(m_file.get());
        ++m_lineCount;
        return;
    }
    // Closed before StartFile renames it, since Windows refuses to rename a file that fopen holds
    // open.
    m_file.reset();
    StartFile(line, t);
}

void CEventFwdFile::MoveAside(const platform::SystemTime& t) const {
    const fs::path current = platform::MapPath(FileName(m_componentText));
    std::error_code ec;
    if (!fs::exists(current, ec)) return;
    // Two roll-overs in one second must not overwrite the first one's file.
    const std::string rolled = RolledFileName(m_componentText, t);
    fs::path target = platform::MapPath(rolled);
    for (int n = 1; fs::exists(target, ec); ++n)
        target = platform::MapPath(rolled.substr(0, rolled.size() - 4) + "_" + std::to_string(n) + ".txt");
    fs::rename(current, target, ec);
}

void CEventFwdFile::StartFile(const std::string& line, const platform::SystemTime& t) {
    EnsureDirectory(kFolder);
    MoveAside(t);
    m_file.reset(std::fopen(platform::MapPath(FileName(m_componentText)).c_str(), "w+"));
    if (!m_file) return;
    std::fprintf(m_file.get(), "TRACE COMP    : %s\n", m_componentText.c_str());
    std::fputs(line.c_str(), m_file.get());
    std::fputc('\n', m_file.get());
    std::fflush(m_file.get());
    m_lineCount = 2;
}
