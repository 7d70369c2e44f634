#pragma once
// The cash library's own trace file of a driver, serial link or automaton:
// "<prefix>_YYYYMMDDhhmmss.txt", a short header, one flushed line per Write,
// renewed after 30000 lines. Writes from any thread; a file that cannot be
// opened only means that no line is written.
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Clock.h"

class CDebugTracelog {
public:
    using Clock = std::function<platform::SystemTime()>;

    static constexpr std::size_t kPrefixMax = 255;
    static constexpr std::uint32_t kLinesPerFile = 30000;

    // `prefix` is a Windows path ("D://KIV//log//F56"), cut to 255 characters.
    // `clock` gives the local time (the machine's local clock by default).
    CDebugTracelog(std::string_view prefix, bool enabled, Clock clock = platform::LocalTimeNow);
    ~CDebugTracelog();
    CDebugTracelog(const CDebugTracelog&) = delete;
    CDebugTracelog& operator=(const CDebugTracelog&) = delete;

    void Write(std::string_view text, std::string_view sourceFile, int sourceLine);

    // The source-file field of a line: base name, blank-padded to 21, upper case, at most 63.
    static std::string SourceField(std::string_view sourceFile);

private:
    void OpenLocked();

    const bool m_bEnabled;
    std::ofstream m_File;
    std::uint32_t m_ulLineCount = 0;
    const std::string m_Prefix;
    const Clock m_clock;
    std::mutex m_csWrite;
};
