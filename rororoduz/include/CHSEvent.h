#pragma once
// One decoded answer of the coin change module, kept per answer type by the
// driver and read back by its callers after each command.
#include <cstdint>

// Answer types.
inline constexpr std::uint32_t CHS_EVENT_INIT = 1;
inline constexpr std::uint32_t CHS_EVENT_STUTAS = 2;
inline constexpr std::uint32_t CHS_EVENT_COIN_INSERT = 3;
inline constexpr std::uint32_t CHS_EVENT_OPEN_ACCEPTER = 4;
inline constexpr std::uint32_t CHS_EVENT_CLOSE_ACCEPTER = 5;
inline constexpr std::uint32_t CHS_EVENT_COLLECTION = 6;
inline constexpr std::uint32_t CHS_EVENT_CANCEL_PAY = 7;
inline constexpr std::uint32_t CHS_EVENT_RELEASE_REFUND = 8;
inline constexpr std::uint32_t CHS_EVENT_ENCASH_TO_COINBOX = 9;
inline constexpr std::uint32_t CHS_EVENT_HOPPER_SETTING = 16;
inline constexpr std::uint32_t CHS_EVENT_PREPARE_REFUND = 17;
inline constexpr std::uint32_t CHS_EVENT_SET_PARAMETER = 18;
inline constexpr std::uint32_t CHS_EVENT_TRANSACTION_CONTROL = 19;
inline constexpr std::uint32_t E_GET_HOPPER_ID = 20;
inline constexpr std::uint32_t CHS_EVENT_GET_VERSION_NUMBER = 21;

// Results.
inline constexpr std::uint32_t E_RESULT_SUCCESS = 0;
inline constexpr std::uint32_t E_RESULT_REFUSED = 5;
inline constexpr std::uint32_t E_RESULT_NO_ANSWER = 99;

// One store of the module: coin recycler 1, coin recycler 2, dispensing hopper 1, dispensing hopper 2.
struct CHSStoreEntry {
    std::uint32_t reserved0 = 0;
    std::int32_t coinCount = 0;
    std::uint8_t reserved1[8] = {};
    std::uint8_t statusBit4 = 0;
    std::uint8_t removed = 0;  // bit 0x20 of the store's status byte: out of its place, count not usable
};

struct CHSEvent {
    std::uint32_t type = 0;
    std::uint32_t result = E_RESULT_NO_ANSWER;
    CHSStoreEntry hopper[4];
    std::int16_t coinInsert[4] = {};
    std::uint8_t hopperPresent[4] = {};
    std::uint8_t reserved = 0;
    std::int16_t dumpResult[4] = {};
    std::int16_t boxCoinCount[2] = {};  // first and second coin type in the coin box
    std::uint8_t machineFlag3 = 1;      // bit 0x08 of the machine status byte: machine unusable
    std::uint8_t machineFree[2] = {};
    std::uint32_t hopperId = 0;
    std::uint8_t errorReport[4] = {};  // error report of the last status answer
};
