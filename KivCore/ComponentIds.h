#pragma once
// Identifiers of the components of the main program and their display names.
#include <cstdint>

enum EComponentId : std::uint16_t {
    SELF_COMP = 0,
    MODEMNGR_COMP = 1,
    DISPATCHER_COMP = 2,
    DATABASE_COMP = 3,
    LOG_COMP = 4,
    PARAM_COMP = 5,
    FINANCIAL_COUNTER_COMP = 6,
    MAINTENANCE_COUNTER_COMP = 7,
    COM_MSG_COMP = 8,
    COM_FILE_COMP = 9,
    TIMEWATCHER_COMP = 10,
    DISK_COMP = 11,
    SERVITUDE_COMP = 12,
    RORORODUZ_COMP = 13,
    BANKCARD_COMP = 14,
    FRONT_READER_COMP = 15,
    BACK_READER_COMP = 16,
    CST_DISPENSER_COMP = 17,
    CSC_DISPENSER_COMP = 18,
    CT_DISPENSER_COMP = 19,
    TFC_DISPENSER_COMP = 20,
    RECEIPT_COMP = 21,
    TPG_COMP = 22,
    CENTRAL_PROXY_COMP = 23,
    TT_COMP = 24,
    KIVMMI_COMP = 25,
    VERSION_COMP = 26,
    APPLICATION_COMP = 27,
    ALARM_COMP = 28,
    SECURITY_COMP = 29,
    WEB_COMP = 30,
    LED_COMP = 31,
    CSC_RECEIVER_COMP = 32,
    ADDVALUE_CSC_COMP = 33,
};

// Number of valid identifiers (0 to 33).
inline constexpr int kComponentIdCount = 34;

// Display names in identifier order; entry 34 is "INVALID COMPONENT IDENTIFIER".
extern const char16_t* const ComponentNameTable[kComponentIdCount + 1];
