/*
 * Builds three receipt sections from machine counters and, for the two recycler ones, from a
 * report carried by an event. SetEventData copies the report into m_drums, and GenerateLines later
 * formats those drums beside counters read at that moment, so the event has to come first or the
 * drum figures stay 0. While it prints, the replenishment section also fills a history record,
 * which it hands over at the end. The trash section takes no event: it works from a count set
 * beforehand or from the counter.
 */
#include "Services/maintenancereceipt/CRecyclerSections.h"

#include <cstring>
#include <string>

#include "Data/CHistories.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IApplicationInfo.h"
#include "KivCore/ModeAccess.h"
#include "platform/Clock.h"
#include "Services/cash/IReceiptCash.h"

namespace {

constexpr int kTransactionCounter = 53;
constexpr int kDrumTypeCounter = 613;
constexpr int kDrumCountCounter = 607;
constexpr int kCoinBoxAmountCounter = 367;
constexpr int kCoinBoxIdCounter = 366;
constexpr std::int32_t kEventKind = 2;
constexpr std::int32_t kDirection = 6;

}  // namespace

void CRecyclerReplenishmentAction::SetEventData(const CKIVEvent& event) {
    // An event from another source or of another user type is ignored, leaving the drums and the
    // action code as they were.
    if (event.GetSource() != RORORODUZ_COMP || event.GetUserType() != kReportUserType) return;
    std::int32_t report[4][5] = {};
    // A report that cannot be read marks the section MAINT_ACTION_NONE and leaves before m_drums
    // is touched.
    if (!ReadTag(event, kReportTag, report, sizeof report)) {
        SetActionCode(MAINT_ACTION_NONE);
        return;
    }
    // Of the five values in a row, columns 2, 3 and 4 are kept, in the order of Drum's fields;
    // columns 0 and 1 are dropped.
    for (std::size_t j = 0; j < m_drums.size(); ++j) m_drums[j] = {report[j][2], report[j][3], report[j][4]};
}

void CRecyclerReplenishmentAction::GenerateLines() {
    EventHistoryRecord record;
    record.agentId = m_application ? m_application->GetAgentId() : 0;
    record.eventTime = static_cast<std::int32_t>(platform::NowSeconds());
    record.eventKind = kEventKind;
    record.recordType = kRecordType;
    record.direction = kDirection;
    if (m_page && m_cash && m_counters) {
        const std::int64_t transaction = Counter64(kTransactionCounter);
        if (HasText("TransactionNumberLabel")) {
            Line("TransactionNumberLabel", Values(static_cast<std::int32_t>(transaction)));
            // The history keeps the 64-bit number as two 32-bit halves, low half first: 4294967301
            // is stored as 5 and 1.
            const auto bits = static_cast<std::uint64_t>(transaction);
            record.transactionNumber[0] = static_cast<std::uint32_t>(bits & 0xFFFFFFFFu);
            record.transactionNumber[1] = static_cast<std::uint32_t>(bits >> 32);
            BlankLine();
        }
        ReplenishmentDrums drums;
        std::int32_t grandTotal = 0;
        std::int32_t insertedTotal = 0;
        for (int j = 0; j < 4; ++j) {
            const Drum& drum = m_drums[static_cast<std::size_t>(j)];
            const std::int32_t index = Counter(kDrumTypeCounter + j);
            const std::int32_t face = FaceValue(IReceiptCash::kCoin, index);
            // The grand total comes from the current counters and the cash service's face values,
            // not from the report. A type index outside 0 to 15 adds nothing, though its face
            // value is still printed and recorded.
            if (index >= 0 && index <= 15) grandTotal += Counter(kDrumCountCounter + j) * face;
            // The inserted total comes from the report alone: unit value 50 with counts going from
            // 10 to 30 adds 1000. A drum that ends with fewer coins lowers the total.
            insertedTotal += drum.unitValue * (drum.finalCount - drum.initialCount);
            drums.faceValues[j] = face;
            drums.unitValues[j] = drum.unitValue;
            drums.initialCounts[j] = drum.initialCount;
            drums.finalCounts[j] = drum.finalCount;
            record.drumInitialCounts[j] = drum.initialCount;
            record.drumFinalCounts[j] = drum.finalCount;
            record.drumUnitValues[j] = drum.unitValue;
            record.drumDenominationIndexes[j] = index;
            record.drumFaceValues[j] = face;
        }
        ReplenishmentRows(drums);
        Line("ReplenishmentTotalAmount", Values(insertedTotal));
        Line("ReplenishmentGrandTotalAmount", Values(grandTotal));
        record.grandTotal = grandTotal;
        record.insertedTotal = insertedTotal;
    }
    // A reprint of the same receipt records nothing more.
    if (m_recorded) return;
    // Set even when there is no history to write to, so a later generation adds no record either
    // way.
    m_recorded = true;
    if (m_histories != nullptr) m_histories->Events().AddEvent(record, Trace());
}

void CCoinRecyclerCountingAction::SetEventData(const CKIVEvent& event) {
    if (event.GetSource() != RORORODUZ_COMP || event.GetUserType() != kReportUserType) return;
    // Each drum takes 16 bytes: the result flag at 0, then 32-bit number, count and unit value at
    // 4, 8 and 12. They are copied with memcpy because a byte array does not promise the alignment
    // of an int32, and they are read in the machine's own byte order.
    std::uint8_t report[4][16] = {};
    if (!ReadTag(event, kReportTag, report, sizeof report)) {
        SetActionCode(MAINT_ACTION_NONE);
        return;
    }
    for (std::size_t j = 0; j < m_drums.size(); ++j) {
        Drum& drum = m_drums[j];
        drum.resultFlag = report[j][0];
        std::memcpy(&drum.number, &report[j][4], sizeof drum.number);
        std::memcpy(&drum.count, &report[j][8], sizeof drum.count);
        std::memcpy(&drum.unitValue, &report[j][12], sizeof drum.unitValue);
    }
}

void CCoinRecyclerCountingAction::GenerateLines() {
    Line("CoinBoxAmount", Values(Counter(kCoinBoxAmountCounter)));
    Line("CoinBoxId", Values(Counter(kCoinBoxIdCounter)));
    BlankLine();
    if (m_page && m_cash) {
        std::int32_t amount = 0;
        for (const Drum& drum : m_drums) {
            // Drum numbers are zero-based in the report and printed from 1, so number 0 appears as
            // 1.
            Pair("RecyclerCountLabel", Values(drum.number + 1, drum.unitValue), "RecyclerCountValue",
                 Values(drum.count));
            // The key's suffix is the reverse of the flag: a nonzero flag picks the text ending in
            // _0, a zero flag the one ending in _1.
            const std::string result =
                AgentScreenText("COIN_RECYCLER_COUNTING_GRID_RES",
                                std::string("COIN_RECYCLER_COUNTING_GRID_RES_") + (drum.resultFlag != 0 ? "0" : "1"));
            Pair("RecyclerResultLabel", Values(drum.number + 1), "RecyclerResultValue", Values(result));
            amount += drum.count * drum.unitValue;
        }
        Line("RecyclerAmount", Values(amount));
    }
    BlankLine();
}

void CRestTokenTrashAction::GenerateLines() {
    OperatorLine();
    DateAndTimeLine();
    BlankLine();
    // The optional is tested for presence, not value, so a stored count of 0 is printed as 0 and
    // does not fall back to the counter.
    const std::int32_t count = m_countBefore ? *m_countBefore : Counter(kTrashCounter);
    Line("TrashBoxResetInitialQty");
    Line("TrashBoxResetItem", Values(count));
    BlankLine();
    Line("TrashBoxResetFinalQty");
    // The final quantity is a fixed 0; the counter is not read again here.
    Line("TrashBoxResetItem", Values(0));
}
