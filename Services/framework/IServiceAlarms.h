#pragma once
// The three alarm entry points of a service, as the driver library calls them
// and as a peer service hands on an alarm that belongs to this one.
#include <cstdint>
#include <string>

class IServiceAlarms {
public:
    virtual ~IServiceAlarms() = default;
    virtual int IntaSetAlarm(const std::string& package, const std::string& component, const std::string& key) = 0;
    virtual int IntaClearAlarm(const std::string& package, const std::string& component, const std::string& key) = 0;
    // `state` is never null.
    virtual int IntaGetAlarmState(const std::string& package, const std::string& component, const std::string& key,
                                  std::int32_t* state) = 0;
};
