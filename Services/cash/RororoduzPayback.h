#pragma once
// The payback report as the service reads it from the library's event.
#include <cstdint>
#include <vector>

#include "Services/Inta/CashPayloads.h"

struct SRororoduzPaybackReport {
    std::uint32_t toPayBack = 0;
    std::uint32_t paidBack = 0;
    std::vector<cash::RororoduzMoneyEntry> entries;
};

// The 408-byte payment-means block of the service's events: two lists of at most 50 values.
#pragma pack(push, 1)
struct RororoduzPaymentMeans {
    static constexpr std::size_t kMaxValues = 50;
    std::uint32_t first[kMaxValues] = {};
    std::uint32_t firstCount = 0;
    std::uint32_t second[kMaxValues] = {};
    std::uint32_t secondCount = 0;
};
#pragma pack(pop)
static_assert(sizeof(RororoduzPaymentMeans) == 408);
