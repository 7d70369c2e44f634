/*
 * Binds the fare tables so that lookups can use plain pointers. TP_InitTables checks the built-in
 * block, has BMF_Build write the tables into the context's Bmf buffer, then points g_tables into
 * that buffer and g_bound at the block's index, object lists and block maps. The accessors read
 * these two globals and answer null or 255 for what is not bound, so initialisation has to come
 * first. The pointers own nothing: the context and the block must outlive the binding.
 */
#include "TpDll/tptables/TpTables.h"

#include <cstring>

#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpBuiltInTables.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr unsigned kVersions = 16;
constexpr unsigned kCardTypes = 10;
// Blocks with a lower version are bound without the rides discount table.
constexpr std::uint8_t kRidesTableVersion = 4;

struct Bound {
    const std::uint8_t* fareProductIndex = nullptr;
    const std::uint8_t* objectLists[2][kVersions] = {};  // card types 1 and 5
    const std::uint8_t* blockMaps[2][kVersions] = {};
};
Bound g_bound;
TpBmfTables g_tables{};

// Answers null for an offset of 0, the absent mark or a start beyond the buffer. Just the start is
// checked, not the table's length.
const std::uint8_t* Table(const std::uint8_t* bmf, BmfSlot slot) {
    const std::uint32_t offset = BmfGet32(bmf + slot);
    return offset == 0 || offset == kBmfAbsent || offset >= kTpBmfSize ? nullptr : bmf + offset;
}

// Maps card types 1 and 5 to the two rows of the Bound arrays; -1 marks a type that has no row.
int MediaSlot(std::int32_t cardType) { return cardType == 1 ? 0 : (cardType == 5 ? 1 : -1); }

void BindMedia(const std::uint8_t* block, unsigned directory, const std::uint8_t* (&tables)[2][kVersions]) {
    for (unsigned type = 1; type <= kCardTypes; ++type) {
        const std::uint8_t* versions = TP_BlockVersionTable(block, directory, type);
        // A card type with no version table is skipped, so an unsupported type is refused just
        // when the block really has data for it.
        if (versions == nullptr) continue;
        const int slot = MediaSlot(static_cast<std::int32_t>(type));
        if (slot < 0) {
            SIM_Trace("tptables", __LINE__, "ERROR, unkonwn Media '%d'", type);
            // The abort leaves the function here; going on would index the tables with -1.
            TP_Refuse(1, kTpAbort);
        }
        for (unsigned v = 0; v < kVersions; ++v) tables[slot][v] = TP_BlockVersionEntry(versions, v);
    }
}

const std::uint8_t* MediaTable(const std::uint8_t* (&tables)[2][kVersions], std::int32_t cardType, unsigned version) {
    const int slot = MediaSlot(cardType);
    if (slot < 0) TP_Refuse(15, kTpAbort);
    // An unknown version is an ordinary miss and gives null, whereas an unknown card type aborts.
    return version < kVersions ? tables[slot][version] : nullptr;
}

}  // namespace

const TpBmfTables& TP_BmfTables() { return g_tables; }

void TP_BindBmfTables(const std::uint8_t* bmf, bool withRides) {
    // Clearing first means a null bmf unbinds everything, which TP_InitTables uses before a
    // rebuild.
    g_tables = TpBmfTables{};
    if (bmf == nullptr) return;
    g_tables.bmf = bmf;
    g_tables.lines = Table(bmf, BMF_LINES);
    g_tables.flatFares = Table(bmf, BMF_FLAT_FARES);
    g_tables.transferFares = Table(bmf, BMF_TRANSFER_FARES);
    g_tables.calendars = Table(bmf, BMF_CALENDARS);
    g_tables.timeSlices = Table(bmf, BMF_TIME_SLICES);
    g_tables.weeks = Table(bmf, BMF_WEEKS);
    g_tables.discountRidesPerDay = Table(bmf, BMF_DISCOUNT_RIDES_PER_DAY);
    g_tables.discountPersons = Table(bmf, BMF_DISCOUNT_PERSONS);
    g_tables.discountDays = Table(bmf, BMF_DISCOUNT_DAYS);
    g_tables.discountRides = withRides ? Table(bmf, BMF_DISCOUNT_RIDES) : nullptr;
    g_tables.profiles = Table(bmf, BMF_PROFILES);
    g_tables.roundOff = Table(bmf, BMF_ROUND_OFF);
    g_tables.general = Table(bmf, BMF_GENERAL);
    g_tables.productOptions = Table(bmf, BMF_PRODUCT_OPTIONS);
    g_tables.saleOptions = Table(bmf, BMF_SALE_OPTIONS);
    g_tables.fines = Table(bmf, BMF_FINES);
    if (g_tables.saleOptions != nullptr) {
        for (unsigned p = 0; p < kBmfFareProducts; ++p) {
            // Each product has a 16-bit offset counted from the start of the sale options, so
            // product 3 reads bytes 6 and 7.
            const std::uint16_t offset = BmfGet16(g_tables.saleOptions + 2 * p);
            g_tables.saleRecords[p] = offset == kBmfNoOffset ? nullptr : g_tables.saleOptions + offset;
        }
    }
}

std::uint8_t TP_InitTables(int build) {
    if (build != 1) return 1;
    TpgContext& context = *TP_Context();
    const auto* block = static_cast<const std::uint8_t*>(context.BuiltInTables);
    const std::uint32_t kind = block == nullptr ? 0 : BmfGet32(block);
    // The upper half of the first word is the block's kind, the lower half its version. Versions
    // up to the supported one pass; a null block skips this check and goes on to BMF_Build.
    if (block != nullptr && ((kind >> 16) != kTpBuiltInKind || (kind & 0xFFFF) > kTpBuiltInVersion)) {
        TP_Refuse(22, kTpAbort);
    }
    // Drops the old bindings before BMF_Build rewrites the buffer they point into, so an abort
    // during the build leaves no pointer to half-built tables.
    g_bound = Bound{};
    TP_BindBmfTables(nullptr, false);
    context.FareTable = nullptr;
    if (BMF_Build(block, context.OverallSystemParameters, context.FareParameters, context.Bmf, sizeof context.Bmf) !=
        0) {
        TP_Refuse(10, kTpAbort);
    }
    TP_BindBmfTables(context.Bmf, (kind & 0xFFFF) >= kRidesTableVersion);
    context.FareTable = g_tables.general;
    // Must be set before the loop below, because TP_FareProductRecord looks products up through
    // this index.
    g_bound.fareProductIndex = TP_BlockFareProductIndex(block);
    BindMedia(block, 0, g_bound.objectLists);
    BindMedia(block, 1, g_bound.blockMaps);
    // The loop below dereferences the options table, so its absence has to abort first.
    if (g_tables.productOptions == nullptr) TP_Refuse(10, kTpAbort);
    // Every product the options index lists writes its family and versions into its record.
    auto* options = const_cast<std::uint8_t*>(g_tables.productOptions);
    for (unsigned p = 0; p < kBmfFareProducts; ++p) {
        const std::uint8_t* product = TP_FareProductRecord(p);
        if (options[p] == kBmfNoRecord || product == nullptr) continue;
        // The table opens with one index byte per product, followed by fixed-size records; the
        // index byte is the record number.
        std::uint8_t* record = options + kBmfFareProducts + kBmfOptionRecord * options[p];
        std::memcpy(record, product, 3);
        // The product's first three bytes go to the start of the record, but the fourth goes to
        // offset 50.
        record[50] = product[3];
    }
    SIM_Trace("tptables", __LINE__, "\n# BMF pointer has been set !");
    return 1;
}

bool BMF_BuildSaleableTokensOk() { return BMF_BuildSaleableTokens() == 1; }
bool BMF_BuildSpecialTicketsOk() { return BMF_BuildSpecialTickets() == 1; }

const std::uint8_t* TP_FareProductIndex() { return g_bound.fareProductIndex; }

std::uint8_t TP_FareProductIndexByte(unsigned product) {
    // The null test comes first, so that an unbound index is never read.
    return g_bound.fareProductIndex == nullptr || product >= kBmfFareProducts ? kBmfNoRecord
                                                                              : g_bound.fareProductIndex[product];
}

const std::uint8_t* TP_FareProductRecord(unsigned product) {
    return TP_FareProductRecordOf(g_bound.fareProductIndex, product);
}

const std::uint8_t* TP_ObjectListOf(std::int32_t cardType, unsigned version) {
    return MediaTable(g_bound.objectLists, cardType, version);
}

const std::uint8_t* TP_BlockMapOf(std::int32_t cardType, unsigned version) {
    return MediaTable(g_bound.blockMaps, cardType, version);
}
