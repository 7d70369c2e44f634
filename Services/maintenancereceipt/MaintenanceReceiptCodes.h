#pragma once
// The codes of the maintenance receipt's action sections (a header's receipt
// kind uses the same numbers, plus 0 and 1) and of its status sections.
#include <cstdint>

enum EMaintenanceActionCode : std::int32_t {
    MAINT_ACTION_NONE = -1,
    MAINT_ACTION_MAINTENANCE_START = 0,
    MAINT_ACTION_MAINTENANCE_END = 1,
    MAINT_ACTION_COIN_BOX_INSERTION = 2,
    MAINT_ACTION_COIN_BOX_EXTRACTION = 3,
    MAINT_ACTION_BILL_BOX_INSERTION = 10,
    MAINT_ACTION_BILL_BOX_EXTRACTION = 11,
    MAINT_ACTION_HOPPER_INSERTION = 20,
    MAINT_ACTION_HOPPER_EXTRACTION = 21,
    MAINT_ACTION_DRUM_INSERTION = 30,
    MAINT_ACTION_DRUM_EXTRACTION = 31,
    MAINT_ACTION_TOKEN_INSERTION = 41,
    MAINT_ACTION_TOKEN_EXTRACTION = 42,
    MAINT_ACTION_ALARM_HISTORY = 50,
    MAINT_ACTION_ACCOUNTING = 51,
    MAINT_ACTION_TRANSACTION_HISTORY = 52,
    MAINT_ACTION_OPERATIONAL_DATA = 53,
    MAINT_ACTION_CLAIM = 54,
    MAINT_ACTION_TOKEN_DUMP = 55,
    MAINT_ACTION_INCIDENT_HISTORY = 56,
    MAINT_ACTION_BNA_HISTORY = 57,
    MAINT_ACTION_COIN_RECYCLER_COUNTING = 58,
    MAINT_ACTION_RECYCLER_REPLENISHMENT = 59,
    MAINT_ACTION_EVENT_HISTORY = 60,
    MAINT_ACTION_DUMP_MORE_REPORT = 61,
    MAINT_ACTION_BOX_HISTORY = 62,
    MAINT_ACTION_TRASH_BOX_RESET = 63,
    MAINT_ACTION_CHECKOUT_PRINT = 64,
    MAINT_ACTION_BANKNOTE_HOPPER_INSERTION = 65,
    MAINT_ACTION_BANKNOTE_HOPPER_EXTRACTION = 66,
    MAINT_ACTION_BILL_TRASH_BOX = 67,
    MAINT_ACTION_CHECKOUT_HISTORY = 68,
};

enum EMaintenanceStatusType : std::int32_t {
    MAINT_STATUS_COIN_BOX = 1,
    MAINT_STATUS_HOPPER = 2,
    MAINT_STATUS_BILL_BOX = 4,
    MAINT_STATUS_TOKEN_DISPENSER = 6,
};

// The user types of the agent screens' events that make sections.
inline constexpr std::int16_t kReceiptAlarmHistoryEvent = 217;     // E_ALARM_HIST
inline constexpr std::int16_t kReceiptPeripheralAlarmEvent = 411;  // E_PERIPH_ALARM
inline constexpr std::int16_t kReceiptPrintEvent = 419;            // E_PRINT

// The header title key of a receipt kind; null for a kind without a title.
const char* MaintenanceTitleKey(std::int32_t kind);
