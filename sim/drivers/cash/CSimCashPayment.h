#pragma once
// The stand-in's payment: the price asked by AcceptPayment, the coins and
// notes inserted through the control socket, and the reports the library
// hands at its end (payment, encash, payback, refund), laid out as the
// service reads them. Thread-safe.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "Services/Inta/CashPayloads.h"

class CSimCashPayment {
public:
    struct Insertion {
        cash::RororoduzMoneyInsertion record;
        // The payment report (event 1605) when this item reached the price.
        std::optional<std::vector<std::uint8_t>> report;
    };
    struct Status {
        bool accepting = false;
        std::uint32_t price = 0;
        std::uint32_t inserted = 0;
    };

    void Start(std::uint32_t price);
    // Stops taking money; what was inserted stays until encash or payback.
    void Deny();
    // Nothing while no payment takes money.
    std::optional<Insertion> Insert(cash::EMoneyKind kind, std::uint32_t value, bool changePossible);
    // The amount kept (4 bytes of event 1607); the payment ends.
    std::uint32_t Encash();
    // The payback report (event 1608) of every item inserted; the payment ends.
    std::vector<std::uint8_t> PayBack();
    // The refund report (event 1609): `amount` asked, refunded as one item when `possible`.
    static std::vector<std::uint8_t> Refund(std::uint32_t amount, bool possible);
    Status Current() const;

private:
    std::vector<std::uint8_t> Report(bool changePossible) const;
    void End();

    mutable std::mutex m_mutex;
    Status m_status;
    std::vector<cash::RororoduzMoneyEntry> m_items;
};
