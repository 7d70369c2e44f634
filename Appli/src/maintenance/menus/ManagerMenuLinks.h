/*
 * Declares one adapter object that implements the ports of several menu units, so that they reach
 * the automaton through small interfaces and not through its class. The automaton hands out the
 * same object under a different interface type for each port. The adapter keeps no state beyond
 * its reference to the automaton, so a call works on what the automaton holds at that moment.
 */
#pragma once
// The classic and manager menus', the hub screens' and the newer screens' rules' ports on the rest of the
// maintenance automaton: the bridge's screens and menu map, the agent's rights, the cash service, the
// token dispenser, the LED board, the return state, the running command and the agent's timer.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/menus/ClassicMenus.h"
#include "Appli/src/maintenance/menus/HubScreens.h"
#include "Appli/src/maintenance/menus/ManagerMenus.h"
#include "Appli/src/maintenance/menus/NewScreenRules.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"

// Being nested in the automaton's class gives it access to that class's private members. Some
// interfaces declare the same method, and one override here serves them together: MenuFunction
// answers both the manager menus and the hub screens.
class CMaintenanceAutomaton::ManagerMenuLinks final : public IManagerMenuScreens,
                                                      public IMenuRights,
                                                      public IManagerMenuDevices,
                                                      public IAgentTimer,
                                                      public IClassicMenuScreens,
                                                      public IHubScreens,
                                                      public IHubMenus,
                                                      public IMenuSelectionHost,
                                                      public INewScreenHost,
                                                      public IMenuScreenText {
public:
    // The reference is kept, so the automaton must outlive this object.
    explicit ManagerMenuLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void StateLine(int state) override;
    std::string KeyedText(const CKIVEvent& event, int state) override;

    // Available, ClearMenu and AddMenuFunction serve the manager menus and the classic menus
    // alike, so both fill the same menu map and a new menu has to clear it first.
    bool Available() override;
    void ClearMenu() override;
    void AddMenuFunction(std::int32_t position, std::int32_t function) override;
    std::int32_t MenuFunction(int position) override;
    void ShowFunctionMenu(int caption) override;
    void ShowCommandResult(int screen, int result, const char* value) override;
    void ShowEcuStatus(int item) override;

    bool Granted(int function) override;

    bool HasCash() override;
    void ClearRefundFailedAlarm() override;
    void RollBackBanknotes() override;
    void ReinitialiseChangeModule() override;
    bool HasTokenDispenser() override;
    int RequestTokenDispenserVersion() override;
    std::string TokenDispenserVersion() override;
    bool HasLedBoard() override;
    std::int32_t ShowLedMessage(std::int32_t message, std::int32_t attribute) override;

    void Relaunch(int function) override;

    // Menu is the enumeration inherited from IClassicMenuScreens.
    int Show(Menu menu, const std::vector<std::int32_t>& items) override;
    void SendMenuCommand(std::int32_t command, std::int32_t function) override;
    void ShowOutOfService() override;

    void Post(std::int16_t code) override;
    void ShowKivManagement() override;
    void ShowTestPeripheral() override;

    void PostFunctionChoice(std::int32_t function) override;
    int AgentType() override;
    bool PrintsAlarmHistory() override;
    void AddAlarmHistory(const CKIVEvent& event) override;

    int ReturnState() override;
    bool InitialiseBanknoteReader() override;
    bool AlarmSet(std::int16_t component, std::int16_t alarm) override;

private:
    CMaintenanceAutomaton& m_automaton;
};
