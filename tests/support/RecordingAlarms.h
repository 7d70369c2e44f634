#pragma once
// An alarm manager for tests that records every signal and keeps each
// alarm's state: a signalled alarm takes its value, a test may set one, or
// have every signal and read refused.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "tests/support/NullAlarmManager.h"

namespace testsupport {

class RecordingAlarms : public NullAlarmComponent {
public:
    struct Signal {
        int component;
        int alarm;
        int value;
    };

    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        if (const int refusal = m_refusal.load()) return refusal;
        std::lock_guard guard(m_lock);
        m_states[{component, alarm}] = value;
        m_signals.push_back({component, alarm, value});
        return 0;
    }
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        if (const int refusal = m_refusal.load()) return refusal;
        std::lock_guard guard(m_lock);
        record.value = m_states[{component, alarm}];
        return 0;
    }

    // From now on every signal and read answers `result` and changes nothing; 0 accepts them again.
    void Refuse(int result) { m_refusal.store(result); }

    void Set(int component, int alarm, std::int32_t value) {
        std::lock_guard guard(m_lock);
        m_states[{component, alarm}] = value;
    }
    std::int32_t Get(int component, int alarm) {
        std::lock_guard guard(m_lock);
        return m_states[{component, alarm}];
    }
    std::vector<Signal> Signals() const {
        std::lock_guard guard(m_lock);
        return m_signals;
    }
    // The (component, alarm) of every signal, in order.
    std::vector<std::pair<int, int>> Signalled() const {
        std::lock_guard guard(m_lock);
        std::vector<std::pair<int, int>> pairs;
        for (const Signal& signal : m_signals) pairs.emplace_back(signal.component, signal.alarm);
        return pairs;
    }

private:
    mutable std::mutex m_lock;
    std::map<std::pair<int, int>, std::int32_t> m_states;
    std::vector<Signal> m_signals;
    std::atomic<int> m_refusal{0};
};

}  // namespace testsupport
