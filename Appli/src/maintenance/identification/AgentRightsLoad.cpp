/*
 * Runs the rights load as one sequence over its ports: name, fit check, command, screens, timer.
 * The session, timer and trace ports are tested for null, but the screens port is used directly
 * and must be set. Without a session the identification counts as a normal one.
 */
#include "Appli/src/maintenance/identification/AgentRightsLoad.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "kivtools/CTrace.h"

void AgentRightsLoad::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

AgentRightsLoad::Result AgentRightsLoad::Load() {
    static constexpr std::int32_t kDegradedTimeoutsMs[] = {4500, 9000, 1000};
    const bool degraded = m_ports.session != nullptr && m_ports.session->IsDegradedIdentification();
    const std::string file = m_ports.screens->TemporaryName();
    Result result = Result::kLoaded;
    if (!m_ports.screens->NameFits(file)) {
        Line(CTrace::kError, "In LoadAgentFunctionAccessRightsToMMI() - error computing temporary path : ");
        result = Result::kNameTooLong;
    } else if (m_ports.screens->SendRights(file, degraded ? std::span<const std::int32_t>(kDegradedTimeoutsMs)
                                                          : std::span<const std::int32_t>())) {
        // Reached only once the command has gone out, so the screens' implementation may rely on
        // the user interface being there.
        m_ports.screens->ShowOutOfService();
        const std::string agent = degraded ? std::to_string(m_ports.session->DegradedAgentId()) : std::string();
        m_ports.screens->ShowIdentification(degraded ? agent.c_str() : nullptr);
    }
    // Armed whatever became of the command: a name that does not fit changes the result but does
    // not skip this step.
    if (!degraded && m_ports.timer != nullptr) m_ports.timer->ArmPasswordTimer();
    return result;
}
