#pragma once
// The settings screens' ports on the components the maintenance automaton
// resolved at activation: the bridge's screens, the alarm manager, the cash
// service, the network and the clock of the machine, the agent's timer.
#include <functional>

#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/SystemSettings.h"

class IAgentSystemScreens;
class IAgentTestScreens;
class IAlarmManager;
class IApplicationCash;

struct SystemSettingsComponents {
    IAgentSystemScreens* systemScreens = nullptr;
    IAgentTestScreens* testScreens = nullptr;
    IAlarmManager* alarmManager = nullptr;
    IApplicationCash* cash = nullptr;
    std::function<void(int function)> relaunchTimer;
};

class SystemSettingsLinks final : public IModeSettingScreens,
                                  public IClockAddressScreens,
                                  public ISettingAlarms,
                                  public IMachineAddress,
                                  public IMachineClock,
                                  public IAgentTimer {
public:
    explicit SystemSettingsLinks(SystemSettingsComponents components) : m_c(std::move(components)) {}

    // The unit's ports, a screen port null where the bridge lacks its screens.
    SystemSettingsPorts Ports(IAutomatonTrace* trace);

    void ShowRefundMode(int mode) override;
    void ShowPaymentMode(int mode) override;
    void ShowAddress(const char* address, int result) override;
    void ShowSystemTime(const char* shown, int result) override;
    bool CashAlarmRaised(std::int16_t alarm) override;
    bool CentralClockAlarmRaised() override;
    void WriteCashAlarm(const char* name, bool raised) override;
    std::string Current() override;
    int SetStatic(const std::string& address) override;
    // The timers are due on this clock: each keeps the delay it had left.
    bool SetLocal(const platform::SystemTime& local) override;
    void Relaunch(int function) override;

private:
    const SystemSettingsComponents m_c;
};
