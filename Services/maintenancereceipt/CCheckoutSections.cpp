/*
 * Prints the checkout totals, either as they stand now or as stored in earlier checkouts. Each
 * section wraps its data in a source that returns a value for a register number, so one shared
 * routine lays out both. The live section looks first at the maintenance counters and then at the
 * audit registers, and prints one block. The history section prints a head and a block for each
 * chosen record. Money stays in tenths until it is printed.
 */
#include "Services/maintenancereceipt/CCheckoutSections.h"

#include <cstring>
#include <map>
#include <vector>

#include "Data/CHistories.h"
#include "Data/IFinancialCounter.h"
#include "kivtools/CTrace.h"
#include "Services/maintenancereceipt/CassetteFaceValues.h"
#include "Services/maintenancereceipt/ReceiptTimeTexts.h"

namespace {

// The checkout registers and the maintenance counters the live totals read them from.
constexpr std::pair<int, int> kLiveCounters[] = {
    {121, 558},  {122, 559},  {123, 561},  {165, 1016}, {166, 1017}, {167, 1018}, {168, 1019}, {169, 1020},
    {170, 1021}, {171, 1022}, {172, 1023}, {173, 1024}, {174, 1025}, {175, 1026}, {176, 1027}, {177, 1028},
    {178, 1029}, {179, 1030}, {180, 1031}, {181, 1032}, {182, 1009}, {183, 1010}, {184, 1040}, {185, 1041},
};

// Turns tenths into the printed unit: 1255 becomes 125.5.
double Money(std::int64_t tenths) { return static_cast<double>(tenths) / 10.0; }

}  // namespace

void CCheckoutTotalsSection::TotalsBlock(const Source& source) {
    const auto& value = source.value;
    // A count as the source prints it: one int live, two halves (low first) from a record.
    const auto count = [&](std::int64_t n) {
        // The source decides how many values the text receives: a live count of 7 passes 7 alone,
        // a stored one passes 7 and 0. Texts used with counts must suit both forms.
        if (!source.wide) return Values(static_cast<std::int32_t>(n));
        const auto bits = static_cast<std::uint64_t>(n);
        return Values(static_cast<std::int32_t>(bits & 0xFFFFFFFFu), static_cast<std::int32_t>(bits >> 32));
    };
    // Passes two halves whatever the source, unlike the count above; the token sale and QR code
    // count lines use it even for live totals.
    const auto halves = [&](std::int64_t n) {
        const auto bits = static_cast<std::uint64_t>(n);
        return Values(static_cast<std::int32_t>(bits & 0xFFFFFFFFu), static_cast<std::int32_t>(bits >> 32));
    };
    const auto money = [&](int reg) { return Values(Money(value(reg))); };

    Line("TotalTokenSaleAmount", money(12));
    BlankLine();
    Line("TotalSalesForQrCodeValue", money(88));
    BlankLine();
    Line("TotalBankNoteReceiveAmount", money(122));
    Line("TotalCoinReceiveAmount", money(121));
    Line("TotalRefundAmount", money(123));
    BlankLine();

    // Two hoppers of fixed (coins) or configured (banknotes) unit values.
    const auto hoppers = [&](const char* title, const char* valueKey, int first, std::int32_t unit1,
                             std::int32_t unit2) {
        Line(title);
        // The two hoppers sit in neighbouring registers, so the caller names only the first: 171
        // stands for 171 and 172.
        const std::int64_t n1 = value(first);
        const std::int64_t n2 = value(first + 1);
        Pair("HopperCountLabel", Values(1, Money(unit1)), valueKey, count(n1));
        Pair("HopperCountLabel", Values(2, Money(unit2)), valueKey, count(n2));
        // The sum is made in tenths and converted once: 30 coins of 10 and 4 coins of 5 make 320,
        // printed as 32.0.
        Pair("TotalCountLabel", {}, "TotalAmountValue", Values(Money(n1 * unit1 + n2 * unit2)));
        BlankLine();
    };
    // Unit values are in tenths too, so these print as 1.0 and 0.5.
    constexpr std::int32_t kHopper1Coin = 10;
    constexpr std::int32_t kHopper2Coin = 5;
    hoppers("TotalAddCoin", "HopperCountValue", 171, kHopper1Coin, kHopper2Coin);
    hoppers("TotalRetrieveCoinHopper", "HopperCountValue", 173, kHopper1Coin, kHopper2Coin);
    // The banknote values are fetched when the block prints and do not come from the source, so
    // live and stored blocks use them alike.
    const std::int32_t note1 = CassetteFaceValue(1);
    const std::int32_t note2 = CassetteFaceValue(2);
    hoppers("TotalAddBanknote", "BankNoteHopperCountValue", 175, note1, note2);
    hoppers("TotalRetrieveBanknote", "BankNoteHopperCountValue", 177, note1, note2);

    Line("TotalRetrieveTrashBill", money(179));
    Line("TotalRetrieveCoinBox", money(180));
    Line("TotalRetrieveBNA", money(181));
    BlankLine();

    const auto tokens = [&](const char* title, int first) {
        Line(title);
        const std::int64_t n1 = value(first);
        const std::int64_t n2 = value(first + 1);
        Pair("TokenHopperCountLabel", Values(1), "BankNoteHopperCountValue", count(n1));
        Pair("TokenHopperCountLabel", Values(2), "BankNoteHopperCountValue", count(n2));
        // This total is a number of pieces, so it goes through count and not through the money
        // conversion.
        Pair("TotalCountLabel", {}, "BankNoteHopperCountValue", count(n1 + n2));
        BlankLine();
    };
    tokens("TotalAddToken", 165);
    Line("TotalSaleToken", halves(value(7)));
    BlankLine();
    Line("TotalSalesForQrCodeCount", halves(value(87)));
    BlankLine();
    tokens("TotalRetrieveToken", 167);
    tokens("TotalTrashToken", 169);
    Line("TotalAddValueCount", count(value(184)));
    BlankLine();
    Line("TotalAddValueValue", money(185));
    if (Trace()) Trace()->Debug("End of Gen", 0, __FILE__, __LINE__);
}

int CCheckoutPrintAction::LiveCounter(int reg) {
    for (const auto& [number, counter] : kLiveCounters)
        if (number == reg) return counter;
    return -1;
}

void CCheckoutPrintAction::GenerateLines() {
    std::map<std::int32_t, std::int64_t> registers;
    // The result is ignored on purpose of the lookup below: a register that is absent from the map
    // prints as 0.
    if (m_financial) (void)m_financial->GetGroupRegisterValues(kCheckoutGroup, registers);
    Source live;
    // Every live value is read as 32 bits, as the counters and registers hold them.
    live.value = [&](int reg) -> std::int64_t {
        // The counter table takes precedence. Register 121 is read from counter 558, while
        // register 12 is not in the table and comes from the audit registers.
        const int counter = LiveCounter(reg);
        if (counter < 0) {
            const auto found = registers.find(reg);
            return found == registers.end() ? 0 : static_cast<std::int32_t>(found->second);
        }
        return Counter(counter);
    };
    TotalsBlock(live);
}

std::int64_t CCheckoutHistoryAction::RegisterOf(const CheckoutHistoryRecord& record, int reg) {
    // The bound keeps the copy below within the 200 registers.
    if (reg < 0 || reg >= kRegisters) return 0;
    std::int64_t value = 0;
    // Registers lie back to back, 8 bytes each, so register 182 starts at byte 1456. Copying the
    // bytes avoids any demand on their alignment.
    std::memcpy(&value, record.m_checkout.data() + static_cast<std::size_t>(reg) * sizeof value, sizeof value);
    return value;
}

void CCheckoutHistoryAction::GenerateLines() {
    std::vector<CheckoutHistoryRecord> records;
    if (m_histories != nullptr) m_histories->Checkouts().GetAll(records);
    const auto [begin, end] = ChosenRows(records.size());
    // The initial range (0, 0) prints nothing.
    if (m_firstRow == 0 && m_lastRow == 0) return;
    for (std::size_t row = begin; row < end; ++row) {
        const CheckoutHistoryRecord& record = records[row];
        Line("KivNumTxNum", Values(static_cast<std::int32_t>(record.m_transactionNumber[0]),
                                   static_cast<std::int32_t>(record.m_transactionNumber[1])));
        Line("OperatorId", Values(record.m_agentId));
        // Registers 182 and 183 hold the times of the previous and the present checkout, not
        // amounts.
        const ReceiptTimeTexts last = FixedTimeTexts(static_cast<std::time_t>(RegisterOf(record, 182)));
        const ReceiptTimeTexts now = FixedTimeTexts(static_cast<std::time_t>(RegisterOf(record, 183)));
        Line("LastCheckoutDateAndTime", Values(last.date, last.time));
        Line("CheckoutDateAndTime", Values(now.date, now.time));
        BlankLine();
        Source stored;
        stored.wide = true;
        // The function refers to the record without copying it. That holds because the block is
        // printed within this pass, while the vector stays unchanged.
        stored.value = [&record](int reg) { return RegisterOf(record, reg); };
        TotalsBlock(stored);
    }
}
