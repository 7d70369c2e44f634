#pragma once
// One payment's state in the cash peripheral: what the coin and note reports
// counted for it, and its change and refund, as one value under one lock. A
// new payment starts from a fresh value; nothing is called while the lock is
// held (the lock is a leaf).
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <utility>

#include "Services/Inta/CashPayloads.h"

// The refund report: amounts asked and given, and the pieces given.
struct RororoduzRefundResult {
    std::uint32_t askedAmount = 0;
    std::uint32_t refundedAmount = 0;
    std::list<cash::RororoduzMoneyEntry> pieces;
};

struct RororoduzPaymentState {
    // ---- The acceptance ----
    std::uint32_t txCoinAmount = 0;
    std::uint32_t txCoinCount = 0;
    std::uint32_t txNoteCount = 0;
    std::uint32_t coinRejectCount = 0;
    // The coin counters of the last coin report (one-dollar, fifty-cent, rejected, fourth).
    std::array<std::int16_t, 4> lastCoinInsertInfo{};
    // The coins of the current acceptance by value.
    std::map<std::uint32_t, std::uint32_t> txCoinPieces;

    // ---- The change prepared and the refund ----
    bool notesPrepared = false;
    bool coinsPrepared = false;
    std::uint32_t coinPreparedAmount = 0;
    std::uint32_t notePreparedAmount = 0;
    std::uint32_t preparedRefundAmount = 0;
    std::map<std::uint32_t, std::uint32_t> coinRefundPieces;
    std::map<std::uint32_t, std::uint32_t> noteRefundPieces;
    // Pieces of the first (10) and second (5) coin type of the running refund step.
    std::int32_t coinRefundRequest[2] = {};
    std::uint32_t refundRemaining = 0;
    std::uint32_t prepareRemaining = 0;
    bool refundSucceeded = false;
    bool prepareSucceeded = false;
    std::int32_t refundAttempts = 0;
    RororoduzRefundResult refundResult;
    bool refundListValid = false;

    // The coin counters, the coins and the amount of the acceptance start again.
    void ForgetCoinCounts() {
        lastCoinInsertInfo = {};
        txCoinPieces.clear();
        txCoinAmount = 0;
    }
};

// The peripheral's one payment state and its lock.
class CRororoduzPaymentRecord {
public:
    using State = RororoduzPaymentState;

    State Get() const {
        std::lock_guard lock(m_lock);
        return m_state;
    }
    void Set(State state) {
        std::lock_guard lock(m_lock);
        m_state = std::move(state);
    }
    template <class T>
    T Get(T State::*field) const {
        std::lock_guard lock(m_lock);
        return m_state.*field;
    }
    template <class T, class U>
    void Set(T State::*field, U&& value) {
        std::lock_guard lock(m_lock);
        m_state.*field = std::forward<U>(value);
    }
    // Runs `change` on the state under the lock; `change` calls nothing outside it.
    template <class Change>
    decltype(auto) Update(Change&& change) {
        std::lock_guard lock(m_lock);
        return change(m_state);
    }

private:
    mutable std::mutex m_lock;
    State m_state;
};
