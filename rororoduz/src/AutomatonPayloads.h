#pragma once
// What the events of the automatons carry, one record a kind, by value.
#include <cstdint>
#include <map>

// Denomination value -> piece count.
using RororoduzPieceMap = std::map<std::uint32_t, std::uint32_t>;

// A timer's expiry.
struct AutomatonTimer {
    std::uint32_t id = 0;
};

// A command to a device automaton: a code and up to two parameters.
struct DeviceAutomatonCommand {
    std::uint32_t code = 0;
    std::uint32_t parameters[2] = {};
};

// A device automaton's internal step: a code and, for the end of a recycler replenishment, an exit code.
struct DeviceAutomatonStep {
    std::uint32_t code = 0;
    std::uint16_t exitCode = 0;
};

// A request to the payment automaton.
struct PaymentRequest {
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

// A device automaton's result to the payment automaton.
struct PaymentResult {
    std::uint32_t device = 0;
    std::uint32_t id = 0;
    std::uint32_t error = 0;  // 0 success
    std::uint32_t amount = 0;
    std::uint8_t accepted = 0;  // money
    std::uint32_t means = 0;    // payment means changed
    RororoduzPieceMap pieces;   // payback, refund, prepare refund
};

// An event the payment automaton posts to itself.
struct PaymentMachine {
    std::uint32_t code = 0;
    std::uint8_t flag = 0;
    std::uint32_t value = 0;
};

// A delivery asked of the card automaton: the pieces of its two hoppers.
struct CardDelivery {
    std::uint32_t command = 0;
    std::uint32_t counts[2] = {};
};
