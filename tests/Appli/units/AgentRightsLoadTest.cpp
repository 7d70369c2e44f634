// The rights' load through its ports: the command with the degraded
// identification's time-outs, the out-of-service and identification screens
// only when the command reached the program, the password timer unless
// degraded, and a name the command cannot carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Appli/src/maintenance/identification/AgentRightsLoad.h"

namespace {

using RightsCalls = std::vector<std::string>;

// The recorder stands in for all three ports and writes their calls into one list. Because each
// test compares that list as a whole, an extra, missing or swapped call fails it, even between two
// different ports.
struct RightsRecorder : IRightsLoadSession, IRightsLoadScreens, IPasswordTimer {
    bool IsDegradedIdentification() override { return degraded; }
    std::int32_t DegradedAgentId() override { return 4711; }
    std::string TemporaryName() override { return name; }
    // Up to seven characters fit here: the default "TO_MMI" has six and passes, "TO_MMI_LONG" has
    // eleven and is refused.
    bool NameFits(const std::string& file) override { return file.size() < 8; }
    bool SendRights(const std::string& file, std::span<const std::int32_t> timeouts) override {
        std::string call = "rights " + file;
        for (std::int32_t timeout : timeouts) call += " " + std::to_string(timeout);
        // The call is recorded before the answer is given, so a command that does not reach the
        // program still appears in the list.
        calls.push_back(call);
        return program;
    }
    void ShowOutOfService() override { calls.push_back("out of service"); }
    void ShowIdentification(const char* identifier) override {
        // A null identifier is written as "-", since a std::string must not be built from a null
        // pointer.
        calls.push_back(std::string("identification ") + (identifier != nullptr ? identifier : "-"));
    }
    void ArmPasswordTimer() override { calls.push_back("password timer"); }
    bool degraded = false;
    bool program = true;
    std::string name = "TO_MMI";
    RightsCalls calls;
};

TEST(AgentRightsLoadTest, TheRightsTheScreensAndThePasswordTimerByTheIdentification) {
    // The third row shows that a command which does not reach the program still counts as loaded:
    // both screens are left out, but the password timer is armed.
    const struct {
        bool degraded;
        bool program;
        RightsCalls calls;
    } cases[] = {
        {false, true, {"rights TO_MMI", "out of service", "identification -", "password timer"}},
        {true, true, {"rights TO_MMI 4500 9000 1000", "out of service", "identification 4711"}},
        {false, false, {"rights TO_MMI", "password timer"}},
    };
    for (const auto& c : cases) {
        RightsRecorder r;
        r.degraded = c.degraded;
        r.program = c.program;
        AgentRightsLoad unit(AgentRightsLoadPorts{&r, &r, &r, nullptr});
        EXPECT_EQ(unit.Load(), AgentRightsLoad::Result::kLoaded) << c.degraded << c.program;
        EXPECT_EQ(r.calls, c.calls) << c.degraded << c.program;
    }
}

TEST(AgentRightsLoadTest, ANameTheCommandCannotCarrySendsNothingButArmsThePasswordTimer) {
    RightsRecorder r;
    r.name = "TO_MMI_LONG";
    AgentRightsLoad unit(AgentRightsLoadPorts{&r, &r, &r, nullptr});
    EXPECT_EQ(unit.Load(), AgentRightsLoad::Result::kNameTooLong);
    EXPECT_EQ(r.calls, RightsCalls{"password timer"});
}

}  // namespace
