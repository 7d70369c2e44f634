/*
 * Gathers eleven narrow interfaces in one adapter, so that the system-control units can call back
 * into the maintenance automaton without depending on its full type. A unit holds one of the base
 * interfaces, and its call arrives here as an override that works on the automaton given at
 * construction. The adapter's sole data member is that reference, so it keeps no state of its own
 * between calls.
 */
#pragma once
// The system-control units' ports on the rest of the maintenance automaton:
// the bridge's commands, screens and menu map, the agent's session and rights, the
// alarm manager, the application's modes, the token stock, the management
// menu and the agent's timer.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/systemcontrol/AgentExits.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/IdentityScreens.h"
#include "Appli/src/maintenance/systemcontrol/OperatingModes.h"
#include "Appli/src/maintenance/systemcontrol/RemoteCommands.h"
#include "Appli/src/maintenance/systemcontrol/SystemControlHost.h"

// A nested class defined outside its enclosing one: CMaintenanceAutomaton has to declare it, and
// its full definition must be included before this point. Being a member, it may use the
// automaton's private members.
class CMaintenanceAutomaton::SystemControlLinks final : public IAgentExitCommands,
                                                        public IAgentExitScreens,
                                                        public IAgentExitSession,
                                                        public IIdentityScreens,
                                                        public IFirstInitScreens,
                                                        public IModeScreens,
                                                        public IModeAlarms,
                                                        public IModeMachine,
                                                        public IRemotePowerOff,
                                                        public ISystemControlHost,
                                                        public IAgentTimer {
public:
    // Stores a reference, not a copy, so the automaton has to outlive this object.
    explicit SystemControlLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void SendCommand(std::int32_t command, int function) override;
    void SendPowerOff() override;
    void SendOutOfService() override;

    void ShowOsAccess(int step) override;
    void ShowReboot(int step) override;
    void ShowShutdown(int step) override;

    void RecordShutdown(int shutdown) override;
    void EndSession() override;

    void ClearMenu() override;
    void AddMenuFunction(std::int32_t position, std::int32_t function) override;
    std::int32_t MenuFunction(int position) override;
    void ShowMenu(const std::vector<std::int32_t>& positions) override;
    void ShowValue(FirstInitialisation::Field field, std::int32_t current, std::int32_t keyed) override;
    void ShowError(int function) override;
    void ShowRefused(int function) override;
    void SendClassicForm(const std::string& equipment, std::int32_t port,
                         FirstInitialisation::PortBounds bounds) override;

    // The values live in a temporary array that lasts no longer than the caller's expression, so
    // an implementation must not keep the list after it returns.
    void SendModeCommand(std::int32_t command, int function, std::initializer_list<std::int32_t> values) override;
    void ShowChangeMode(int offered) override;
    void ShowPreSalesRefused() override;
    void ShowPreSalesGrid(const MMIMaintGridMsg& grid) override;
    void PostNewState(std::int32_t operatingState) override;

    // An empty result is distinct from an alarm whose value is 0, so a caller has to test for a
    // value before using it.
    std::optional<std::int32_t> Value(std::int16_t component, std::int16_t alarm) override;
    void Signal(std::int16_t component, std::int16_t alarm, std::int16_t value) override;

    bool IsSelectionMode() override;
    void SetSelectionMode(bool on) override;
    void SetPreSalesMode(bool on) override;
    std::int32_t TokensAvailable(int container) override;
    std::vector<std::int32_t> SaleableTokens() override;
    bool AgentPowerCut() override;
    void EjectToken() override;
    void QueuePreSalesDispense() override;

    void RequestPowerOff() override;

    bool Granted(int function, const char* what) override;
    void ShowManagementMenu() override;
    void PostScreenEvent(std::int16_t code) override;

    // Implements IAgentTimer, the same interface through which the settings screens restart the
    // agent's timer when they open.
    void Relaunch(int function) override;

private:
    // A reference member cannot be reseated, so the object stays tied to one automaton for life
    // and cannot be assigned.
    CMaintenanceAutomaton& m_automaton;
};
