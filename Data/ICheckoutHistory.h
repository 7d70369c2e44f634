#pragma once
// The stored checkout records, as the agent's screens read them. The checkout
// history keeper implements it and installs itself (CheckoutHistory.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>

#pragma pack(push, 1)
struct CheckoutHistoryRecord {
    std::array<std::uint8_t, 1600> m_checkout{};
    std::uint32_t m_checkoutTime = 0;  // seconds since 1970
    std::array<std::uint8_t, 20> m_reserved{};
};
#pragma pack(pop)
static_assert(sizeof(CheckoutHistoryRecord) == 1624);
static_assert(offsetof(CheckoutHistoryRecord, m_checkoutTime) == 1600);

class ICheckoutHistory {
public:
    virtual ~ICheckoutHistory() = default;
    // Empties `records` and appends every stored record that can be read, from
    // the first stored index to the last; one that cannot be read is skipped.
    virtual void GetAll(std::list<CheckoutHistoryRecord>& records) const = 0;
};
