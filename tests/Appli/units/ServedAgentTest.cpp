// The served agent: a set profile, else the application's, and the type and
// logon value an intervention takes from it.
#include <gtest/gtest.h>

#include "Appli/src/maintenance/identification/IAgentProfileSource.h"
#include "Appli/src/maintenance/identification/ServedAgent.h"

namespace {

class FakeProfileSource : public IAgentProfileSource {
public:
    const AgentProfile& GetAgentProfile() const override { return profile; }
    AgentProfile profile;
};

TEST(ServedAgentTest, TheApplicationsProfileCountsUntilOneIsSet) {
    FakeProfileSource application;
    application.profile.agentId = 42;
    application.profile.agentType = 9;  // the card's type: not the one whose rights apply
    application.profile.profileKey = 3;
    application.profile.passwordCheckValue = 0x1EE4;
    application.profile.logonValue = 321;
    application.profile.sessionValue = 55;
    application.profile.textHeader = 8;
    ServedAgent agent(&application);
    const MaintenanceAgentProfile current = agent.Current();
    EXPECT_EQ(current.agentId, 42);
    EXPECT_EQ(current.agentType, 3);
    EXPECT_EQ(current.passwordCheck, 0x1EE4u);
    EXPECT_EQ(current.logonValue, 321);
    EXPECT_EQ(current.sessionValue, 55);
    EXPECT_EQ(current.textHeader, 8);
    EXPECT_EQ(agent.Type(), 0);
    agent.TakeApplicationProfile();
    EXPECT_EQ(agent.Type(), 3);
    EXPECT_EQ(agent.LogonValue(), 321);

    // A set profile replaces it, and the intervention's start keeps it.
    MaintenanceAgentProfile set;
    set.agentType = 4;
    set.logonValue = 7;
    agent.SetProfile(set);
    application.profile.profileKey = 5;
    agent.TakeApplicationProfile();
    EXPECT_EQ(agent.Type(), 4);
    EXPECT_EQ(agent.LogonValue(), 7);
    EXPECT_EQ(agent.Current().agentType, 4);
    // A degraded profile's type serves without changing the profile.
    agent.Serve(6);
    EXPECT_EQ(agent.Type(), 6);
    EXPECT_EQ(agent.Current().agentType, 4);
}

TEST(ServedAgentTest, WithoutTheApplicationOnlyTheTypeSetCounts) {
    ServedAgent agent(nullptr);
    agent.TakeApplicationProfile();
    EXPECT_EQ(agent.Current().agentType, 0);
    agent.SetType(2, 11);
    EXPECT_EQ(agent.Type(), 2);
    EXPECT_EQ(agent.Current().agentType, 2);
    EXPECT_EQ(agent.Current().logonValue, 11);
    EXPECT_EQ(agent.Current().passwordCheck, 0u);
    EXPECT_FALSE(agent.LoggedOn());
    agent.SetLoggedOn(true);
    EXPECT_TRUE(agent.LoggedOn());
}

}  // namespace
