// simctl, run as a child process, drives the simulator loaded by this process.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/Services/ServiceTestSupport.h"

extern char** environ;

namespace servicetest {
namespace {

// simctl's exit status, -1 when it could not run.
int RunSimctl(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::SimctlPath());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(ServiceFixture, SimctlRaisesAnAlarmAndAnEventThatBothArrive) {
    WriteSettings("TestService", "SimPeripherals=0x100");
    auto service = MakeService(SERVITUDE_COMP, "TestService");
    ASSERT_EQ(service->Start(), 0);

    EXPECT_EQ(RunSimctl({"TestService", "alarm", "set", "ALARM_9"}), 0);
    EXPECT_EQ(RunSimctl({"TestService", "event", "auto", "0", "1602", "1", "data", "0a0b"}), 0);
    EXPECT_EQ(RunSimctl({"TestService", "no-such-command"}), 1);
    EXPECT_EQ(RunSimctl({"NoInstance", "calls"}), 1);

    ASSERT_EQ(alarms.Signals().size(), 1u);
    EXPECT_EQ(alarms.Signals()[0].alarm, 9);
    ASSERT_TRUE(service->WaitForEvents(2));
    EXPECT_EQ(service->Events()[1].xfsCommand, 1602u);
    EXPECT_EQ(service->Events()[1].data, (std::vector<std::uint8_t>{0x0a, 0x0b}));
    ASSERT_TRUE(testsupport::WaitFor([&] { return recorder.Of(AUTO_EVENT).size() == 1; }));
}

}  // namespace
}  // namespace servicetest
