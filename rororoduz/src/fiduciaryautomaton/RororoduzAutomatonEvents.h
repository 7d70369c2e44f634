#pragma once
// The payloads of the payment automaton's events and the decoded view its
// state handlers read. Payloads are plain blocks of CAutomatonEvent; a
// result's pieces map belongs to its event and goes with ReleaseEvent.
#include <cstdint>

#include "rororoduz/src/CAutomatonEvent.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"

struct CRororoduzAutomaton::Request {
    std::uint32_t code = 0;
    std::uint32_t amount = 0;   // start, change, refund, prepare refund
    std::uint32_t timeout = 0;  // start, change (milliseconds)
    std::uint8_t useCoins = 0;
    std::uint8_t useNotes = 0;
    std::uint8_t useQrCode = 0;
    std::uint32_t coinParameter[2] = {};  // pieces of the first and second coin type
    std::uint32_t noteParameter[2] = {};  // notes from recycler 1 and recycler 2
    std::uint8_t coinsInvolved = 0;
    std::uint8_t notesInvolved = 0;
    std::uint32_t value = 0;  // status, payment means
};

struct CRororoduzAutomaton::Result {
    std::uint32_t device = 0;
    std::uint32_t id = 0;
    std::uint32_t error = 0;  // 0 success
    std::uint32_t amount = 0;
    std::uint8_t accepted = 0;            // money
    std::uint32_t means = 0;              // payment means changed
    RororoduzPieceMap* pieces = nullptr;  // payback, refund, prepare refund: owned by the event
};

struct CRororoduzAutomaton::Machine {
    std::uint32_t code = 0;
    std::uint8_t flag = 0;
    std::uint32_t value = 0;
};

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
