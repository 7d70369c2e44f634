#pragma once
// The host's alarm tool. The key is the alarm name; the host answers 0 even
// for a name its service does not know.
#include <cstdint>
#include <string>

class IDMAlarm {
public:
    virtual std::uint32_t SetAlarm(const std::string& package, const std::string& component,
                                   const std::string& key) = 0;
    virtual std::uint32_t ClearAlarm(const std::string& package, const std::string& component,
                                     const std::string& key) = 0;
    // Writes the alarm's state, non-zero when set; nothing when `state` is null.
    virtual std::uint32_t GetAlarmState(const std::string& package, const std::string& component,
                                        const std::string& key, std::int32_t* state) = 0;

protected:
    // No destructor slot: the host objects are never deleted through the interface.
    ~IDMAlarm() = default;
};
