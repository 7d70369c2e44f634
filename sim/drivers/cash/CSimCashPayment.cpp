/*
 * Keeps the state of one payment: Start opens it, Insert adds money until the price is reached or
 * Deny stops it, and Encash or PayBack reads out the sum and clears it. The methods that touch
 * this state lock m_mutex; the private Report and End expect it to be locked already.
 */
#include "sim/drivers/cash/CSimCashPayment.h"

#include <cstddef>

#include "Services/Inta/CPayloadBuilder.h"

void CSimCashPayment::Start(std::uint32_t price) {
    std::lock_guard lock(m_mutex);
    m_status = {true, price, 0};
    m_items.clear();
}

void CSimCashPayment::Deny() {
    std::lock_guard lock(m_mutex);
    m_status.accepting = false;
}

std::optional<CSimCashPayment::Insertion> CSimCashPayment::Insert(cash::EMoneyKind kind, std::uint32_t value,
                                                                  bool changePossible) {
    std::lock_guard lock(m_mutex);
    if (!m_status.accepting) return std::nullopt;
    // Taken before the sum grows, so that only the item crossing the price produces the report.
    const bool wasShort = m_status.inserted < m_status.price;
    m_status.inserted += value;
    bool counted = false;
    // Equal items share one entry: two coins of 100 are listed once with count 2.
    for (cash::RororoduzMoneyEntry& item : m_items) {
        if (item.kind == kind && item.value == value) {
            ++item.count;
            counted = true;
            break;
        }
    }
    if (!counted) m_items.push_back({1, kind, {}, value});
    Insertion insertion;
    // Goes negative on overpayment: price 250 with 300 inserted gives -50. The 64-bit step avoids
    // unsigned wrap-around.
    insertion.record.remaining =
        static_cast<std::int32_t>(static_cast<std::int64_t>(m_status.price) - m_status.inserted);
    insertion.record.kind = kind;
    insertion.record.value = value;
    insertion.record.accepted = 1;
    if (wasShort && m_status.inserted >= m_status.price) {
        insertion.report = Report(changePossible);
        // Sum and items stay for Encash or PayBack.
        m_status.accepting = false;
    }
    return insertion;
}

std::uint32_t CSimCashPayment::Encash() {
    std::lock_guard lock(m_mutex);
    // Read before End sets it to zero.
    const std::uint32_t kept = m_status.inserted;
    End();
    return kept;
}

std::vector<std::uint8_t> CSimCashPayment::PayBack() {
    std::lock_guard lock(m_mutex);
    cash::RororoduzPaybackReport report;
    report.toPayBack = m_status.inserted;
    report.paidBack = m_status.inserted;
    cash::CPayloadBuilder builder(report);
    builder.SetList(offsetof(cash::RororoduzPaybackReport, money), m_items);
    End();
    return builder.Bytes();
}

std::vector<std::uint8_t> CSimCashPayment::Refund(std::uint32_t amount, bool possible) {
    cash::RororoduzRefundReport report;
    report.asked = amount;
    report.refunded = possible ? amount : 0;
    std::vector<cash::RororoduzMoneyEntry> items;
    // A refused or zero refund has an empty list.
    if (possible && amount > 0) items.push_back({1, cash::MONEY_KIND_COIN, {}, amount});
    cash::CPayloadBuilder builder(report);
    builder.SetList(offsetof(cash::RororoduzRefundReport, money), items);
    return builder.Bytes();
}

CSimCashPayment::Status CSimCashPayment::Current() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::vector<std::uint8_t> CSimCashPayment::Report(bool changePossible) const {
    cash::RororoduzPaymentReport report;
    report.price = m_status.price;
    report.inserted = m_status.inserted;
    report.changePossible = changePossible ? 1 : 0;
    cash::CPayloadBuilder builder(report);
    builder.SetList(offsetof(cash::RororoduzPaymentReport, money), m_items);
    return builder.Bytes();
}

// Must not lock: std::mutex can't be taken twice by one thread.
void CSimCashPayment::End() {
    m_status = {};
    m_items.clear();
}
