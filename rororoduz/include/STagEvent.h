#pragma once
// Result record of the tag reader and of the hopper dispenser board.
#include <cstdint>
#include <optional>

#include "rororoduz/include/DriverStatus.h"

inline constexpr std::uint32_t TAG_EVENT_READ = 1;
inline constexpr std::uint32_t TAG_EVENT_WRITE = 2;
inline constexpr std::uint32_t TAG_EVENT_DISTRIBUTE = 5;

inline constexpr std::uint32_t TAG_RESULT_SUCCESS = 0;
inline constexpr std::uint32_t TAG_RESULT_FAILURE = 1;
inline constexpr std::uint32_t TAG_RESULT_HOPPER_FAULT = 3;

struct STagEvent {
    std::uint32_t TagEvent = 0;
    std::uint32_t Result = 0;
    std::uint8_t Data[20] = {};  // a read: serial number and content; a distribute: three reply bytes
    std::uint8_t Reserved[480] = {};
};
static_assert(sizeof(STagEvent) == 508);

// One tag reader or hopper dispenser board command: its named status and, when the board
// answered, the answer record (Refused with a record: the board answered a failure, or
// for a distribute a hopper fault).
struct [[nodiscard]] TagCommandOutcome {
    EDriverStatus status = EDriverStatus::TimedOut;
    std::optional<STagEvent> answer;

    bool IsOk() const { return status == EDriverStatus::Ok; }
};
