#pragma once
// A status section of a maintenance start or end receipt: the state of the
// cash boxes, hoppers or token containers.
#include <array>
#include <cstdint>

// The 38 fields of one status entry; the last receives the status type.
using MaintenanceStatusEntry = std::array<std::int32_t, 38>;

class IStatus {
public:
    virtual ~IStatus() = default;
    virtual bool Print(std::int32_t& x, std::int32_t& y) = 0;
    // Builds the lines from the current counters and writes the printed values into the entry.
    virtual void Fill(MaintenanceStatusEntry& entry) = 0;
};
