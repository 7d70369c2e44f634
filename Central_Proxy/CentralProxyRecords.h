/*
 * Fixes the byte layout of two central proxy records and names the numbers used for commands,
 * counters and results. Both records are packed and hold integers, UTF-16 text and reserved bytes
 * but no pointers, so each is one flat block. The static assertions stop the build when an edit
 * shifts a checked offset or changes a total size. The constants carry explicit values with gaps,
 * so adding an entry need not renumber the others.
 */
#pragma once
// The central proxy's persistent context, its configuration, the numbers of
// central commands and the maintenance counters it keeps.
#include <cstddef>
#include <cstdint>

// Counts UTF-16 units, not bytes: a path field takes 520 bytes and holds at most 259 units plus a
// terminator. Changing it moves the fields behind the paths and breaks the size assertions.
inline constexpr std::size_t kCentralPathChars = 260;

#pragma pack(push, 1)
// The context "CentralProxy" "01.00".
struct RCentralProxyContext {
    char16_t versionMark[3];
    std::uint8_t reserved1[6];
    std::int32_t tables[2][7];
    std::uint8_t reserved2[260];
    std::int32_t lastUploadTime;
    std::int32_t reserved3;
    std::int32_t linkStatus;  // 0 connected, 39 not
    std::int32_t lastLinkChange;
    std::int32_t lastCardListNumber;
    // Keeps the paths in place: it starts at offset 348, and 348 + 1000 = 1348, the offset
    // asserted for SpsDownloadPath.
    std::uint8_t reserved4[1000];
    char16_t SpsDownloadPath[kCentralPathChars];
    char16_t SpsUploadPath[kCentralPathChars];
    char16_t SpsTracePath[kCentralPathChars];
    char16_t SpsSoftwarePath[kCentralPathChars];
    std::uint32_t savedConfigurationVersion;
    std::uint8_t reserved5[12];
};

// What getConfig hands out.
struct RCentralProxyConfig {
    std::int32_t maxTimeWithoutCentralAnswer;  // milliseconds
    std::int32_t authenticationPeriod;
    char16_t TmpExchangeDownloadPath[kCentralPathChars];
    char16_t TmpExchangeUploadPath[kCentralPathChars];
    char16_t TmpExchangeStUdUploadPath[kCentralPathChars];
    char16_t SpsExchangeDownloadPath[kCentralPathChars];
    char16_t SpsExchangeUploadPath[kCentralPathChars];
    char16_t SpsExchangeTracePath[kCentralPathChars];
    char16_t SpsExchangeSoftwarePath[kCentralPathChars];
    char16_t TmpExchangeTracePath[kCentralPathChars];
    std::uint32_t ConfigurationFileVersion;
};
#pragma pack(pop)
static_assert(sizeof(RCentralProxyContext) == 3444);
static_assert(offsetof(RCentralProxyContext, linkStatus) == 336);
static_assert(offsetof(RCentralProxyContext, SpsDownloadPath) == 1348);
// Four paths of 520 bytes follow offset 1348, and 1348 + 2080 = 3428.
static_assert(offsetof(RCentralProxyContext, savedConfigurationVersion) == 3428);
// Two 4-byte integers, eight 520-byte paths and the 4-byte version: 8 + 4160 + 4 = 4172.
static_assert(sizeof(RCentralProxyConfig) == 4172);

// Numbers by which the proxy and the log name central commands.
enum ECentralCommand : std::int32_t {
    CENTRAL_CMD_INIEOD = 0,
    // This value and the next also appear as completionCommand in pending file requests, so they
    // must stay in step with that field.
    CENTRAL_CMD_SDATAF = 1,
    CENTRAL_CMD_UPCURD = 2,
    CENTRAL_CMD_SDVERS = 3,
    CENTRAL_CMD_OUTSCE = 4,
    CENTRAL_CMD_INSVCE = 5,
    CENTRAL_CMD_FSTOCK = 7,
    CENTRAL_CMD_NORMAL = 8,
    CENTRAL_CMD_TMOMOD = 9,
    CENTRAL_CMD_INCMOD = 10,
    CENTRAL_CMD_FPMCHG = 11,
    CENTRAL_CMD_UPLFIL = 12,
    CENTRAL_CMD_STACLO = 13,
    CENTRAL_CMD_COIRES = 20,
    CENTRAL_CMD_STOCK_REQUEST = 21,
    CENTRAL_CMD_REMOVAL_REQUEST = 23,
    CENTRAL_CMD_COREAC = 24,
    CENTRAL_CMD_STOCKS = 25,
    CENTRAL_CMD_VOCCHG = 27,
    CENTRAL_CMD_VOCCHG_ACK = 28,
    CENTRAL_CMD_VOICE_LANGUAGE = 29,
    CENTRAL_CMD_VOCCHG_DONE = 30,
    CENTRAL_CMD_PAYMOD = 31,
    CENTRAL_CMD_REFMOD = 33,
    CENTRAL_CMD_SACEMO = 35,
    CENTRAL_CMD_DUMCOI = 37,
    CENTRAL_CMD_DUMTOK = 39,
    CENTRAL_CMD_TIMDIS = 41,
    CENTRAL_CMD_DEVOFF = 42,
    CENTRAL_CMD_VEREQU = 44,
    CENTRAL_CMD_SOFTWARE_VERSIONS = 45,
};

// Maintenance counters kept by the proxy.
namespace centralcounter {
// These values identify counters; they are not starting amounts.
inline constexpr int kLinkLosses = 41;
inline constexpr int kFirstConnection = 42;
inline constexpr int kLastConnection = 43;
inline constexpr int kConnectedSeconds = 44;
inline constexpr int kCurrentConnection = 45;
inline constexpr int kConnections = 47;
inline constexpr int kDisconnections = 48;
inline constexpr int kFilesTransferred = 49;
inline constexpr int kFailedTransfers = 50;
inline constexpr int kTelecommandEvents = 52;
}  // namespace centralcounter

// Result codes of the proxy.
namespace centralresult {
inline constexpr int kOk = 0;
inline constexpr int kComponentMissing = 1;
inline constexpr int kMissingArgument = 2;
inline constexpr int kUnknownSource = 3;
inline constexpr int kFileFailed = 6;
inline constexpr int kNoLog = 10;
inline constexpr int kFileNotFound = 25;
// Same value that linkStatus in the context holds while the link is down.
inline constexpr int kNotConnected = 39;
inline constexpr int kNotHandled = 81;
}  // namespace centralresult
