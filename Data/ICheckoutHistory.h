#pragma once
// The stored checkout records, as the agent's screens read them. The checkout
// history keeper implements it and installs itself (CheckoutHistory.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>

#pragma pack(push, 1)
struct CheckoutHistoryRecord {
    // The 200 audit-register values of the checkout (64 bits each, register n at byte 8n).
    std::array<std::uint8_t, 1600> m_checkout{};
    std::uint32_t m_checkoutTime = 0;  // seconds since 1970
    std::uint32_t m_zero = 0;
    std::uint32_t m_transactionNumber[2] = {};  // maintenance counter 53, low half first
    std::int32_t m_agentId = 0;
    std::uint32_t m_zeroToo = 0;
};
#pragma pack(pop)
static_assert(sizeof(CheckoutHistoryRecord) == 1624);
static_assert(offsetof(CheckoutHistoryRecord, m_checkoutTime) == 1600);
static_assert(offsetof(CheckoutHistoryRecord, m_transactionNumber) == 1608);
static_assert(offsetof(CheckoutHistoryRecord, m_agentId) == 1616);

class ICheckoutHistory {
public:
    virtual ~ICheckoutHistory() = default;
    // Empties `records` and appends every stored record that can be read, the
    // newest first; one that cannot be read is skipped.
    virtual void GetAll(std::list<CheckoutHistoryRecord>& records) const = 0;
};
