#pragma once
// The accounting section (code 51): the registers of the accounting group (3)
// of the financial counters, in register order.
#include <cstdint>
#include <utility>
#include <vector>

#include "Services/maintenancereceipt/CReceiptActionBase.h"

class CAccountingRatesAction : public CReceiptActionBase {
public:
    static constexpr std::int32_t kAccountingGroup = 3;
    static constexpr std::size_t kMaxRegisters = 1000;

    explicit CAccountingRatesAction(EMaintenanceActionCode code = MAINT_ACTION_ACCOUNTING)
        : CReceiptActionBase(code, kReceipt | kFinancial) {}

    // "007" for 7; empty outside 0 to 999.
    static std::string RegisterLabel(std::int32_t number);

protected:
    void GenerateLines() override;

private:
    std::vector<std::pair<std::int32_t, std::int64_t>> m_registers;
};
