/*
 * Appends timestamped lines to a trace file whose name carries its opening second, and moves on to
 * a new file when the line limit is passed. The constructor and Write both open files through
 * OpenLocked, which also prunes the older files of the same prefix. One mutex covers the stream
 * and the line count, and the methods with Locked in their name expect the caller to hold it.
 */
#include "rororoduz/src/CDebugTracelog.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/Format.h"
#include "platform/PathMap.h"

CDebugTracelog::CDebugTracelog(std::string_view prefix, bool enabled, Clock clock, DebugTracelogLimits limits)
    : m_bEnabled(enabled), m_Prefix(prefix.substr(0, kPrefixMax)), m_clock(std::move(clock)), m_limits(limits) {
    // A disabled log opens no file here, and Write checks the same flag, so it never creates one
    // later.
    if (!m_bEnabled) return;
    std::lock_guard lock(m_csWrite);
    OpenLocked();
}

CDebugTracelog::~CDebugTracelog() {
    if (m_File.is_open()) {
        m_File.flush();
        m_File.close();
    }
}

void CDebugTracelog::OpenLocked() {
    const platform::SystemTime t = m_clock();
    const std::string name = platform::Format("%s_%04d%02d%02d%02d%02d%02d.txt", m_Prefix, t.wYear, t.wMonth, t.wDay,
                                              t.wHour, t.wMinute, t.wSecond);
    const std::filesystem::path path = platform::MapPath(name);
    // Append mode matters when two opens fall in the same second: both get the same name, and the
    // earlier lines stay.
    m_File.open(path, std::ios::out | std::ios::app);
    if (!m_File.is_open()) return;
    RemoveOldFilesLocked(path);
    m_File << "\t\t\t\tQuorl Driver Solution\n"
           << "Debug Tracelog tools from the Common Driver package:\n\n"
           << platform::Format("This file has been created: %04d%02d%02d%02d%02d%02d\n", t.wYear, t.wMonth, t.wDay,
                               t.wHour, t.wMinute, t.wSecond);
    m_File.flush();
    m_ulLineCount = 0;
}

void CDebugTracelog::RemoveOldFilesLocked(const std::filesystem::path& current) const {
    namespace fs = std::filesystem;
    // "<base>_" then the 14 digits of the opening second and ".txt".
    const std::string stem = current.filename().string();
    // The cut tail is 19 characters long, so a 22-character name leaves a base of 3, such as
    // "F56".
    const std::string base = stem.substr(0, stem.size() - std::string_view("_YYYYMMDDhhmmss.txt").size());
    auto ours = [&base](const std::string& name) {
        // The exact length and the digit test keep out files of a longer prefix that merely starts
        // with this base.
        if (name.size() != base.size() + 19 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '_' ||
            name.compare(name.size() - 4, 4, ".txt") != 0)
            return false;
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size()) + 1, name.end() - 4,
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    };
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(current.parent_path(), ec))
        if (ours(entry.path().filename().string())) files.push_back(entry.path());
    if (files.size() <= m_limits.filesKept) return;
    // Within one folder and base, the fixed-width digits run from year to second, so name order is
    // age order.
    std::sort(files.begin(), files.end());
    // With 20 kept and 23 found, the first 3 go. A limit of 0 counts as 1 here.
    const std::size_t extra = files.size() - std::max<std::size_t>(m_limits.filesKept, 1);
    for (std::size_t i = 0; i < extra; ++i)
        if (files[i] != current) fs::remove(files[i], ec);
}

// "src/CDebugTracelog.cpp" becomes "CDEBUGTRACELOG" and 7 blanks.
std::string CDebugTracelog::SourceField(std::string_view sourceFile) {
    // Both separators: the sources are built here with '/' paths.
    const std::size_t slash = sourceFile.find_last_of("\\/");
    std::string_view base = slash == std::string_view::npos ? sourceFile : sourceFile.substr(slash + 1);
    if (const std::size_t dot = base.find_last_of('.'); dot != std::string_view::npos) base = base.substr(0, dot);
    std::string field(base.substr(0, 63));
    if (field.size() < 21) field.resize(21, ' ');
    for (char& c : field) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return field;
}

void CDebugTracelog::Write(std::string_view text, std::string_view sourceFile, int sourceLine) {
    std::lock_guard lock(m_csWrite);
    // If the new file cannot be opened, the count stays above the limit, so the next Write tries
    // again. A failed open in the constructor leaves it at 0 and is not retried.
    if (m_bEnabled && m_ulLineCount > m_limits.linesPerFile) {
        if (m_File.is_open()) {
            m_File.flush();
            m_File.close();
        }
        m_File.clear();
        OpenLocked();
    }
    if (!m_bEnabled || !m_File.is_open()) return;
    const platform::SystemTime t = m_clock();
    m_File << platform::Format("%04d/%02d/%02d, %02dh%02dm%02ds,%03dms [%s, %d]\t", t.wYear, t.wMonth, t.wDay, t.wHour,
                               t.wMinute, t.wSecond, t.wMilliseconds, SourceField(sourceFile), sourceLine)
           << text << '\n';
    m_File.flush();
    ++m_ulLineCount;
}
