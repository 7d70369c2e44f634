/*
 * Translates text keys into alarm and counter numbers by looking them up in constant tables. The
 * alarm table is handed out whole and searched by the caller, while counters are searched here:
 * the dispenser's identifier picks the table or column, and the key then picks the row. Keys must
 * match exactly, including case, and an unknown key gives an empty result instead of an error. The
 * tables are compile-time constants, so there is no state to set up and no order of calls to keep.
 */
#include "Services/mediadispenser/MediaDispenserKeyTables.h"

namespace mediadispenser {

namespace {

// In the order of the search: the first match counts.
constexpr AlarmRow kAlarms[] = {
    {"ALARM_OUT_OF_SERVICE", 2},
    {"ALARM_DISPENSOR_DISCONNECTED", 1},
    {"ALARM_DISPENSOR_OUTOFSERVICE", 2},
    {"ALARM_DISCONNECTED", 1},
    {"ALARM_JAM", 4},
    {"ALARM_JAM_0", 7},
    {"ALARM_JAM_1", 8},
    {"ALARM_TICKET_UNAVAILABLE", 3},
    {"ALARM_UNKNOWN_FIRMWARE_VERSION", 5},
    {"ALARM_WRONG_PASSWORD", 6},
    {"ALARM_OUT_JAM", 4},
    {"ALARM_TAG", 9},
    {"ALARM_BIN_FULL", 10},
    {"ALARM_BIN_ALMOST_FULL", 11},
    {"ALARM_AUTODOWNLOAD_ERROR", 12},
    {"ALARM_COUPLEUR_DISCONNECTED", 20},
    {"DEVICE_LINK", 20},
    {"ALARM_COUPLEUR_OUTOFSERVICE", 21},
    {"ALARM_CSCRW_OUT_OF_SERVICE", 21},
    {"ALARM_ALMOST_EMPTY", 40},
    {"ALARM_EMPTY", 41},
    {"ALARM_EMPTY_0", 42},
    {"ALARM_EMPTY_1", 43},
    {"ALARM_ALMOST_EMPTY_0", 44},
    {"ALARM_ALMOST_EMPTY_1", 45},
    {"ALARM_UNAUTHORIZED_EXTRACTION_0", 46},
    {"ALARM_UNAUTHORIZED_EXTRACTION_1", 47},
    {"ALARM_UNAUTHORIZED_INSERTION_0", 48},
    {"ALARM_UNAUTHORIZED_INSERTION_1", 49},
    {"ALARM_EXTRACTED_0", 50},
    {"ALARM_EXTRACTED_1", 51},
    {"ALARM_TD_NOT_IN_POSTION", 53},
    {"ALARM_ALL_HOPPER_OOS", 55},
};

struct SCounterRow {
    std::string_view key;
    int counter;
};

// Searched only for the component text "TokenDispenser". The rows follow no numeric order and need
// none, because the search runs from the top.
constexpr SCounterRow kTokenDispenserCounters[] = {
    {"LastStopOk", 128},
    {"LastTypeDistributed", 129},
    {"CurrentHopper", 130},
    {"CNT_OUT_OF_SERVICE", 131},
    {"AVL_OUT_OF_SERVICE", 132},
    {"AVL_RETAINED_0", 124},
    {"AVL_RETAINED_1", 125},
    {"AVL_RETAINED_2", 126},
    {"AVL_RETAINED_3", 127},
    {"CNT_JAM", 133},
    {"RUNNING_TIME", 134},
    {"AVL_RUNNING_TIME", 135},
    {"CNT_CARD_2_OK", 112},
    {"MNT_RETAINED_2", 122},
    {"NB_HOPPER_TOKEN_EXTRACTED", 177},
    {"NbTokenRead", 178},
    {"NbValidTokenRead", 179},
    {"RETAINED_2", 118},
    {"TRASH_FROM_TD_HOPPER1", 1020},
    {"TRASH_FROM_TD_HOPPER2", 1021},
};

// The first hopper's counter; the second hopper's is the next one.
constexpr SCounterRow kTokenHopperCounters[] = {
    {"NumberOfToken", 140},         {"Type", 138},
    {"SERIAL_NUMBER", 144},         {"HopperPresent", 146},
    {"AVL_NUMBER_EXTRACTION", 152}, {"MNT_NUMBER_EXTRACTION", 150},
    {"NUMBER_EXTRACTION", 148},     {"EXTRACTED_2", 164},
};

// One key with a number for each of the two ticket dispensers: the first column serves
// CT_DISPENSER_COMP, the second TFC_DISPENSER_COMP.
struct STicketCounterRow {
    std::string_view key;
    int contactless;  // 19; -1 when not found
    int ticket;       // 20
};

// The first column is mostly the second plus 50, but not throughout: LastStopOk has 275 and 219,
// and the print sizes have -1. Both numbers therefore have to be written out in a new row.
constexpr STicketCounterRow kTicketCounters[] = {
    {"CNT_CARD_OK", 250, 200},
    {"CNT_EXTRACTED", 251, 201},
    {"CNT_CARD_FAILED", 252, 202},
    {"CNT_CARD_TRASHED", 253, 203},
    {"CNT_CARD_FRONT_OK", 254, 204},
    {"CNT_CARD_SEBILE_OK", 255, 205},
    {"CNT_CARD_INSERTED", 256, 206},
    {"CNT_INSERTED_CARD_TRASHED_ON_TIMEOUT", 257, 207},
    {"CNT_CARD_TRASHED_BY_KEEPCARD", 258, 208},
    {"Items_Number", 259, 209},
    {"CNT_JAM", 261, 211},
    {"CNT_READ/WRITE_ERRORS", 262, 212},
    {"CNT_READ/WRITE_CARD_TRASHED", 263, 213},
    {"CNT_PRINT_ERRORS", 264, 214},
    {"CNT_PRINT_CARD_TRASHED", 265, 215},
    {"CNT_OUT_OF_SERVICE", 266, 216},
    {"CNT_RUNNING_TIME", 267, 217},
    {"CNT_DISCONNECTION", 268, 218},
    {"LastStopOk", 275, 219},
    {"PrintWidth", -1, 220},
    {"PrintHeight", -1, 221},
};

// Linear search that returns the first row with this key, or null. The pointer leads into a
// constant table, so it stays valid for the whole run. It works for any row type with a key
// member.
template <class Row, std::size_t N>
const Row* Find(const Row (&rows)[N], std::string_view key) {
    for (const Row& row : rows)
        if (row.key == key) return &row;
    return nullptr;
}

}  // namespace

// Gives a view of the constant table, not a copy. Several keys share a number, such as ALARM_JAM
// and ALARM_OUT_JAM with 4, so a number does not lead back to a single key.
std::span<const AlarmRow> AlarmRows() { return kAlarms; }

std::optional<int> CounterOf(EComponentId dispenser, std::string_view component, std::string_view key) {
    switch (dispenser) {
        case CST_DISPENSER_COMP: {
            if (component == "TokenDispenser") {
                if (const SCounterRow* row = Find(kTokenDispenserCounters, key)) return row->counter;
                return std::nullopt;
            }
            const bool first = component == "TokenDispenser_HOPPER1";
            if (!first && component != "TokenDispenser_HOPPER2") return std::nullopt;
            // The second hopper's counter is derived, not listed: "Type" gives 138 for
            // TokenDispenser_HOPPER1 and 138 + 1 = 139 for TokenDispenser_HOPPER2. A new row must
            // therefore leave the number after its own free.
            if (const SCounterRow* row = Find(kTokenHopperCounters, key)) return row->counter + (first ? 0 : 1);
            return std::nullopt;
        }
        case CT_DISPENSER_COMP:
        case TFC_DISPENSER_COMP: {
            const STicketCounterRow* row = Find(kTicketCounters, key);
            if (row == nullptr) return std::nullopt;
            const int counter = dispenser == CT_DISPENSER_COMP ? row->contactless : row->ticket;
            // Keeps the -1 marker from reaching the caller as a counter: "PrintWidth" gives 220 on
            // TFC_DISPENSER_COMP but an empty result on CT_DISPENSER_COMP.
            if (counter < 0) return std::nullopt;
            return counter;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace mediadispenser
