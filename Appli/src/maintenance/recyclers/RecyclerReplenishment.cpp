/*
 * Takes the filling of the coin recyclers from its start to its receipt, as a state machine whose
 * state the host keeps. Begin builds m_table from the counters and starts the drums; OnCashEvent
 * then copies the reported counts into the table, shows them and moves the sub-state. Stop, called
 * for the agent's keys and the timeout, only asks for the end: in the END state the next report or
 * drums-filled event prints the receipt and returns to the menu. A refusal or the minor error
 * leads to the FAILURE state, which OnFailureScreen or OnTimeout leaves. Begin resets the table
 * and the agent's stop flag for each new filling.
 */
#include "Appli/src/maintenance/recyclers/RecyclerReplenishment.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/IRecyclerScreens.h"
#include "mmi/MMICodes.h"
#include "Services/cash/IChangeModuleCash.h"

namespace {

// Besides refusing the start, this alarm makes ShowLevels send the error message instead of the
// counts and makes Stop answer without calling the module.
constexpr std::int16_t kModuleDisconnected = 4;
// Raised by SignalError and read back by OnCashEvent, which fails a running filling on it.
constexpr std::int16_t kModuleMinorError = 70;
// The recyclers' coins and coin types in the maintenance counters.
constexpr int kRecyclerCoinsCounter = 607;
// Both are the first of four consecutive counters, one per recycler: coins at 607 to 610, coin
// types at 613 to 616.
constexpr int kRecyclerTypeCounter = 613;
constexpr std::uint32_t kCoinMoney = 1;
// Answers of Stop when the module is not called. Both are nonzero, so they lead to the failure
// state just as the module's own refusal does.
constexpr int kStopWithoutCash = 7;
constexpr int kStopDisconnected = 5;

}  // namespace

// The data goes straight into the array, so the tag must hold 64 bytes, four records of 16, laid
// out as RecyclerReport is. A change to that struct changes what can be read.
bool ReadRecyclerReports(const CKIVEvent& event, std::uint16_t tag, RecyclerReports& reports) {
    return maintevent::ReadExact(event, tag, reports.data(), sizeof reports);
}

void RecyclerReplenishment::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

int RecyclerReplenishment::State() const { return m_ports.host != nullptr ? m_ports.host->State() : 0; }

void RecyclerReplenishment::Enter(int state) {
    if (m_ports.host != nullptr) m_ports.host->Enter(state);
}

void RecyclerReplenishment::Settle(int state) {
    if (m_ports.host != nullptr) m_ports.host->Settle(state);
}

void RecyclerReplenishment::RelaunchTimer() {
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(kFunction);
}

bool RecyclerReplenishment::AlarmActive(std::int16_t alarm) const {
    return m_ports.alarms != nullptr && m_ports.alarms->Active(alarm);
}

// An unreadable counter gives 0, so its recycler starts from 0 coins or coin type 0 and the
// filling is not refused for it.
std::int32_t RecyclerReplenishment::Counter(int index) const {
    std::int32_t value = 0;
    if (m_ports.counters == nullptr || m_ports.counters->GetValue(index, value) != 0) return 0;
    return value;
}

void RecyclerReplenishment::Begin() {
    Trace(CTrace::kDebug, "BeginRecyclerReplenishment - START");
    m_stoppedByAgent = false;
    Enter(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT);
    IChangeModuleCash* const module = m_ports.cashService ? m_ports.changeModule : nullptr;
    // Cleared first so that nothing of an earlier filling remains. In particular coinValue stays 0
    // when there is no module or it returns an error for the coin type.
    m_table = RecyclerTable{};
    for (int i = 0; i < static_cast<int>(m_table.size()); ++i) {
        RecyclerLevel& level = m_table[static_cast<std::size_t>(i)];
        level.index = i;
        level.coinType = Counter(kRecyclerTypeCounter + i);
        std::uint32_t value = 0;
        if (module != nullptr &&
            module->GetMoneyFacialValue(kCoinMoney, static_cast<std::uint32_t>(level.coinType), &value) == 0)
            level.coinValue = static_cast<std::int32_t>(value);
        // Both counts start equal, so the column of added coins shows 0 until a report brings a
        // new count.
        level.startCount = level.currentCount = Counter(kRecyclerCoinsCounter + i);
    }
    // A disconnected coin module, or its minor error, refuses the start.
    const bool refused = AlarmActive(kModuleDisconnected) || AlarmActive(kModuleMinorError);
    // The order of the tests matters: StartDrumsFilling comes last, so the drums are started only
    // with a module present and neither alarm active.
    if (module == nullptr || refused || module->StartDrumsFilling() != 0) {
        // Fail shows the error and enters the failure state; the Settle after it sets the next
        // state as well.
        Fail();
        Settle(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
    } else {
        ShowLevels();
        Settle(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT);
    }
    // Relaunched after a failure too, so that an unattended failure screen also ends by the
    // timeout.
    RelaunchTimer();
    Trace(CTrace::kDebug, AutomatonText("BeginRecyclerReplenishment - END - state %d", State()));
}

// Only sets the state: it sends no message and leaves the agent's timer alone.
void RecyclerReplenishment::BeginFailure() { Settle(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE); }

// Sends the table as 16 numbers, four per recycler: coin value, coins at the start, coins added
// and coins now. The order is fixed, since the numbers go without labels.
void RecyclerReplenishment::ShowLevels() {
    if (AlarmActive(kModuleDisconnected)) {
        if (m_ports.screens != nullptr) m_ports.screens->ShowError(kFunction);
        return;
    }
    MaintenanceGrid grid(kFunction);
    for (const RecyclerLevel& level : m_table) {
        grid.AddNumber(level.coinValue);
        grid.AddNumber(level.startCount);
        // Coins added since the start: from 120 to 150 gives 30. The result is negative when a
        // report counts fewer coins than the start.
        grid.AddNumber(level.currentCount - level.startCount);
        grid.AddNumber(level.currentCount);
    }
    if (m_ports.screens != nullptr) m_ports.screens->SendGrid(grid.Record());
    // The recyclers' own screen gets the same grid, with 0 for the normal display where Fail
    // passes 1.
    if (m_ports.recyclerScreens != nullptr) (void)m_ports.recyclerScreens->DisplayConfirmOrError(&grid.Record(), 0);
}

void RecyclerReplenishment::Fail() {
    Trace(CTrace::kError, "ERROR ON REPLENISHMENT()");
    if (m_ports.screens != nullptr) m_ports.screens->ShowError(kFunction);
    if (m_ports.recyclerScreens != nullptr) {
        // This grid is left without numbers: on an error the recyclers' screen gets none of the
        // table's counts.
        const MaintenanceGrid grid(kFunction);
        (void)m_ports.recyclerScreens->DisplayConfirmOrError(&grid.Record(), 1);
    }
    Enter(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
}

int RecyclerReplenishment::Stop() {
    IChangeModuleCash* const module = m_ports.cashService ? m_ports.changeModule : nullptr;
    int result = kStopWithoutCash;
    // Tested before the module, so an active alarm gives 5 even when the cash service is missing
    // too, and the module is not called.
    if (AlarmActive(kModuleDisconnected))
        result = kStopDisconnected;
    else if (module != nullptr)
        result = module->StopDrumsFilling();
    // The callers in this unit all drop the returned value, so the state entered here is what
    // tells them how the stop went.
    if (result != 0) {
        Trace(CTrace::kError, "EndRecyclerReplenishment : error when stop but we will ignore it .");
        Enter(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
    } else {
        // Not yet the finish: the receipt and the menu wait for the next report or drums-filled
        // event, or for the timeout.
        Enter(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END);
    }
    return result;
}

void RecyclerReplenishment::SignalError(const CKIVEvent& event) {
    std::uint8_t error = 0;
    // Only a one-byte result equal to 1 raises the alarm. A missing tag or another value returns
    // here and does not clear an alarm that is already active.
    if (!maintevent::ReadExact(event, RORORODUZ_EVT_TAG_RESULT, &error, 1) || error != 1) return;
    if (m_ports.alarms != nullptr) m_ports.alarms->Raise(kModuleMinorError);
}

void RecyclerReplenishment::CopyLevels(const CKIVEvent& event) {
    RecyclerReports reports{};
    // A report without readable counts leaves the table at the last counts known.
    if (!ReadRecyclerReports(event, RORORODUZ_EVT_TAG_DRUMS_FILLING, reports)) return;
    // Records are matched by position, the first to recycler 0 and the last to recycler 3; the
    // index inside the record is not used. Only currentCount changes, so the start counts hold for
    // the whole filling.
    for (std::size_t i = 0; i < m_table.size(); ++i) m_table[i].currentCount = reports[i].coins;
}

void RecyclerReplenishment::PrintReceipt() {
    // The table is packed into an event of its own, as raw bytes. Whoever reads the tag depends on
    // the layout of RecyclerLevel, so a field added or moved there changes the report.
    CKIVEvent report(RORORODUZ_COMP, AUTO_EVENT);
    report.SetUserType(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END);
    (void)report.AddData(RORORODUZ_EVT_TAG_REPLENISHMENT, m_table.data(), sizeof m_table);
    if (m_ports.receipt != nullptr) m_ports.receipt->ReportAndPrint(report);
}

// The receipt is made from the table as it stands, so the last counts must be copied before this
// call.
MaintenanceStep RecyclerReplenishment::EndToMenu() {
    PrintReceipt();
    if (m_ports.screens != nullptr) m_ports.screens->ShowManagementMenu();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}

MaintenanceStep RecyclerReplenishment::OnCashEvent(const CKIVEvent& event) {
    if (!m_ports.cashService) return MaintenanceStep::Stay();
    // Read once, before anything below can move it, so the branches go by the state in which the
    // event arrived.
    const int state = State();
    switch (event.GetUserType()) {
        case RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT:
            Trace(CTrace::kInfo,
                  AutomatonText("TreatAllRororoduzEvtDuringRecyclerReplenishment - acceptor open - %d", state));
            // Only INIT moves on to RUNNING, so a repeat of this event while running, or one that
            // comes after the stop, changes nothing.
            if (state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT)
                Enter(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING);
            return MaintenanceStep::Stay();
        case RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT:
            // Done before the state is looked at, so a report raises the alarm in whichever state
            // it comes, and before the AlarmActive tests below, which rely on it.
            SignalError(event);
            // Reports keep the agent's timer from running out while the filling goes on. After the
            // agent has cut the power they no longer do.
            if (m_ports.host != nullptr && !m_ports.host->AgentPowerCut()) RelaunchTimer();
            if (state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING) {
                // The minor error fails it, before the counts and after them.
                if (!AlarmActive(kModuleMinorError)) {
                    // Not reached when the alarm is already active, so the table then keeps the
                    // counts of the report before.
                    CopyLevels(event);
                    if (!AlarmActive(kModuleMinorError)) {
                        ShowLevels();
                        return MaintenanceStep::Stay();
                    }
                }
                Trace(CTrace::kError, "Recycler running but error on chs");
                Fail();
                return MaintenanceStep::Stay();
            }
            if (state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END) {
                // The last report after the stop.
                CopyLevels(event);
                // The final counts are shown and then printed, which is why this follows the copy
                // and comes before EndToMenu.
                ShowLevels();
                return EndToMenu();
            }
            Trace(CTrace::kInfo,
                  AutomatonText("TreatAllRororoduzEvtDuringRecyclerReplenishment - report in state %d", state));
            return MaintenanceStep::Stay();
        case RORORODUZ_EVT_USERTYPE_DRUMS_FILLED:
            // Its counts are not read: only a replenishment report carries them.
            if (state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END) return EndToMenu();
            Trace(CTrace::kInfo,
                  AutomatonText("TreatAllRororoduzEvtDuringRecyclerReplenishment - drums filled in state %d", state));
            return MaintenanceStep::Stay();
        case RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END:
            // The filling ended from the module's side. As after Stop, the state waits for one
            // more report or drums-filled event before the receipt.
            if (state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING)
                Enter(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END);
            else
                Trace(CTrace::kInfo,
                      AutomatonText("TreatAllRororoduzEvtDuringRecyclerReplenishment - end in state %d", state));
            return MaintenanceStep::Stay();
        default:
            return MaintenanceStep::Stay();
    }
}

// The four states from the choice to the end share OnScreen, which tells them apart by State();
// only the failure has a handler of its own.
std::span<const ScreenRoute<RecyclerReplenishment>> RecyclerReplenishment::ScreenRoutes() {
    static constexpr ScreenRoute<RecyclerReplenishment> kRoutes[] = {
        {STATE_MAINTENANCE_RECYCLER_REPLENISHMENT, &RecyclerReplenishment::OnScreen},
        {STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT, &RecyclerReplenishment::OnScreen},
        {STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING, &RecyclerReplenishment::OnScreen},
        {STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END, &RecyclerReplenishment::OnScreen},
        {STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE, &RecyclerReplenishment::OnFailureScreen},
    };
    return kRoutes;
}

MaintenanceStep RecyclerReplenishment::OnScreen(const MMIScreenEvent& screen) {
    const int state = State();
    Trace(CTrace::kDebug,
          AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_RECYCLER_REPLENISHMENT - Substate in arg - %d", state));
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            // The filling is stopped before the agent leaves it.
            if (state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT ||
                state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING)
                (void)Stop();
            // Leaves at once, without waiting for the last report, so this way out prints no
            // receipt.
            return MaintenanceStep::To(STATE_MAINTENANCE_CASH_MANAGEMENT);
        case E_KIV_MANAGEMENT:
            // Set before Stop, which may move the state to FAILURE. There the flag lets an unknown
            // screen code end the display as well.
            if (state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING) m_stoppedByAgent = true;
            (void)Stop();
            // The agent asked to leave, but the state stays: the exit follows from a cash event in
            // END, or from the failure screen if the stop was refused.
            return MaintenanceStep::Stay();
        case E_FUNCTION_GRID_DISPLAY:
            Trace(CTrace::kDebug,
                  AutomatonText("TreatAllMMIAll - current state STATE_MAINTENANCE_RECYCLER_REPLENISHMENT "
                                "(substate in arg)- MMI has acknowledged result screen display - %d",
                                state));
            return MaintenanceStep::Stay();
        default:
            Trace(CTrace::kDebug, AutomatonText("CMaintenanceAutomaton::TreatAllMMIAll: \t\t\t\t\tcurrent state "
                                                "STATE_MAINTENANCE_RECYCLER_REPLENISHMENT. UnHandled evtUserType (cf "
                                                "arg) - %d",
                                                static_cast<int>(screen.code)));
            Trace(CTrace::kDebug,
                  AutomatonText("CMaintenanceAutomaton::TreatAllMMIAll: default case (state is)(cf arg) - %d", state));
            return MaintenanceStep::Stay();
    }
}

// Escape goes to cash management without a receipt. The management and return codes go on to the
// common exit below, which leads to the menu.
MaintenanceStep RecyclerReplenishment::OnFailureScreen(const MMIScreenEvent& screen) {
    Trace(CTrace::kDebug, AutomatonText("TreatAllMMIAll: Recycler Replenishment failure (arg=m_state) - %d", State()));
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            return MaintenanceStep::To(STATE_MAINTENANCE_CASH_MANAGEMENT);
        case E_KIV_MANAGEMENT:
        case E_INFO_ACTION_RETURN:
            Trace(CTrace::kDebug,
                  AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE - %d",
                                static_cast<int>(screen.code)));
            break;
        default:
            Trace(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE : Unknown event");
            // An unknown code normally keeps the failure screen. Once the agent has stopped a
            // running filling, it leaves by the same exit as the return code.
            if (!m_stoppedByAgent) return MaintenanceStep::Stay();
            Trace(CTrace::kDebug,
                  "TreatAllMMIAll - STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE : return was pressed before "
                  "answer.. We force the exit ");
            break;
    }
    // Without the cash service the menu is shown directly, which skips the receipt that EndToMenu
    // would print.
    if (!m_ports.cashService) {
        if (m_ports.screens != nullptr) m_ports.screens->ShowManagementMenu();
        return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
    }
    return EndToMenu();
}

MaintenanceStep RecyclerReplenishment::OnTimeout() {
    // Takes two timeouts to leave an unattended filling. The first, in INIT or RUNNING, stops it
    // and so moves the state to END or FAILURE; a later one finds that state, takes the default
    // branch and returns to the menu.
    switch (State()) {
        case STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT:
        case STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING:
            (void)Stop();
            return MaintenanceStep::Stay();
        default:
            // Prints the table with the counts it has by now, since the last report may not have
            // come.
            if (m_ports.cashService) PrintReceipt();
            if (m_ports.screens != nullptr) m_ports.screens->ShowManagementMenu();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
    }
}
