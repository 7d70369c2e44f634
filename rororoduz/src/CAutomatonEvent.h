#pragma once
// An event posted to an automaton, with what it carries by value. The poster
// makes it and posts it; from then on the receiving automaton's thread owns it
// and releases it after handling (a timer event by the thread base, any other
// kind by the receiver's ReleaseEvent).
#include <cstdint>
#include <utility>
#include <variant>

#include "rororoduz/src/AutomatonPayloads.h"

inline constexpr std::uint32_t AUTOMATON_EVENT_TIMER = 1;
inline constexpr std::uint32_t AUTOMATON_EVENT_PERIPHERAL = 2;
inline constexpr std::uint32_t AUTOMATON_EVENT_USER = 3;
inline constexpr std::uint32_t AUTOMATON_EVENT_MACHINE = 4;

using AutomatonPayload = std::variant<std::monostate, AutomatonTimer, DeviceAutomatonCommand, DeviceAutomatonStep,
                                      PaymentRequest, PaymentResult, PaymentMachine, CardDelivery>;

class CAutomatonEvent {
public:
    CAutomatonEvent() = default;
    template <class Payload>
    CAutomatonEvent(std::uint32_t kindValue, Payload payloadValue)
        : kind(kindValue), size(static_cast<std::uint32_t>(sizeof(Payload))), payload(std::move(payloadValue)) {}
    virtual ~CAutomatonEvent() = default;
    CAutomatonEvent(const CAutomatonEvent&) = delete;
    CAutomatonEvent& operator=(const CAutomatonEvent&) = delete;

    // The payload when it is of that type, else null.
    template <class Payload>
    const Payload* Get() const {
        return std::get_if<Payload>(&payload);
    }

    std::uint32_t kind = 0;
    std::uint32_t size = 0;  // informational only
    AutomatonPayload payload;
};
