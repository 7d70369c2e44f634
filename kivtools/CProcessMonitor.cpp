#include "kivtools/CProcessMonitor.h"

#include "kivtools/ProcessSnapshot.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/PathMap.h"
#include "platform/Process.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// How the Windows counters of the report map onto this machine's:
//   Pages faults                minor + major page faults (getrusage)
//   Working Set Size (peak)     resident size VmRSS (VmHWM)
//   Quota paged pool usage      virtual size VmSize (VmPeak): the address space
//                               charged to the process, the nearest pool figure
//   Quota non paged pool usage  0 (0): Linux keeps no per-process non-pageable
//                               kernel memory figure
//   Page file usage (peak)      private resident bytes (highest seen by this monitor)
//   Threads count               Threads of /proc/self/status
//   TH. ID                      thread id (/proc/self/task)
//   BASE PRIO / DELT. PRI       the thread's scheduler priority and nice value
//   STA TIME / STO TIME         the thread's start (UTC); a live thread has no stop time
//   KERNEL TIME / USER TIME     stime / utime in 100 ns units, low 32 bits
//   modules                     the executable and every file mapped executable
//                               (/proc/self/maps): file name, lowest address and the
//                               span of its mappings; the loader keeps no usage
//                               counts visible, so both counts are 1

namespace {

std::unique_ptr<CProcessMonitor>& Instance() {
    static std::unique_ptr<CProcessMonitor> instance;
    return instance;
}

std::mutex& InstanceLock() {
    static std::mutex lock;
    return lock;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

const char* const kRule = "--------------------------------------------------------------------------------\n";
const char* const kBanner = "! PROCESS MONITORING BEGINING                                                  !\n";

std::string ReportPath() { return platform::MapPath(CProcessMonitor::kReportFile).string(); }

unsigned long long Low32(std::uint64_t value) { return value & 0xFFFFFFFFULL; }

void WriteClock(std::FILE* out, std::time_t when) {
    std::tm utc{};
    if (when == 0 || !gmtime_r(&when, &utc)) utc = std::tm{};
    std::fprintf(out, "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace

CProcessMonitor& CProcessMonitor::GetInstance() {
    std::lock_guard guard(InstanceLock());
    auto& instance = Instance();
    if (!instance) instance = std::make_unique<CProcessMonitor>();
    return *instance;
}

void CProcessMonitor::DeleteInstance() {
    std::lock_guard guard(InstanceLock());
    Instance().reset();
}

CProcessMonitor::CProcessMonitor() : m_process(::getpid()) {
    const std::string path = ReportPath();
    {
        File file(std::fopen(path.c_str(), "w"));
        if (!file) {
            std::printf("Unable to write %s\n", std::string(kReportFile).c_str());
            return;
        }
        std::fputs(kRule, file.get());
        std::fputs(kBanner, file.get());
        std::fputs(kRule, file.get());
    }
    Sample();
}

void CProcessMonitor::Sample() {
    std::lock_guard guard(m_lock);
    File file(std::fopen(ReportPath().c_str(), "a"));
    if (!file) return;
    std::FILE* out = file.get();

    const platform::SystemTime now = platform::LocalTimeNow();
    std::fprintf(out, "%04d/%02d/%02d %02d:%02d:%02d.%03d - PROCESS USAGE SAMPLING\n", now.wYear, now.wMonth, now.wDay,
                 now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);

    const platform::ProcessCounters c = platform::CurrentProcessCounters();
    m_peakPrivateBytes = std::max(m_peakPrivateBytes, c.privateBytes);
    std::fprintf(out, "Pages faults :               %12llu\n", static_cast<unsigned long long>(c.pageFaults));
    std::fprintf(out, "Working Set Size :           %12llu (peak = %12llu)\n",
                 static_cast<unsigned long long>(c.workingSet), static_cast<unsigned long long>(c.peakWorkingSet));
    std::fprintf(out, "Quota paged pool usage :     %12llu (peak = %12llu)\n",
                 static_cast<unsigned long long>(c.virtualSize), static_cast<unsigned long long>(c.peakVirtualSize));
    std::fprintf(out, "Quota non paged pool usage : %12d (peak = %12d)\n", 0, 0);
    std::fprintf(out, "Page file usage :            %12llu (peak = %12llu)\n",
                 static_cast<unsigned long long>(c.privateBytes), static_cast<unsigned long long>(m_peakPrivateBytes));
    std::fprintf(out, "Threads count :              %12llu\n", static_cast<unsigned long long>(c.threadCount));

    std::vector<ThreadSnapshot> threads;
    if (SnapshotThreads(threads)) {
        std::fputs("\tTH. ID - BASE PRIO - DELT. PRI - STA TIME - STO TIME - KERNEL TIME  - USER TIME\n", out);
        for (const ThreadSnapshot& t : threads) {
            std::fprintf(out, "\t%6d - %9ld - %9ld - ", t.id, t.priority, t.nice);
            WriteClock(out, t.started);
            std::fputs(" - ", out);
            WriteClock(out, 0);
            std::fprintf(out, " - %12llu - %12llu\n", Low32(t.kernelTime100ns), Low32(t.userTime100ns));
        }
    }

    std::vector<ModuleSnapshot> modules;
    if (SnapshotModules(modules)) {
        std::fputs("\tMODULE NAME                      -  GLOB. USAGE -  PROC. USAGE\n", out);
        std::fputs("\tMODULE NAME                      -  GLOB. USAGE -  PROC. USAGE -      ADRBASE -   MODULESIZE\n",
                   out);
        for (const ModuleSnapshot& m : modules) {
            const std::string name = platform::Utf8ToCodePage(platform::kCodePageAnsi, m.name);
            std::fprintf(out, "\t%32s - %12d - %12d -%12llx -%12llx\n", name.c_str(), 1, 1,
                         static_cast<unsigned long long>(m.base), static_cast<unsigned long long>(m.size));
        }
    }
}
