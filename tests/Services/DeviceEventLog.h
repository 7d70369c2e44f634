#pragma once
// A subscriber of the real dispatcher that keeps whole copies of the events
// it is handed (tags included) and waits for them, for the device-service tests. Starts the dispatcher and stops it at
// the end (the stop removes every subscription).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IComponent.h"

namespace devicetest {

class DeviceEventLog : public IComponent {
public:
    // Subscribes to every (source, type) pair of `types`.
    DeviceEventLog(std::uint16_t source, std::initializer_list<EEventType> types) {
        CDispatcher& dispatcher = CDispatcher::GetInstance();
        dispatcher.Start();
        for (const EEventType type : types) dispatcher.Subscribe(source, type, this);
    }
    ~DeviceEventLog() override { CDispatcher::GetInstance().Stop(); }

    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        {
            std::lock_guard guard(m_lock);
            m_events.push_back(event);
        }
        m_changed.notify_all();
        return 0;
    }

    // Waits until an event satisfies `match`; the first one, or none after the time-out.
    bool WaitFor(const std::function<bool(const CKIVEvent&)>& match, CKIVEvent* found = nullptr,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, timeout, [&] {
            for (const CKIVEvent& event : m_events) {
                if (!match(event)) continue;
                if (found) *found = event;
                return true;
            }
            return false;
        });
    }
    bool WaitFor(EEventType type, std::int16_t userType, CKIVEvent* found = nullptr) {
        return WaitFor([=](const CKIVEvent& e) { return e.GetType() == type && e.GetUserType() == userType; }, found);
    }
    // Waits until every event posted before this call has been handed out.
    void Drain() {
        CKIVEvent marker(kMarkerSource, AUTO_EVENT);
        CDispatcher::GetInstance().Subscribe(kMarkerSource, AUTO_EVENT, this);
        CDispatcher::GetInstance().OnEvent(marker);
        WaitFor([](const CKIVEvent& e) { return e.GetSource() == kMarkerSource; });
        std::lock_guard guard(m_lock);
        std::erase_if(m_events, [](const CKIVEvent& e) { return e.GetSource() == kMarkerSource; });
    }
    std::vector<CKIVEvent> Events() {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    std::vector<CKIVEvent> Events(EEventType type) {
        std::vector<CKIVEvent> found;
        for (const CKIVEvent& event : Events())
            if (event.GetType() == type) found.push_back(event);
        return found;
    }
    void Clear() {
        std::lock_guard guard(m_lock);
        m_events.clear();
    }

private:
    static constexpr std::uint16_t kMarkerSource = 34;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<CKIVEvent> m_events;
};

}  // namespace devicetest
