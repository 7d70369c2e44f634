#pragma once
// An event posted to an automaton. The poster fills it and posts it; from then
// on the receiving automaton's thread owns it and releases it after handling
// (a timer event by the thread base, any other kind by the receiver's ReleaseEvent).
#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t AUTOMATON_EVENT_TIMER = 1;
inline constexpr std::uint32_t AUTOMATON_EVENT_PERIPHERAL = 2;
inline constexpr std::uint32_t AUTOMATON_EVENT_USER = 3;
inline constexpr std::uint32_t AUTOMATON_EVENT_MACHINE = 4;

class CAutomatonEvent {
public:
    CAutomatonEvent() = default;
    CAutomatonEvent(std::uint32_t kindValue, std::uint32_t sizeValue, void* payloadValue)
        : kind(kindValue), size(sizeValue), payload(payloadValue) {}
    virtual ~CAutomatonEvent() = default;
    CAutomatonEvent(const CAutomatonEvent&) = delete;
    CAutomatonEvent& operator=(const CAutomatonEvent&) = delete;

    std::uint32_t kind = 0;
    std::uint32_t size = 0;  // informational only
    // A plain block from AllocatePayload, laid out by the sender; may be null.
    // A timer event's payload is two u32: 0, then the timer id.
    void* payload = nullptr;

    // A zero-filled block for a payload; freed with FreePayload.
    static void* AllocatePayload(std::size_t bytes);
    static void FreePayload(void* block);
};
