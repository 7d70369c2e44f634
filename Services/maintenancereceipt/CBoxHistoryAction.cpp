/*
 * Prints the chosen rows of one box's history, with a layout that depends on the kind of box. The
 * history block and the kind arrive through one call and the row range through the event; both are
 * needed before lines are generated. Each printed entry starts with a common head, followed by its
 * denominations or hopper counts, with sums taken over the listed denominations.
 */
#include "Services/maintenancereceipt/CBoxHistoryAction.h"

#include <algorithm>

#include "Services/maintenancereceipt/CassetteFaceValues.h"

namespace {

constexpr std::int32_t kBillBox = 0;
constexpr std::int32_t kCoinBox = 1;
constexpr std::int32_t kFirstCassette = 2;
constexpr std::int32_t kSecondCassette = 3;
constexpr std::int32_t kTrashBox = 4;

// The denominations an entry lists: its number, within 0 to 10.
int Denominations(const BoxHistoryEntry& entry) {
    const int count = entry.denominationCount;  // by value: the packed field is misaligned
    return std::clamp(count, 0, static_cast<int>(BoxHistoryEntry::kDenominations));
}

struct Totals {
    std::int32_t count = 0;
    std::int64_t amount = 0;
};

// Sums in 64 bits and limits only the count to the 32-bit range. Face values 50 and 100 with
// counts 3 and 2 give a count of 5 and an amount of 350.
Totals EntryTotals(const BoxHistoryEntry& entry) {
    Totals totals;
    std::int64_t count = 0;
    for (int i = 0; i < Denominations(entry); ++i) {
        count += entry.counts[i];
        totals.amount += static_cast<std::int64_t>(entry.facialValues[i]) * entry.counts[i];
    }
    totals.count = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, INT32_MIN, INT32_MAX));
    return totals;
}

}  // namespace

void CBoxHistoryAction::SetExtraData(std::span<const std::uint8_t> block, std::int32_t kind) {
    m_block = ReadBoxHistoryBlock(block);
    m_kind = kind;
}

void CBoxHistoryAction::EntryHead(const BoxHistoryEntry& entry, bool withBoxId, const char* idKey) {
    Line("KivNumTxNum", Values(static_cast<std::int32_t>(entry.transactionNumber)));
    if (withBoxId) Line(idKey, Values(static_cast<std::int32_t>(entry.serialNumber)));
    Line("OperatorId", Values(static_cast<std::int32_t>(entry.agentId)));
    LastDateAndTimeLine(static_cast<std::time_t>(entry.previousTime));
    DateAndTimeLine(static_cast<std::time_t>(entry.operationTime));
    BlankLine();
}

void CBoxHistoryAction::MoneyBoxEntry(const BoxHistoryEntry& entry, bool coins) {
    EntryHead(entry, true, coins ? "CoinBoxId" : "NoteBoxId");
    Line(coins ? "CoinBoxAmount" : "NoteBoxAmount");
    // Face values are in tenths. Coins are divided by 10.0 to keep the fraction, so 5 prints as
    // 0.5, while bills are divided by the integer 10.
    for (int i = 0; i < Denominations(entry); ++i) {
        if (coins)
            Pair("CoinBoxItemLabel", Values(entry.facialValues[i] / 10.0), "CoinBoxItemValue", Values(entry.counts[i]));
        else
            Pair("NoteBoxItemLabel", Values(entry.facialValues[i] / 10), "NoteBoxItemValue", Values(entry.counts[i]));
    }
    const Totals totals = EntryTotals(entry);
    LargeLine(coins ? "CoinBoxCount" : "NoteBoxCount", Values(totals.count, static_cast<double>(totals.amount) / 10.0));
}

void CBoxHistoryAction::BankNoteHopperEntry(const BoxHistoryEntry& entry) {
    // The head reads the key only when a box id is wanted, so a null key is allowed here.
    EntryHead(entry, false, nullptr);
    const Totals totals = EntryTotals(entry);
    // Kinds 2 and 3 become hopper numbers 1 and 2. The label takes the first face value only,
    // while the count covers all listed denominations.
    auto pair = [&] {
        Pair("HopperCountLabel", Values(m_kind - 1, entry.facialValues[0] / 10.0), "BankNoteHopperCountValue",
             Values(totals.count));
    };
    if (entry.insertion == 0) {
        Line("HoppersCount");
        pair();
        return;
    }
    Line("IntroducedQtyTitle");
    pair();
    BlankLine();
    Line("HoppersCount");
    pair();
}

void CBoxHistoryAction::TrashBoxEntry(const BoxHistoryEntry& entry) {
    EntryHead(entry, false, nullptr);
    const Totals totals = EntryTotals(entry);
    // The first line takes denominationCount as its quantity and the second takes the rest of the
    // total: with 4 and a total of 10 the lines show 4 and 6.
    Pair("NoteBoxItemLabel", Values(CassetteFaceValue(1) / 10), "NoteBoxItemValue", Values(entry.denominationCount));
    Pair("NoteBoxItemLabel", Values(CassetteFaceValue(2) / 10), "NoteBoxItemValue",
         Values(static_cast<std::int32_t>(static_cast<std::int64_t>(totals.count) - entry.denominationCount)));
}

void CBoxHistoryAction::GenerateLines() {
    // The range is cut to the rows the block can hold. The initial range would run from 1 to 0, so
    // the loop does not start.
    const int first = std::max<std::int32_t>(m_firstRow, 1);
    const int last = std::min<std::int32_t>(m_lastRow, BoxHistoryBlock::kEntries);
    for (int row = first; row <= last; ++row) {
        // Row 1 passes 0, the latest entry, and higher rows step back from there.
        const BoxHistoryEntry& entry = m_block.entries[BoxHistoryIndex(m_block.latest, row - 1)];
        // Money boxes and the trash box skip insertions, but a skipped entry still uses up its
        // row, so fewer entries than rows may print.
        const bool extraction = entry.insertion == 0;
        switch (m_kind) {
            case kBillBox:
            case kCoinBox:
                if (extraction) MoneyBoxEntry(entry, m_kind == kCoinBox);
                break;
            case kFirstCassette:
            case kSecondCassette:
                BankNoteHopperEntry(entry);
                break;
            case kTrashBox:
                if (extraction) TrashBoxEntry(entry);
                break;
            default:
                break;
        }
    }
}
