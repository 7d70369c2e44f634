#pragma once
// The cash library's own trace file of a driver, serial link or automaton:
// "<prefix>_YYYYMMDDhhmmss.txt", a short header, one flushed line per Write,
// renewed after 30000 lines; the oldest files of the prefix go once more than
// 20 are there. Writes from any thread; a file that cannot be opened only
// means that no line is written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Clock.h"

struct DebugTracelogLimits {
    std::uint32_t linesPerFile = 30000;
    std::size_t filesKept = 20;  // files of the prefix, the current one among them
};

class CDebugTracelog {
public:
    using Clock = std::function<platform::SystemTime()>;

    static constexpr std::size_t kPrefixMax = 255;

    // `prefix` is a Windows path ("D://KIV//log//F56"), cut to 255 characters.
    // `clock` gives the local time (the machine's local clock by default).
    CDebugTracelog(std::string_view prefix, bool enabled, Clock clock = platform::LocalTimeNow,
                   DebugTracelogLimits limits = {});
    ~CDebugTracelog();
    CDebugTracelog(const CDebugTracelog&) = delete;
    CDebugTracelog& operator=(const CDebugTracelog&) = delete;

    void Write(std::string_view text, std::string_view sourceFile, int sourceLine);

    // The source-file field of a line: base name, blank-padded to 21, upper case, at most 63.
    static std::string SourceField(std::string_view sourceFile);

private:
    void OpenLocked();
    // Removes the oldest files of the prefix beyond the number kept.
    void RemoveOldFilesLocked(const std::filesystem::path& current) const;

    const bool m_bEnabled;
    std::ofstream m_File;
    std::uint32_t m_ulLineCount = 0;
    const std::string m_Prefix;
    const Clock m_clock;
    const DebugTracelogLimits m_limits;
    std::mutex m_csWrite;
};
