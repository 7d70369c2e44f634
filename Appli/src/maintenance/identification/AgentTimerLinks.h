#pragma once
// The inactivity timer's port on the application's automaton timers: the
// maintenance's timer 23.
#include "Appli/src/maintenance/identification/AgentInactivity.h"

class IMaintenanceApplication;

class AgentTimerLinks final : public IAgentInactivityTimer {
public:
    explicit AgentTimerLinks(IMaintenanceApplication& application) : m_application(application) {}

    void Disarm() override;
    bool Arm(std::uint32_t milliseconds) override;

private:
    IMaintenanceApplication& m_application;
};
