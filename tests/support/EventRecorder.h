/*
 * Collects each event passed to OnEvent as four copied fields, on whatever thread the dispatcher
 * uses, and lets the test read back those of one type through Of. A lock guards the list, so both
 * may run at once.
 */
#pragma once
// A component that records the events the dispatcher hands it.
#include <cstdint>
#include <mutex>
#include <vector>

#include "KivCore/CKIVEvent.h"
#include "KivCore/IComponent.h"

namespace testsupport {

struct SRecordedEvent {
    std::uint32_t source = 0;
    EEventType type = STATUS_EVENT;
    std::int16_t userType = 0;
    std::int16_t status = 0;
};

class EventRecorder : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({event.GetSource(), event.GetType(), event.GetUserType(), event.GetStatus()});
        return 0;
    }
    // Returns copies in order of arrival; an empty list means no such event has come so far.
    std::vector<SRecordedEvent> Of(EEventType type) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<SRecordedEvent> out;
        for (const auto& e : m_events)
            if (e.type == type) out.push_back(e);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SRecordedEvent> m_events;
};

}  // namespace testsupport
