#pragma once
// The mode manager's persistent image (context "Mode", version "01.00").
#include <cstddef>
#include <cstdint>

inline constexpr int kVersionRecordCount = 88;
// Values of the context's station state.
inline constexpr std::int32_t kStationOpen = 1;
inline constexpr std::int32_t kStationClosedState = 2;

// One version record, as the version manager fills it.
struct SVersionRecord {
    std::int32_t future;
    std::int32_t type;
    char16_t name[260];
    std::int32_t version;
    std::int32_t value1;
    std::int32_t value2;
};
static_assert(sizeof(SVersionRecord) == 540);

struct ModeContext {
    std::int32_t storedMode;
    std::int32_t stationState;  // kStationOpen or kStationClosedState
    std::int32_t keptMode;
    std::int32_t reserved;
    SVersionRecord versions[kVersionRecordCount];
    std::int32_t machineIdDecimal;
    std::int32_t machineId;
    std::int32_t stationId;
    std::int32_t logicalId;
    std::int32_t logicalNumber;
    char16_t ftpServer[260];
    std::int32_t lastModsta;
    std::int32_t businessDayState;
    std::int32_t lastVersionCheckDate;
    std::int32_t standaloneStartTime;
    std::uint32_t ipAddress;
    std::uint8_t servitudeFlag;
    std::uint8_t spare[3];

    // The image of a first start.
    static ModeContext Defaults();
    void ClearVersions();
};
static_assert(sizeof(ModeContext) == 48100);
static_assert(offsetof(ModeContext, versions) == 16);
static_assert(offsetof(ModeContext, machineIdDecimal) == 47536);
static_assert(offsetof(ModeContext, ftpServer) == 47556);
static_assert(offsetof(ModeContext, lastModsta) == 48076);
static_assert(offsetof(ModeContext, standaloneStartTime) == 48088);
static_assert(offsetof(ModeContext, servitudeFlag) == 48096);
