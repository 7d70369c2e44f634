/*
 * Runs two maintenance screens of the change module, the coin count and the door control, through
 * handlers for state entries, cash-service events, screen events and the door's timeout.
 * BeginCounting asks for a count, and OnCountingCashEvent takes the report, shows it as a grid and
 * passes it to the receipt. BeginDoor shows the door, ControlDoor sends the agent's command and
 * OnDoorCashEvent shows how it ended. The object keeps nothing but its ports between calls, so the
 * current state is read from and set on the host. Each pointer port is tested before use: a null
 * one drops its own effect and the rest goes on.
 */
#include "Appli/src/maintenance/recyclers/ChangeModule.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/recyclers/RecyclerReplenishment.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/cash/IChangeModuleCash.h"
#include "Services/cash/IMaintenanceCash.h"

namespace {

// The coin box's serial number and amount in the maintenance counters.
constexpr int kCoinBoxSerialCounter = 366;
constexpr int kCoinBoxAmountCounter = 367;
// Used as the count's result when there is no module to ask. Being nonzero, it makes the wait
// screen show the refusal.
constexpr int kCountWithoutCash = 7;
constexpr int kUnlockReport = 2;
constexpr int kReinitReport = 3;
// Immediate answers to the agent's command, chosen from the call's return value. The cash
// service's own report comes as an event and goes through ShowDoorReport.
constexpr std::int32_t kDoorDone = 1;
constexpr std::int32_t kDoorLocked = 2;
constexpr std::int32_t kNotReinitialised = 3;

}  // namespace

void ChangeModule::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// Null without the cash service even when the pointer is set, so callers have a single test for
// both conditions.
IChangeModuleCash* ChangeModule::Module() const { return m_ports.cashService ? m_ports.changeModule : nullptr; }

// A missing counter store or a failed read gives 0, so a 0 in the grid can also mean that the
// counter was not read.
std::int32_t ChangeModule::Counter(int index) const {
    std::int32_t value = 0;
    if (m_ports.counters == nullptr || m_ports.counters->GetValue(index, value) != 0) return 0;
    return value;
}

void ChangeModule::RelaunchTimer(int function) {
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(function);
}

// The counting test.

void ChangeModule::BeginCounting() {
    Trace(CTrace::kDebug, "BeginCoinRecyclerCountingTest - START");
    if (m_ports.host != nullptr) m_ports.host->Settle(STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST);
    IChangeModuleCash* const module = Module();
    // Only 0 counts as accepted. Any other result sets the error flag of the wait screen, but the
    // screen is shown and the timer relaunched either way.
    const int result = module != nullptr ? module->CountCoinDrums() : kCountWithoutCash;
    if (m_ports.screens != nullptr) m_ports.screens->ShowCountingWait(result != 0);
    RelaunchTimer(kCountingFunction);
    Trace(CTrace::kDebug, AutomatonText("BeginCoinRecyclerCountingTest - END - %d", result));
}

// Goes through the four records twice, first to trace and add them up, then to fill the grid. When
// the counts cannot be read it returns before the grid and the timer, so the screen stays as it
// was.
bool ChangeModule::ShowCounting(const CKIVEvent& report) {
    RecyclerReports reports{};
    if (!ReadRecyclerReports(report, RORORODUZ_EVT_TAG_COIN_COUNTS, reports)) {
        Trace(CTrace::kError, "DisplayCoinRecyclerCountingResult - counting report without its counts");
        return false;
    }
    std::int32_t total = 0;
    for (const RecyclerReport& recycler : reports) {
        Trace(CTrace::kInfo,
              AutomatonText("DisplayCoinRecyclerCountingResult - recycler %d success %d value %d coins %d",
                            recycler.index, recycler.success, recycler.value, recycler.coins));
        // A record is added whatever its success flag says. Values 10, 20, 50 and 100 with 5, 4, 2
        // and 1 coins give 50 + 80 + 100 + 100 = 330.
        total += recycler.value * recycler.coins;
    }
    const std::int32_t serial = Counter(kCoinBoxSerialCounter);
    const std::int32_t amount = Counter(kCoinBoxAmountCounter);
    Trace(CTrace::kInfo,
          AutomatonText("DisplayCoinRecyclerCountingResult - total %d coin box %d amount %d", total, serial, amount));
    // The grid holds 19 numbers: four for each of the four recyclers, then the total and the coin
    // box's serial number and amount. They are added without labels, so their order is their
    // meaning.
    MaintenanceGrid grid(kCountingFunction);
    for (const RecyclerReport& recycler : reports) {
        // Recyclers are numbered from 1 on the screen: index 0 is shown as 1.
        grid.AddNumber(recycler.index + 1);
        grid.AddNumber(recycler.value);
        grid.AddNumber(recycler.coins);
        grid.AddNumber(recycler.success != 0 ? 1 : 0);
    }
    grid.AddNumber(total);
    grid.AddNumber(serial);
    grid.AddNumber(amount);
    if (m_ports.screens != nullptr) m_ports.screens->SendGrid(grid.Record());
    RelaunchTimer(kCountingFunction);
    return true;
}

void ChangeModule::OnCountingCashEvent(const CKIVEvent& event) {
    if (event.GetUserType() != RORORODUZ_EVT_USERTYPE_COIN_RECYCLER_COUNTING_REPORT) return;
    // Status 0 is a failed count: the failure is shown and no receipt is printed.
    if (event.GetStatus() == 0) {
        if (m_ports.screens != nullptr) m_ports.screens->ShowCountingFailed();
        return;
    }
    // The receipt is printed from the report, counts or none.
    (void)ShowCounting(event);
    if (m_ports.receipt != nullptr) m_ports.receipt->Print(event);
}

std::span<const ScreenRoute<ChangeModule>> ChangeModule::ScreenRoutes() {
    // The returned span only points at this array, so it must be static to outlive the call.
    static constexpr ScreenRoute<ChangeModule> kRoutes[] = {
        {STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST, &ChangeModule::OnCountingScreen},
        {STATE_MAINTENANCE_CHS_DOOR_CONTROL, &ChangeModule::OnDoorScreen},
    };
    return kRoutes;
}

// Only E_TEST_PERIPH leaves the state. The two display acknowledgements and unknown codes are
// traced and change nothing.
MaintenanceStep ChangeModule::OnCountingScreen(const MMIScreenEvent& screen) {
    Trace(CTrace::kDebug, "TreatAllMMIAll - Coin recycler counting test");
    switch (screen.code) {
        case E_FUNCTION_DISPLAY:
            Trace(CTrace::kDebug,
                  "TreatAllMMIAll - current state STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST - MMI has acknowldged "
                  "waiting screen display");
            return MaintenanceStep::Stay();
        case E_FUNCTION_GRID_DISPLAY:
            Trace(CTrace::kDebug,
                  "TreatAllMMIAll - current state STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST - MMI has acknowldged "
                  "result screen display");
            return MaintenanceStep::Stay();
        case E_TEST_PERIPH:
            if (m_ports.screens != nullptr) m_ports.screens->ShowTestMenu();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        default:
            Trace(CTrace::kWarning,
                  AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST. UnHandled evtUserType "
                                "(cf arg) - %d",
                                static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}

// The door.

void ChangeModule::BeginDoor() {
    if (m_ports.host != nullptr) m_ports.host->Enter(STATE_MAINTENANCE_CHS_DOOR_CONTROL);
    // Without a door port the door is shown as shut.
    const bool open = m_ports.door != nullptr && m_ports.door->Open();
    if (m_ports.screens != nullptr) m_ports.screens->ShowDoor(open);
    RelaunchTimer(kDoorFunction);
}

void ChangeModule::ControlDoor(std::int32_t action) {
    // Relaunched before the action is looked at, so the early returns below restart the agent's
    // time too.
    RelaunchTimer(kDoorFunction);
    const auto answer = [this](std::int32_t result) {
        if (m_ports.screens != nullptr) m_ports.screens->AnswerDoorCommand(result);
    };
    if (action == 0) {
        IChangeModuleCash* const module = Module();
        if (module == nullptr) return;
        // The lock timer is armed only after the module has accepted the unlock. A refusal answers
        // 2 and leaves the timer alone.
        if (module->UnLockCHSDoor() == 0) {
            if (m_ports.door != nullptr) m_ports.door->ArmLockTimer();
            answer(kDoorDone);
        } else {
            answer(kDoorLocked);
        }
        return;
    }
    // Any other action re-initialises the change module.
    if (m_ports.door != nullptr) m_ports.door->DisarmLockTimer();
    if (!m_ports.cashService || m_ports.cash == nullptr) return;
    // A return of 0 only answers the command. The outcome of the re-initialisation is shown when
    // its event reaches OnDoorCashEvent.
    answer(m_ports.cash->ReinitCHS() == 0 ? kDoorDone : kNotReinitialised);
}

void ChangeModule::OnDoorCashEvent(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    if (userType == RORORODUZ_EVT_USERTYPE_CHS_UNLOCK_DOOR) {
        if (m_ports.door != nullptr) m_ports.door->DisarmLockTimer();
        std::uint8_t door = 0;
        // Success takes both a nonzero status and a door tag of exactly one byte. A status of 1
        // without the tag is shown as a failure; the value of the byte is only traced.
        const bool unlocked =
            event.GetStatus() != 0 && maintevent::ReadExact(event, RORORODUZ_EVT_TAG_DOOR_OPEN, &door, 1);
        Trace(CTrace::kInfo,
              unlocked ? AutomatonText("In TreatAllRororoduzAll - STATE_MAINTENANCE_CHS_DOOR_CONTROL - Unlock "
                                       "Door Success %d",
                                       door)
                       : std::string("In TreatAllRororoduzAll - STATE_MAINTENANCE_CHS_DOOR_CONTROL - Unlock "
                                     "Door failed"));
        RelaunchTimer(kDoorFunction);
        if (m_ports.screens != nullptr) m_ports.screens->ShowDoorReport(kUnlockReport, unlocked);
    } else if (userType == RORORODUZ_EVT_USERTYPE_CHS_REINIT) {
        // Unlike the unlock, the re-initialisation is judged on the status alone.
        const bool success = event.GetStatus() != 0;
        Trace(CTrace::kInfo, success ? "In TreatAllRororoduzAll - STATE_MAINTENANCE_CHS_DOOR_CONTROL - Reinit "
                                       "Success"
                                     : "In TreatAllRororoduzAll - STATE_MAINTENANCE_CHS_DOOR_CONTROL - Reinit "
                                       "failed");
        if (m_ports.screens != nullptr) m_ports.screens->ShowDoorReport(kReinitReport, success);
    }
}

MaintenanceStep ChangeModule::OnDoorScreen(const MMIScreenEvent& screen) {
    if (screen.code == E_KIV_MANAGEMENT) {
        if (m_ports.screens != nullptr) m_ports.screens->ShowManagementMenu();
        return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
    }
    if (screen.code == E_CHS_DOOR_COMMAND) ControlDoor(screen.record.number);
    return MaintenanceStep::Stay();
}

void ChangeModule::OnDoorTimeout() {
    // A timeout that comes after the agent has left the door screen is dropped, so its message
    // cannot appear over another screen.
    if (m_ports.host == nullptr || m_ports.host->State() != STATE_MAINTENANCE_CHS_DOOR_CONTROL) return;
    if (m_ports.screens != nullptr) m_ports.screens->ShowDoorTimedOut();
}
