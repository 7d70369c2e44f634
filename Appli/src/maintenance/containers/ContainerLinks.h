/*
 * Forwarding adapters nested in CMaintenanceAutomaton: a unit calls a narrow interface, the call
 * lands on an override here, and the override works on the automaton. The container units
 * therefore depend on interfaces and not on the automaton itself. The three classes hold no state
 * beyond a reference to the automaton, so screen steps, held events and counters live on one side
 * or the other of the call. As nested classes they may use the automaton's private members.
 */
#pragma once
// The container units' ports (and the box key-in's) on the rest of the
// maintenance automaton: the screens, the counters and alarms, the dispensers
// and the cash service's hoppers, the bridge's hopper actions, container
// bookings and insertion confirmations, the central system's reports, the
// receipts, the state and the agent's timer.
#include "Appli/src/maintenance/boxes/BoxInsertionKeyIn.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/containers/ContainerMovements.h"
#include "Appli/src/maintenance/containers/ContainerPorts.h"
#include "Appli/src/maintenance/containers/ContainerStock.h"
#include "Appli/src/maintenance/containers/DispenserScreens.h"
#include "Appli/src/maintenance/containers/TokenDump.h"

// One object stands behind fourteen interfaces. Where two of them declare the same virtual
// signature, a single override here serves both, so a signature can only change together with
// every interface that declares it; otherwise the override no longer compiles or the class stays
// abstract.
class CMaintenanceAutomaton::ContainerLinks final : public ITokenContainerScreens,
                                                    public IContainerCounters,
                                                    public IContainerAlarms,
                                                    public ITokenContainerBridge,
                                                    public ITokenContainerReports,
                                                    public ITokenReceipts,
                                                    public ITokenContainerDevices,
                                                    public IContainerCentral,
                                                    public ITokenContainerHost,
                                                    public IStockDispensers,
                                                    public IBoxKeyInScreens,
                                                    public IBoxKeyInBridge,
                                                    public IBoxKeyInCounters,
                                                    public IBoxKeyInHost {
public:
    // The automaton is held by reference and not owned, so it must outlive this object and the
    // units that call through it.
    explicit ContainerLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void SendCommand(std::int32_t command, int function, std::initializer_list<std::int32_t> values,
                     const std::string& text) override;
    void ShowManagementMenu() override;
    // ContainerMovements passes an empty value list while it waits for the central quantity, and a
    // secondStatus of 1 only when it shows the insertion screen again after a put into service.
    void SendInsertion(std::int32_t command, std::initializer_list<std::int32_t> values,
                       std::int32_t secondStatus) override;
    void SendRemoval(std::initializer_list<std::int32_t> values) override;
    // The box is a box number, not a hopper index: ContainerMovements passes 9 or 10 for the token
    // containers, 13 for the trash box, and 0 when its hopper index is neither 0 nor 1. The stage
    // selects what is asked, for example 1 for the identifier, 2 for the quantity and 5 for the
    // confirmation.
    void ShowContainer(int box, int stage, std::int32_t containerId, std::int32_t quantity, std::int32_t flag) override;
    void ShowError(int function, int flag) override;

    std::int32_t Value(int index) override;
    void Set(int index, std::int32_t value) override;
    void Add(int index, std::int32_t delta) override;

    bool Raised(std::int16_t component, std::int16_t alarm) override;
    // ContainerMovements signals 1 to raise an alarm and 0 to clear it, and asks Raised first
    // where a needless clearing is to be avoided.
    void Signal(std::int16_t component, std::int16_t alarm, std::int16_t value) override;

    bool Present() override;
    void RecordHopperInsertion(int box) override;
    // The index is passed by reference, so the call can update the caller's variable as well as
    // return the entry. ContainerMovements keeps separate variables for token and card containers.
    MaintenanceBoxEntry HopperEntry(int& index) override;
    void CancelHopperActions() override;
    void CancelHopperAction(int box) override;

    std::optional<int> ReportExtraction(const CKIVEvent& extraction) override;
    // The result is the action reference put on the receipt. An empty one does not stop an
    // insertion: the callers print reference 0 instead.
    std::optional<int> ReportInsertion(std::uint16_t containerId, std::uint16_t quantity) override;

    // ContainerMovements asks this before it prints an insertion or clears a receipt.
    bool Enabled() override;
    void PrintExtraction(const TokenExtractValues& values) override;
    void PrintInsertion(const TokenInsertValues& values) override;
    void Clear() override;

    // The container here is the zero-based hopper index, unlike the box number of
    // SetHopperExtracted. False makes ContainerMovements show the error screen and report the
    // stock status as 1.
    bool FillTokenHopper(std::int32_t serial, std::int32_t quantity, std::int32_t container) override;
    void RaiseTrashBoxExtractionAlarm(std::int32_t state) override;
    void SetHopperExtracted(int box, bool extracted) override;
    void RefreshHoppers() override;

    bool ReportStatus(std::int32_t tag, std::int32_t value) override;
    void AskQuantity(std::int32_t serial, std::int32_t quantity) override;
    void CompleteTrashBoxReset() override;

    int State() override;
    void Enter(int state) override;
    void RelaunchAgentTimer(int function) override;
    void Settle(int state) override;
    // True means the tag read will be started later by the timer. On false the caller starts it at
    // once.
    bool ArmTagReadTimer() override;
    bool InTokenActions() override;
    // ContainerMovements asks this when an event arrives and again when a queued one is taken,
    // because the agent may have changed in between.
    bool Authorized(const CKIVEvent& event) override;
    void RunTokenActions() override;

    void SetTokenHopperContent(bool secondHopper, std::int32_t serial, std::int32_t quantity) override;
    void FillCardHopper(std::int32_t serial, std::int32_t value, std::int32_t quantity, std::int32_t hopper) override;

    bool ScreensPresent() override;
    bool InsertionData(std::int32_t& serial, std::int32_t& box) override;
    bool Confirm(std::int32_t quantity) override;
    bool FinishedBox(std::int32_t& box) override;
    void ConfirmSerial(std::int32_t serial) override;
    std::int64_t Value64(int index) override;
    void DisarmPassiveTimer() override;
    void TakeHopperConfirmation() override;
    void PrintPreparedReceipt() override;
    MaintenanceStep OpenActionScreen(int box, const char* alarmText) override;

private:
    // Takes ownership of the action: the caller must move its pointer in and cannot use the action
    // afterwards.
    void Print(std::unique_ptr<IAction> action);

    CMaintenanceAutomaton& m_automaton;
};

// The dispensers' smaller screens on the automaton: the module re-insertion screen, the card and ticket
// dispensers, the bridge's re-insertion message, the token dispenser's counters and the card receiver.
class CMaintenanceAutomaton::DispenserScreensLinks final : public IDispenserScreensView,
                                                           public IDispenserScreenDevices {
public:
    // Same lifetime rule as for ContainerLinks: the automaton is borrowed and must outlive the
    // adapter.
    explicit DispenserScreensLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void SendCommand(std::int32_t command, int function, std::initializer_list<std::int32_t> values,
                     const std::string& text) override;
    void ShowManagementMenu() override;
    void ShowModuleReinsertion() override;

    bool FillCardContainer(std::int32_t serial, std::int32_t value, std::int32_t quantity,
                           std::int32_t hopper) override;
    bool TicketDispenserPresent() override;
    bool FillTicketContainer(std::int32_t quantity) override;
    void NotifyReinsertion() override;
    bool ReplaceTokenDispenser() override;
    void ResetRetainedCounters() override;
    void ResetCardTrash() override;

private:
    CMaintenanceAutomaton& m_automaton;
};

// The token dump on the automaton: its screen and messages, the token dispenser and the cash service's
// hoppers, the bridge's bookings and the receipt, the counters, the state and the agent's timers.
class CMaintenanceAutomaton::TokenDumpLinks final : public ITokenDumpScreens,
                                                    public ITokenDumpDispenser,
                                                    public ITokenDumpBookings,
                                                    public ITokenDumpCounters,
                                                    public ITokenDumpHost {
public:
    explicit TokenDumpLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void SendCommand(std::int32_t command, int function, std::initializer_list<std::int32_t> values,
                     const std::string& text) override;
    void ShowManagementMenu() override;
    void ShowDump(std::int32_t serial1, std::int32_t quantity1, std::int32_t serial2, std::int32_t quantity2, int step,
                  int choice) override;
    void PostScreenEvent(std::int16_t code) override;
    void SendDumpEnd(bool done) override;
    std::optional<std::string> TemporaryFile() override;

    bool Present() override;
    bool DumpAll() override;
    bool Dump(std::int32_t container) override;
    bool CancelDump(std::int32_t container) override;
    void StartPolling() override;
    void RefreshHoppers() override;

    // The reference is passed by non-const reference, so the caller's variable can be updated by
    // the report and must exist before the call.
    void ReportDump(int hopper, std::int32_t count, int& reference) override;
    void PrintDump(const TokenDumpValues& values) override;

    // The optional lets the dump tell a counter that gave no value from one that holds 0, which
    // the plain Value of ContainerLinks cannot express.
    std::optional<std::int32_t> Read(int index) override;
    void Add(int index, std::int32_t delta) override;

    int State() override;
    void Enter(int state) override;
    void RelaunchAgentTimer(int function) override;
    void DisarmPassiveTimer() override;

private:
    CMaintenanceAutomaton& m_automaton;
};
