#pragma once
// Transaction 11: a token the token dispenser trashed or kept.
#include <cstdint>

#include "Data/XdrLogRecords.h"

inline constexpr std::uint8_t kSituationKept = 9;
inline constexpr std::uint8_t kSituationTrashed = 11;

struct UnusableTicket {
    std::uint32_t physicalHigh = 0;
    std::uint32_t physicalLow = 0;
    std::uint16_t ticketType = 0;
    std::uint16_t containerId = 0;
    std::uint8_t situation = kSituationTrashed;
    std::uint8_t serviceProvider = 0;
    std::uint8_t station = 0;
};

// The transaction record of type 11 (data type 1; the log stamps the rest).
STransactionReport BuildUnusableTicketReport(const UnusableTicket& ticket);
