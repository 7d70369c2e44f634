#pragma once
// A component's trace file: "D:\KIV\log\<trace id>.txt", UTF-16LE with a
// header block, one line per traced event, a level filter (1 ERROR to
// 5 PRINTF, 0 writes nothing) and a roll-over after 30000 lines. Lines that
// pass the filter are echoed to the console trace when that one exists.
// Constructing a trace makes the program's folder the working folder.
#include "kivtools/ITraceLevel.h"
#include "kivtools/LocalTimeCache.h"
#include "kivtools/UniqueFd.h"
#include "platform/Format.h"
#include "platform/RecursiveLock.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class CTrace : public ITraceLevel {
public:
    static constexpr int kError = 1;
    static constexpr int kWarning = 2;
    static constexpr int kInfo = 3;
    static constexpr int kDebug = 4;
    static constexpr int kPrintf = 5;
    static constexpr std::uint32_t kMaxLinesPerFile = 30000;

    CTrace(std::string_view traceId, int level, bool keep = false, bool housekeeping = false);
    ~CTrace() override;
    CTrace(const CTrace&) = delete;
    CTrace& operator=(const CTrace&) = delete;

    // `value` is any number the caller wants beside the message (most pass 0);
    // `sourceFile` and `line` are __FILE__ and __LINE__.
    void Error(std::string_view message, int value, const char* sourceFile, int line);
    void Warning(std::string_view message, int value, const char* sourceFile, int line);
    void Info(std::string_view message, int value, const char* sourceFile, int line);
    void Debug(std::string_view message, int value, const char* sourceFile, int line);
    void Printf(std::string_view message, int value, const char* sourceFile, int line);

    // printf-style message (platform::Format); a result of more than 2047
    // characters is written as "Trace String too long !...".
    template <class... Args>
    void Trace(int level, int value, const char* sourceFile, int line, const char* format, const Args&... args) {
        if (!Passes(level)) return;
        WriteFormatted(level, value, sourceFile, line, platform::Format(LimitFormat(format), args...));
    }

    // The process's console echo (created on first use).
    static void EnableConsole(bool on);
    static void SetConsoleTraceLevel(int level);
    static bool IsConsoleEnabled();
    static int GetConsoleTraceLevel();

    void SetTraceLevel(int level) override;
    void GetTraceLevel(int& level) const override;

    // The trace file's Windows path ("D:\KIV\log\Mode.txt").
    const std::string& FilePath() const { return m_filePath; }

    // Members of the start-up housekeeping: the program's folder (with a
    // trailing separator) and its data folder, filled when housekeeping is
    // asked for, the archive folder and the maximum age of archive files.
    const std::string& CurrentSoftPath() const { return m_currentSoftPath; }
    const std::string& DataPath() const { return m_dataPath; }
    const std::string& ArchiveFolder() const { return m_archiveFolder; }
    void SetArchiveFolder(std::string_view folder) { m_archiveFolder = folder; }
    int MaxArchiveAgeDays() const { return m_maxArchiveAgeDays; }
    void SetMaxArchiveAgeDays(int days) { m_maxArchiveAgeDays = days; }

private:
    // Read without the lock: a filtered-out line costs one load.
    bool Passes(int level) const { return level >= kError && level <= m_level.load(std::memory_order_relaxed); }
    static std::string_view LimitFormat(const char* format);
    void WriteFormatted(int level, int value, const char* sourceFile, int line, const std::string& message);
    void WriteLine(int level, std::string_view message, int value, const char* sourceFile, int line);
    void OpenTraceFile();
    // The byte-order mark and header block; false when they could not be written.
    bool WriteHeader();
    // Writes all or nothing: a failed write leaves the file as it was and is
    // said once on the standard error until writing works again.
    bool WriteToFile(const char16_t* units, std::size_t count);

    std::string m_archiveFolder;
    std::string m_currentSoftPath;
    std::string m_dataPath;
    std::string m_traceId;
    std::string m_filePath;
    std::atomic<int> m_level{0};
    std::uint32_t m_lineCount = 0;
    mutable platform::RecursiveLock m_lock{platform::locks::kTrace};
    LocalTimeCache m_clock;
    std::string m_module;
    const char* m_moduleSource = nullptr;  // the source file m_module was made from
    std::string m_line;
    std::u16string m_wideLine;
    UniqueFd m_file;
    // The file's end as this trace wrote it: where a write that fails part way is cut back to.
    off_t m_fileEnd = 0;
    // A new file whose header could not be written (a full disk) gets it before its next line.
    bool m_headerPending = false;
    bool m_writeFailing = false;
    bool m_keep = false;
    int m_maxArchiveAgeDays = 30;
};
