#pragma once
// Result record of the tag reader and of the hopper dispenser board; the caller clears it first.
#include <cstdint>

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
