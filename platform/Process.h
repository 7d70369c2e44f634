#pragma once
// Starting, finding and ending programs, and this process's usage counters.
//
// Programs are found by the file name of their executable, compared without
// regard to case and with a trailing ".exe" ignored on both sides. Only
// processes of this user whose executable lies inside this installation
// (InstallRoot()) are ever found or ended; this process never is.
#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct StartResult {
    pid_t pid = -1;     // the started program's pid, -1 on failure
    std::string error;  // why it failed; empty on success
    bool Ok() const { return pid > 0; }
};

// Starts a program in a session of its own, detached from this console
// (standard streams on /dev/null, no inherited descriptors, default signal
// handling), not as a child of this process.
//   program:       a bare Windows name "X.exe" is looked up (MapProgramName) in
//                  the program folder, then `workingFolder`, then the current
//                  folder, as Windows does; any other text is a path (Windows paths
//                  go through MapPath, "...\X.exe" through MapProgramName),
//                  relative to the current folder.
//   arguments:     passed as they are, never through a shell.
//   workingFolder: a Windows or Linux folder (MapPath); empty keeps ours.
StartResult StartDetached(std::string_view program, const std::vector<std::string>& arguments,
                          std::string_view workingFolder);

// Runs a program as a child of this process in a process group of its own,
// with an argument vector (no shell), in `workingFolder` (a Linux folder), and
// waits for it at most `timeout`; a child that outlasts it is killed with its
// group.
struct ChildResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;  // the exit status, -1 when it did not exit normally
    std::string error;
};
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingFolder, std::chrono::milliseconds timeout);

// Runs a program named as StartDetached names it, as a child with `arguments`
// (no shell) in the current folder, and waits for it at most `timeout` (see RunChild).
ChildResult RunProgramAndWait(std::string_view program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeout);

// Pids of the running processes named `exeName`, ascending.
std::vector<pid_t> FindProcessesByName(std::string_view exeName);

// True when any process of the machine runs an executable of that name (compared
// without regard to case, with or without ".exe"), wherever it lies. Only reads.
bool IsProgramRunningAnywhere(std::string_view exeName);
// Ends the first process FindProcessesByName gives: SIGTERM, then SIGKILL
// once `grace` has passed. True when a process was found and has ended.
// One call ends at most one process; callers repeat it.
bool KillProcessByName(std::string_view exeName, std::chrono::milliseconds grace = std::chrono::milliseconds(200));

// Usage counters of this process (sizes in bytes).
struct ProcessCounters {
    std::uint64_t pageFaults = 0;  // minor + major
    std::uint64_t workingSet = 0;  // resident size
    std::uint64_t peakWorkingSet = 0;
    std::uint64_t privateBytes = 0;  // private resident pages
    std::uint64_t virtualSize = 0;
    std::uint64_t peakVirtualSize = 0;
    std::uint64_t handleCount = 0;  // open file descriptors
    std::uint64_t threadCount = 0;
    std::chrono::microseconds kernelTime{0};
    std::chrono::microseconds userTime{0};
};

ProcessCounters CurrentProcessCounters();

}  // namespace platform
