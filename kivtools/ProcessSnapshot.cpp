/*
 * Reads the process's own entries under /proc to list its threads, with their processor times, and
 * the executable files mapped into it. Both snapshots clear the caller's list first and return it
 * sorted, threads by id and modules by base address. They return false when the source cannot be
 * opened.
 */
#include "kivtools/ProcessSnapshot.h"

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Seconds since 1970 at which the machine started ("btime" of /proc/stat).
std::time_t BootTime() {
    std::ifstream in("/proc/stat");
    std::string key;
    while (in >> key) {
        if (key == "btime") {
            long long seconds = 0;
            in >> seconds;
            return static_cast<std::time_t>(seconds);
        }
        // Skips the rest of the line, so only the first word of each line is compared with the
        // key.
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    // Without a boot time, thread start times count from 1970.
    return 0;
}

// Fields of a /proc stat line after the command name, numbered from 3 (the state) as in proc(5).
bool ReadStatFields(const fs::path& file, std::vector<std::string>& fields) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) return false;
    // The command name may itself hold spaces and parentheses, so the last ')' is the one that
    // ends it.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(line.substr(close + 1));
    // Three empty entries make the index equal the field number, with the state at 3.
    fields.assign(3, std::string());
    for (std::string field; rest >> field;) fields.push_back(field);
    // Index 22, the start time, is the highest one read by SnapshotThreads.
    return fields.size() > 22;
}

// Gives 0 for text that is no number or is out of range, so one bad field does not end the
// snapshot.
long long Number(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

bool SnapshotThreads(std::vector<ThreadSnapshot>& threads) {
    threads.clear();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) return false;
    // The length of one clock tick: at 100 ticks per second it is 100,000 units, and 250 ticks
    // become 25,000,000 units, or 2.5 s.
    const std::uint64_t per100ns = 10'000'000ULL / static_cast<std::uint64_t>(ticksPerSecond);
    const std::time_t boot = BootTime();

    std::error_code ec;
    fs::directory_iterator it("/proc/self/task", ec);
    if (ec) return false;
    std::vector<std::string> fields;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // Keeps the threads read so far, and the result is still true.
        if (ec) break;
        if (!ReadStatFields(it->path() / "stat", fields)) continue;  // the thread ended meanwhile
        ThreadSnapshot t;
        t.id = static_cast<int>(Number(it->path().filename().string()));
        t.userTime100ns = static_cast<std::uint64_t>(Number(fields[14])) * per100ns;
        t.kernelTime100ns = static_cast<std::uint64_t>(Number(fields[15])) * per100ns;
        t.priority = static_cast<long>(Number(fields[18]));
        t.nice = static_cast<long>(Number(fields[19]));
        // The field counts ticks since boot; 12345 ticks at 100 per second are 123 whole seconds.
        t.started = boot + static_cast<std::time_t>(Number(fields[22]) / ticksPerSecond);
        threads.push_back(t);
    }
    std::sort(threads.begin(), threads.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return true;
}

bool SnapshotModules(std::vector<ModuleSnapshot>& modules) {
    modules.clear();
    std::ifstream in("/proc/self/maps");
    if (!in) return false;
    std::error_code ec;
    const std::string exe = fs::read_symlink("/proc/self/exe", ec).string();

    // Starts inverted, so the first mapping sets both ends through min and max.
    struct Range {
        std::uint64_t low = UINT64_MAX;
        std::uint64_t high = 0;
        bool executable = false;
    };
    // A file is usually mapped in several pieces; keying by path merges them into one range.
    std::map<std::string, Range> byFile;
    std::string line;
    while (std::getline(in, line)) {
        // "start-end perms offset dev inode path"
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        if (!(fields >> range >> perms >> offset >> device >> inode)) continue;
        // Takes the rest of the line, because a path may contain spaces.
        std::getline(fields >> std::ws, path);
        // Drops anonymous memory and entries such as "[heap]", which have no file behind them.
        if (path.empty() || path.front() != '/') continue;
        const auto dash = range.find('-');
        if (dash == std::string::npos) continue;
        const std::uint64_t low = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t high = std::stoull(range.substr(dash + 1), nullptr, 16);
        Range& r = byFile[path];
        r.low = std::min(r.low, low);
        r.high = std::max(r.high, high);
        r.executable = r.executable || perms.find('x') != std::string::npos;
    }
    for (const auto& [path, r] : byFile) {
        // Leaves out files mapped only as data, but keeps the program itself in any case.
        if (!r.executable && path != exe) continue;
        // The size spans from the lowest to the highest address, gaps included: pieces
        // 0x1000-0x3000 and 0x5000-0x6000 give base 0x1000 and size 0x5000.
        modules.push_back({fs::path(path).filename().string(), r.low, r.high - r.low});
    }
    // The map is ordered by path, so the address order has to be made here.
    std::sort(modules.begin(), modules.end(), [](const auto& a, const auto& b) { return a.base < b.base; });
    return true;
}
