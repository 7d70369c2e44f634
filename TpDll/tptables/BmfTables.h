#pragma once
// The fare tables (BMF) built into the context's Bmf: a 76-byte header of
// table offsets (0xFFFFFFFF: absent), then the tables, little-endian and
// packed; and the pointers that the binding keeps to them.
#include <cstddef>
#include <cstdint>

struct OverallParamSet;
struct FareParameters;

inline constexpr std::size_t kBmfHeaderSize = 76;
inline constexpr std::uint32_t kBmfAbsent = 0xFFFFFFFFu;

// Header offsets of the tables.
enum BmfSlot : std::size_t {
    BMF_KIND = 0,
    BMF_LINES = 4,
    BMF_FLAT_FARES = 8,
    BMF_TRANSFER_FARES = 12,
    BMF_CALENDARS = 16,
    BMF_TIME_SLICES = 20,
    BMF_WEEKS = 24,
    BMF_DISCOUNT_RIDES_PER_DAY = 28,
    BMF_DISCOUNT_PERSONS = 32,
    BMF_DISCOUNT_DAYS = 36,
    BMF_PROFILES = 40,
    BMF_ROUND_OFF = 44,
    BMF_GENERAL = 48,
    BMF_PRODUCT_OPTIONS = 52,
    BMF_SALE_OPTIONS = 56,
    BMF_FINES = 68,
    BMF_DISCOUNT_RIDES = 72,
};

// Capacities.
inline constexpr unsigned NB_ZUB_LINE = 1;
inline constexpr unsigned NB_STOPS = 255;
inline constexpr unsigned NB_PRICE_GRID = 4;
inline constexpr unsigned NB_FLATFARES = 255;
inline constexpr unsigned NB_TRANSFERFARES = 255;
inline constexpr unsigned NB_CALENDARS = 5;
inline constexpr unsigned NB_TIME_SLICE_SETS = 16;
inline constexpr unsigned NB_WEEKS = 4;
inline constexpr unsigned NB_DISCOUNT_RIDES_PER_DAY = 5;
inline constexpr unsigned NB_DISCOUNT_PERSONS_IN_A_GROUP = 8;
inline constexpr unsigned NB_DISCOUNT_DAYS_OF_VALIDITY = 10;
inline constexpr unsigned NB_DISCOUNT_RIDES = 5;
inline constexpr unsigned NB_PROFILES_BENEFACTION = 255;
inline constexpr unsigned NB_ROUNDOFF = 3;
inline constexpr unsigned NB_ROUNDTHRESHOLD = 5;
inline constexpr unsigned TP_TICKET_TYPE_MAX = 255;
inline constexpr unsigned MAX_SALE_TRADE_FUNCTION = 9;
inline constexpr unsigned kBmfFareProducts = 512;

// Record sizes.
inline constexpr std::size_t kBmfLineRecord = 37;
inline constexpr std::size_t kBmfStopRecord = 26;
inline constexpr std::size_t kBmfOptionRecord = 56;
inline constexpr std::size_t kBmfSaleRecord = 76;
inline constexpr std::size_t kBmfSaleOption = 83;
inline constexpr std::size_t kBmfGeneralSize = 169;
inline constexpr std::uint8_t kBmfNoRecord = 255;
inline constexpr std::uint16_t kBmfNoOffset = 0xFFFF;

// 0 on success, 1 without a buffer; every other failure raises its refusal with abort.
std::uint8_t BMF_Build(const std::uint8_t* builtIn, const OverallParamSet* overall, const FareParameters* fare,
                       std::uint8_t* buffer, std::size_t size);

// The tables of the last binding (null: absent).
struct TpBmfTables {
    const std::uint8_t* bmf;
    const std::uint8_t* lines;
    const std::uint8_t* flatFares;
    const std::uint8_t* transferFares;
    const std::uint8_t* calendars;
    const std::uint8_t* timeSlices;
    const std::uint8_t* weeks;
    const std::uint8_t* discountRidesPerDay;
    const std::uint8_t* discountPersons;
    const std::uint8_t* discountDays;
    const std::uint8_t* discountRides;
    const std::uint8_t* profiles;
    const std::uint8_t* roundOff;
    const std::uint8_t* general;
    const std::uint8_t* productOptions;  // the 512-byte index, then the records
    const std::uint8_t* saleOptions;     // the 512 offsets
    const std::uint8_t* saleRecords[kBmfFareProducts];
    const std::uint8_t* fines;
};
const TpBmfTables& TP_BmfTables();
// Binds the tables of a built BMF (all absent for null); the discount table by
// number of rides only when `withRides`.
void TP_BindBmfTables(const std::uint8_t* bmf, bool withRides);

// Little-endian fields of the tables.
inline std::uint16_t BmfGet16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t BmfGet32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(BmfGet16(p)) | (static_cast<std::uint32_t>(BmfGet16(p + 2)) << 16);
}
inline void BmfPut16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void BmfPut32(std::uint8_t* p, std::uint32_t v) {
    BmfPut16(p, static_cast<std::uint16_t>(v & 0xFFFF));
    BmfPut16(p + 2, static_cast<std::uint16_t>(v >> 16));
}
