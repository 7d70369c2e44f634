#pragma once
// Appends reports of this process's memory, threads and modules to
// "D:\KIV\log\PerfMonitor.txt". One per process.
#include <sys/types.h>
#include <cstdint>
#include <mutex>
#include <string_view>
#include "platform/RecursiveLock.h"

class CProcessMonitor {
public:
    static constexpr std::string_view kReportFile = "D:\\KIV\\log\\PerfMonitor.txt";

    // The single instance, created on the first call; one per process by nature: it watches
    // this process.
    static CProcessMonitor& GetInstance();
    // Deletes the single instance; the next GetInstance creates a new one.
    static void DeleteInstance();

    // Writes the report file anew with its banner and takes the first sample;
    // prints "Unable to write <file>" when the file cannot be created.
    CProcessMonitor();
    CProcessMonitor(const CProcessMonitor&) = delete;
    CProcessMonitor& operator=(const CProcessMonitor&) = delete;

    // Appends one report; nothing happens when the file cannot be opened.
    void Sample();

private:
    pid_t m_process;
    platform::RankedMutex m_lock{
        platform::locks::kProcessMonitor};  // samples come from the main thread and the library mapper
    std::uint64_t m_peakPrivateBytes = 0;
};
