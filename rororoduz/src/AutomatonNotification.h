#pragma once
// The report record of the four device automatons. It belongs to its sender
// and is valid only during the report; the pieces travel by value and the
// receiver may move them out.
#include <cstdint>
#include <map>
#include <optional>

// The codes of a device automaton's report; each automaton sends the ones its device has.
enum EAutomatonNotification : std::uint32_t {
    AutoN_StartResult = 0,
    AutoN_EndResult = 1,
    AutoN_EncashResult = 2,
    AutoN_RefundResult = 3,
    AutoN_PrepareRefundResult = 4,
    AutoN_PaybackResult = 5,
    AutoN_PaymentMeansChange = 6,
    AutoN_MoneyInserted = 7,
    AutoN_ReplenishmentCoin = 8,
    AutoN_DrumsCounted = 9,
    AutoN_ReplenishmentEnd = 10,
    AutoN_AcceptorOpened = 11,
    AutoN_ModuleStatus = 12,
};

struct AutomatonNotification {
    std::uint32_t code = 0;  // an EAutomatonNotification
    // Low byte: success (codes 0 to 5); low 16 bits: the exit code (code 10);
    // whole slot: the inserted amount (code 7).
    std::uint32_t result = 0;
    std::uint32_t value = 0;
    // Denomination value -> piece count, for the reports that list pieces.
    std::optional<std::map<std::uint32_t, std::uint32_t>> pieces;
    // The coin drums' count record (code 9).
    std::uint8_t drumCounts[16] = {};
};
