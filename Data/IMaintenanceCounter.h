#pragma once
// The maintenance counters as other components reach them: 2000 persistent
// signed 64-bit counters of the machine's activity.
#include <cstdint>

class IMaintenanceCounter {
public:
    // What the counter operations answer; any other value is the failure of
    // the context save that followed the change (the change stays in memory).
    enum EResult : int {
        kOk = 0,
        kBadIndex = 2,
        kOutOf32Bits = 35,
        kOverflow = 36,
    };

    virtual ~IMaintenanceCounter() = default;

    [[nodiscard]] virtual int SetValue(int index, std::int32_t value, bool save) = 0;
    [[nodiscard]] virtual int SetValue64(int index, std::int64_t value, bool save) = 0;
    [[nodiscard]] virtual int GetValue(int index, std::int32_t& value) const = 0;
    [[nodiscard]] virtual int GetValue64(int index, std::int64_t& value) const = 0;
    [[nodiscard]] virtual int Add(int index, std::int32_t delta, bool save) = 0;
    [[nodiscard]] virtual int Add64(int index, std::int64_t delta, bool save) = 0;

    // Folds the whole minutes of each running duration into its minutes
    // counter, then copies counter 118 into 172.
    virtual void UpdateDurationCounters() = 0;
};
