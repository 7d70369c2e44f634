#pragma once
// The decoded view of the payment automaton's events that its state handlers
// read; the events carry their records by value.
#include <cstdint>

#include "rororoduz/src/CAutomatonEvent.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"

// One event as the handlers see it.
class CRororoduzAutomaton::EventView {
public:
    explicit EventView(const CAutomatonEvent& event);

    std::uint32_t kind = 0;
    bool valid = false;  // the payload could be read
    Request request;
    Result result;
    Machine machine;
    std::uint32_t timerId = 0;

    bool IsRequest(std::uint32_t code) const { return valid && kind == AUTOMATON_EVENT_USER && request.code == code; }
    bool IsResult(std::uint32_t id) const { return valid && kind == AUTOMATON_EVENT_PERIPHERAL && result.id == id; }
    bool IsMachine(std::uint32_t code) const {
        return valid && kind == AUTOMATON_EVENT_MACHINE && machine.code == code;
    }
    bool IsTimer() const { return valid && kind == AUTOMATON_EVENT_TIMER; }
    // The payload's first value: the request's code, the result's device, the machine code.
    std::uint32_t FirstValue() const;
    // The payload's second value: the amount of a request, the result id, the machine flag, the timer id.
    std::uint32_t SecondValue() const;
    // An empty map when the result carries none.
    const RororoduzPieceMap& Pieces() const;
};

// The flag of the device type among three (coin module, recycler, QR code); null for another type.
inline bool* DeviceFlag(std::uint32_t device, bool& coins, bool& notes, bool& qrCode) {
    switch (device) {
        case CRororoduzAutomaton::kDeviceCoins:
            return &coins;
        case CRororoduzAutomaton::kDeviceNotes:
            return &notes;
        case CRororoduzAutomaton::kDeviceQrCode:
            return &qrCode;
        default:
            return nullptr;
    }
}
