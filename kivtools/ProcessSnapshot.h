#pragma once
// Snapshots of this process's threads and loaded modules, read from /proc.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct ThreadSnapshot {
    int id = 0;                         // the thread id
    long priority = 0;                  // the scheduler priority (/proc stat "priority")
    long nice = 0;                      // its offset from the default ("nice")
    std::time_t started = 0;            // seconds since 1970
    std::uint64_t kernelTime100ns = 0;  // system time
    std::uint64_t userTime100ns = 0;
};

struct ModuleSnapshot {
    std::string name;        // file name of the executable or shared library
    std::uint64_t base = 0;  // lowest mapped address
    std::uint64_t size = 0;  // from the lowest to the highest mapped address
};

// False when the snapshot cannot be taken.
bool SnapshotThreads(std::vector<ThreadSnapshot>& threads);
// The executable and every file mapped with an executable part, in address order.
bool SnapshotModules(std::vector<ModuleSnapshot>& modules);
