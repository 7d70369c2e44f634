#pragma once
// The disk monitor as other components reach it: the log's archive-copy
// reports and the directory watches.
#include <cstdint>
#include <string_view>

class IDiskMonitor {
public:
    // What the watch operations answer.
    enum EResult : int {
        kOk = 0,
        kNotFound = 5,
    };

    virtual ~IDiskMonitor() = default;

    // The log component's report on its copy into the archive.
    virtual void OnLogBackupResult(bool failed) = 0;
    // kOk when the client's watch of the directory was found and removed.
    [[nodiscard]] virtual EResult RemoveDirectoryWatch(std::string_view directory, std::int32_t clientId) = 0;
    // kOk when the client's notifier of the directory (new, or the one it has) watches it.
    [[nodiscard]] virtual EResult AddDirectoryWatch(std::string_view directory, std::int32_t clientId) = 0;
};
