#pragma once
// What the security agent needs of other components at activation: the alarm
// manager and the maintenance counters, reached through the mode manager.
#include <cstdint>

class ISecurityAgentHost {
public:
    virtual ~ISecurityAgentHost() = default;
    // False when the alarm manager does not exist.
    virtual bool SignalAlarm(int component, int alarm, int value) = 0;
    // False when the maintenance counters do not exist.
    virtual bool HasMaintenanceCounters() = 0;
    virtual void SetMaintenanceCounter(int index, std::int64_t value) = 0;
    virtual std::int64_t GetMaintenanceCounter(int index) = 0;
    virtual void AddMaintenanceCounter(int index, std::int64_t amount) = 0;
    virtual void SaveMaintenanceCounters() = 0;
};
