#pragma once
// Holds back the cash service's events while a sale hands the first
// insertion over to the cash-payment automaton, which replays them oldest
// first. The application owns one and hands it to its sale and payment
// automatons. Used only on the application component's thread: no lock.
#include <cstdint>
#include <deque>
#include <vector>

#include "KivCore/CKIVEvent.h"

class EventHoldQueue {
public:
    EventHoldQueue() = default;
    EventHoldQueue(const EventHoldQueue&) = delete;
    EventHoldQueue& operator=(const EventHoldQueue&) = delete;

    // While holding, keeps a copy of an event of the cash service.
    void Observe(const CKIVEvent& event);
    void SetHolding(std::uint8_t on) { m_holding = on != 0; }
    bool IsHolding() const { return m_holding; }
    // The oldest held event into `event`; false, `event` untouched, when none.
    [[nodiscard]] bool TakeNext(CKIVEvent& event);
    // Drops every held event; holding stays as it is.
    void Clear() { m_held.clear(); }
    std::size_t HeldCount() const { return m_held.size(); }

private:
    // A held copy keeps the header and only the used part of the data area.
    struct HeldEvent {
        CKIVEvent::Header header;
        std::vector<std::uint8_t> data;
    };
    bool m_holding = false;
    std::deque<HeldEvent> m_held;
};
