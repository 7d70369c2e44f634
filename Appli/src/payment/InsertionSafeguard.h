#pragma once
// The last counted coin or banknote insertion of a payment: an insertion with
// the same price, remaining amount, value, type and accepted flag less than
// 700 ms after it, on the programs' monotonic clock, is a duplicate.
#include <cstdint>

struct InsertionRecord {
    std::uint32_t tick = 0;  // milliseconds on the monotonic clock
    std::int32_t price = 0;
    std::int32_t remaining = 0;
    std::int32_t value = 0;
    std::int32_t type = 0;
    std::int32_t accepted = 0;
    bool SameInsertion(const InsertionRecord& other) const {
        return price == other.price && remaining == other.remaining && value == other.value && type == other.type &&
               accepted == other.accepted;
    }
};

class InsertionSafeguard {
public:
    static constexpr std::uint32_t kDuplicateWindowMs = 700;

    struct Verdict {
        bool duplicate = false;
        std::uint32_t elapsedMs = 0;
    };
    // Compares with the kept insertion; a non-duplicate becomes the kept one.
    [[nodiscard]] Verdict Check(const InsertionRecord& current);
    const InsertionRecord& Kept() const { return m_kept; }
    bool HasKept() const { return m_hasKept; }

private:
    InsertionRecord m_kept;
    bool m_hasKept = false;
};
