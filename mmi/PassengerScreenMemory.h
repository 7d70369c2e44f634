#pragma once
// What the user-interface program shows of a sale: the paid amount and the
// distribution status last sent. An object equal to the one on show is not sent
// again (each object costs the link's pause); any other screen, or a lost link,
// forgets both.
#include <array>
#include <mutex>
#include <optional>

class PassengerScreenMemory {
public:
    using Distribution = std::array<int, 4>;  // status, total price, quantity, change

    // Whether the paid amount differs from the one on show.
    bool PaidChanged(int paid) const {
        const std::lock_guard guard(m_mutex);
        return m_paid != paid;
    }
    bool DistributionChanged(const Distribution& status) const {
        const std::lock_guard guard(m_mutex);
        return m_distribution != status;
    }
    // The object was sent: it is on show, in place of the other one.
    void PaidShown(int paid) {
        const std::lock_guard guard(m_mutex);
        m_paid = paid;
        m_distribution.reset();
    }
    void DistributionShown(const Distribution& status) {
        const std::lock_guard guard(m_mutex);
        m_distribution = status;
        m_paid.reset();
    }
    void Forget() {
        const std::lock_guard guard(m_mutex);
        m_paid.reset();
        m_distribution.reset();
    }

private:
    mutable std::mutex m_mutex;
    std::optional<int> m_paid;
    std::optional<Distribution> m_distribution;
};
