#pragma once
// The agent the maintenance serves: the type whose rights apply, the logon
// value reported, and the profile the password is checked against (the one
// set, else the application's).
#include <cstdint>

#include "Appli/src/maintenance/identification/AgentLogon.h"

class IAgentProfileSource;

class ServedAgent {
public:
    // Null without the application: only a set profile counts.
    explicit ServedAgent(const IAgentProfileSource* application) : m_application(application) {}

    // The served agent's type and the logon value of its profile.
    void SetType(int agentType, int logonValue = 0);
    // The profile of the agent being identified; without one set the application's profile counts.
    void SetProfile(const MaintenanceAgentProfile& profile);
    [[nodiscard]] MaintenanceAgentProfile Current() const;
    // An intervention starts: unless a profile was set, the type and logon value are the application's.
    void TakeApplicationProfile();
    // The type a degraded profile gave.
    void Serve(int agentType) { m_type = agentType; }
    // The agent logged on, until the intervention ends.
    void SetLoggedOn(bool loggedOn) { m_loggedOn = loggedOn; }
    bool LoggedOn() const { return m_loggedOn; }
    int Type() const { return m_type; }
    int LogonValue() const { return m_logonValue; }

private:
    const IAgentProfileSource* const m_application;
    int m_type = 0;
    int m_logonValue = 0;
    MaintenanceAgentProfile m_profile;
    bool m_profileSet = false;
    bool m_loggedOn = false;
};
