/*
 * Collects the financial stock from three sources and turns it into bytes for the network. Build
 * reads the cash boxes, derives their states from the alarms and the element state, and adds the
 * bill hoppers and bill trash from the maintenance counters. NetworkBytes then writes the finished
 * record field by field, so the order of its statements is the order of the data. Nothing is kept
 * between calls.
 */
#include "Data/LogFinancialStock.h"

#include <cstring>

#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTrace.h"
#include "kivtools/ReverseBytes.h"

namespace logstock {

namespace {

// Alarms of the cash service that give the boxes' states.
constexpr int kTillFull = 8, kTillAlmostFull = 9;               // cash box 1
// State receives the empty and low alarms in the places of full and almost full, so for a hopper 2
// means empty and 1 means low.
constexpr int kHopper1Empty = 23, kHopper1Low = 20;             // cash box 2
constexpr int kHopper2Empty = 24, kHopper2Low = 21;             // cash box 3
constexpr int kNotesFull = 16, kNotesAlmostFull = 17;           // cash box 0
constexpr std::size_t kHopper1Absent = 9, kHopper2Absent = 10;  // element-state bytes

std::uint32_t Counter(const IMaintenanceCounter& counters, int index) {
    std::int32_t value = 0;
    // When GetValue answers anything but 0 the counter counts as 0, so an unreadable counter
    // cannot be told from a zero one.
    if (counters.GetValue(index, value) != 0) return 0;
    return static_cast<std::uint32_t>(value);
}

// Absence outranks both alarms, and full outranks almost full: with both raised the result is 2.
std::uint8_t State(bool absent, bool full, bool almostFull) {
    if (absent) return 3;
    if (full) return 2;
    return almostFull ? 1 : 0;
}

StockItem Item(const RororoduzBoxInformation& box, std::size_t entry) {
    return {box.types[entry], box.pieces[entry],
            static_cast<std::uint32_t>(box.pieces[entry]) * static_cast<std::uint32_t>(box.unitValues[entry])};
}

// A box's first item with the box's total amount.
StockItem First(const RororoduzBoxInformation& box) { return {box.types[0], box.pieces[0], box.amount}; }

StockBlock BillHopper(const IMaintenanceCounter& counters, std::uint16_t number, CTrace& trace) {
    StockBlock block{};
    block.Field1 = number;
    block.Field2 = Counter(counters, number == 1 ? 994 : 995);
    block.Field3 = static_cast<std::uint16_t>(Counter(counters, number == 1 ? 996 : 997));
    // Uses the count already cut to 16 bits, so the amount agrees with the count in the record:
    // unit 500 and count 20 give 10000.
    block.Field4 = block.Field2 * block.Field3;
    block.Field5 = Counter(counters, number == 1 ? 1004 : 1005);
    const unsigned unit = block.Field2, count = block.Field3, amount = block.Field4, rejects = block.Field5;
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                " FSTOCKS - Bill hopper: number %u, unit amount %u, count %u, amount %u, reject times %u",
                static_cast<unsigned>(number), unit, count, amount, rejects);
    return block;
}

// Appends sizeof(T) bytes, so the type of a field decides its length in the data; widening one
// moves everything after it.
template <typename T>
void Put(std::vector<std::uint8_t>& out, T value) {
    std::uint8_t bytes[sizeof(T)];
    ReverseBytes(&value, bytes, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

StockStatus Build(ILogCashService& cash, const std::uint8_t (&elementState)[ILogCashService::kElementStateSize],
                  const IsRaised& isRaised, const IMaintenanceCounter& counters, CTrace& trace) {
    RororoduzBoxInformation boxes[10];
    for (const int id : {1, 0, 2, 3, 5, 6, 7, 8, 9}) cash.GetInformation(id, &boxes[id]);
    StockStatus stock;
    // Clears what is not filled below: the item of an absent hopper and the first four fields of
    // the third block.
    std::memset(&stock, 0, sizeof stock);

    const RororoduzBoxInformation& till = boxes[1];
    stock.Field1 = State(till.present == 0, isRaised(kTillFull), isRaised(kTillAlmostFull));
    stock.Field2 = till.amount;
    for (std::size_t i = 0; i < 5; ++i) stock.Items3[i] = Item(till, i);

    // The state byte takes absence from the element state, but the item depends on the box's own
    // `present`. The two are read independently.
    stock.Field4 = State(elementState[kHopper1Absent] == 1, isRaised(kHopper1Empty), isRaised(kHopper1Low));
    if (boxes[2].present != 0) stock.Item5 = First(boxes[2]);
    stock.Field6 = State(elementState[kHopper2Absent] == 1, isRaised(kHopper2Empty), isRaised(kHopper2Low));
    if (boxes[3].present != 0) stock.Item7 = First(boxes[3]);
    stock.Field8 = 0;
    for (std::size_t i = 0; i < 5; ++i) stock.Items9[i] = First(boxes[5 + i]);

    const RororoduzBoxInformation& notes = boxes[0];
    stock.Field10 = State(notes.present == 0, isRaised(kNotesFull), isRaised(kNotesAlmostFull));
    stock.Field11 = notes.amount;
    for (std::size_t i = 0; i < 5; ++i) stock.Items12[i] = Item(notes, i);

    stock.Blocks[0] = BillHopper(counters, 1, trace);
    stock.Blocks[1] = BillHopper(counters, 2, trace);
    stock.Blocks[2].Field5 = Counter(counters, 1006);
    const unsigned trashCount = stock.Blocks[2].Field5;
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, " FSTOCKS - Bill Trash hopper: count %u", trashCount);
    return stock;
}

// Written field by field, so no struct padding gets in. With 7 bytes an item and 16 a block, the
// sum is 17 * 7 for the items, 5 single bytes, 2 * 4 for the amounts and 3 * 16 for the blocks,
// 180 in all.
std::vector<std::uint8_t> NetworkBytes(const StockStatus& s) {
    std::vector<std::uint8_t> data;
    auto item = [&data](const StockItem& i) {
        data.push_back(i.Field1);
        Put(data, i.Field2);
        Put(data, i.Field3);
    };
    data.push_back(s.Field1);
    Put(data, s.Field2);
    for (const StockItem& i : s.Items3) item(i);
    data.push_back(s.Field4);
    item(s.Item5);
    data.push_back(s.Field6);
    item(s.Item7);
    data.push_back(s.Field8);
    for (const StockItem& i : s.Items9) item(i);
    data.push_back(s.Field10);
    Put(data, s.Field11);
    for (const StockItem& i : s.Items12) item(i);
    for (const StockBlock& b : s.Blocks) {
        Put(data, b.Field1);
        Put(data, b.Field2);
        Put(data, b.Field3);
        Put(data, b.Field4);
        Put(data, b.Field5);
    }
    return data;
}

}  // namespace logstock
