#pragma once
// The log-archiving tool: every cycle it packs the first rolled-over trace
// file of the trace folder into "<stem>.zip" beside it, then deletes the trace
// file and the "<stem>_zip.txt" copy the archive was made from. A file that
// cannot be packed stays, with whatever the attempt left, and is tried again
// next cycle.
#include "kivtools/CTrace.h"

#include <chrono>
#include <string>
#include <string_view>

class CLogArchiver {
public:
    static constexpr std::chrono::milliseconds kDefaultCycle{20000};
    static constexpr std::string_view kTraceFolder = "D:\\kiv\\log\\";
    static constexpr std::string_view kRolledOverPattern = "D:\\kiv\\log\\*_*-*-*H*m*-*.txt";

    explicit CLogArchiver(std::chrono::milliseconds cycle = kDefaultCycle);
    virtual ~CLogArchiver();
    CLogArchiver(const CLogArchiver&) = delete;
    CLogArchiver& operator=(const CLogArchiver&) = delete;

    // The main loop; it runs until the process is ended.
    void Run();

    // Packs the first file the search for `pattern` lists, if any.
    void ScanFolder(std::string_view pattern);

    // Packs "<stem>.txt" of the trace folder; true on success.
    bool CompressFile(std::string_view stem);

    // True when a file or folder of that name exists; false for an empty name.
    static bool FileExists(std::string_view name);

    const std::string& WorkingFolder() const { return m_workingFolder; }

private:
    bool PackInTraceFolder(const std::string& traceName, const std::string& zipName, const std::string& copyName);

    int m_stop = 0;
    std::string m_workingFolder;
    CTrace m_trace;
    std::chrono::milliseconds m_cycle;
};
