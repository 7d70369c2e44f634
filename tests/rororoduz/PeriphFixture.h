#pragma once
// A cash peripheral on the fake drivers and a recording host, with short waits.
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "sim/cashdevices/CFakeDriverFactory.h"
#include "tests/rororoduz/StepRecorder.h"
#include "tests/support/CRecordingHost.h"
#include "tests/support/TestRoot.h"

namespace periphtest {

using namespace std::chrono_literals;

inline RororoduzTimings ShortTimings() {
    RororoduzTimings timings;
    timings.handOver = 300ms;
    timings.poll = 20ms;
    timings.coinModuleStartDelay = 0ms;
    timings.destruction = 5000ms;
    return timings;
}

class PeriphFixture : public ::testing::Test {
protected:
    std::unique_ptr<CRororoduzPeriph> Make(const RororoduzTimings& timings = ShortTimings()) {
        auto periph = std::make_unique<CRororoduzPeriph>("Rororoduz", "RORORODUZ", &m_host, &m_factory, timings);
        periph->SetPollTick([this] { ++m_polls; });
        periph->SetStepSink(m_steps.Sink());
        return periph;
    }

    // Host log lines of `key` with `text`.
    int Traces(const std::string& key, const std::string& text) const {
        const auto lines = m_host.LogLines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const auto& line) { return line.key == key && line.text == text; }));
    }
    bool Traced(const std::string& text) const {
        const auto lines = m_host.LogLines();
        return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.text == text; });
    }
    // "SetAlarm NAME" / "ClearAlarm NAME" as they reached the host.
    std::vector<std::string> AlarmChanges(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& call : m_host.AlarmChanges()) {
            if (call.name == name) out.push_back(call.operation + " " + call.name);
        }
        return out;
    }

    testsupport::TestRoot m_root;
    testsupport::CRecordingHost m_host;
    CFakeDriverFactory m_factory;
    // The main thread's polling passes ended so far.
    std::atomic<int> m_polls{0};
    // The steps the peripherals made here took.
    StepRecorder m_steps;
};

}  // namespace periphtest
