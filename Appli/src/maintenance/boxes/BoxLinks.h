/*
 * Lets the action, status and service screens work on the automaton through narrow interfaces,
 * without knowing its class. One object stands behind all their ports: a screen unit calls an
 * interface, and the override carries the call to the automaton held by reference. The adapter
 * keeps no other data, so what the units share through it lives in the automaton or behind it.
 */
#pragma once
// The cash-box units' ports on the rest of the maintenance automaton: its
// screens, the counters and alarms, the boxes' extraction, the token dispenser,
// the bridge's box history, confirmations and entries, the cash service's tags
// and boxes, the maintenance receipt, the state, the agent's timer, the
// management menu and the token containers kept.
#include "Appli/src/maintenance/boxes/BoxActionScreens.h"
#include "Appli/src/maintenance/boxes/BoxServiceScreens.h"
#include "Appli/src/maintenance/boxes/BoxStatusScreens.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"

// Nested in the automaton, so its methods may use the automaton's private members. Where two bases
// declare the same signature, as IBoxActionReadings and IBoxServiceCash do with Counter, a single
// override answers both; changing it for one unit changes it for the other.
class CMaintenanceAutomaton::BoxLinks final : public IBoxActionScreens,
                                              public IBoxActionReadings,
                                              public IBoxActionBoxes,
                                              public IBoxActionTokenDispenser,
                                              public IBoxActionHost,
                                              public IBoxStatusScreens,
                                              public IBoxStatusSources,
                                              public IBoxServiceBridge,
                                              public IBoxServiceCash,
                                              public IBoxServiceReceipts,
                                              public IBoxServiceHost {
public:
    // Only the reference is stored, so the automaton must outlive this object and every unit whose
    // ports point to it.
    explicit BoxLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void ShowTokenActions(std::int32_t serial1, std::int32_t quantity1, bool extracted1, std::int32_t serial2,
                          std::int32_t quantity2, bool extracted2) override;
    void ShowBankNoteActions(std::int32_t serial1, std::int32_t quantity1, bool extracted1, std::int32_t serial2,
                             std::int32_t quantity2, bool extracted2, std::int32_t serial3, std::int32_t quantity3,
                             bool extracted3, std::int32_t serial4, std::int32_t quantity4, bool extracted4,
                             bool denomination1, bool denomination2) override;
    void ShowCoinActions(std::int32_t serial1, std::int32_t quantity1, bool extracted1, std::int32_t serial2,
                         std::int32_t quantity2, bool extracted2, std::int32_t serial3, std::int32_t quantity3,
                         bool extracted3) override;

    // Must give 0 for a counter that cannot be read, since callers use the result without a check.
    std::int32_t Counter(int index) override;
    bool AlarmSet(std::uint16_t component, std::int16_t alarm) override;

    // The box versions take a number and return nothing; the dispenser versions below take no
    // argument and report a refusal. Only the parameter list tells the overloads apart.
    void AcceptExtraction(int box) override;
    void DenyExtraction(int box) override;

    bool AcceptExtraction() override;
    bool DenyExtraction() override;

    void Enter(int state) override;
    void RelaunchAgentTimer(int function) override;
    void SetTokenExtractionAccepted(bool accepted) override;
    void KeepTokenContainer(std::int32_t number, std::int32_t serial, std::int32_t quantity) override;

    // The four vectors run in parallel: the same index in each describes one history row.
    void ShowHistory(int box, const std::vector<std::uint8_t>& kinds, const std::vector<int>& serials,
                     const std::vector<std::time_t>& times, const std::vector<int>& counts) override;
    void ShowMenu() override;
    void ShowTagTestInProgress() override;
    void ShowTagTestResult(const std::map<int, int>& tags) override;
    void ShowBoxIds(const std::map<int, int>& ids) override;

    std::vector<std::uint8_t> HistoryBlock(int box) override;
    std::uint32_t TagIdentifier(std::uint32_t box) override;
    int ChosenBox() override;

    // The result asks for a receipt and does not tell whether the serial was accepted.
    bool ConfirmSerial(bool accepted) override;
    MaintenanceBoxEntry BoxEntry(int box) override;
    bool Present() override;
    MaintenanceBoxRecord BoxRecord(int box) override;
    int AdjustDisk() override;
    // On false the box state print stops, so no lines are added and Print is not called. The
    // serial confirmation calls Print without Start, for a receipt already prepared.
    bool Start() override;
    void AddTokenExtraction(const TokenExtractValues& values) override;
    void AddBoxExtraction(const MaintenanceBoxRecord& record, const MaintenanceBoxEntry& entry) override;
    void Print() override;
    void ShowManagementMenu() override;

private:
    CMaintenanceAutomaton& m_automaton;
};
