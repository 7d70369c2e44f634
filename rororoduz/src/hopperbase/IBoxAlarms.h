#pragma once
// The alarms a cash box raises, cached by the peripheral that owns it: the
// host hears of an alarm only when its cached state changes.
#include <string>

class IBoxAlarms {
public:
    // Adds the name to those whose states InitializeCachedAlarmStates reads.
    virtual void RegisterAlarmName(const std::string& alarmName) = 0;
    // Reads every registered alarm's state from the host into the cache.
    virtual void InitializeCachedAlarmStates() = 0;
    // The cached state; false for a name not registered.
    virtual bool GetAlarmState(const std::string& alarmName) = 0;
    virtual void SetAlarm(const std::string& alarmName) = 0;
    virtual void ClearAlarm(const std::string& alarmName) = 0;

protected:
    ~IBoxAlarms() = default;
};
