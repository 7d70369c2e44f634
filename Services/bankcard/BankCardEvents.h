#pragma once
// User types and tags of the bank-card terminal's events (source 14).
#include <cstdint>

enum EBankCardEventType : std::int16_t {
    BANKCARD_EVT_USERTYPE_BUFFER_READY = 0,
    BANKCARD_EVT_USERTYPE_MESSAGE = 1,  // also the buzzer
    BANKCARD_EVT_USERTYPE_LOCK = 2,
    BANKCARD_EVT_USERTYPE_UNLOCK = 3,
    BANKCARD_EVT_USERTYPE_RESULT_101 = 4,
    BANKCARD_EVT_USERTYPE_RESULT_110 = 5,
    BANKCARD_EVT_USERTYPE_RESULT_115 = 6,
};

// Tags 0 to 3 of a ready buffer, 4 of a message, 5 to 7 of the buzzer, 8 to 19 of a result record.
enum EBankCardEventTag : std::uint16_t {
    BANKCARD_EVT_TAG_BUFFER = 0,
    BANKCARD_EVT_TAG_MESSAGE = 4,
    BANKCARD_EVT_TAG_BUZZER = 5,
    BANKCARD_EVT_TAG_RESULT_FIRST = 8,
    BANKCARD_EVT_TAG_RESULT_LAST = 19,
};
