#pragma once
// What the central proxy's events carry: their user types, and the entries of
// the station context it hands on (CENTRAL_EVT_SET_CTX).
#include <cstdint>

// User types of the central proxy's status events.
enum ECentralEventType : std::int16_t {
    CENTRAL_EVT_STATUS = 2,
    CENTRAL_EVT_RECFILE = 12,
    CENTRAL_EVT_ENABLE = 14,
    CENTRAL_EVT_SEND_VERSION = 17,
    CENTRAL_EVT_STACLO = 19,
    CENTRAL_EVT_SET_CTX = 20,
    CENTRAL_EVT_SEND_SOFTWARE_VERSION = 34,
};

// Data entries of CENTRAL_EVT_SET_CTX: texts in UTF-16 without a terminator, numbers of 4 bytes.
enum ECentralContextTag : std::uint16_t {
    CENTRAL_CTX_STATION_NAME_TAG = 3,
    CENTRAL_CTX_LOGICAL_NUMBER_TAG = 4,
    CENTRAL_CTX_FTP_SERVER_NAME_TAG = 5,
    CENTRAL_CTX_FTP_LOGIN_TAG = 6,
    CENTRAL_CTX_FTP_PASSWORD_TAG = 7,
    CENTRAL_CTX_UD_FOLDER_TAG = 8,
    CENTRAL_CTX_EOD_FOLDER_TAG = 9,
    CENTRAL_CTX_NTP_SERVER_NAME_TAG = 10,
    CENTRAL_CTX_STATION_REF_NUMBER_TAG = 11,
};
