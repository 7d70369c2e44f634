#pragma once
// User types and tags of the add-value module's events (source 33).
#include <cstdint>

enum EAddValueEventType : std::int16_t {
    ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION = 0,
    ADDVAlUE_EVT_USERTYPE_CARD_INVALID_ERROR = 1,
    ADDVAlUE_EVT_USERTYPE_CARD_EJECTED = 2,
    ADDVAlUE_EVT_USERTYPE_ADDVALUE_RESULT = 3,
    ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION_MAINT = 4,
    ADDVAlUE_EVT_USERTYPE_ADDVALUE_FAILED = 5,
    ADDVAlUE_EVT_USERTYPE_UNLOCK = 7,
};

enum EAddValueEventTag : std::uint16_t {
    ADDVALUE_EVT_TAG_CARD = 0,   // the card's 585-byte record
    ADDVALUE_EVT_TAG_ERROR = 1,  // the card error's data as it came
};
