#pragma once
// The checkout sections: the shift's totals now (code 64), from the audit
// registers of the checkout group and the maintenance counters, and the same
// totals of stored checkouts chosen by row (code 68), from the checkout
// history. Both print under the maintenance end title.
#include <cstdint>
#include <functional>

#include "Services/maintenancereceipt/CReceiptActionBase.h"

class CHistories;

struct CheckoutHistoryRecord;

class CCheckoutTotalsSection : public CReceiptActionBase {
public:
    static constexpr std::int32_t kCheckoutGroup = 3;
    static constexpr int kRegisters = 200;

protected:
    using CReceiptActionBase::CReceiptActionBase;

    // Where the block reads a register's value; `wide` prints counts as two 32-bit halves.
    struct Source {
        std::function<std::int64_t(int reg)> value;
        bool wide = false;
    };
    // The totals block from the source (registers numbered as in the checkout record).
    void TotalsBlock(const Source& source);
};

class CCheckoutPrintAction : public CCheckoutTotalsSection {
public:
    explicit CCheckoutPrintAction(EMaintenanceActionCode code = MAINT_ACTION_CHECKOUT_PRINT)
        : CCheckoutTotalsSection(code, kReceipt | kParameters | kApplication | kCounters | kCash | kFinancial) {}

    // The maintenance counter a checkout register is read from live; -1 for an audit register or none.
    static int LiveCounter(int reg);

protected:
    void GenerateLines() override;
};

class CCheckoutHistoryAction : public CCheckoutTotalsSection {
public:
    // The history read (or written) is the one of `histories`; none: an empty one.
    explicit CCheckoutHistoryAction(CHistories* histories = nullptr,
                                    EMaintenanceActionCode code = MAINT_ACTION_CHECKOUT_HISTORY)
        : CCheckoutTotalsSection(code, kReceipt | kParameters), m_histories(histories) {}
    void SetEventData(const CKIVEvent& event) override { TakeRowRange(event); }

    // A register's value in a record; 0 outside 0 to 199.
    static std::int64_t RegisterOf(const CheckoutHistoryRecord& record, int reg);

protected:
    void GenerateLines() override;

private:
    CHistories* const m_histories;
};
