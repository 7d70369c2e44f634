/*
 * Provides a subscriber that writes the events it receives into a log, which tests on other
 * threads can poll and compare. Recorders hold a reference to the log, so it must outlive them,
 * and sharing one log shows the order among several.
 */
#pragma once
// A component that records every event handed to its OnEvent, on any thread.
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "KivCore/CKIVEvent.h"
#include "KivCore/IComponent.h"

namespace kivbasetest {

struct SSeen {
    std::string receiver;
    EComponentId source;
    EEventType type;
    std::int16_t userType;
    std::int16_t status;
    // Compares all five fields, so one expected value checks the receiver and the event's header
    // together.
    bool operator==(const SSeen&) const = default;
};

// One log shared by several recorders keeps their relative order.
class EventLog {
public:
    void Add(SSeen seen) {
        std::lock_guard guard(m_mutex);
        m_seen.push_back(std::move(seen));
    }
    std::vector<SSeen> Snapshot() const {
        std::lock_guard guard(m_mutex);
        // Copied under the lock, so the caller's vector stays fixed while events keep arriving.
        return m_seen;
    }
    std::size_t Size() const {
        std::lock_guard guard(m_mutex);
        return m_seen.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SSeen> m_seen;
};

class RecordingComponent : public IComponent {
public:
    enum class Failure { None, StdException, OtherException };

    RecordingComponent(std::string name, EventLog& log, Failure failure = Failure::None)
        : m_name(std::move(name)), m_log(log), m_failure(failure) {}

    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        // Recorded before any throw, so a failing recorder still leaves its entry.
        m_log.Add({m_name, event.GetSource(), event.GetType(), event.GetUserType(), event.GetStatus()});
        if (m_failure == Failure::StdException) throw std::runtime_error("subscriber broke down");
        // An int is not caught by a handler for std::exception, so it exercises a different path
        // from the case above.
        if (m_failure == Failure::OtherException) throw 42;
        return 0;
    }

private:
    std::string m_name;
    EventLog& m_log;
    Failure m_failure;
};

inline CKIVEvent MakeEvent(EComponentId source, EEventType type, std::int16_t userType = 0) {
    CKIVEvent event(source, type);
    event.SetUserType(userType);
    return event;
}

}  // namespace kivbasetest
