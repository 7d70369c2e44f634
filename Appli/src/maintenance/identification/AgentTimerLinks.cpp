/*
 * Looks the maintenance timer up in the application's timers at each call and keeps no timer state
 * of its own.
 */
#include "Appli/src/maintenance/identification/AgentTimerLinks.h"

#include "Appli/src/maintenance/IMaintenanceApplication.h"

namespace {
constexpr std::uint16_t kInactivityTimer = 23;
}  // namespace

void AgentTimerLinks::Disarm() {
    (void)m_application.AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, kInactivityTimer).Disarm();
}

// The timer's Arm returns 0 on success, which becomes true here.
bool AgentTimerLinks::Arm(std::uint32_t milliseconds) {
    return m_application.AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, kInactivityTimer).Arm(milliseconds) == 0;
}
