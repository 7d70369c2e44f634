#pragma once
// The replenishment of the change module's coin recyclers (states 77 chosen,
// 78 starting, 79 running, 80 ending, 81 failed): the recycler table read from
// the counters, the filling started and stopped on the change module, its
// levels followed from the running reports, the minor error that fails it, and
// the receipt and report of the table when it ends. The automaton's state is
// the host's; the unit reads it and moves it through the sub-states. Runs on
// the application's thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class CKIVEvent;
class IAutomatonTrace;
class IChangeModuleCash;
class IMaintenanceCounter;
class IRecyclerScreens;
struct MMIMaintGridMsg;

// One recycler of the replenishment: its index (0 to 3), coin type, coin value, coins at the
// start and coins now. The four of them travel as they are, 80 bytes, in tag 26 of the report.
struct RecyclerLevel {
    std::int32_t index = 0;
    std::int32_t coinType = 0;
    std::int32_t coinValue = 0;
    std::int32_t startCount = 0;
    std::int32_t currentCount = 0;
};
using RecyclerTable = std::array<RecyclerLevel, 4>;
static_assert(sizeof(RecyclerTable) == 80);

// A recycler's record in the change module's reports (tags 24 and 25): success flag, index,
// coins, coin value.
struct RecyclerReport {
    std::uint8_t success = 0;
    std::uint8_t spare[3] = {};
    std::int32_t index = 0;
    std::int32_t coins = 0;
    std::int32_t value = 0;
};
using RecyclerReports = std::array<RecyclerReport, 4>;
static_assert(sizeof(RecyclerReports) == 64);

// False when the event has no tag of exactly the four records.
bool ReadRecyclerReports(const CKIVEvent& event, std::uint16_t tag, RecyclerReports& reports);

// What the replenishment shows besides the recyclers' own screen.
class IReplenishmentScreens {
public:
    virtual ~IReplenishmentScreens() = default;
    virtual void SendGrid(const MMIMaintGridMsg& grid) = 0;
    // The error message of the function.
    virtual void ShowError(int function) = 0;
    virtual void ShowManagementMenu() = 0;
};

// The change module's alarms: 4 disconnected, 70 its minor error.
class IReplenishmentAlarms {
public:
    virtual ~IReplenishmentAlarms() = default;
    virtual bool Active(std::int16_t alarm) = 0;
    // Raises the alarm; nothing without the alarm manager.
    virtual void Raise(std::int16_t alarm) = 0;
};

// The end of a replenishment: the report of its table (user type 38, tag 26) to the
// equipment events and the replenishment receipt printed from it.
class IReplenishmentReceipt {
public:
    virtual ~IReplenishmentReceipt() = default;
    virtual void ReportAndPrint(const CKIVEvent& report) = 0;
};

// The rest of the automaton.
class IReplenishmentHost {
public:
    virtual ~IReplenishmentHost() = default;
    virtual int State() = 0;
    // The state moves without an entry; settled, the next state is set with it.
    virtual void Enter(int state) = 0;
    virtual void Settle(int state) = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
    // The agent cut the power: the agent's timer is not relaunched.
    virtual bool AgentPowerCut() = 0;
};

struct RecyclerReplenishmentPorts {
    // The cash service is there; the change module is null without it.
    bool cashService = false;
    IChangeModuleCash* changeModule = nullptr;
    IMaintenanceCounter* counters = nullptr;
    IReplenishmentScreens* screens = nullptr;
    // Null when the user interface has no recyclers' screen.
    IRecyclerScreens* recyclerScreens = nullptr;
    IReplenishmentAlarms* alarms = nullptr;
    IReplenishmentReceipt* receipt = nullptr;
    IReplenishmentHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class RecyclerReplenishment {
public:
    static constexpr int kFunction = 80;

    explicit RecyclerReplenishment(const RecyclerReplenishmentPorts& ports) : m_ports(ports) {}

    // The entry of state 77: the table read and the filling started (78), or the failure (81).
    void Begin();
    // The entry of state 81.
    void BeginFailure();
    // Stops the filling: 80, or 81 when the change module refused or is disconnected. The
    // change module's answer, 5 disconnected, 7 without the cash service.
    [[nodiscard]] int Stop();

    // A cash-service event in states 77 to 80; the menu selection next when it ends.
    MaintenanceStep OnCashEvent(const CKIVEvent& event);
    // The states whose screen events the unit answers.
    static std::span<const ScreenRoute<RecyclerReplenishment>> ScreenRoutes();
    // The agent's answers in states 77 to 80, and on the failure screen (81).
    MaintenanceStep OnScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnFailureScreen(const MMIScreenEvent& screen);
    // The agent's timer ran out in one of the states 77 to 81.
    MaintenanceStep OnTimeout();

    const RecyclerTable& Table() const { return m_table; }
    // The agent stopped a running replenishment.
    bool StoppedByAgent() const { return m_stoppedByAgent; }

private:
    void ShowLevels();
    void Fail();
    void SignalError(const CKIVEvent& event);
    // The coins of a report's recyclers, when it has them.
    void CopyLevels(const CKIVEvent& event);
    void PrintReceipt();
    MaintenanceStep EndToMenu();
    bool AlarmActive(std::int16_t alarm) const;
    std::int32_t Counter(int index) const;
    int State() const;
    void Enter(int state);
    void Settle(int state);
    void RelaunchTimer();
    void Trace(int level, const std::string& text) const;

    const RecyclerReplenishmentPorts m_ports;
    RecyclerTable m_table{};
    bool m_stoppedByAgent = false;
};
