#pragma once
// Hands the answer of one completion (a block read or write, a card command)
// from the library's thread to the operation that waits for it. The
// completion stores the answer under the lock and then sets the event; the
// operation arms the hand-off before it sends, waits, then reads the answer.
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/Event.h"
#include "platform/RecursiveLock.h"

class CDispenserAnswer {
public:
    static constexpr std::size_t kCapacity = 260;

    struct SAnswer {
        bool ok = false;
        std::int32_t length = 0;  // as the completion gave it, also when the bytes did not fit
        std::array<std::uint8_t, kCapacity> bytes{};
    };

    // Before a send: forgets a completion that came earlier; with `clear`
    // also the stored answer.
    void Arm(bool clear);
    // A completion: `update` changes the answer under the lock, then the waiter wakes.
    template <class Update>
    void Complete(Update&& update) {
        {
            std::lock_guard guard(m_lock);
            update(m_answer);
        }
        m_event.Set();
    }
    // True when a completion came within `timeout`.
    bool Wait(std::chrono::milliseconds timeout);
    SAnswer Read() const;

private:
    mutable platform::RankedMutex m_lock{platform::locks::kDispenserAnswer};
    SAnswer m_answer;
    platform::Event m_event{platform::Event::ResetMode::Auto};
};
