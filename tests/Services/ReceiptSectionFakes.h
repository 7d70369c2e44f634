/*
 * Answers register queries from one table that a test fills in. Only group 3 has values, and only
 * while the table is not empty; otherwise the query returns false and leaves the caller's map
 * untouched. The remaining calls do nothing.
 */
#pragma once
// The financial counters as the receipt sections read them.
#include <cstdint>
#include <map>

#include "Data/IFinancialCounter.h"
#include "tests/Services/MaintenanceReceiptFixture.h"

namespace receipttest {

class FakeFinancial : public NoComponent, public IFinancialCounter {
public:
    int SetFinancialReport(const STransactionReport&) override { return 0; }
    void ResetAR(EARResetReason) override {}
    void OnEndOfBusinessDay() override {}
    bool GetGroupRegisterValues(std::int32_t group, std::map<std::int32_t, std::int64_t>& values) override {
        if (group != 3 || registers.empty()) return false;
        values = registers;
        return true;
    }
    bool GetGroupRegisterAttributes(std::int32_t, std::map<std::int32_t, std::int32_t>&) override { return false; }
    std::map<std::int32_t, std::int64_t> registers;
};

}  // namespace receipttest
