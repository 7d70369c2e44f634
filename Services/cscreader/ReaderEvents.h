#pragma once
// User types of the contactless readers' events (source 15 or 16).
#include <cstdint>

enum ECscReaderEventType : std::int16_t {
    CSCREADER_EVT_USERTYPE_DETECTION_TIMEOUT = 0,
    CSCREADER_EVT_USERTYPE_CARD_DETECTED = 1,
    CSCREADER_EVT_USERTYPE_CARD_REMOVED = 2,
    CSCREADER_EVT_USERTYPE_UNLOCK = 4,
    CSCREADER_EVT_USERTYPE_CARD_PRESENT = 5,
    CSCREADER_EVT_USERTYPE_DETECTION_STARTED = 6,
    CSCREADER_EVT_USERTYPE_READ_BLOCK = 7,
    CSCREADER_EVT_USERTYPE_WRITE_BLOCK = 8,
    CSCREADER_EVT_USERTYPE_DETECTION_STOPPED = 10,
};

// Tags of the block read and write events; tag 0 is also the card record of a detection.
enum ECscReaderEventTag : std::uint16_t {
    CSCREADER_EVT_TAG_CARD = 0,
    CSCREADER_EVT_TAG_BLOCK_TRACK = 0,
    CSCREADER_EVT_TAG_BLOCK_LENGTH = 1,
    CSCREADER_EVT_TAG_BLOCK_DATA = 2,
};
