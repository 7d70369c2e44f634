#pragma once
// The change module's own screens during an intervention: the recyclers'
// counting test (state 70), its result and receipt, and the door control
// (state 94): the door unlocked for a while or the module re-initialised, and
// the cash service's reports of both. The automaton's state is the host's.
// Runs on the application's thread.
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class CKIVEvent;
class IAutomatonTrace;
class IChangeModuleCash;
class IMaintenanceCash;
class IMaintenanceCounter;
struct MMIMaintGridMsg;

// What the change module's screens show.
class IChangeModuleScreens {
public:
    virtual ~IChangeModuleScreens() = default;
    // The counting test's wait, with the error flag when the count was refused.
    virtual void ShowCountingWait(bool refused) = 0;
    virtual void ShowCountingFailed() = 0;
    virtual void SendGrid(const MMIMaintGridMsg& grid) = 0;
    // The door control screen, with the door open or shut.
    virtual void ShowDoor(bool open) = 0;
    // The answer to the agent's door command: 1 done, 2 the door stayed locked, 3 no re-initialisation.
    virtual void AnswerDoorCommand(std::int32_t result) = 0;
    // The cash service's report of the unlock (step 2) or of the re-initialisation (step 3).
    virtual void ShowDoorReport(int step, bool success) = 0;
    virtual void ShowDoorTimedOut() = 0;
    virtual void ShowTestMenu() = 0;
    virtual void ShowManagementMenu() = 0;
};

// The change module's door: its open alarm and the timer that locks it again.
class IChangeModuleDoor {
public:
    virtual ~IChangeModuleDoor() = default;
    virtual bool Open() = 0;
    virtual void ArmLockTimer() = 0;
    virtual void DisarmLockTimer() = 0;
};

// The counting test's receipt, printed from the cash service's report.
class ICountingReceipt {
public:
    virtual ~ICountingReceipt() = default;
    virtual void Print(const CKIVEvent& report) = 0;
};

// The rest of the automaton.
class IChangeModuleHost {
public:
    virtual ~IChangeModuleHost() = default;
    virtual int State() = 0;
    virtual void Enter(int state) = 0;
    virtual void Settle(int state) = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
};

struct ChangeModulePorts {
    // The cash service is there; the commands are not sent without it.
    bool cashService = false;
    IChangeModuleCash* changeModule = nullptr;
    IMaintenanceCash* cash = nullptr;
    IMaintenanceCounter* counters = nullptr;
    IChangeModuleScreens* screens = nullptr;
    IChangeModuleDoor* door = nullptr;
    ICountingReceipt* receipt = nullptr;
    IChangeModuleHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class ChangeModule {
public:
    static constexpr int kCountingFunction = 50;
    static constexpr int kDoorFunction = 94;

    explicit ChangeModule(const ChangeModulePorts& ports) : m_ports(ports) {}

    // The entry of state 70: the count asked.
    void BeginCounting();
    // Shows the counts of a counting report; false when it has none.
    [[nodiscard]] bool ShowCounting(const CKIVEvent& report);
    // A cash-service event in state 70.
    void OnCountingCashEvent(const CKIVEvent& event);
    // The states whose screen events the unit answers.
    static std::span<const ScreenRoute<ChangeModule>> ScreenRoutes();
    MaintenanceStep OnCountingScreen(const MMIScreenEvent& screen);

    // The entry of state 94.
    void BeginDoor();
    // The agent's door command: 0 unlocks the door, any other re-initialises the module.
    void ControlDoor(std::int32_t action);
    // A cash-service event in state 94.
    void OnDoorCashEvent(const CKIVEvent& event);
    MaintenanceStep OnDoorScreen(const MMIScreenEvent& screen);
    // The door's timer ran out.
    void OnDoorTimeout();

private:
    IChangeModuleCash* Module() const;
    std::int32_t Counter(int index) const;
    void RelaunchTimer(int function);
    void Trace(int level, const std::string& text) const;

    const ChangeModulePorts m_ports;
};
