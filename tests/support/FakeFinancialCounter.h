#pragma once
// Financial counters whose audit-register groups answer the values and
// attributes (display ids) a test sets, whatever group is asked.
#include <cstdint>
#include <map>

#include "Data/IFinancialCounter.h"
#include "tests/support/ApplicationNeighbourFakes.h"

namespace testsupport {

class FakeFinancialCounter : public CallRecorder, public IFinancialCounter {
public:
    int SetFinancialReport(const STransactionReport&) override { return 0; }
    void ResetAR(EARResetReason) override {}
    void OnEndOfBusinessDay() override {}
    bool GetGroupRegisterValues(std::int32_t, std::map<std::int32_t, std::int64_t>& out) override {
        out = values;
        return !out.empty();
    }
    bool GetGroupRegisterAttributes(std::int32_t, std::map<std::int32_t, std::int32_t>& out) override {
        out = displayIds;
        return !out.empty();
    }
    std::map<std::int32_t, std::int64_t> values;
    std::map<std::int32_t, std::int32_t> displayIds;
};

}  // namespace testsupport
