#pragma once
// User types of the card receiver's automatic events (source 32).
#include <cstdint>

enum EReceiverEventType : std::int16_t {
    RECEIVER_EVT_USERTYPE_CARD_INSERTED = 0,
    RECEIVER_EVT_USERTYPE_CARD_REMOVED = 1,
    RECEIVER_EVT_USERTYPE_CARD_DETECTED = 2,
};

// Tag of the detection event: the reader's 56-byte card record.
constexpr std::uint16_t RECEIVER_EVT_TAG_CARD = 0;
