#pragma once
// The records and event codes of the message-communication component.
#include <cstddef>
#include <cstdint>

// User types of the events of COM_MSG_COMP.
enum EMsgComEvtUserType : std::int16_t {
    MSGCOM_EVT_CONNECTION_ERROR = 1,
    MSGCOM_EVT_AUTHENTICATION = 2,
    MSGCOM_EVT_WARM_AUTHENTICATION = 3,
    MSGCOM_EVT_CONNECTED = 4,
    MSGCOM_EVT_TAG_RECEIVED = 5,
    MSGCOM_EVT_STATION_CONTEXT = 6,
    MSGCOM_EVT_KEY_RECEIVED = 7,
    MSGCOM_EVT_RECONNECT = 9,
    MSGCOM_EVT_SEND = 10,
    MSGCOM_EVT_STOCK_OUT_SENT = 11,
};

// Statuses of MSGCOM_EVT_CONNECTION_ERROR.
enum EMsgComEvtUserStatus : std::int16_t {
    MSGCOM_ERR_SPS_NOT_ALIVE = 1,
    MSGCOM_ERR_AUTHENTICATION_FAILED = 4,
};

// Data tags of the events.
namespace msgcomtag {
inline constexpr std::uint16_t kMessage = 1;
inline constexpr std::uint16_t kStationContext = 2;
inline constexpr std::uint16_t kKeyType = 3;
inline constexpr std::uint16_t kKeyVersion = 4;
inline constexpr std::uint16_t kKeyBytes = 5;
inline constexpr std::uint16_t kKeyLength = 6;
inline constexpr std::uint16_t kStockOutIndex = 7;
}  // namespace msgcomtag

#pragma pack(push, 1)
// A tag and its value: length is 6 + the value's size (6 to 5006).
struct RMsgComMessage {
    static constexpr std::int32_t kMinLength = 6;
    static constexpr std::int32_t kMaxValue = 5000;
    static constexpr std::int32_t kMaxLength = kMinLength + kMaxValue;
    char name[8];
    std::int32_t length;
    std::uint8_t value[kMaxValue];
};

// The station parameters the central system set; texts zero-terminated.
struct StationContext {
    static constexpr std::size_t kText = 260;
    char stationName[kText];
    char ftpServer[kText];
    char ftpLogin[kText];
    char ftpPassword[kText];
    char ntpServer[kText];
    char uploadFolder[kText];
    char parameterFolder[kText];
    std::uint32_t equipmentLogicalNumber;
    std::uint32_t stationReferenceNumber;
};
#pragma pack(pop)
static_assert(sizeof(RMsgComMessage) == 5012);
static_assert(offsetof(RMsgComMessage, value) == 12);
static_assert(sizeof(StationContext) == 1828);
static_assert(offsetof(StationContext, stationReferenceNumber) == 1824);
