/*
 * Turns a box event into the content lines of a receipt section. SetEventData decodes the box
 * record into the member fields, and GenerateLines later picks a layout by action code and
 * combines those fields with maintenance counters. The meaning of m_entry depends on the box: for
 * a coin or bill box it is the number of denominations, for hoppers, drums and banknote hoppers it
 * is the position of the single content. Amounts of boxes and hoppers are printed from values kept
 * in tenths.
 */
#include "Services/maintenancereceipt/CInsertExtractAction.h"

#include <algorithm>

#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "Services/cash/IReceiptCash.h"
#include "Services/cash/RororoduzHopperInfo.h"
#include "Services/maintenancereceipt/CassetteFaceValues.h"

namespace {

constexpr std::uint16_t kBoxRecordTag = 14;
// The maintenance counters the section prints.
constexpr int kCoinBoxLastTime = 1007;
constexpr int kBillBoxLastTime = 1008;
constexpr int kHopperLastTime = 1010;          // + the hopper's position
// Box 11 has position 7 and so reads counter 1013, box 12 has position 8 and reads 1014.
constexpr int kBankNoteHopperLastTime = 1006;  // + the position (7 or 8)
constexpr int kBillTrashBoxLastTime = 1015;
constexpr int kCoinHopperCounts = 600;         // + 1 and 2
constexpr int kCassetteCounts = 995;           // + 1 and 2
constexpr int kTrashBoxCassetteCounts = 1003;  // + 1 and 2
constexpr int kAddValueBillCount = 1038;
constexpr int kAddValueBillValue = 1039;
constexpr int kHopperSerial = 402;
constexpr int kHopperCoinType = 706;

// Sums are made in 64 bits and limited here, so a value too large stays at the 32-bit bound
// instead of wrapping.
std::int32_t Clamp(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

// An event from another source, or without a valid record, leaves the fields as they were. Box 14
// is accepted without taking anything, since its layout reads counters only.
void CInsertExtractAction::SetEventData(const CKIVEvent& event) {
    if (event.GetSource() != RORORODUZ_COMP) return;
    std::uint16_t at = 0;
    std::uint16_t length = 0;
    RororoduzHopperInfo record{};
    // The length must match exactly, because the whole structure is copied from the event.
    if (event.FindTag(kBoxRecordTag, at, length) != 0 || length != sizeof record ||
        event.GetData(kBoxRecordTag, &record, sizeof record) != 0)
        return;
    const std::int32_t box = record.boxId;
    if (box == 1 || box == 0) {
        m_serial = static_cast<std::int32_t>(record.serialNumber);
        TakePairs(record, box == 1 ? IReceiptCash::kCoin : IReceiptCash::kBill);
    } else if (box >= 2 && box <= 4) {
        m_serial = static_cast<std::int32_t>(record.serialNumber);
        // Boxes 2 to 4 become positions 1 to 3.
        TakeContent(record, box - 1);
        if (m_counters && Trace()) {
            Trace()->Debug("Coming from drivers>>>>><<<<< SN HOPPER !!!", static_cast<int>(Counter64(kHopperSerial)),
                           __FILE__, __LINE__);
            Trace()->Debug("Coming from drivers TYPE Coins !!!", static_cast<int>(Counter64(kHopperCoinType + m_entry)),
                           __FILE__, __LINE__);
            Trace()->Debug("Coming from drivers NB Coins !!!", static_cast<int>(Counter64(kCoinHopperCounts + m_entry)),
                           __FILE__, __LINE__);
        }
    } else if (box >= 5 && box <= 10) {
        // Boxes 5 to 10 become positions 1 to 6; the serial number is not taken, as the drum
        // layout does not print it.
        TakeContent(record, box - 4);
    } else if (box == 11 || box == 12) {
        m_serial = static_cast<std::int32_t>(record.serialNumber);
        // Boxes 11 and 12 become positions 7 and 8, clear of the drum positions 1 to 6.
        TakeContent(record, box - 4);
    } else if (box != 14) {
        // Box 13 (the token trash box) and unknown boxes print nothing.
        SetActionCode(MAINT_ACTION_NONE);
    }
}

void CInsertExtractAction::TakePairs(const RororoduzHopperInfo& record, std::uint32_t kind) {
    // A negative count from the record is treated as no denominations, which keeps the unsigned
    // loop below from running away.
    std::int32_t pairs = std::max<std::int32_t>(record.contentCount, 0);
    if (pairs > static_cast<std::int32_t>(kPositions)) {
        if (Trace())
            Trace()->Warning("CInsertExtractAction - more denominations than kept, the first 16 printed", pairs,
                             __FILE__, __LINE__);
        pairs = static_cast<std::int32_t>(kPositions);
    }
    // Here m_entry is a count, and the money box loops use it as their limit.
    m_entry = pairs;
    std::int64_t amount = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(pairs); ++i) {
        m_denominations[i] = record.contents[i].type;
        m_counts[i] = record.contents[i].count;
        // The record names denominations by type only, so their values are asked of the cash
        // service; TakeContent finds the value in the record itself.
        m_faceValues[i] = FaceValue(kind, m_denominations[i]);
        // Widened before multiplying, so that the product cannot overflow 32 bits.
        amount += static_cast<std::int64_t>(m_faceValues[i]) * m_counts[i];
    }
    m_amount = Clamp(amount);
}

// Fills the single slot at the box's position and leaves the others alone. The callers pass
// positions 1 to 8, which fit the 16 slots. For example, 40 items of unit value 5 at position 2
// give an amount of 200.
void CInsertExtractAction::TakeContent(const RororoduzHopperInfo& record, std::int32_t entry) {
    m_entry = entry;
    const auto at = static_cast<std::size_t>(entry);
    m_faceValues[at] = record.unitValue;
    m_counts[at] = record.itemNumber;
    m_amount = Clamp(static_cast<std::int64_t>(record.itemNumber) * record.unitValue);
}

// A position outside the array reads as 0, so the layouts can pass m_entry without testing it.
std::int32_t CInsertExtractAction::At(const std::array<std::int32_t, kPositions>& values, std::int32_t position) const {
    return position >= 0 && position < static_cast<std::int32_t>(kPositions)
               ? values[static_cast<std::size_t>(position)]
               : 0;
}

// Meaningful for coin and bill boxes, where the slots from 0 to m_entry are filled without gaps.
std::int32_t CInsertExtractAction::TotalCount() const {
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < m_entry && i < static_cast<std::int32_t>(kPositions); ++i) total += At(m_counts, i);
    return Clamp(total);
}

void CInsertExtractAction::MoneyBoxLines(const char* idKey, int lastTimeCounter, bool coins) {
    Line(idKey, Values(m_serial));
    OperatorLine();
    LastDateAndTimeLine(Counter(lastTimeCounter));
    DateAndTimeLine();
    BlankLine();
    Line(coins ? "CoinBoxAmount" : "NoteBoxAmount");
    for (std::int32_t i = 0; i < m_entry && i < static_cast<std::int32_t>(kPositions); ++i) {
        // Coins keep a fraction (5 prints 0.5), while notes are divided as integers (50 prints 5).
        if (coins)
            Pair("CoinBoxItemLabel", Values(At(m_faceValues, i) / 10.0), "CoinBoxItemValue", Values(At(m_counts, i)));
        else
            Pair("NoteBoxItemLabel", Values(At(m_faceValues, i) / 10), "NoteBoxItemValue", Values(At(m_counts, i)));
    }
    // Three coins of face value 5 and two of 10 print 5 coins and 3.5.
    LargeLine(coins ? "CoinBoxCount" : "NoteBoxCount", Values(TotalCount(), m_amount / 10.0));
}

// Shows the quantity just introduced, then the current content of both hoppers from their
// counters. The event concerns one hopper, so the other gets 0 in the first part.
void CInsertExtractAction::HopperInsertionLines(const char* valueKey, int firstCounter, int secondCounter,
                                                double firstFace, double secondFace) {
    // Parity tells the two hoppers apart for both kinds: positions 1 and 7 belong to the first
    // line, 2 and 8 to the second.
    const bool odd = m_entry % 2 != 0;
    OperatorLine();
    DateAndTimeLine();
    BlankLine();
    Line("IntroducedQtyTitle");
    Pair("HopperCountLabel", Values(1, firstFace), valueKey, Values(odd ? At(m_counts, m_entry) : 0));
    Pair("HopperCountLabel", Values(2, secondFace), valueKey, Values(odd ? 0 : At(m_counts, m_entry)));
    BlankLine();
    Line("HoppersCount");
    Pair("HopperCountLabel", Values(1, firstFace), valueKey, Values(Counter(firstCounter)));
    Pair("HopperCountLabel", Values(2, secondFace), valueKey, Values(Counter(secondCounter)));
}

// A code without a case, including the one set for an unknown box, adds no lines.
void CInsertExtractAction::GenerateLines() {
    const std::int32_t n = m_entry;
    switch (GetActionCode()) {
        case MAINT_ACTION_COIN_BOX_EXTRACTION:
            MoneyBoxLines("CoinBoxId", kCoinBoxLastTime, true);
            break;
        case MAINT_ACTION_BILL_BOX_EXTRACTION:
            MoneyBoxLines("NoteBoxId", kBillBoxLastTime, false);
            BlankLine();
            Line("AddValueBillCount", Values(Counter(kAddValueBillCount)));
            BlankLine();
            Line("AddValueBillValue", Values(Counter(kAddValueBillValue) / 10.0));
            break;
        case MAINT_ACTION_HOPPER_INSERTION:
            HopperInsertionLines("HopperCountValue", kCoinHopperCounts + 1, kCoinHopperCounts + 2, 1.0, 0.5);
            break;
        case MAINT_ACTION_HOPPER_EXTRACTION:
            Line("HopperId", Values(m_serial));
            OperatorLine();
            LastDateAndTimeLine(Counter(kHopperLastTime + n));
            DateAndTimeLine();
            BlankLine();
            Line("HoppersCount");
            Pair("HopperCountLabel", Values(n, At(m_faceValues, n) / 10.0), "HopperCountValue",
                 Values(At(m_counts, n)));
            break;
        case MAINT_ACTION_DRUM_INSERTION:
        case MAINT_ACTION_DRUM_EXTRACTION:
            Pair("RecyclerCountLabel", Values(n, At(m_faceValues, n)), "RecyclerCountValue", Values(At(m_counts, n)));
            Line("RecyclerAmount", Values(m_amount));
            break;
        case MAINT_ACTION_BANKNOTE_HOPPER_INSERTION:
            // The cassette values are in tenths, while the coin hoppers above pass their face
            // values directly.
            HopperInsertionLines("BankNoteHopperCountValue", kCassetteCounts + 1, kCassetteCounts + 2,
                                 CassetteFaceValue(1) / 10.0, CassetteFaceValue(2) / 10.0);
            break;
        case MAINT_ACTION_BANKNOTE_HOPPER_EXTRACTION:
            Line("BankNoteHopperId", Values(m_serial));
            OperatorLine();
            LastDateAndTimeLine(Counter(kBankNoteHopperLastTime + n));
            DateAndTimeLine();
            BlankLine();
            Line("HoppersCount");
            // Positions 7 and 8 are printed as hoppers 1 and 2.
            Pair("HopperCountLabel", Values(n - 6, At(m_faceValues, n) / 10.0), "BankNoteHopperCountValue",
                 Values(At(m_counts, n)));
            break;
        case MAINT_ACTION_BILL_TRASH_BOX:
            OperatorLine();
            LastDateAndTimeLine(Counter(kBillTrashBoxLastTime));
            DateAndTimeLine();
            BlankLine();
            Line("HoppersCount");
            // Both lines come from counters 1004 and 1005, as no content is taken from the event
            // for this box.
            Pair("NoteBoxItemLabel", Values(CassetteFaceValue(1) / 10), "NoteBoxItemValue",
                 Values(Counter(kTrashBoxCassetteCounts + 1)));
            Pair("NoteBoxItemLabel", Values(CassetteFaceValue(2) / 10), "NoteBoxItemValue",
                 Values(Counter(kTrashBoxCassetteCounts + 2)));
            break;
        default:
            break;
    }
}
