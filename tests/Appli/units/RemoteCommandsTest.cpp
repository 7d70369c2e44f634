// The central system's remote commands through their ports: the dumps handed
// to the remote dumps with the number the command carries, a coin dump asked
// while one runs answered busy, and the device off's screen, status and power off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Appli/src/maintenance/systemcontrol/AgentExits.h"
#include "Appli/src/maintenance/systemcontrol/RemoteCommands.h"
#include "Appli/src/maintenance/systemcontrol/RemoteDumps.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"

namespace {

// One object stands behind all the ports, so calls made through different ports land in one list
// and their order can be compared. The overrides that record nothing leave no trace in a test's
// expectation.
class CommandRecorder : public IRemoteDumpDevices,
                        public IRemoteDumpAnswers,
                        public IAgentExitScreens,
                        public IAgentExitCommands,
                        public IRemotePowerOff {
public:
    std::int32_t StoreCoins(int) override { return 0; }
    // The 0 counts as a started move, so the coin dump stays pending until its end is reported,
    // which no test here does.
    int MoveIntoBox(int, std::uint32_t store, std::uint32_t) override {
        calls.push_back("move " + std::to_string(store));
        return 0;
    }
    void RefreshHopperInformation() override {}
    bool HasTokenDispenser() override { return true; }
    int DumpTokens(int container) override {
        calls.push_back("tokens " + std::to_string(container));
        return 0;
    }
    void Answer(int command, int result) override {
        calls.push_back("answer " + std::to_string(command) + " " + std::to_string(result));
    }
    void ShowOsAccess(int) override {}
    void ShowReboot(int) override {}
    void ShowShutdown(int step) override { calls.push_back("shutdown " + std::to_string(step)); }
    void SendCommand(std::int32_t, int) override {}
    void SendPowerOff() override {}
    void SendOutOfService() override { calls.push_back("out of service"); }
    void RequestPowerOff() override { calls.push_back("power off"); }
    std::vector<std::string> calls;
};

// A negative number leaves short 17 out altogether, which is how a command without its number is
// made; 0 would still be added.
CKIVEvent Central(std::int16_t userType, std::int16_t number = -1) {
    CKIVEvent event(CENTRAL_PROXY_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    if (number >= 0) {
        EXPECT_EQ(event.AddShort(17, number), 0);
    }
    return event;
}

class RemoteCommandsTest : public ::testing::Test {
protected:
    // Declared ahead of the two units that hold its address, so it is built before them and
    // destroyed after them.
    CommandRecorder r;
    RemoteDumps dumps{RemoteDumpPorts{&r, &r, nullptr}};
    // Works on the same dumps object throughout a test, so a dump started by one command is still
    // pending for the next.
    RemoteCommands commands{RemoteCommandPorts{&dumps, &r, &r, &r}};
    using Answer = RemoteCommands::Answer;
};

TEST_F(RemoteCommandsTest, TheDumpsTakeTheCommandsNumberAndASecondCoinDumpIsBusy) {
    EXPECT_EQ(commands.OnCommand(Central(31, 2)), Answer::kTaken);
    EXPECT_EQ(r.calls, std::vector<std::string>{"move 2"});
    EXPECT_EQ(commands.OnCommand(Central(31, 1)), Answer::kBusy);
    EXPECT_EQ(r.calls.back(), "answer 38 3");
    // The pending coin dump does not hold up a token dump: the two are tracked apart. Number 3
    // reaches the dispenser as container -1.
    EXPECT_EQ(commands.OnCommand(Central(32, 3)), Answer::kTaken);
    EXPECT_EQ(r.calls.back(), "tokens -1");
    // Without a number the token dump is a bad number.
    EXPECT_EQ(commands.OnCommand(Central(32)), Answer::kTaken);
    // The token dump started above is still pending, yet the answer is 4 and not the busy 3, so
    // the number is checked first.
    EXPECT_EQ(r.calls.back(), "answer 40 4");
    const std::size_t before = r.calls.size();
    EXPECT_EQ(commands.OnCommand(Central(28)), Answer::kTaken);
    // The size is compared because the last entry would look the same if nothing was added.
    EXPECT_EQ(r.calls.size(), before) << "another central event does nothing";
}

TEST_F(RemoteCommandsTest, TheDeviceOffShowsTheShutdownAndPowersTheMachineOffWithOrWithoutTheScreens) {
    EXPECT_EQ(commands.OnCommand(Central(33)), Answer::kTaken);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"shutdown 2", "out of service", "power off"}));
    r.calls.clear();
    // Without a screens port only the shutdown line drops out; the order of the other two calls
    // stays.
    RemoteCommands bare{RemoteCommandPorts{&dumps, nullptr, &r, &r}};
    EXPECT_EQ(bare.OnCommand(Central(33)), Answer::kTaken);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"out of service", "power off"}));
}

}  // namespace
