#pragma once
// The answers of the history, data and print screens (states 6, 7, 8, 9, 13,
// 60, 71, 92, 111 and 112): paging acknowledgements, escapes, the print
// requests behind their printing switches; and the print key-in (state 119),
// which hands the history screen the keyed row as a print request. Keeps the
// screen to go back to, the printed function, the box chosen and whether a
// parameter load runs. The automaton's state is the host's. Runs on the
// application's thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"
#include "mmi/MMIRecords.h"

class CKIVEvent;
class IAutomatonTrace;

struct MaintenanceHistoryScreens {
    std::int32_t returnState = 0;
    std::int32_t printFunction = 0;
    std::int32_t boxChoice = 0;
    bool parameterLoadRunning = false;
};

// The histories a receipt prints.
enum class HistoryReceipt { kTransaction, kIncident, kBankNote, kEvent, kBox, kAlarm };

// The receipts of the history screens.
class IHistoryReceipts {
public:
    virtual ~IHistoryReceipts() = default;
    // The history's printing switch.
    virtual bool Allowed(HistoryReceipt kind) = 0;
    // The history's section, from the print request.
    virtual void Add(HistoryReceipt kind, const CKIVEvent& request) = 0;
    virtual void BuildAndPrint() = 0;
    // The receipt the screen prepared, built once, then printed.
    virtual void PrintPrepared() = 0;
};

// The rest of the automaton.
class IHistoryScreensHost {
public:
    using PrintRequest = std::array<std::uint8_t, sizeof(MMIAnswerRecord)>;
    virtual ~IHistoryScreensHost() = default;
    virtual int State() = 0;
    virtual void Enter(int state) = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
    // Posts a screen event to the automaton, as if the user interface had sent it.
    virtual void PostScreenEvent(std::int16_t code) = 0;
    virtual void PostPrintRequest(const PrintRequest& request) = 0;
    virtual std::int32_t Language() = 0;
    virtual void ShowOperationDataMenu() = 0;
    virtual void ShowTestMenu() = 0;
};

struct HistoryDataScreensPorts {
    IHistoryReceipts* receipts = nullptr;
    IHistoryScreensHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class HistoryDataScreens {
public:
    // Starts with what the screens kept before, if anything.
    explicit HistoryDataScreens(const HistoryDataScreensPorts& ports, const MaintenanceHistoryScreens& kept = {})
        : m_ports(ports), m_kept(kept) {}

    // The states whose screen events the unit answers, and the handler of each.
    static std::span<const ScreenRoute<HistoryDataScreens>> ScreenRoutes();

    // The agent's answer on one of the history and data screens.
    MaintenanceStep OnScreen(const CKIVEvent& event, const MMIScreenEvent& screen);
    MaintenanceStep OnPrintKeyIn(const MMIScreenEvent& screen);
    // The key-in of the row to print of `function`'s history, back to the state now.
    MaintenanceStep OpenPrintKeyIn(int function);

    const MaintenanceHistoryScreens& Kept() const { return m_kept; }
    void ChooseBox(std::int32_t box) { m_kept.boxChoice = box; }
    void SetParameterLoadRunning(bool running) { m_kept.parameterLoadRunning = running; }

private:
    MaintenanceStep OnOperationDataScreen(int state, std::int16_t code);
    MaintenanceStep Clicked(int function, const char* stateName);
    MaintenanceStep Traced(int level, const char* text, std::int16_t code);
    MaintenanceStep PrintHistory(const CKIVEvent& event, int function, HistoryReceipt kind);
    MaintenanceStep PrintPrepared(int function, const char* stateName);
    MaintenanceStep PrintAllAlarms(const MMIScreenEvent& screen);
    MaintenanceStep Post(std::int16_t code);
    int State() const;
    void RelaunchTimer(int function);
    void Trace(int level, const std::string& text) const;

    const HistoryDataScreensPorts m_ports;
    MaintenanceHistoryScreens m_kept;
};
