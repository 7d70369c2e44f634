#pragma once
// Shared pieces of the device-service tests: a mode manager stand-in with an
// alarm recorder and the real maintenance counters, and the simulated driver
// library (libSimPeripherals.so, loaded by the service through the mapper)
// reached through its control socket.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Data/CMaintenanceCounter.h"
#include "kivtools/CContextFile.h"
#include "sim/drivers/client/SimControlClient.h"
#include "tests/Services/DeviceEventLog.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/RecordingAlarms.h"
#include "tests/support/TestRoot.h"
#include "tests/support/TestService.h"

namespace devicetest {

using RecordingAlarms = testsupport::RecordingAlarms;

// The mode manager's directory with the alarm recorder and the real
// maintenance counters, and whether an agent is logged on.
class FakeMode : public testsupport::FakeModeAccess {
public:
    FakeMode() {
        components[ALARM_COMP] = &alarms;
        components[MAINTENANCE_COUNTER_COMP] = &counters;
    }
    bool IsAgentSessionOpen() const override { return agentSession.load(); }

    RecordingAlarms alarms;
    CMaintenanceCounter counters{MAINTENANCE_COUNTER_COMP};
    std::atomic<bool> agentSession{false};
};

// The installation root, the mode stand-in, the events of `component` and
// the simulated instance named after the service.
class DeviceServiceFixture : public ::testing::Test {
protected:
    DeviceServiceFixture(std::uint16_t component, std::string instance,
                         std::initializer_list<EEventType> types = {START_EVENT, STOP_EVENT, RETURN_EVENT, AUTO_EVENT})
        : m_events(component, types), m_sim(std::move(instance)) {
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("D:\\KIV\\Data");
        m_mode.counters.Start();
    }

    // The settings file of the service, naming the simulator as its driver library.
    void WriteSettings(const std::string& name, const std::string& section, const std::string& keys,
                       const std::string& more = {}) {
        m_root.WriteFile(
            "Data/Parameters/" + name + ".ini",
            "[" + section + "]\nDllPath=" + testsupport::SimPeripheralsPath() + "\nTraceLevel=5\n" + keys + more);
    }

    // A control command; the simulator's answer must be OK.
    std::string Sim(const std::string& command) {
        const std::string answer = m_sim.Send(command);
        EXPECT_EQ(answer.rfind("OK", 0), 0u) << command << " -> " << answer;
        return answer;
    }

    // The simulator's call log: "<peripheral> <slot> <arguments>".
    std::vector<std::string> Calls() {
        const std::string answer = m_sim.Send("calls");
        std::vector<std::string> calls;
        if (answer.size() <= 3) return calls;
        std::istringstream in(answer.substr(3));
        for (std::string call; std::getline(in, call, ';');) calls.push_back(call);
        return calls;
    }
    // The calls of one slot.
    std::vector<std::string> Calls(const std::string& slot) {
        std::vector<std::string> found;
        for (const std::string& call : Calls())
            if (call.find(" " + slot) != std::string::npos) found.push_back(call);
        return found;
    }
    // The position of the first call equal to `call`, or -1.
    int Position(const std::string& call) {
        const auto calls = Calls();
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == call) return static_cast<int>(i);
        return -1;
    }

    std::int64_t Counter(int index) {
        std::int64_t value = 0;
        m_mode.counters.GetValue64(index, value);
        return value;
    }

    testsupport::TestRoot m_root;
    FakeMode m_mode;
    DeviceEventLog m_events;
    SimControlClient m_sim;
};

// The bytes of an event's tag.
inline std::vector<std::uint8_t> TagBytes(const CKIVEvent& event, std::uint16_t tag) {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (event.FindTag(tag, offset, length) != 0) return {};
    const auto data = event.UsedData();
    return {data.begin() + offset, data.begin() + offset + length};
}

}  // namespace devicetest
