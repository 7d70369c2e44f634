// The agent's inactivity timer through its ports: the function's time, its
// power-cut time, a refused arming that keeps the last function, the degraded
// time-out and the last function armed again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Appli/src/maintenance/identification/AgentInactivity.h"
#include "Appli/src/maintenance/identification/AgentRights.h"
#include "Appli/src/maintenance/identification/IAgentLogonValues.h"
#include "kivtools/CTrace.h"
#include "tests/Appli/SaleTestSupport.h"

namespace {

// Stands in for the real timer without ever firing: it only notes what was asked, with the time in
// milliseconds.
class FakeInactivityTimer : public IAgentInactivityTimer {
public:
    void Disarm() override { calls.push_back("Disarm"); }
    // The request is noted even when refused, so the list shows attempts and accepts decides their
    // result.
    bool Arm(std::uint32_t ms) override {
        calls.push_back("Arm " + std::to_string(ms));
        return accepts;
    }
    std::vector<std::string> calls;
    bool accepts = true;
};

class FakeDegradedTimeout : public IAgentLogonValues {
public:
    int GetSpsLogonFailedValue() const override { return 0; }
    int GetPinEntryRetries() const override { return 0; }
    std::int32_t GetPinEntryTimeout() const override { return 0; }
    int GetDegradedIdentificationRetries() const override { return 0; }
    // Given in seconds: 45 here comes out as "Arm 45000". The other values only satisfy the
    // interface.
    int GetDegradedIdentificationTimeout() const override { return 45; }
    int PrepareAgentIdentificationDEG(int, int, int, int) override { return 3; }
};

struct InactivityRig {
    InactivityRig() {
        // For agent type 3, the third number is the normal time in seconds and the fourth the
        // power-cut one: function 10 arms 20000 ms, function 11 arms 30000 ms, or 6000 ms on a
        // power cut.
        rights.Set(3, 10, {1, 0, 20, 5});
        rights.Set(3, 11, {1, 0, 30, 6});
    }
    FakeInactivityTimer timer;
    FakeDegradedTimeout values;
    saletest::TraceRecorder trace;
    AgentRights rights{AgentRightsPorts{nullptr, &trace}};
    // Stays last, since it takes the addresses of the members above. The rights are filled
    // afterwards, in the constructor's body.
    AgentInactivity inactivity{AgentInactivityPorts{&timer, &rights, &values, &trace}};
};

TEST(AgentInactivityTest, TheFunctionsTimeIsArmedAndTheLastFunctionArmedAgain) {
    InactivityRig rig;
    rig.inactivity.Relaunch(10, 3, false, false);
    rig.inactivity.Relaunch(11, 3, true, false);
    // Each relaunch disarms before it arms. The second passes true for the power cut, so function
    // 11 takes its 6 seconds and not its 30.
    EXPECT_EQ(rig.timer.calls, (std::vector<std::string>{"Disarm", "Arm 20000", "Disarm", "Arm 6000"}));
    EXPECT_EQ(rig.inactivity.CurrentFunction(), 11);
    // A refused arming keeps the function armed last.
    rig.timer.accepts = false;
    rig.inactivity.Relaunch(10, 3, false, false);
    EXPECT_EQ(rig.inactivity.CurrentFunction(), 11);
    EXPECT_TRUE(rig.trace.Has(
        CTrace::kError, "RelaunchTimer - Error on CPassiveTimer::Set method ( cf arg for agent functionnality) - 10"));
    rig.timer.accepts = true;
    rig.timer.calls.clear();
    // The last function is 11, not the refused 10, and without a power cut its time is 30 seconds.
    rig.inactivity.Relaunch(AgentInactivity::kLastFunction, 3, false, false);
    // In a degraded state the degraded time-out; an unlisted function one minute.
    rig.inactivity.Relaunch(AgentInactivity::kLastFunction, 3, false, true);
    // Function 12 has no entry in the rights, which gives the 60000 ms below.
    rig.inactivity.Relaunch(12, 3, false, false);
    EXPECT_EQ(rig.timer.calls,
              (std::vector<std::string>{"Disarm", "Arm 30000", "Disarm", "Arm 45000", "Disarm", "Arm 60000"}));
    // The trace names function 11, the one kLastFunction stood for, with the degraded 45 seconds
    // in place of its own 30.
    EXPECT_TRUE(
        rig.trace.Has(CTrace::kDebug, "RelaunchTimer - Timer Started [agentType=3 duration=45000ms Functionality=11]"));
}

TEST(AgentInactivityTest, WithoutTheApplicationsTimersNothingIsArmed) {
    saletest::TraceRecorder trace;
    AgentRights rights{AgentRightsPorts{nullptr, &trace}};
    AgentInactivity inactivity{AgentInactivityPorts{nullptr, &rights, nullptr, &trace}};
    inactivity.Relaunch(10, 3, false, false);
    // With no timer the function is not remembered either: 10 was asked, yet the current one stays
    // 0, and no line is traced.
    EXPECT_EQ(inactivity.CurrentFunction(), 0);
    EXPECT_TRUE(trace.lines.empty());
}

}  // namespace
