#pragma once
// User types and data tags of the events posted under the receipt printer's
// identifier (RECEIPT_COMP).
#include <cstdint>

enum EReceiptPrinterEventType : std::int16_t {
    // Automatic events of the page print.
    RECEIPTPRINTER_EVT_USERTYPE_PRINT_REPORT = 0,
    RECEIPTPRINTER_EVT_USERTYPE_PRINT_DONE = 1,
    RECEIPTPRINTER_EVT_USERTYPE_PRINT_CANCELLED = 2,
    // Return events.
    RECEIPTPRINTER_EVT_USERTYPE_LOCK = 3,
    RECEIPTPRINTER_EVT_USERTYPE_UNLOCK = 4,
    RECEIPTPRINTER_EVT_USERTYPE_PRINT_PAGE = 5,
    RECEIPTPRINTER_EVT_USERTYPE_NEW_PAGE = 7,
    RECEIPTPRINTER_EVT_USERTYPE_CANCEL_PAGE = 8,
};

enum EReceiptPrinterEventTag : std::uint16_t {
    RECEIPTPRINTER_EVT_TAG_STATUS = 0,  // 2 bytes: the library's print status
};

// The printer's internal alarms (component 21).
enum EReceiptPrinterAlarm : std::int16_t {
    RECEIPTPRINTER_ALARM_TIME_OUT = 1,
    RECEIPTPRINTER_ALARM_OUT_OF_PAPER = 2,
    RECEIPTPRINTER_ALARM_ALMOST_OUT_OF_PAPER = 3,
    RECEIPTPRINTER_ALARM_PAPER_JAM = 4,
    RECEIPTPRINTER_ALARM_DEVICE_ERROR = 5,
    RECEIPTPRINTER_ALARM_DEVICE_MISSING = 6,
    RECEIPTPRINTER_ALARM_DEVICE_BLOCKED = 7,
};
