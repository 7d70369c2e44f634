#pragma once
// The agent's health screens: the peripheral states (state 3), the alarm
// history (13), the alarms of one peripheral (51) and the device status
// screens that show one peripheral's alarms (163 to 177); the answers of the
// peripheral states, of the alarms of one peripheral and of the peripheral
// detail (99). Keeps the peripheral whose alarms are shown (22: all). Runs on
// the application's thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"
#include "mmi/MMIRecords.h"
#include "Monitoring/IAlarmManager.h"

class CKIVEvent;
class IAutomatonTrace;

// The device status screens that show one peripheral's alarm history: state, entry, peripheral.
#define KIV_MAINTENANCE_STATUS_ALARM_ENTRIES(X)                 \
    X(STATE_SC_COMMUNICATE_STATUS, BeginSCCommunicateStatus, 1) \
    X(STATE_BNR_STATUS, BeginBNRStatus, 4)                      \
    X(STATE_CHS_STATUS, BeginCHSStatus, 3)                      \
    X(STATE_BID_STATUS, BeginBIDStatus, 5)                      \
    X(STATE_TD_STATUS, BeginTDStatus, 14)                       \
    X(STATE_PRINTER_STATUS, BeginPrinterStatus, 10)             \
    X(STATE_UPS_STATUS, BeginUPSStatus, 13)                     \
    X(STATE_RFID_STATUS, BeginRFIDStatus, 19)                   \
    X(STATE_LED_STATUS, BeginLEDStatus, 20)

// The bridge's peripheral-states and alarm screens, its menu map and its event queue.
class IPeripheralScreens {
public:
    virtual ~IPeripheralScreens() = default;
    virtual void ClearPeripheralStateLines() = 0;
    virtual void AddPeripheralStateLine(const std::string& line) = 0;
    virtual void ShowPeripheralStates() = 0;
    virtual void ClearMenuFunctions() = 0;
    virtual void AddMenuFunction(std::int32_t position, std::int32_t function) = 0;
    virtual void ClearAlarmLines() = 0;
    virtual void AddAlarmLine(const std::string& line) = 0;
    virtual void ShowAlarmHistory() = 0;
    // The function of a keyed position; -1 when there is none.
    virtual std::int32_t MenuFunction(int position) = 0;
    // Posts a screen event back to the automaton.
    virtual void Post(std::int16_t code) = 0;
};

// The screens' commands to the bridge.
class IPeripheralCommands {
public:
    virtual ~IPeripheralCommands() = default;
    // The command of `function` with its common part and a fresh temporary name; false when the
    // name does not fit.
    [[nodiscard]] virtual bool Prepare(MMIMaintMsg& message, std::int32_t command, std::int32_t function) = 0;
    virtual void Send(MMIMaintMsg& message) = 0;
};

// The alarm manager's peripheral states and histories.
class IPeripheralAlarms {
public:
    virtual ~IPeripheralAlarms() = default;
    virtual PeripheralStates States() = 0;
    // The active history alarms of one peripheral (0: all), oldest first.
    virtual std::vector<SAlarmRecord> History(std::int16_t peripheral) = 0;
};

// The displayed date format and the driver's error texts of the alarms.
class IAlarmTexts {
public:
    virtual ~IAlarmTexts() = default;
    // The parameters' displayed date format; empty when none.
    virtual std::string DateFormat() = 0;
    // The driver error texts of the alarms dated so.
    virtual std::vector<std::string> DriverErrors(const std::vector<std::string>& dates) = 0;
};

// The agents' rights.
class IPeripheralRights {
public:
    virtual ~IPeripheralRights() = default;
    // Whether the peripheral-states screen shows the peripheral.
    virtual bool Shows(int peripheral) = 0;
    // Whether one of the agent types listed as operation (maintenance) agents holds the function.
    virtual bool OperationAgentsHold(int function) = 0;
    virtual bool MaintenanceAgentsHold(int function) = 0;
    // Whether the served agent holds the function's first right.
    virtual bool AgentHolds(int function) = 0;
    virtual int AgentType() = 0;
};

// The alarm-history receipt.
class IAlarmReceipt {
public:
    virtual ~IAlarmReceipt() = default;
    // The alarm history's printing switch.
    virtual bool Allowed() = 0;
    // Its section, from the print request.
    virtual void Add(const CKIVEvent& request) = 0;
    virtual void BuildAndPrint() = 0;
    // The key-in of the row to print of `function`'s history.
    virtual MaintenanceStep OpenPrintKeyIn(int function) = 0;
};

// The rest of the automaton.
class IPeripheralScreensHost {
public:
    virtual ~IPeripheralScreensHost() = default;
    virtual void Enter(int state) = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
    virtual void SetSelectionMode(bool on) = 0;
    virtual bool AgentPowerCut() = 0;
    // The classic menus: none shown, or one of them shown.
    virtual void LeaveClassicMenu() = 0;
    virtual void ShowKivManagementMenu() = 0;
    virtual void ShowOperationDataMenu() = 0;
    virtual void ShowTestPeripheralMenu() = 0;
    // The checkout of the intervention: whether it started, and the mark cleared.
    virtual bool CheckoutStarted() = 0;
    virtual void ClearCheckoutStarted() = 0;
};

struct PeripheralScreensPorts {
    // Null without the maintenance screens.
    IPeripheralScreens* screens = nullptr;
    IPeripheralCommands* commands = nullptr;
    // Null without the alarm manager.
    IPeripheralAlarms* alarms = nullptr;
    IAlarmTexts* texts = nullptr;
    IPeripheralRights* rights = nullptr;
    IAlarmReceipt* receipt = nullptr;
    IPeripheralScreensHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

// An entry's outcome: its step, or a refusal in place (no temporary name for the screen).
struct [[nodiscard]] PeripheralEntry {
    MaintenanceStep step;
    bool refused = false;
};

class PeripheralScreens {
public:
    static constexpr std::uint16_t kAllPeripherals = 22;

    // Starts with the peripheral chosen before, if any.
    explicit PeripheralScreens(const PeripheralScreensPorts& ports, std::uint16_t chosen = kAllPeripherals)
        : m_ports(ports), m_chosen(chosen < kAllPeripherals ? chosen : kAllPeripherals) {}

    // The states whose screen events the unit answers, and the handler of each.
    static std::span<const ScreenRoute<PeripheralScreens>> ScreenRoutes();

    // The entries of states 3, 13 and 51, and of the device status screens (the state names its
    // peripheral).
    PeripheralEntry BeginPeripheralStates();
    MaintenanceStep BeginAlarmHistory();
    MaintenanceStep BeginPeripheralAlarms();
    MaintenanceStep BeginStatusAlarms(int state);

    // The peripheral-states screen rebuilt and sent; false without a temporary name.
    [[nodiscard]] bool ShowPeripheralStates();
    // Remembers the peripheral whose alarms are shown; false (unchanged) above 21.
    [[nodiscard]] bool ChoosePeripheral(std::uint16_t peripheral);
    std::uint16_t ChosenPeripheral() const { return m_chosen; }
    // The alarm-history screen of `state` for the chosen peripheral.
    MaintenanceStep ShowAlarmHistory(int state);
    // The local date and time of `time` in the displayed format, at most size - 1 characters.
    [[nodiscard]] bool FormatDate(char* buffer, std::size_t size, std::int64_t time);

    // The agent's answers on states 3, 51 and 99.
    MaintenanceStep OnPeripheralStates(const CKIVEvent& event, const MMIScreenEvent& screen);
    MaintenanceStep OnPeripheralAlarms(const CKIVEvent& event, const MMIScreenEvent& screen);
    MaintenanceStep OnPeripheralDetail(const MMIScreenEvent& screen);

private:
    MaintenanceStep EnterAlarmScreen(int state, const char* entry, const char* stateName);
    void Remember(std::uint16_t peripheral);
    std::vector<std::string> DriverTexts(const std::vector<SAlarmRecord>& records);
    void AddPeripheralAlarmLines();
    void AddActiveAlarmLines();
    void AddMenuFunctions();
    std::string Date(std::int64_t time);
    // The alarms of the peripheral keyed in or clicked: state 51 from the menu selection.
    MaintenanceStep OpenPeripheralAlarms();
    void RelaunchTimer(int function);
    void Line(int level, const std::string& text) const;

    const PeripheralScreensPorts m_ports;
    std::uint16_t m_chosen = kAllPeripherals;
};
