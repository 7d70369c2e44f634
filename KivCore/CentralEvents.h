#pragma once
// What the central proxy's events carry: their user types, and the entries of
// the station context it hands on (CENTRAL_EVT_SET_CTX). Subscribers at every
// layer read them, so they live here once.
#include <cstdint>

// User types of the events of CENTRAL_PROXY_COMP (STATUS_EVENT unless said otherwise).
enum ECentralEvtUserType : std::int16_t {
    CENTRAL_ALARM_CNX = 0,  // ALARM_EVENT: 1 not connected, 0 connected
    CENTRAL_EVT_STATUS = 2,
    CENTRAL_EVT_TMO = 3,
    CENTRAL_EVT_NORMAL = 4,
    CENTRAL_EVT_INCIDENT = 5,
    CENTRAL_EVT_FPMCHG = 6,
    CENTRAL_EVT_STOCK = 10,
    CENTRAL_EVT_RECFILE = 12,
    CENTRAL_EVT_ENABLE = 14,
    CENTRAL_EVT_INIT_DL_EOD = 16,
    CENTRAL_EVT_SEND_VERSION = 17,
    CENTRAL_EVT_STACLO = 19,
    CENTRAL_EVT_SET_CTX = 20,
    CENTRAL_EVT_SET_HOSTNAME = 21,
    CENTRAL_EVT_UPDATE_KEY = 22,
    CENTRAL_EVT_SET_TYPE = 23,
    CENTRAL_EVT_REMOVAL = 24,
    CENTRAL_EVT_CASH_COLLECTION = 25,
    CENTRAL_EVT_CONTAINER_QTY = 28,  // AUTO_EVENT
    CENTRAL_EVT_PAYMENT_MODE = 29,
    CENTRAL_EVT_REFUND_MODE = 30,
    CENTRAL_EVT_SEND_REMOTE_DUMPING_CHS = 31,
    CENTRAL_EVT_SEND_REMOTE_DUMPING_TD = 32,
    CENTRAL_EVT_SEND_DEVICE_OFF = 33,
    CENTRAL_EVT_SEND_SOFTWARE_VERSION = 34,
};

// Event statuses of the proxy besides the link state: an answer given by
// time-out or simulation, a failed download.
inline constexpr std::int16_t kCentralStatusTimeout = 20;
inline constexpr std::int16_t kCentralStatusDownloadFailed = 26;
// The link state while the central system is not connected.
inline constexpr std::int16_t kCentralNotConnected = 39;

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

// Entries of CENTRAL_EVT_RECFILE: 1 the status (int32), 2 the notification block.
inline constexpr std::uint16_t kCentralRecFileStatusTag = 1;
inline constexpr std::uint16_t kCentralRecFileBlockTag = 2;

#pragma pack(push, 1)
// The notification block of a received file: three int32 0, the download's local path, a byte 1, zeros.
struct SCentralReceivedFile {
    std::int32_t reserved[3] = {};
    char16_t fileName[260] = {};
    std::uint8_t received = 1;
    std::uint8_t padding[4096 - 12 - 520 - 1] = {};
};
#pragma pack(pop)
static_assert(sizeof(SCentralReceivedFile) == 4096);
