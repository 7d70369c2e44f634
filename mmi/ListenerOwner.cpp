/*
 * Finds the owner of a listening port in two steps: it collects the inodes of the sockets
 * listening on the port from the kernel's TCP tables, then looks for one of them among the
 * process's open descriptors.
 */
#include "mmi/ListenerOwner.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace {

constexpr const char* kListenState = "0A";

// Inodes of the sockets listening on `port` in one of /proc/net/tcp{,6}.
void ListenInodes(const char* table, std::uint16_t port, std::set<std::string>& inodes) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const std::size_t colon = local.rfind(':');
        if (colon == std::string::npos || state != kListenState) continue;
        // The port follows the last colon in hexadecimal: a local address ending in ":1F90" is
        // port 8080.
        if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
    }
}

}  // namespace

bool ListenerBelongsTo(pid_t pid, std::uint16_t port) {
    if (pid <= 0) return false;
    std::set<std::string> inodes;
    ListenInodes("/proc/net/tcp", port, inodes);
    ListenInodes("/proc/net/tcp6", port, inodes);
    if (inodes.empty()) return false;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        const std::string target = std::filesystem::read_symlink(it->path(), error).string();
        if (error) {
            // A descriptor may close between the listing and this read. The error is cleared
            // because the loop condition would otherwise end the search there.
            error.clear();
            continue;
        }
        // "socket:[12345]" has 14 characters; skipping 8 and taking 14 - 9 = 5 leaves the inode
        // "12345".
        if (target.rfind("socket:[", 0) == 0 && inodes.count(target.substr(8, target.size() - 9))) return true;
    }
    return false;
}
