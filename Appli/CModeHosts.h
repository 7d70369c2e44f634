#pragma once
// What the log component and the security agent need of other components,
// reached through the existing mode manager at each call (so the hosts
// outlive any one mode manager).
#include "Data/ILogHost.h"
#include "securityagent/ISecurityAgentHost.h"

class CMode;
class CSecurityAgentKIV;

class CModeLogHost : public ILogHost {
public:
    std::uint16_t GetLogicalId() override;
    std::uint32_t GetMachineId() override;
    // To the disk monitor; nothing when it does not exist.
    void OnLogBackupResult(bool failed) override;
};

class CModeSecurityHost : public ISecurityAgentHost {
public:
    bool SignalAlarm(int component, int alarm, int value) override;
    bool HasMaintenanceCounters() override;
    void SetMaintenanceCounter(int index, std::int64_t value) override;
    std::int64_t GetMaintenanceCounter(int index) override;
    void AddMaintenanceCounter(int index, std::int64_t amount) override;
    // The counters are saved by each change.
    void SaveMaintenanceCounters() override {}
};

void InstallSecurityAgentHosts(CSecurityAgentKIV& agent);
// Makes the process's agent the parameters component's file verifier.
void InstallProcessFileVerifier();
// Gives the components `mode` created their hosts.
void InstallModeHosts(CMode& mode);
