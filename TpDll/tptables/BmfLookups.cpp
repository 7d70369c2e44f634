/*
 * Answers queries on the fare tables last bound by TP_BindBmfTables, so that binding has to come
 * before a look-up can find data. Line and stop queries walk a linked chain of line records
 * through BMF_FindLine, while product queries start from an index or a pointer array keyed by
 * product number. Pointers handed back point into the bound tables and are not copies. Two
 * builders combine these look-ups to fill the ticket, fare and discount lists of the shared
 * context, and a dump routine writes the raw tables to a binary file.
 */
#include "TpDll/tptables/BmfLookups.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpBuiltInTables.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"

namespace {

constexpr std::uint16_t kLastLink = 0xFFFF;
// Doubles as a stop code meaning "no stop" and as a failed position. It cannot clash with a real
// position, since a line's stop count is one byte and positions therefore end at 254.
constexpr std::uint8_t kNotFound = 255;
constexpr unsigned kSaleableCapacity = kTpSaleableTokens;
constexpr std::uint8_t kSingleJourneyKind = 1;
constexpr std::uint16_t kSingleJourneyFlag = 8;
constexpr std::uint8_t kDiscountKind = 7;

// The stop count is the last byte of the 37-byte line record; the 26-byte stop records follow
// directly, so position 2 starts at byte 37 + 52 = 89.
unsigned Stops(const std::uint8_t* line) { return line[36]; }
const std::uint8_t* Stop(const std::uint8_t* line, unsigned position) {
    return line + kBmfLineRecord + kBmfStopRecord * position;
}

// Linear search in which the first record with the code wins. `position` may be null and is
// written only on a match, so a caller can preset it with its own failure value.
const std::uint8_t* FindStopRecord(std::uint16_t lineCode, std::uint16_t stopCode, unsigned* position) {
    const std::uint8_t* line = BMF_FindLine(lineCode);
    if (line == nullptr) return nullptr;
    for (unsigned k = 0; k < Stops(line); ++k) {
        if (BmfGet16(Stop(line, k)) == stopCode) {
            if (position != nullptr) *position = k;
            return Stop(line, k);
        }
    }
    return nullptr;
}

// Scans all stops of the line, keeping the best so far. With a strict comparison, as both callers
// pass, the earlier of two equal codes is kept. A line without stops gives null, because the scan
// starts from the record at position 0.
template <typename Better>
const std::uint8_t* ExtremeStop(std::uint16_t lineCode, Better better) {
    const std::uint8_t* line = BMF_FindLine(lineCode);
    if (line == nullptr || Stops(line) == 0) return nullptr;
    const std::uint8_t* best = Stop(line, 0);
    for (unsigned k = 1; k < Stops(line); ++k) {
        if (better(BmfGet16(Stop(line, k)), BmfGet16(best))) best = Stop(line, k);
    }
    return best;
}

// The number a sale option's text reads as: digits, an optional fraction.
float ReadNumber(const std::uint8_t* text, std::size_t size) {
    // `scale` is 0 until the point is met, then shrinks tenfold per digit: "12.5" gives 12, then
    // adds 0.1 * 5 for 12.5. Spaces are skipped even between digits; a second point or another
    // character ends the number. Text with no digits reads as 0.
    float value = 0;
    float scale = 0;
    for (std::size_t i = 0; i < size && text[i] != 0; ++i) {
        const char c = static_cast<char>(text[i]);
        if (c == '.' && scale == 0) {
            scale = 1;
        } else if (c >= '0' && c <= '9') {
            if (scale == 0) {
                value = value * 10 + static_cast<float>(c - '0');
            } else {
                scale /= 10;
                value += scale * static_cast<float>(c - '0');
            }
        } else if (c != ' ') {
            break;
        }
    }
    return value;
}

// `p` must lie inside the context for the offset to mean anything, which holds for the tables
// built into its Bmf.
std::int32_t OffsetInContext(const std::uint8_t* p) {
    return static_cast<std::int32_t>(p - reinterpret_cast<const std::uint8_t*>(TP_Context()));
}

}  // namespace

unsigned BMF_CountLines() {
    const std::uint8_t* line = TP_BmfTables().lines;
    unsigned count = 0;
    for (; line != nullptr; line = BMF_NextLine(line)) ++count;
    return count;
}

// The link at byte 4 is an offset from the start of the line table, not from the current record.
// The marker 0xFFFF ends the chain, and so does a link back to the same record, which would
// otherwise keep the callers' loops from ending.
const std::uint8_t* BMF_NextLine(const std::uint8_t* line) {
    const std::uint8_t* table = TP_BmfTables().lines;
    if (line == nullptr || table == nullptr || BmfGet16(line + 4) == kLastLink) return nullptr;
    const std::uint8_t* next = table + BmfGet16(line + 4);
    return next == line ? nullptr : next;
}

const std::uint8_t* BMF_FindLine(std::uint16_t lineCode) {
    for (const std::uint8_t* line = TP_BmfTables().lines; line != nullptr; line = BMF_NextLine(line)) {
        if (BmfGet16(line) == lineCode) return line;
    }
    return nullptr;
}

std::uint8_t BMF_StopPosition(std::uint16_t lineCode, std::uint16_t stopCode) {
    unsigned position = kNotFound;
    return FindStopRecord(lineCode, stopCode, &position) != nullptr ? static_cast<std::uint8_t>(position) : kNotFound;
}

// The order of the two stops does not matter. Each code is cut to its low byte before the search,
// and 0 stands for a missing table, line, stop or grid as well as for a stored fare of 0.
std::uint32_t BMF_FareBetweenStops(std::uint16_t stopA, std::uint16_t stopB, std::uint16_t lineCode, unsigned) {
    if (TP_BmfTables().lines == nullptr || stopA == kNotFound || stopB == kNotFound) return 0;
    stopA &= 0xFF;
    stopB &= 0xFF;
    if (stopA > stopB) std::swap(stopA, stopB);
    // Checked again after the masking, since a code such as 0x1FF becomes 255 only then. The swap
    // has put the larger code in stopB, so one test covers both.
    if (stopB >= kNotFound) return 0;
    unsigned i = BMF_StopPosition(lineCode, stopA);
    unsigned j = BMF_StopPosition(lineCode, stopB);
    if (i == kNotFound || j == kNotFound) return 0;
    // Ordered by position, so that stops listed out of code order give a valid index.
    if (i > j) std::swap(i, j);
    const std::uint8_t* line = BMF_FindLine(lineCode);
    // Unlike the chain link, this offset counts from the line record itself; 0xFFFFFFFF reads as
    // -1 and means no grid.
    const auto gridOffset = static_cast<std::int32_t>(BmfGet32(line + 20));
    if (gridOffset == -1) return 0;
    const unsigned n = Stops(line);
    // The grid stores only the upper triangle, diagonal included, row by row in 16-bit fares. With
    // n = 4, row 0 takes entries 0 to 3 and row 1 starts at 4, so i = 1, j = 3 gives 4 - 0 + 3 - 1
    // = 6, at byte 12 of the grid. This needs i <= j.
    const unsigned index = i * n - i * (i - 1) / 2 + j - i;
    return BmfGet16(line + gridOffset + 2 * index);
}

std::uint8_t BMF_StopCodeAt(std::uint16_t lineCode, unsigned position) {
    const std::uint8_t* line = BMF_FindLine(lineCode);
    if (line == nullptr || position >= Stops(line)) return kNotFound;
    return static_cast<std::uint8_t>(BmfGet16(Stop(line, position)));
}

const std::uint8_t* BMF_FindStop(std::uint16_t lineCode, std::uint16_t stopCode) {
    return FindStopRecord(lineCode, stopCode, nullptr);
}

const std::uint8_t* BMF_HighestStop(std::uint16_t lineCode) {
    return ExtremeStop(lineCode, [](std::uint16_t a, std::uint16_t b) { return a > b; });
}

const std::uint8_t* BMF_LowestStop(std::uint16_t lineCode) {
    return ExtremeStop(lineCode, [](std::uint16_t a, std::uint16_t b) { return a < b; });
}

void BMF_StopName(std::uint16_t lineCode, std::uint16_t stopCode, char* text) {
    const std::uint8_t* stop = stopCode == kNotFound ? nullptr : BMF_FindStop(lineCode, stopCode);
    if (stop == nullptr) {
        std::memcpy(text, "XXXXX", 6);
        return;
    }
    // The name fills the last 12 bytes of the 26-byte stop record and carries no guaranteed
    // terminator, so one is added.
    std::memcpy(text, stop + 14, 12);
    text[12] = 0;
}

// Reads the first record of the line table whatever its line code, and reports failure as 0, not
// 255.
std::uint16_t BMF_FirstLineStopCode(unsigned position) {
    const std::uint8_t* line = TP_BmfTables().lines;
    if (line == nullptr || position >= Stops(line)) return 0;
    return BmfGet16(Stop(line, position));
}

// The 512 index bytes map a product to a record number, with 255 for none; the records follow the
// index. An index byte of 2 leads to byte 512 + 2 * 56 = 624.
const std::uint8_t* BMF_ProductOption(unsigned product) {
    const std::uint8_t* options = TP_BmfTables().productOptions;
    if (options == nullptr || product >= kBmfFareProducts || options[product] == kBmfNoRecord) return nullptr;
    return options + kBmfFareProducts + kBmfOptionRecord * options[product];
}

// The bounds check protects the fixed array of 512 pointers, and the other sale look-ups rely on
// it for their product number.
const std::uint8_t* BMF_SaleRecord(unsigned product) {
    return product < kBmfFareProducts ? TP_BmfTables().saleRecords[product] : nullptr;
}

// Byte 71 of the sale record counts its options, which start after the 76 fixed bytes: option 1
// begins at 76 + 83 = 159. The first option of the kind wins.
const std::uint8_t* BMF_FindSaleOption(std::uint8_t kind, unsigned product) {
    const std::uint8_t* record = BMF_SaleRecord(product);
    if (record == nullptr) return nullptr;
    for (unsigned e = 0; e < record[71]; ++e) {
        const std::uint8_t* option = record + kBmfSaleRecord + kBmfSaleOption * e;
        if (option[0] == kind) return option;
    }
    return nullptr;
}

// Like the numeric getters below, returns 0 for a product without a record, which a caller cannot
// tell from a stored 0.
std::uint16_t BMF_SaleGroupCode(unsigned product) {
    const std::uint8_t* r = BMF_SaleRecord(product);
    return r == nullptr ? 0 : BmfGet16(r);
}
std::uint16_t BMF_SaleFamily(unsigned product) {
    const std::uint8_t* r = BMF_SaleRecord(product);
    return r == nullptr ? 0 : BmfGet16(r + 2);
}
std::uint16_t BMF_SaleValue72(unsigned product) {
    const std::uint8_t* r = BMF_SaleRecord(product);
    return r == nullptr ? 0 : BmfGet16(r + 72);
}
std::uint16_t BMF_SaleValue74(unsigned product) {
    const std::uint8_t* r = BMF_SaleRecord(product);
    return r == nullptr ? 0 : BmfGet16(r + 74);
}
const std::uint8_t* BMF_SaleText1(unsigned product) {
    const std::uint8_t* r = BMF_SaleRecord(product);
    return r == nullptr ? nullptr : r + 6;
}
const std::uint8_t* BMF_SaleText2(unsigned product) {
    const std::uint8_t* r = BMF_SaleRecord(product);
    return r == nullptr ? nullptr : r + 38;
}
std::uint8_t BMF_SaleByte5(unsigned product) {
    const std::uint8_t* r = BMF_SaleRecord(product);
    return r == nullptr ? 0 : r[5];
}

// Clears the list before the first check, so each failure returns 0 with an empty list. Success
// returns 1 even when no fare qualified and the count stays 0.
std::uint8_t BMF_BuildSaleableTokens() {
    TpgContext& context = *TP_Context();
    context.SaleableTokenCount = 0;
    std::memset(context.SaleableTokens, 0, sizeof context.SaleableTokens);  // packed: no reference to one
    const TpBmfTables& tables = TP_BmfTables();
    if (tables.productOptions == nullptr || tables.saleOptions == nullptr || tables.lines == nullptr) {
        SIM_Trace("tptables", __LINE__, "\n*** Error : FareSaleOptions, Option or Lines Table does not exist !!! ***");
        return 0;
    }
    const std::uint16_t metroLine = context.MetroLine;
    const std::uint8_t* line = BMF_FindLine(metroLine);
    if (line == nullptr) {
        SIM_Trace("tptables", __LINE__, "\n*** Error : No data found for Line Nr%d !!! ***", metroLine);
        return 0;
    }
    // `found` counts matching options, not products, so two matches within one product are refused
    // too. `product` holds the last match and is meaningful only when the count is exactly 1.
    unsigned found = 0;
    unsigned product = 0;
    for (unsigned p = 0; p < kBmfFareProducts; ++p) {
        const std::uint8_t* record = BMF_SaleRecord(p);
        if (record == nullptr) continue;
        for (unsigned e = 0; e < record[71]; ++e) {
            const std::uint8_t* option = record + kBmfSaleRecord + kBmfSaleOption * e;
            if (option[0] == kSingleJourneyKind && (BmfGet16(option + 1) & kSingleJourneyFlag) != 0) {
                ++found;
                product = p;
            }
        }
    }
    if (found != 1) {
        SIM_Trace("tptables", __LINE__, "\n*** Error : Number of Fare product SJTOKEN found = %d (!=1) !!! ***", found);
        return 0;
    }
    const std::uint8_t* option = BMF_ProductOption(product);
    if (option == nullptr) {
        SIM_Trace("tptables", __LINE__, "\n*** Error : No Option table found for fare Product %d !!! ***", product);
        return 0;
    }
    const unsigned grid = option[46];
    // Fares are gathered and sorted in this local array because the context's packed one cannot
    // supply the references that sorting needs.
    std::uint16_t fares[kSaleableCapacity] = {};
    unsigned count = 0;
    for (unsigned k = 0; k < Stops(line); ++k) {
        const std::uint32_t fare = BMF_FareBetweenStops(BmfGet16(Stop(line, k)), context.StationCode2, metroLine, grid);
        // Keeps distinct fares from 1 to 254: 40, 0, 20, 40 leaves 40 and 20, later sorted to 20,
        // 40. As repeats are dropped first, only a new fare can hit the capacity limit below.
        if (fare == 0 || fare >= 255 || std::find(fares, fares + count, fare) != fares + count) continue;
        if (count == kSaleableCapacity) {
            SIM_Trace("tptables", __LINE__, "\n*** Error : Too much different Fare (%d max) !!! ***",
                      kSaleableCapacity);
            return 0;
        }
        fares[count] = static_cast<std::uint16_t>(fare);
        SIM_Trace("tptables", __LINE__, "\nTabFares[%d] = %d", count, fares[count]);
        ++count;
    }
    std::sort(fares, fares + count);
    for (unsigned i = 0; i < count; ++i) context.SaleableTokens[i] = fares[i];
    context.SaleableTokenCount = static_cast<std::uint8_t>(count);
    return 1;
}

// Appends at the current SpecialTicketCount without resetting it, so the count must be set
// beforehand, and a repeated call adds the same products again. Once the list is full further
// tickets are passed over, but discounts are still read.
std::uint8_t BMF_BuildSpecialTickets() {
    TpgContext& context = *TP_Context();
    for (unsigned p = 0; p < kBmfFareProducts; ++p) {
        const std::uint8_t* record = BMF_SaleRecord(p);
        if (record == nullptr) continue;
        const std::uint16_t family = BmfGet16(record + 2);
        if ((family == 400 || family == 410) && context.SpecialTicketCount < kTpFareProducts) {
            const unsigned at = context.SpecialTicketCount;
            context.SpecialTicketGroup[at] = BmfGet16(record);
            context.SpecialTicketCode[at] = BmfGet16(record + 72);
            // Both texts are stored as offsets from the start of the context, not as pointers, so
            // a reader has to add the context's address back.
            context.SpecialTicketText2[at] = OffsetInContext(record + 38);
            context.SpecialTicketText1[at] = OffsetInContext(record + 6);
            context.SpecialTicketPrice[at] = BmfGet16(record + 74);
            context.SpecialTicketCount = static_cast<std::uint16_t>(at + 1);
        }
        if (const std::uint8_t* option = BMF_FindSaleOption(kDiscountKind, p)) {
            // Indexed by product, unlike the ticket arrays, which are indexed by list position.
            // The text is the 80 bytes after the option's kind and 16-bit field; a product without
            // such an option keeps its previous rate.
            context.DiscountRate[p] = ReadNumber(option + 3, kBmfSaleOption - 3);
        }
    }
    return 1;
}

void BMF_Dump(const std::uint8_t* bmf, std::size_t size, const std::uint8_t* builtIn) {
    // Opening with "wb" empties an existing dump even if there turns out to be no table data to
    // write. The unique_ptr closes the file on each return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen("BMFzub01.bin", "wb"), std::fclose);
    if (!file) {
        SIM_Trace("tptables", __LINE__, "\nProblem opening BMFzub01.bin file (DumpBMFZUB function)");
        return;
    }
    SIM_Trace("tptables", __LINE__, "\n -- Create a DumpBMF file (BMFzub01.bin)");
    if (bmf == nullptr || size < kBmfHeaderSize) return;
    const std::size_t header = std::fwrite(bmf, 1, kBmfHeaderSize, file.get());
    SIM_Trace("tptables", __LINE__, "\nWrote %d items for header", static_cast<int>(header));
    std::size_t tables = 0;
    // Writes in blocks of at most 4000 bytes: a size of 9076 leaves 9000 after the header, written
    // as 4000, 4000 and 1000. With an item size of 1, the traced counts are bytes.
    for (std::size_t at = kBmfHeaderSize; at < size; at += 4000) {
        tables += std::fwrite(bmf + at, 1, std::min<std::size_t>(4000, size - at), file.get());
    }
    SIM_Trace("tptables", __LINE__, "\nWrote %d items for tables", static_cast<int>(tables));
    std::size_t lists = 0;
    if (const std::uint8_t* versions = TP_BlockVersionTable(builtIn, 0, 1)) {
        lists += std::fwrite(versions, 1, 32, file.get());
        for (unsigned v = 0; v < 16; ++v) {
            if (const std::uint8_t* list = TP_BlockVersionEntry(versions, v)) {
                // The first byte of a list is its entry count, so a count of 3 writes 10 * 3 + 2 =
                // 32 bytes. Null entries are skipped without leaving a gap in the file.
                lists += std::fwrite(list, 1, 10u * list[0] + 2, file.get());
            }
        }
    }
    SIM_Trace("tptables", __LINE__, "\nWrote %d items for LO", static_cast<int>(lists));
    SIM_Trace("tptables", __LINE__, "\n-- DumpBMF file written");
}
