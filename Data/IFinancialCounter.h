#pragma once
// The audit registers as other components reach them: bookings of
// transaction reports, resets and the groups' values.
#include <cstdint>
#include <map>

#include "Data/EARResetReason.h"
#include "Data/XdrLogRecords.h"

class IFinancialCounter {
public:
    // What SetFinancialReport answers; any other value is the failure of the
    // save that followed the booking (the booking stays in memory).
    enum EResult : int {
        kOk = 0,
        kNoHandler = 2,
    };

    virtual ~IFinancialCounter() = default;

    // Books the report and saves the registers.
    [[nodiscard]] virtual int SetFinancialReport(const STransactionReport& report) = 0;
    virtual void ResetAR(EARResetReason reason) = 0;
    // The group's (register, value) pairs; false when none (or group 5 or more).
    virtual bool GetGroupRegisterValues(std::int32_t group, std::map<std::int32_t, std::int64_t>& values) = 0;
    // The group's (register, display id) pairs; false when none.
    virtual bool GetGroupRegisterAttributes(std::int32_t group, std::map<std::int32_t, std::int32_t>& attributes) = 0;
    virtual void OnEndOfBusinessDay() = 0;
};
