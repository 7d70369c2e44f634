// simctl, run as a child process, drives the simulator loaded by this process.
#include <gtest/gtest.h>

#include "tests/Services/ServiceTestSupport.h"

namespace servicetest {
namespace {

using testsupport::RunSimctl;

TEST_F(ServiceFixture, SimctlRaisesAnAlarmAndAnEventThatBothArrive) {
    WriteSettings("TestService", "SimPeripherals=0x100");
    auto service = MakeService(SERVITUDE_COMP, "TestService");
    // The service must be running before simctl is called, since the tool finds the simulated
    // instance by the service's name.
    ASSERT_EQ(service->Start(), 0);

    EXPECT_EQ(RunSimctl({"TestService", "alarm", "set", "ALARM_9"}), 0);
    EXPECT_EQ(RunSimctl({"TestService", "event", "auto", "0", "1602", "1", "data", "0a0b"}), 0);
    // An unknown command and an unknown instance both make the tool exit with 1.
    EXPECT_EQ(RunSimctl({"TestService", "no-such-command"}), 1);
    EXPECT_EQ(RunSimctl({"NoInstance", "calls"}), 1);

    ASSERT_EQ(alarms.Signals().size(), 1u);
    EXPECT_EQ(alarms.Signals()[0].alarm, 9);
    // The event sent by simctl is the second one the service sees, hence index 1 below.
    ASSERT_TRUE(service->WaitForEvents(2));
    EXPECT_EQ(service->Events()[1].xfsCommand, 1602u);
    EXPECT_EQ(service->Events()[1].data, (std::vector<std::uint8_t>{0x0a, 0x0b}));
    // The recorder is fed by the dispatcher, so the event may arrive later there than at the
    // service.
    ASSERT_TRUE(testsupport::WaitFor([&] { return recorder.Of(AUTO_EVENT).size() == 1; }));
}

}  // namespace
}  // namespace servicetest
