#pragma once
// The claim section (code 54): the current transaction of a failed sale, the
// money inserted and returned, and the alarm that caused the incident.
// Counts of the money reports with one face value add up; the transaction
// number is recomputed from counter 53 at each Prepare.
#include <array>

#include "Services/maintenancereceipt/CReceiptActionBase.h"
#include "Services/maintenancereceipt/IReceiptTransaction.h"

class CHistories;
class IReceiptTransaction;

class CClaimAction : public CReceiptActionBase {
public:
    static constexpr int kCounterTransaction = 53;
    static constexpr std::size_t kReportEntries = 100;

    // The faulty alarm is the incident history's of `histories`; none: no alarm line.
    explicit CClaimAction(CHistories* histories = nullptr, EMaintenanceActionCode code = MAINT_ACTION_CLAIM);

    void Prepare() override;
    void SetEventData(const CKIVEvent& event) override;

    std::int32_t GetTransactionNumber() const { return m_transactionNumber; }
    const std::array<std::int32_t, 16>& InsertedCoins() const { return m_insertedCoins; }
    const std::array<std::int32_t, 16>& InsertedBills() const { return m_insertedBills; }
    const std::array<std::int32_t, 16>& ReturnedCoins() const { return m_returnedCoins; }
    const std::array<std::int32_t, 16>& ReturnedBills() const { return m_returnedBills; }

protected:
    void GenerateLines() override;

private:
    void TakeReport(const CKIVEvent& event, std::uint16_t tag, std::array<std::int32_t, 16>& coins,
                    std::array<std::int32_t, 16>& bills);

    CHistories* const m_histories;
    IReceiptTransaction* m_transaction = nullptr;
    std::int32_t m_transactionNumber = 0;
    std::int32_t m_baseTransactionNumber = 0;
    std::array<std::int32_t, 16> m_insertedCoins{};
    std::array<std::int32_t, 16> m_insertedBills{};
    std::array<std::int32_t, 16> m_returnedCoins{};
    std::array<std::int32_t, 16> m_returnedBills{};
    ReceiptClaimTransaction m_sale;
    std::int32_t m_refund = 0;
};
