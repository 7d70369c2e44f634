/*
 * Books an extracted box from a table: the record's first field picks a row of kRows, and that row
 * names the counters, the bridge kind and the checkout step to return. BookBoxExtraction stamps
 * the time counter, adds the amount if the row has one, then tells the bridge. The order matters
 * around the bridge call: the old time is read before it is overwritten, the counters tied to box
 * 14 are cleared before the call, and those of box 0 after it.
 */
#include "Appli/src/maintenance/devices/MaintenanceBoxBooking.h"

#include <cstring>
#include <initializer_list>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTrace.h"

namespace {

constexpr std::size_t kAmountOffset = 24;
constexpr std::size_t kHopperValueOffset = 32;
constexpr int kNone = -1;

struct BoxRow {
    std::int32_t box;
    int timeCounter;
    int amountCounter;         // kNone: no amount
    std::size_t amountOffset;  // of the record's value added to it
    int bridgeKind;            // kNone: the bridge is not told
    int checkoutStep;          // 0: none
    const char* amountTrace;   // null: not traced
};

// Example: box 11 stamps counter 1013, adds the value at byte 32 of the record to counter 1028,
// calls the bridge with kind 2 and returns step 6.
constexpr BoxRow kRows[] = {
    {0, 1008, 1032, kAmountOffset, 0, 5, nullptr},
    {1, 1007, 1031, kAmountOffset, 1, 4, nullptr},
    {11, 1013, 1028, kHopperValueOffset, 2, 6, "CHECKOUT_TOTAL_EXTRACT_BILLS_HOPPER_0"},
    {12, 1014, 1029, kHopperValueOffset, 3, 7, "CHECKOUT_TOTAL_EXTRACT_BILLS_HOPPER_1"},
    {14, 1015, kNone, 0, 4, 8, nullptr},
    {2, 1011, kNone, 0, kNone, 9, nullptr},
    {3, 1012, kNone, 0, kNone, 0, nullptr},
};

void Zero(IMaintenanceCounter& counters, std::initializer_list<int> indexes) {
    for (int index : indexes) (void)counters.SetValue(index, 0, true);
}

}  // namespace

std::int32_t BoxValueAt(const MaintenanceBoxRecord& record, std::size_t offset) {
    std::int32_t value = 0;
    // Copied bytewise because the offset need not be aligned for a 32-bit read; offset + 4 must
    // stay within the record.
    std::memcpy(&value, record.data() + offset, sizeof value);
    return value;
}

std::int32_t BoxIdOf(const MaintenanceBoxRecord& record) { return BoxValueAt(record, 0); }

int BookBoxExtraction(IMaintenanceCounter& counters, IMaintenanceBridge* bridge, const MaintenanceBoxRecord& record,
                      std::int64_t now, IAutomatonTrace* trace) {
    const std::int32_t box = BoxIdOf(record);
    const BoxRow* row = nullptr;
    for (const BoxRow& r : kRows)
        if (r.box == box) row = &r;
    // An unknown box touches no counter. Its 0 looks the same to the caller as that of box 3,
    // which is booked but has no following step.
    if (row == nullptr) return 0;
    // Fetched before the new time is stored, because the bridge gets both times.
    std::int64_t previous = 0;
    (void)counters.GetValue64(row->timeCounter, previous);
    (void)counters.SetValue64(row->timeCounter, now, true);
    if (trace != nullptr)
        trace->Line(CTrace::kInfo,
                    AutomatonText("BookBoxExtraction - box %d taken out: time counter %d", box, row->timeCounter));
    if (row->amountCounter != kNone) {
        std::int64_t before = 0;
        (void)counters.GetValue64(row->amountCounter, before);
        const std::int32_t added = BoxValueAt(record, row->amountOffset);
        (void)counters.Add(row->amountCounter, added, true);
        // The value read before the addition serves these traces only; the counter itself changes
        // through Add.
        if (row->amountTrace != nullptr && trace != nullptr) {
            trace->Line(CTrace::kDebug, AutomatonText("%s  - GetValue=%d", row->amountTrace, static_cast<int>(before)));
            trace->Line(CTrace::kDebug,
                        AutomatonText("%s  - SetValue=%d", row->amountTrace, static_cast<int>(before + added)));
        }
    }
    if (box == 14) Zero(counters, {1004, 1005, 1006});
    if (row->bridgeKind != kNone && bridge != nullptr)
        (void)bridge->TreatBoxData(row->bridgeKind, record, previous, now);
    if (box == 0) Zero(counters, {1038, 1039});
    return row->checkoutStep;
}
