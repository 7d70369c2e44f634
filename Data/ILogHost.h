#pragma once
// What the log component asks of the mode manager and the disk monitor.
#include <cstdint>

class ILogHost {
public:
    virtual ~ILogHost() = default;
    // The machine's logical number in the central system.
    virtual std::uint16_t GetLogicalId() = 0;
    virtual std::uint32_t GetMachineId() = 0;
    // The disk monitor's log-backup alarm: raised when failed, else cleared.
    virtual void OnLogBackupResult(bool failed) = 0;
};
