/*
 * Prints the claim receipt for a sale that went wrong. Money events replace the kept counts of
 * inserted or returned coins and bills, and each handled event ends by refreshing the sale, the
 * refund and the transaction number. Line generation prints that kept state and adds the current
 * time, the incident's alarm text and a test mark where needed. Amounts are kept in tenths and
 * divided by 10 for printing.
 */
#include "Services/maintenancereceipt/CClaimAction.h"

#include <cstring>
#include <string>
#include <vector>

#include "Data/CHistories.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Clock.h"
#include "Services/cash/IReceiptCash.h"
#include "Services/maintenancereceipt/ReceiptTimeTexts.h"

namespace {

constexpr std::int16_t kMoneyInserted = 6;
constexpr std::int16_t kMoneyReturned = 8;
constexpr std::int16_t kMoneyReturnedAgain = 9;

}  // namespace

CClaimAction::CClaimAction(CHistories* histories, EMaintenanceActionCode code)
    : CReceiptActionBase(code, kAlarms | kReceipt | kCounters | kCash | kParameters),
      m_histories(histories),
      m_transaction(FindComponent<IReceiptTransaction>(APPLICATION_COMP)) {}

// Refreshes the sale and derives two figures from it. A claim of 500 with change of 200 leaves a
// refund of 300. With a base number of 100, 1 ticket issued out of 3 gives 102, as an incomplete
// sale adds one, while 3 out of 3 gives 103.
void CClaimAction::Prepare() {
    if (m_transaction) m_sale = m_transaction->GetClaimTransaction();
    m_refund = m_sale.claimAmount - m_sale.changeAmount;
    if (m_counters) {
        std::int32_t number = 0;
        // A failed read keeps the last base number.
        if (m_counters->GetValue(kCounterTransaction, number) == 0) m_baseTransactionNumber = number;
    }
    // Always from the kept base, so a repeated Prepare does not grow the number again.
    m_transactionNumber =
        m_baseTransactionNumber + m_sale.issuedCount + (m_sale.issuedCount != m_sale.quantity ? 1 : 0);
}

void CClaimAction::TakeReport(const CKIVEvent& event, std::uint16_t tag, std::array<std::int32_t, 16>& coins,
                              std::array<std::int32_t, 16>& bills) {
    // Each entry is three numbers: count, kind and face value. The zero fill gives unused entries
    // kind 0, which the loop skips, provided the event leaves them untouched. A failed read
    // returns before any kept count changes.
    std::vector<std::int32_t> report(kReportEntries * 3, 0);
    if (event.GetData(tag, report.data(), report.size() * sizeof(std::int32_t)) != 0) return;
    // The denominations the report names take its counts; the others keep theirs.
    std::array<std::int32_t, 16> newCoins{};
    std::array<std::int32_t, 16> newBills{};
    std::array<bool, 16> coinNamed{};
    std::array<bool, 16> billNamed{};
    for (std::size_t e = 0; e < kReportEntries; ++e) {
        const std::int32_t count = report[e * 3];
        const std::int32_t kind = report[e * 3 + 1];
        const std::int32_t face = report[e * 3 + 2];
        // Kind 1 is a coin and kind 2 a bill; other kinds are ignored.
        if (kind != 1 && kind != 2) continue;
        for (int i = 0; i < 16; ++i) {
            const std::int32_t value = FaceValue(kind == 1 ? IReceiptCash::kCoin : IReceiptCash::kBill, i);
            // A face value of 0 marks a position without a denomination, so it must not match an
            // entry whose face is 0.
            if (value == 0 || value != face) continue;
            // Entries of one face value add up.
            const auto index = static_cast<std::size_t>(i);
            (kind == 1 ? newCoins : newBills)[index] += count;
            (kind == 1 ? coinNamed : billNamed)[index] = true;
        }
    }
    // With 5 and 2 pieces kept for two coins, a report naming only the first with 3 leaves 3 and
    // 2. A denomination named with count 0 is set to 0.
    for (std::size_t i = 0; i < 16; ++i) {
        if (coinNamed[i]) coins[i] = newCoins[i];
        if (billNamed[i]) bills[i] = newBills[i];
    }
}

void CClaimAction::SetEventData(const CKIVEvent& event) {
    switch (event.GetUserType()) {
        case kMoneyInserted:
            TakeReport(event, 18, m_insertedCoins, m_insertedBills);
            break;
        case kMoneyReturned:
            TakeReport(event, 19, m_returnedCoins, m_returnedBills);
            break;
        case kMoneyReturnedAgain:
            // Writes to the same arrays as the other return event, so the later report wins for
            // the denominations it names.
            TakeReport(event, 20, m_returnedCoins, m_returnedBills);
            break;
        default:
            break;
    }
    // Runs for other event types too, so the sale figures are refreshed even when no money report
    // came.
    Prepare();
}

void CClaimAction::GenerateLines() {
    Line("TransactionNumberLabel", Values(m_transactionNumber));
    const ReceiptTimeTexts now = ParameterTimeTexts(m_parameters, platform::NowSeconds());
    Line("TXDate", Values(now.date));
    Line("TXTime", Values(now.time));
    if (m_alarms) {
        std::int16_t component = 0;
        std::int16_t alarm = 0;
        std::string description;
        std::string source;
        // Both numbers must be nonzero to identify an alarm. The warning belongs to this test
        // only: an identified alarm whose texts cannot be read leaves out the line without a
        // warning.
        if (m_histories != nullptr && m_histories->Incidents().GetIncidentAlarm(component, alarm) && component != 0 &&
            alarm != 0) {
            if (m_alarms->GetAlarmHistoryTexts(component, alarm, IsEnglish(), description, source) == 0)
                Line("IncidentType", Values(description));
        } else if (Trace()) {
            Trace()->Warning("No alarm causing a transaction incident has been raised !", 0, __FILE__, __LINE__);
        }
    }
    BlankLine();
    BlankLine();
    Line("SelectedFare", Values(m_sale.unitPrice / 10));
    IModeAccess* mode = GetModeAccess();
    if (mode && mode->IsTestMode()) {
        // The fixed wording steps in when the text is not configured, so a receipt in test mode is
        // still marked.
        if (HasText("TestTicket"))
            Line("TestTicket");
        else
            AddLayout("!!! TEST TICKET !!!");
    }
    Line("RequestedTicket", Values(m_sale.quantity));
    Line("TransactionValue", Values(m_sale.totalPrice / 10));
    Line("InsertedAmount", Values(m_sale.paidAmount / 10));
    Line("TicketIssued", Values(m_sale.issuedCount));
    // Worked out from the payment: 200 paid for a price of 150 shows 5. The next line shows the
    // change recorded in the sale, so the two can differ.
    Line("ChangeAmount", Values((m_sale.paidAmount - m_sale.totalPrice) / 10));
    Line("ReturnedFare", Values(m_sale.changeAmount / 10));
    BlankLine();
    MoneyBlocks({m_insertedCoins, m_insertedBills, m_returnedCoins, m_returnedBills}, "CoinItemLabel", "NoteItemLabel");
    if (HasText("RefundAtVOG")) {
        // Whole-number division drops the tenths: a refund of 305 prints as 30.
        Line("RefundAtVOG", Values(m_refund / 10));
        BlankLine();
    }
}
