/*
 * One object stands behind the seven interface pointers of PeripheralScreensPorts; the eighth
 * port, the trace, is not among its bases. PeripheralScreens calls through those narrow
 * interfaces, and the overrides here have the automaton at hand through a single reference. The
 * class adds no state of its own, so what a call reads or changes belongs to the automaton or to
 * what it reaches.
 */
#pragma once
// The health screens' ports on the rest of the maintenance automaton: the
// bridge's screens and commands, the alarm manager, the parameters' date
// format, the driver log, the agents' rights, the alarm-history receipt, the
// classic menus, the checkout and the state.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/screens/PeripheralScreens.h"

// Being nested gives this class access to the automaton's private members without friend
// declarations. A new pure virtual in one of the seven bases must be overridden here, or the class
// becomes abstract.
class CMaintenanceAutomaton::PeripheralScreensLinks final : public IPeripheralScreens,
                                                            public IPeripheralCommands,
                                                            public IPeripheralAlarms,
                                                            public IAlarmTexts,
                                                            public IPeripheralRights,
                                                            public IAlarmReceipt,
                                                            public IPeripheralScreensHost {
public:
    // Keeps only a reference, so the automaton must outlive this object.
    explicit PeripheralScreensLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void ClearPeripheralStateLines() override;
    void AddPeripheralStateLine(const std::string& line) override;
    void ShowPeripheralStates() override;
    void ClearMenuFunctions() override;
    void AddMenuFunction(std::int32_t position, std::int32_t function) override;
    void ClearAlarmLines() override;
    void AddAlarmLine(const std::string& line) override;
    void ShowAlarmHistory() override;
    std::int32_t MenuFunction(int position) override;
    void Post(std::int16_t code) override;

    bool Prepare(MMIMaintMsg& message, std::int32_t command, std::int32_t function) override;
    void Send(MMIMaintMsg& message) override;

    PeripheralStates States() override;
    // Here 0 asks for all peripherals, whereas PeripheralScreens keeps 22 for all; the two values
    // are not interchangeable.
    std::vector<SAlarmRecord> History(std::int16_t peripheral) override;
    std::string DateFormat() override;
    std::vector<std::string> DriverErrors(const std::vector<std::string>& dates) override;

    bool Shows(int peripheral) override;
    bool OperationAgentsHold(int function) override;
    bool MaintenanceAgentsHold(int function) override;
    bool AgentHolds(int function) override;
    int AgentType() override;

    bool Allowed() override;
    void Add(const CKIVEvent& request) override;
    void BuildAndPrint() override;
    MaintenanceStep OpenPrintKeyIn(int function) override;

    void Enter(int state) override;
    void RelaunchAgentTimer(int function) override;
    void SetSelectionMode(bool on) override;
    bool AgentPowerCut() override;
    void LeaveClassicMenu() override;
    void ShowKivManagementMenu() override;
    void ShowOperationDataMenu() override;
    void ShowTestPeripheralMenu() override;
    bool CheckoutStarted() override;
    void ClearCheckoutStarted() override;

private:
    // A reference cannot be reseated, so one object serves one automaton for its whole life.
    CMaintenanceAutomaton& m_automaton;
};
