/*
 * Builds a BMF in the caller's buffer from the decoded overall and fare parameters, with some
 * values taken from a built-in block. The result is a header of table offsets followed by the
 * tables, end to end. BMF_Build runs one builder after another over a shared BmfWriter, whose fill
 * level just grows, so the order of the calls is the order in the buffer. Builders put the table's
 * offset into its header slot before they place it. Numbers are stored at fixed byte offsets,
 * often unaligned, through the BmfPut helpers. Too many items or too little room ends the build
 * with a refusal.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "Data/XdrParameterRecords.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpBuiltInTables.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr unsigned kBufferFull = 166;
constexpr unsigned kMaxValue = 167;
constexpr unsigned kBmfError = 10;
constexpr unsigned kTicketTypeNotFound = 4;
constexpr std::uint16_t kSliceEnd = 0xBF60;  // 23:59:00 packed

// Places the tables one after another in the buffer.
class BmfWriter {
public:
    BmfWriter(std::uint8_t* buffer, std::size_t size) : m_buffer(buffer), m_size(size) {}

    // Zeroed room for `bytes`; refusal 166 unless the space left is larger.
    std::uint8_t* Place(const char* name, std::size_t bytes) {
        // The used size stays below the whole size, so the subtraction cannot wrap. With 100 bytes
        // left, 99 fit and 100 are refused.
        if (m_size - m_used <= bytes) {
            SIM_Trace("tptables", __LINE__, "\n# ERROR : BMF buffer full (%s)", name);
            TP_Refuse(kBufferFull, kTpAbort);
        }
        std::uint8_t* at = m_buffer + m_used;
        std::memset(at, 0, bytes);
        m_used += bytes;
        return at;
    }
    // Where the next table will begin, counted from the start of the buffer. Read it before the
    // matching Place, which moves it on.
    std::uint32_t Offset() const { return static_cast<std::uint32_t>(m_used); }
    // The buffer does not move, so earlier parts can be filled in after later ones have been
    // placed.
    std::uint8_t* At(std::size_t offset) const { return m_buffer + offset; }
    // Starts table `slot`: its offset into the header.
    void Start(BmfSlot slot) { BmfPut32(m_buffer + slot, Offset()); }

private:
    std::uint8_t* m_buffer;
    std::size_t m_size;
    std::size_t m_used = 0;
};

// A count equal to the capacity passes. The format has to take two ints, the count and then the
// capacity.
void CheckCount(std::size_t count, unsigned capacity, const char* format) {
    if (count <= capacity) return;
    SIM_Trace("tptables", __LINE__, format, static_cast<int>(count), static_cast<int>(capacity));
    TP_Refuse(kMaxValue, kTpAbort);
}

template <typename T>
std::size_t CountOf(const XdrArray<T>& array) {
    // A null array counts as empty whatever its count says, so loops bounded by this do not touch
    // the pointer.
    return array.items == nullptr ? 0 : array.count;
}

// `from` may lie in a packed record: its units are read bytewise.
void CopyWide(std::uint8_t* to, const void* from, unsigned n) {
    // Here n counts 16-bit units, not bytes: 6 units fill 12 bytes of the record.
    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t unit = 0;
        std::memcpy(&unit, static_cast<const std::uint8_t*>(from) + 2 * i, sizeof unit);
        BmfPut16(to + 2 * i, unit);
    }
}

// Writes the first line alone, with its stops and price grids. Without a line the table is not
// started and its header slot keeps the 0xFF filling. The counts and grid sizes are checked before
// the first byte is placed.
void BuildLines(BmfWriter& w, const OverallParamSet& overall, const FareParameters& fare) {
    const std::size_t lines = CountOf(overall.Lines);
    CheckCount(lines, NB_ZUB_LINE, "\n# ERROR : Number of Lines %d > %d (NB_ZUB_LINE)");
    if (lines == 0) return;
    const LineEntry& line = overall.Lines.items[0];
    // A count beyond the decoded array it counts is the array's length.
    const unsigned stops = std::min<unsigned>(line.LineCode, static_cast<unsigned>(CountOf(overall.Stations)));
    CheckCount(stops, NB_STOPS, "\n# ERROR : Number of Stops %d > %d (NB_STOPS)");
    const std::size_t grids = CountOf(fare.Lists);
    CheckCount(grids, NB_PRICE_GRID, "\n# ERROR : Number of Price Grids %d > %d (NB_PRICE_GRID)");
    // A grid needs a value for each pair of stops, a stop with itself included: 4 stops need 4 * 5
    // / 2 = 10. A shorter grid is refused; a longer one is copied whole.
    const std::size_t pairs = static_cast<std::size_t>(stops) * (stops + 1) / 2;
    for (std::size_t g = 0; g < grids; ++g) {
        const std::size_t values = CountOf(fare.Lists.items[g]);
        if (values < pairs) {
            SIM_Trace("tptables", __LINE__, "\n# ERROR : Price Grid %d holds %d values < %d", static_cast<int>(g + 1),
                      static_cast<int>(values), static_cast<int>(pairs));
            TP_Refuse(kMaxValue, kTpAbort);
        }
    }
    w.Start(BMF_LINES);
    // Kept because the grid offsets below count from the line table, not from the start of the
    // buffer.
    const std::uint32_t start = w.Offset();
    std::uint8_t* record = w.Place("Line Table", kBmfLineRecord + kBmfStopRecord * stops);
    BmfPut16(record, line.Field5[0]);
    BmfPut16(record + 2, 0xFFFF);
    BmfPut16(record + 4, 0xFFFF);
    BmfPut16(record + 6, line.Field5[3]);
    CopyWide(record + 8, line.UnicodeName, 6);
    for (unsigned s = 0; s < stops; ++s) {
        const StationEntry& station = overall.Stations.items[s];
        std::uint8_t* stop = record + kBmfLineRecord + kBmfStopRecord * s;
        BmfPut16(stop, station.StationCode);
        CopyWide(stop + 2, station.UnicodeName, 6);
        std::memcpy(stop + 14, station.Name, 12);
    }
    record[36] = static_cast<std::uint8_t>(stops);
    // The grid slots start as 0xFFFFFFFF, so a grid that is absent can be told from one with an
    // offset.
    for (unsigned g = 0; g < NB_PRICE_GRID; ++g) BmfPut32(record + 20 + 4 * g, 0xFFFFFFFFu);
    for (std::size_t g = 0; g < grids; ++g) {
        const UInt16List& list = fare.Lists.items[g];
        // Taken before the grid is placed, while the offset still points to where it will begin.
        // The first grid therefore starts right after the last stop record.
        BmfPut32(w.At(start) + 20 + 4 * g, w.Offset() - start);
        std::uint8_t* values = w.Place("Price Grid", 2 * CountOf(list));
        for (std::size_t v = 0; v < CountOf(list); ++v) BmfPut16(values + 2 * v, list.items[v]);
    }
}

// A table of a u16 count and `n` records of `size` bytes: its first record.
std::uint8_t* CountedTable(BmfWriter& w, BmfSlot slot, const char* name, std::size_t n, std::size_t size) {
    // The offset is stored before the room is taken, so the slot points to the count and not to
    // the first record.
    w.Start(slot);
    std::uint8_t* t = w.Place(name, 2 + size * n);
    BmfPut16(t, static_cast<std::uint16_t>(n));
    return t + 2;
}

void BuildFlatFares(BmfWriter& w, const FareParameters& fare) {
    const std::size_t n = CountOf(fare.KeyValues);
    CheckCount(n, NB_FLATFARES, "\n# ERROR : Number of Flat Fares  %d > %d (NB_FLATFARES)");
    std::uint8_t* t = CountedTable(w, BMF_FLAT_FARES, "Flat Fare", n, 6);
    for (std::size_t i = 0; i < n; ++i) {
        // A record is the key in bytes 0 to 2, byte 3 left at 0 and the value from byte 4.
        const FareKeyValue& e = fare.KeyValues.items[i];
        std::uint8_t* at = t + 6 * i;
        at[0] = e.Key.Field1;
        BmfPut16(at + 1, e.Key.Field2);
        BmfPut16(at + 4, e.Value);
    }
}

void BuildTransferFares(BmfWriter& w, const FareParameters& fare) {
    const std::size_t n = CountOf(fare.KeyValueLists);
    CheckCount(n, NB_TRANSFERFARES, "\n# ERROR : Number of Tranfer Fares  %d > %d (NB_TRANSFERFARES)");
    std::uint8_t* t = CountedTable(w, BMF_TRANSFER_FARES, "Tranfer Fares", n, 516);
    for (std::size_t i = 0; i < n; ++i) {
        const FareKeyValueList& e = fare.KeyValueLists.items[i];
        // The 516 bytes are 4 for the key and its padding, and 2 for each of 256 values.
        std::uint8_t* at = t + 516 * i;
        at[0] = e.Key.Field1;
        BmfPut16(at + 1, e.Key.Field2);
        // Fewer than 256 values: the rest of the matrix stays 0.
        const std::size_t values = std::min<std::size_t>(256, CountOf(e.Values));
        for (std::size_t v = 0; v < values; ++v) BmfPut16(at + 4 + 2 * v, e.Values.items[v]);
    }
}

// The table has a fixed size and no count: 53 bytes a calendar, 5 of head and 12 values of 4
// bytes. Source calendars beyond NB_CALENDARS are left out without a refusal.
void BuildCalendars(BmfWriter& w, const FareParameters& fare) {
    w.Start(BMF_CALENDARS);
    std::uint8_t* t = w.Place("Calendars", 53 * NB_CALENDARS);
    // Fewer than five source calendars: the others stay 0.
    const std::size_t n = std::min<std::size_t>(NB_CALENDARS, CountOf(fare.TableRows));
    for (std::size_t i = 0; i < n; ++i) {
        const FareTableRow& row = fare.TableRows.items[i];
        std::uint8_t* at = t + 53 * i;
        at[0] = row.Field1;
        at[1] = row.Field2;
        BmfPut16(at + 2, row.Field3);
        at[4] = row.Field4;
        // The stored count is the source's own, but the copy stops at 12, the room a record has.
        for (unsigned m = 0; m < std::min<unsigned>(row.Field4, 12); ++m) BmfPut32(at + 5 + 4 * m, row.Values[m]);
    }
}

void BuildTimeSlices(BmfWriter& w, const FareParameters& fare) {
    w.Start(BMF_TIME_SLICES);
    std::uint8_t* t = w.Place("Time Slices", 8 * 16 * NB_TIME_SLICE_SETS);
    for (unsigned i = 0; i < NB_TIME_SLICE_SETS; ++i) {
        const FareCellList* list = i < CountOf(fare.CellLists) ? &fare.CellLists.items[i] : nullptr;
        for (unsigned j = 0; j < 16; ++j) {
            // Sets have 16 cells of 8 bytes, used or not, so a cell is found by calculation: set
            // 2, cell 3 is at 256 + 24 = 280.
            std::uint8_t* cell = t + 128 * i + 8 * j;
            if (list != nullptr && j < CountOf(*list)) {
                const FareCell& c = list->items[j];
                BmfPut16(cell, c.Field1);
                BmfPut16(cell + 2, c.Field2);
                cell[4] = c.Field3;
                BmfPut16(cell + 5, c.Field4);
                cell[7] = c.Field5;
            } else {
                // An unused cell still gets an end time; its other bytes stay 0.
                BmfPut16(cell + 2, kSliceEnd);
            }
        }
    }
}

void BuildWeeks(BmfWriter& w, const FareParameters& fare) {
    const std::size_t n = CountOf(fare.Bytes);
    CheckCount(n, NB_WEEKS, "\n# ERROR : Number of Weeks  %d > %d (NB_WEEKS)");
    w.Start(BMF_WEEKS);
    // The room is for NB_WEEKS bytes whatever the source holds, so weeks it does not list read as
    // 0.
    std::uint8_t* t = w.Place("Weeks", NB_WEEKS);
    for (std::size_t i = 0; i < n; ++i) t[i] = fare.Bytes.items[i].Value;
}

// Shared by the four discount tables. Here the count is a single byte, not the two of
// CountedTable, and records of 3 bytes follow it, so record 2 begins at offset 7.
void BuildDiscounts(BmfWriter& w, BmfSlot slot, const XdrArray<FareCode>& codes, unsigned capacity, const char* name,
                    const char* format, bool lowByte) {
    const std::size_t n = CountOf(codes);
    CheckCount(n, capacity, format);
    w.Start(slot);
    std::uint8_t* t = w.Place(name, 1 + 3 * n);
    t[0] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const FareCode& c = codes.items[i];
        // With lowByte the upper half of the code is dropped, so 0x0105 is stored as 5. The record
        // keeps its two-byte room either way.
        BmfPut16(t + 1 + 3 * i, lowByte ? static_cast<std::uint16_t>(c.Field1 & 0xFF) : c.Field1);
        t[1 + 3 * i + 2] = c.Field2;
    }
}

void BuildProfiles(BmfWriter& w, const FareParameters& fare) {
    const std::size_t n = CountOf(fare.KeyRecords);
    CheckCount(n, NB_PROFILES_BENEFACTION,
               "\n# ERROR : Number of Profiles Benefaction  %d > %d (NB_PROFILES_BENEFACTION)");
    std::uint8_t* t = CountedTable(w, BMF_PROFILES, "Profiles Benefaction", n, 13);
    for (std::size_t i = 0; i < n; ++i) {
        const FareKeyRecord& r = fare.KeyRecords.items[i];
        // The 13 bytes are packed without padding, which puts the 16-bit values at 1 and 5 and the
        // 32-bit one at 9, hence the bytewise puts.
        std::uint8_t* at = t + 13 * i;
        at[0] = r.Key.Field1;
        BmfPut16(at + 1, r.Key.Field2);
        at[3] = r.Key.Field3;
        at[4] = r.Field2;
        BmfPut16(at + 5, r.Field3);
        at[7] = r.Field4;
        at[8] = r.Field5;
        BmfPut32(at + 9, r.Field6);
    }
}

void BuildRoundOff(BmfWriter& w, const FareParameters& fare) {
    const std::size_t rules = CountOf(fare.SubItemLists);
    CheckCount(rules, NB_ROUNDOFF, "\n# ERROR : Number of Round Off Rules  %d > %d (NB_ROUNDOFF)");
    // The thresholds of all the rules are checked before the table is started.
    for (std::size_t i = 0; i < rules; ++i) {
        CheckCount(CountOf(fare.SubItemLists.items[i]), NB_ROUNDTHRESHOLD,
                   "\n# ERROR : Number of Round Off Rules Threshold %d > %d (NB_ROUNDTHRESHOLD)");
    }
    w.Start(BMF_ROUND_OFF);
    std::uint8_t* t = w.Place("Round Off Rules", 35 * NB_ROUNDOFF);
    for (std::size_t i = 0; i < rules; ++i) {
        const FareSubItemList& list = fare.SubItemLists.items[i];
        for (std::size_t j = 0; j < CountOf(list); ++j) {
            // A rule has 35 bytes, room for five thresholds of 7. No counts are stored, so unused
            // thresholds and rules are left as zeros.
            std::uint8_t* at = t + 35 * i + 7 * j;
            at[0] = list.items[j].Field1;
            BmfPut16(at + 1, list.items[j].Field2);
            BmfPut32(at + 3, list.items[j].Field3);
        }
    }
}

// Copies chosen ranges of the overall parameters. The target is filled without gaps from 0 to 168,
// while source bytes 14 to 25, 87 to 88, 181 to 182 and those from 185 on are left out.
void BuildGeneral(BmfWriter& w, const OverallParamSet& overall) {
    // (BMF offset, width, offset in the 194-byte block of overall parameters)
    static const unsigned kMap[][3] = {{0, 1, 0},      {1, 1, 1},      {2, 12, 2},    {14, 1, 26},   {15, 8, 27},
                                       {23, 8, 35},    {31, 4, 43},    {35, 4, 47},   {39, 4, 51},   {43, 2, 55},
                                       {45, 1, 57},    {46, 2, 58},    {48, 4, 60},   {52, 4, 64},   {56, 4, 68},
                                       {60, 2, 72},    {62, 1, 74},    {63, 10, 75},  {73, 1, 85},   {74, 1, 86},
                                       {75, 2, 89},    {77, 2, 91},    {79, 16, 93},  {95, 16, 109}, {111, 16, 125},
                                       {127, 16, 141}, {143, 16, 157}, {159, 8, 173}, {167, 2, 183}};
    w.Start(BMF_GENERAL);
    std::uint8_t* t = w.Place("General Parameters", kBmfGeneralSize);
    const auto* source = reinterpret_cast<const std::uint8_t*>(&overall.Parameters);
    // The bytes are taken over as they lie in memory, without conversion, so the map depends on
    // the exact layout of the parameter structure.
    for (const auto& m : kMap) std::memcpy(t + m[0], source + m[2], m[1]);
}

// Callers use the record they have just found to be null right after this call, so they depend on
// the refusal not coming back.
void NotInIndex(const char* format, unsigned product, unsigned refusal) {
    SIM_Trace("tptables", __LINE__, format, product);
    TP_Refuse(refusal, kTpAbort);
}

// Writes one index byte for each product number, then one record for each definition. A record
// joins the option bytes of the fare parameters with four bytes from the built-in product record.
// Definitions that no index entry names keep a record of zeros.
void BuildProductOptions(BmfWriter& w, const std::uint8_t* builtIn, const FareParameters& fare) {
    const std::size_t n = CountOf(fare.Products.Products);
    CheckCount(n, TP_TICKET_TYPE_MAX, "\n# ERROR : Number of Fare Product Option%d > %d (TP_TICKET_TYPE_MAX)");
    const std::uint8_t* index = TP_BlockFareProductIndex(builtIn);
    if (index == nullptr) {
        SIM_Trace("tptables", __LINE__, "\n# ERROR : No Fare Product Option table in local BMF");
        TP_Refuse(kBmfError, kTpAbort);
    }
    w.Start(BMF_PRODUCT_OPTIONS);
    std::uint8_t* t = w.Place("Fare Product Options", kBmfFareProducts + kBmfOptionRecord * n);
    std::vector<bool> done(n, false);
    for (unsigned p = 0; p < kBmfFareProducts; ++p) {
        // The last product number gets no record, and the source index is not read for it.
        const std::uint8_t entry = p + 1 < kBmfFareProducts ? fare.Products.Index[p] : kBmfNoRecord;
        // An index entry past the decoded definitions names nothing.
        t[p] = entry < n ? entry : kBmfNoRecord;
        // Products may share a definition. Its record is filled once, for the lowest product
        // number that names it, and that product also supplies the built-in bytes. Testing for no
        // record first keeps the lookup in done within its n entries.
        if (t[p] == kBmfNoRecord || done[entry]) continue;
        done[entry] = true;
        const std::uint8_t* product = TP_FareProductRecordOf(index, p);
        if (product == nullptr) NotInIndex("\n# ERROR : Fare Product ID (%d) not found in Local BMF", p, kBmfError);
        const auto* definition = reinterpret_cast<const std::uint8_t*>(&fare.Products.Products.items[entry]);
        std::uint8_t* record = t + kBmfFareProducts + kBmfOptionRecord * entry;
        // Bytes 0 to 2 and 50 are skipped in these two copies, because the lines below fill them
        // from the built-in record.
        std::memcpy(record + 3, definition + 3, 47);
        std::memcpy(record + 51, definition + 51, 3);
        BmfPut16(record, BmfGet16(product));
        record[2] = product[2];
        record[50] = product[3];
    }
}

// Writes a 16-bit offset for each product number, then the sale records of varying length. Unlike
// the product options, a group named by two products is written twice, since the record also holds
// values from the product's built-in entry.
void BuildSaleOptions(BmfWriter& w, const std::uint8_t* builtIn, const FareParameters& fare) {
    const std::size_t groups = CountOf(fare.Texts.Groups);
    const std::uint8_t* index = TP_BlockFareProductIndex(builtIn);
    if (index == nullptr) {
        SIM_Trace("tptables", __LINE__, "\n# ERROR : No Fare Product Option table in local BMF");
        TP_Refuse(kBmfError, kTpAbort);
    }
    unsigned records = 0;
    // Counts the products that will get a record, not the groups, because the limit applies to
    // records. An index past the groups means the product has none.
    for (unsigned p = 0; p < kBmfFareProducts; ++p) records += fare.Texts.Index[p] < groups ? 1 : 0;
    CheckCount(records, TP_TICKET_TYPE_MAX,
               "\n# ERROR : Number of Fare Product Sale Option %d > %d (TP_TICKET_TYPE_MAX)");
    w.Start(BMF_SALE_OPTIONS);
    const std::uint32_t start = w.Offset();
    std::uint8_t* offsets = w.Place("Fare Product Sale Options", 2 * kBmfFareProducts);
    for (unsigned p = 0; p < kBmfFareProducts; ++p) BmfPut16(offsets + 2 * p, kBmfNoOffset);
    for (unsigned p = 0; p < kBmfFareProducts; ++p) {
        const std::uint16_t g = fare.Texts.Index[p];
        if (g >= groups) continue;
        const TextGroup& group = fare.Texts.Groups.items[g];
        // Limited to the entries really decoded, in case the group's own count claims more.
        const unsigned n = std::min<unsigned>(group.Field10, static_cast<unsigned>(CountOf(group.Entries)));
        CheckCount(n, MAX_SALE_TRADE_FUNCTION,
                   "\n# ERROR : Number of Fare Product Sale Trade Function %d > %d (MAX_SALE_TRADE_FUNCTION)");
        const std::uint8_t* product = TP_FareProductRecordOf(index, p);
        if (product == nullptr) {
            NotInIndex("\n# ERROR : TPERR_TicketTypeNotFound (Fare Product Sale Options - Option Table data)", p,
                       kTicketTypeNotFound);
        }
        const std::uint32_t offset = w.Offset() - start;
        // Offsets have 16 bits here and kBmfNoOffset stands for no record, so an offset that
        // reaches it is refused before it could be cut short or misread.
        if (offset >= kBmfNoOffset) {
            SIM_Trace("tptables", __LINE__, "\n# ERROR : BMF buffer full (%s)", "Fare Product Sale Options");
            TP_Refuse(kBufferFull, kTpAbort);
        }
        BmfPut16(w.At(start) + 2 * p, static_cast<std::uint16_t>(offset));
        std::uint8_t* r = w.Place("Fare Product Sale Options - Trade Function", kBmfSaleRecord + kBmfSaleOption * n);
        BmfPut16(r, group.Field1);
        BmfPut16(r + 2, BmfGet16(product));
        r[4] = product[2];
        r[5] = group.Field4;
        // The two texts of 16 units take 32 bytes each, from 6 to 37 and from 38 to 69, so the
        // next byte is 70.
        CopyWide(r + 6, group.Text1, 16);
        CopyWide(r + 38, group.Text2, 16);
        r[70] = group.Field9;
        r[71] = static_cast<std::uint8_t>(n);
        BmfPut16(r + 72, group.Field6);
        BmfPut16(r + 74, group.Field8);
        for (unsigned e = 0; e < n; ++e) {
            const TextEntry& option = group.Entries.items[e];
            std::uint8_t* at = r + kBmfSaleRecord + kBmfSaleOption * e;
            at[0] = option.Field1;
            BmfPut16(at + 1, option.Field2);
            std::memcpy(at + 3, option.Text, sizeof option.Text);
        }
    }
}

void BuildFines(BmfWriter& w, const FareParameters& fare) {
    w.Start(BMF_FINES);
    // Five 16-bit values without a count, so the table is 10 bytes in any case.
    std::uint8_t* t = w.Place("Fines", 10);
    for (unsigned i = 0; i < 5; ++i) BmfPut16(t + 2 * i, fare.Limits.Values[i]);
}

}  // namespace

// Returns 0 once the buffer is filled. A null buffer is reported by returning 1, while a missing
// built-in block or parameter set is a refusal. The built-in block is checked first, so without it
// a null buffer is refused as well.
std::uint8_t BMF_Build(const std::uint8_t* builtIn, const OverallParamSet* overall, const FareParameters* fare,
                       std::uint8_t* buffer, std::size_t size) {
    if (builtIn == nullptr) {
        SIM_Trace("tptables", __LINE__, "\n# ERROR : No local BMF found");
        TP_Refuse(163, kTpAbort);
    }
    if (buffer == nullptr) {
        SIM_Trace("tptables", __LINE__, "\n# ERROR : No memory allocated in TPG for BMF");
        return 1;
    }
    if (overall == nullptr) {
        SIM_Trace("tptables", __LINE__, "\n# ERROR : No EOD AFC file loaded");
        TP_Refuse(165, kTpAbort);
    }
    if (fare == nullptr) {
        SIM_Trace("tptables", __LINE__, "\n# ERROR : No EOD PPFATAB file loaded");
        TP_Refuse(164, kTpAbort);
    }
    BmfWriter w(buffer, size);
    std::uint8_t* header = w.Place("Header", kBmfHeaderSize);
    // A slot whose table is not started reads 0xFFFFFFFF. The line table is the one that can be
    // left out; the other builders start theirs even when it is empty.
    std::memset(header, 0xFF, kBmfHeaderSize);
    // The first four bytes are not a slot; they are taken over from the built-in block.
    std::memcpy(header, builtIn, 4);
    BuildLines(w, *overall, *fare);
    BuildFlatFares(w, *fare);
    BuildTransferFares(w, *fare);
    BuildCalendars(w, *fare);
    BuildTimeSlices(w, *fare);
    BuildWeeks(w, *fare);
    BuildDiscounts(w, BMF_DISCOUNT_RIDES_PER_DAY, fare->Codes1, NB_DISCOUNT_RIDES_PER_DAY,
                   "Discount Number Of Ride Per Day",
                   "\n# ERROR : Number of Discount Rides Per Day  %d > %d (NB_DISCOUNT_RIDES_PER_DAY)", false);
    BuildDiscounts(
        w, BMF_DISCOUNT_PERSONS, fare->Codes2, NB_DISCOUNT_PERSONS_IN_A_GROUP, "Discount Number Of Persons in a Group",
        "\n# ERROR : Number of Discount Number of Persons in a Group  %d > %d (NB_DISCOUNT_PERSONS_IN_A_GROUP)", false);
    BuildDiscounts(w, BMF_DISCOUNT_DAYS, fare->Codes3, NB_DISCOUNT_DAYS_OF_VALIDITY,
                   "Discount Number Of Day Of Validity",
                   "\n# ERROR : Number of Discount Days Of Validity  %d > %d (NB_DISCOUNT_DAYS_OF_VALIDITY)", false);
    // The one discount table that stores just the low byte of its codes.
    BuildDiscounts(w, BMF_DISCOUNT_RIDES, fare->Codes4, NB_DISCOUNT_RIDES, "Discount Number Of Rides",
                   "\n# ERROR : Number of Discount Number Of Rides %d > %d (NB_DISCOUNT_RIDES)", true);
    BuildProfiles(w, *fare);
    BuildRoundOff(w, *fare);
    BuildGeneral(w, *overall);
    BuildProductOptions(w, builtIn, *fare);
    BuildSaleOptions(w, builtIn, *fare);
    BuildFines(w, *fare);
    return 0;
}
