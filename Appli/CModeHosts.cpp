/*
 * Connects the log component and the security agent to the rest of the program through two
 * stateless host objects. Each call looks up the component it needs at that moment and falls back
 * to zero, false or no action when it is absent. The install functions hand out pointers to
 * objects with static lifetime, so the receivers can keep them after a mode manager is gone.
 */
#include "Appli/CModeHosts.h"

#include "Appli/CMode.h"
#include "Data/CLog.h"
#include "Data/FileVerifier.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/ModeAccess.h"
#include "Monitoring/IAlarmManager.h"
#include "Peripherals/IDiskMonitor.h"
#include "securityagent/CAgentFileVerifier.h"
#include "securityagent/CSecurityAgentKIV.h"

namespace {

// The mode manager that exists now, if any.
CMode* Existing() { return dynamic_cast<CMode*>(GetModeAccess()); }

CModeLogHost g_logHost;
CModeSecurityHost g_securityHost;

}  // namespace

// The identifier is cut to 16 bits; 0 stands for no mode manager.
std::uint16_t CModeLogHost::GetLogicalId() {
    CMode* const mode = Existing();
    return mode ? static_cast<std::uint16_t>(mode->GetLogicalId()) : 0;
}

std::uint32_t CModeLogHost::GetMachineId() {
    CMode* const mode = Existing();
    return mode ? static_cast<std::uint32_t>(mode->GetMachineId()) : 0;
}

void CModeLogHost::OnLogBackupResult(bool failed) {
    if (IDiskMonitor* const monitor = FindComponent<IDiskMonitor>(DISK_COMP)) monitor->OnLogBackupResult(failed);
}

// False means that no alarm manager exists. The three values are narrowed to 16 bits, so larger
// ones do not survive.
bool CModeSecurityHost::SignalAlarm(int component, int alarm, int value) {
    IAlarmManager* const alarms = FindComponent<IAlarmManager>(ALARM_COMP);
    if (!alarms) return false;
    alarms->SignalAlarm(static_cast<std::int16_t>(component), static_cast<std::int16_t>(alarm),
                        static_cast<std::int16_t>(value));
    return true;
}

bool CModeSecurityHost::HasMaintenanceCounters() {
    return FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP) != nullptr;
}

void CModeSecurityHost::SetMaintenanceCounter(int index, std::int64_t value) {
    if (auto* const counters = FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP))
        counters->SetValue64(index, value, true);
}

// A missing counter component reads as 0; HasMaintenanceCounters tells the two cases apart.
std::int64_t CModeSecurityHost::GetMaintenanceCounter(int index) {
    std::int64_t value = 0;
    if (auto* const counters = FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP))
        counters->GetValue64(index, value);
    return value;
}

void CModeSecurityHost::AddMaintenanceCounter(int index, std::int64_t amount) {
    if (auto* const counters = FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP))
        counters->Add64(index, amount, true);
}

void InstallSecurityAgentHosts(CSecurityAgentKIV& agent) { agent.SetHost(&g_securityHost); }

void InstallProcessFileVerifier() {
    // Built on the first call and kept until the process ends, so the registered pointer stays
    // valid and a repeated call registers the same object.
    static CAgentFileVerifier verifier(CSecurityAgentKIV::GetInstance());
    SetFileVerifier(&verifier);
}

// Must run after the mode manager has created its components; one that is absent or of another
// class is skipped.
void InstallModeHosts(CMode& mode) {
    if (auto* const log = dynamic_cast<CLog*>(mode.GetComponent(LOG_COMP))) log->SetHost(&g_logHost);
    if (auto* const agent = dynamic_cast<CSecurityAgentKIV*>(mode.GetComponent(SECURITY_COMP)))
        InstallSecurityAgentHosts(*agent);
}
