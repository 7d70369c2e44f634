#pragma once
// Records the steps a cash peripheral takes (its step sink), on whichever thread.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "rororoduz/src/fiduciaryperiph/RororoduzSteps.h"

class StepRecorder {
public:
    RororoduzStepSink Sink() {
        return [this](const RororoduzStepNote& note) {
            std::lock_guard lock(m_lock);
            m_notes.push_back(note);
        };
    }
    std::vector<RororoduzStepNote> Notes() const {
        std::lock_guard lock(m_lock);
        return m_notes;
    }
    // The notes of `step`, of `value` when one is given.
    int Count(RororoduzStep step, std::optional<std::uint32_t> value = std::nullopt) const {
        std::lock_guard lock(m_lock);
        return static_cast<int>(std::count_if(m_notes.begin(), m_notes.end(), [&](const RororoduzStepNote& note) {
            return note.step == step && (!value || note.value == *value);
        }));
    }

private:
    mutable std::mutex m_lock;
    std::vector<RororoduzStepNote> m_notes;
};
