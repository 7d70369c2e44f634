/*
 * Restarts the single inactivity timer with a duration chosen from the function, the degraded
 * state or the function remembered in m_function. Relaunch disarms first and then arms, so a
 * refused duration is not covered by the old one.
 */
#include "Appli/src/maintenance/identification/AgentInactivity.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/identification/AgentRights.h"
#include "Appli/src/maintenance/identification/IAgentLogonValues.h"
#include "kivtools/CTrace.h"

void AgentInactivity::Relaunch(int function, int agentType, bool powerCut, bool degradedState) {
    IAgentInactivityTimer* const timer = m_ports.timer;
    if (timer == nullptr) return;
    timer->Disarm();
    int duration = 0;
    if (function != kLastFunction) {
        duration = Timeout(agentType, function, powerCut);
        // The function is remembered only once the timer took its duration; after a refusal,
        // kLastFunction still means the earlier one.
        if (!timer->Arm(static_cast<std::uint32_t>(duration)))
            Trace(CTrace::kError,
                  AutomatonText(
                      "RelaunchTimer - Error on CPassiveTimer::Set method ( cf arg for agent functionnality) - %d",
                      function));
        else
            m_function = function;
    } else if (degradedState) {
        // Seconds become milliseconds, 60 giving 60000, or 0 without the values port. m_function
        // stays, so a later relaunch outside the degraded state returns to it.
        duration = m_ports.values != nullptr ? m_ports.values->GetDegradedIdentificationTimeout() * 1000 : 0;
        (void)timer->Arm(static_cast<std::uint32_t>(duration));
    } else {
        Trace(CTrace::kInfo, AutomatonText("RelaunchTimer - Timer for agentfunc %d", m_function));
        // Computed afresh, so a changed agent type or power cut counts; m_function is 0 until a
        // first function was armed.
        duration = Timeout(agentType, m_function, powerCut);
        if (!timer->Arm(static_cast<std::uint32_t>(duration)))
            Trace(CTrace::kError,
                  AutomatonText(
                      "RelaunchTimer - Error on CPassiveTimer::Set method ( cf arg for agent functionnality) - %d",
                      m_function));
    }
    Trace(CTrace::kDebug, AutomatonText("RelaunchTimer - Timer Started [agentType=%d duration=%dms Functionality=%d]",
                                        agentType, duration, m_function));
}

int AgentInactivity::Timeout(int agentType, int function, bool powerCut) const {
    return m_ports.rights != nullptr ? m_ports.rights->TimeoutMs(agentType, function, powerCut)
                                     : AgentRights::kDefaultTimeoutMs;
}

void AgentInactivity::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}
