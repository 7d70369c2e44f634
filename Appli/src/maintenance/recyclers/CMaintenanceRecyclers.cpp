// The change module's coin recyclers during an intervention: the counting
// test (state 70) and the replenishment (77 chosen, 78 starting, 79 running,
// 80 ending, 81 failed) with its recycler table, receipt and report; and the
// agent's answers on the change-module and cash-box screens (53, 70, 77 to
// 81, 86, 93, 94).
#include <cstring>
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/IRecyclerScreens.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/IChangeModuleCash.h"
#include "Services/cash/IMaintenanceBoxCash.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/maintenancereceipt/CTokenExtractAction.h"

namespace {

constexpr int kCountingFunction = 50;
constexpr int kReplenishmentFunction = 80;
constexpr int kDoorFunction = 94;
constexpr int kDiskPositionTest = 7;
constexpr std::int32_t kDoorCommand = 173;
constexpr std::uint16_t kDoorTimer = 19;
constexpr std::size_t kLegacyValue = 440;

// Screen-event codes.

// The change module's alarms: the coin module disconnected, its minor error.
constexpr std::int16_t kCoinDisconnected = 4;
constexpr std::int16_t kMinorError = 70;

// Maintenance counters of the recyclers and the coin box.
constexpr int kRecyclerCoins = 607;
constexpr int kRecyclerCoinType = 613;
constexpr int kCoinBoxSerial = 366;
constexpr int kCoinBoxAmount = 367;
// The token containers' remaining tokens and dumped quantities.
constexpr int kContainerTokens = 140;
constexpr int kContainerDumped = 175;

constexpr std::uint32_t kCoinKind = 1;
constexpr int kBoxCount = 15;
constexpr int kFirstTokenContainerBox = 9;

// A record of a recycler report (tags 24 and 25): success flag, index, coins, coin value.
struct RecyclerReport {
    std::uint8_t success = 0;
    std::uint8_t spare[3] = {};
    std::int32_t index = 0;
    std::int32_t coins = 0;
    std::int32_t value = 0;
};
using RecyclerReports = std::array<RecyclerReport, 4>;
static_assert(sizeof(RecyclerReports) == 64);

bool ReadReports(const CKIVEvent& event, std::uint16_t tag, RecyclerReports& reports) {
    return maintevent::ReadExact(event, tag, reports.data(), sizeof reports);
}

}  // namespace

void CMaintenanceAutomaton::SetRecyclerScreenHandlers() {
    SetMMIStateHandler(STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN, &CMaintenanceAutomaton::TreatHopperSerialScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST,
                       &CMaintenanceAutomaton::TreatRecyclerCountingScreen);
    for (int state = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT; state <= STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END;
         ++state)
        SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatRecyclerReplenishmentScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE,
                       &CMaintenanceAutomaton::TreatRecyclerFailureScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_ADJUST_DISK_POSITION, &CMaintenanceAutomaton::TreatAdjustDiskScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_BOX_STATE_PRINT, &CMaintenanceAutomaton::TreatBoxStatePrintScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_CHS_DOOR_CONTROL, &CMaintenanceAutomaton::TreatChsDoorScreen);
}

// The counting test.

int CMaintenanceAutomaton::BeginCoinRecyclerCountingTest() {
    Line(CTrace::kDebug, "BeginCoinRecyclerCountingTest - START");
    m_state = m_nextState = STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST;
    IChangeModuleCash* const module = m_n.cash != nullptr ? m_peers.changeModule : nullptr;
    const int result = module != nullptr ? module->CountCoinDrums() : 7;
    MMIMaintMsg message;
    InitMMIMaintMsg(message);
    message.command = E_FUNCTION_DISPLAY;
    maintmsg::PutInt(message, maintmsg::kFunction, kCountingFunction);
    maintmsg::PutInt(message, maintmsg::kSecondStatus, result != 0 ? 1 : 0);
    SendMaintMsg(message);
    RelaunchTimer(kCountingFunction);
    Line(CTrace::kDebug, AutomatonText("BeginCoinRecyclerCountingTest - END - %d", result));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::DisplayCoinRecyclerCountingResult(const CKIVEvent& event) {
    RecyclerReports reports{};
    if (!ReadReports(event, RORORODUZ_EVT_TAG_COIN_COUNTS, reports)) {
        Line(CTrace::kError, "DisplayCoinRecyclerCountingResult - counting report without its counts");
        return 5;
    }
    std::int32_t total = 0;
    for (const RecyclerReport& report : reports) {
        Line(CTrace::kInfo,
             AutomatonText("DisplayCoinRecyclerCountingResult - recycler %d success %d value %d coins %d", report.index,
                           report.success, report.value, report.coins));
        total += report.value * report.coins;
    }
    const std::int32_t serial = CounterValue(kCoinBoxSerial);
    const std::int32_t amount = CounterValue(kCoinBoxAmount);
    Line(CTrace::kInfo,
         AutomatonText("DisplayCoinRecyclerCountingResult - total %d coin box %d amount %d", total, serial, amount));
    MaintenanceGrid grid(kCountingFunction);
    for (const RecyclerReport& report : reports) {
        grid.AddNumber(report.index + 1);
        grid.AddNumber(report.value);
        grid.AddNumber(report.coins);
        grid.AddNumber(report.success != 0 ? 1 : 0);
    }
    grid.AddNumber(total);
    grid.AddNumber(serial);
    grid.AddNumber(amount);
    if (IMaintenanceMmi* const screens = Screens()) (void)screens->SendMaintGridMsg(&grid.Record());
    RelaunchTimer(kCountingFunction);
    return AUTOMATON_OK;
}

// The replenishment.

int CMaintenanceAutomaton::BeginRecyclerReplenishment() {
    Line(CTrace::kDebug, "BeginRecyclerReplenishment - START");
    m_testAbortedByAgent = false;
    m_state = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT;
    IChangeModuleCash* const module = m_n.cash != nullptr ? m_peers.changeModule : nullptr;
    m_recyclers = RecyclerTable{};
    for (int i = 0; i < static_cast<int>(m_recyclers.size()); ++i) {
        RecyclerLevel& level = m_recyclers[static_cast<std::size_t>(i)];
        level.index = i;
        level.coinType = CounterValue(kRecyclerCoinType + i);
        std::uint32_t value = 0;
        if (module != nullptr &&
            module->GetMoneyFacialValue(kCoinKind, static_cast<std::uint32_t>(level.coinType), &value) == 0)
            level.coinValue = static_cast<std::int32_t>(value);
        level.startCount = level.currentCount = CounterValue(kRecyclerCoins + i);
    }
    // A disconnected coin module, or its minor error, refuses the start.
    const bool refused = IsAlarmActive(RORORODUZ_COMP, kCoinDisconnected) || IsAlarmActive(RORORODUZ_COMP, kMinorError);
    if (module == nullptr || refused || module->StartDrumsFilling() != 0) {
        RecyclerReplenishmentError();
        m_nextState = m_state;
    } else {
        (void)DisplayRecyclerReplenishment();
        m_state = m_nextState = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT;
    }
    RelaunchTimer(kReplenishmentFunction);
    Line(CTrace::kDebug, AutomatonText("BeginRecyclerReplenishment - END - state %d", m_state));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::DisplayRecyclerReplenishment() {
    if (IsAlarmActive(RORORODUZ_COMP, kCoinDisconnected)) return DisplayErrorMsg(kReplenishmentFunction, 0);
    MaintenanceGrid grid(kReplenishmentFunction);
    for (const RecyclerLevel& level : m_recyclers) {
        grid.AddNumber(level.coinValue);
        grid.AddNumber(level.startCount);
        grid.AddNumber(level.currentCount - level.startCount);
        grid.AddNumber(level.currentCount);
    }
    if (IMaintenanceMmi* const screens = Screens()) (void)screens->SendMaintGridMsg(&grid.Record());
    if (auto* const screens = m_peers.recyclerScreens) (void)screens->DisplayConfirmOrError(&grid.Record(), 0);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::EndRecyclerReplenishment() {
    IChangeModuleCash* const module = m_n.cash != nullptr ? m_peers.changeModule : nullptr;
    int result = 7;
    if (IsAlarmActive(RORORODUZ_COMP, kCoinDisconnected))
        result = 5;
    else if (module != nullptr)
        result = module->StopDrumsFilling();
    if (result != 0) {
        Line(CTrace::kError, "EndRecyclerReplenishment : error when stop but we will ignore it .");
        m_state = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE;
    } else {
        m_state = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END;
    }
    return result;
}

void CMaintenanceAutomaton::SignalRecyclerError(const CKIVEvent& event) {
    std::uint8_t error = 0;
    if (!maintevent::ReadExact(event, RORORODUZ_EVT_TAG_RESULT, &error, 1) || error != 1) return;
    if (m_n.alarmManager != nullptr) (void)m_n.alarmManager->SignalAlarm(RORORODUZ_COMP, kMinorError, 1);
}

bool CMaintenanceAutomaton::CopyRecyclerLevels(const CKIVEvent& event) {
    RecyclerReports reports{};
    if (!ReadReports(event, RORORODUZ_EVT_TAG_DRUMS_FILLING, reports)) return false;
    for (std::size_t i = 0; i < m_recyclers.size(); ++i) m_recyclers[i].currentCount = reports[i].coins;
    return true;
}

int CMaintenanceAutomaton::UpdateRecyclerLevels(const CKIVEvent& event) {
    if (event.GetUserType() != RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT) return AUTOMATON_OK;
    SignalRecyclerError(event);
    if (!CopyRecyclerLevels(event)) Line(CTrace::kInfo, "UpdateRecyclerLevels - report without the recyclers' counts");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::EndReplenishmentToMenu() {
    PrintRecyclerReplenishmentReceipt();
    (void)ShowMaintenanceKivManagementMenu();
    m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
    return AUTOMATON_NEXT_STATE;
}

int CMaintenanceAutomaton::TreatAllRororoduzEvtDuringRecyclerReplenishment(const CKIVEvent& event) {
    if (m_n.cash == nullptr) return AUTOMATON_OK;
    const std::int16_t userType = event.GetUserType();
    switch (userType) {
        case RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT:
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllRororoduzEvtDuringRecyclerReplenishment - acceptor open - %d", m_state));
            if (m_state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT)
                m_state = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING;
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT:
            SignalRecyclerError(event);
            if (!AgentPowerCut()) RelaunchTimer(kReplenishmentFunction);
            if (m_state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING) {
                if (IsAlarmActive(RORORODUZ_COMP, kMinorError)) {
                    Line(CTrace::kError, "Recycler running but error on chs");
                    RecyclerReplenishmentError();
                    return AUTOMATON_OK;
                }
                (void)CopyRecyclerLevels(event);
                if (IsAlarmActive(RORORODUZ_COMP, kMinorError)) {
                    Line(CTrace::kError, "Recycler running but error on chs");
                    RecyclerReplenishmentError();
                } else {
                    (void)DisplayRecyclerReplenishment();
                }
                return AUTOMATON_OK;
            }
            if (m_state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END) {
                // The last report after the stop.
                (void)CopyRecyclerLevels(event);
                (void)DisplayRecyclerReplenishment();
                return EndReplenishmentToMenu();
            }
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllRororoduzEvtDuringRecyclerReplenishment - report in state %d", m_state));
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_DRUMS_FILLED:
            if (m_state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END) {
                (void)UpdateRecyclerLevels(event);
                return EndReplenishmentToMenu();
            }
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllRororoduzEvtDuringRecyclerReplenishment - drums filled in state %d", m_state));
            return AUTOMATON_OK;
        case RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END:
            if (m_state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING)
                m_state = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END;
            else
                Line(CTrace::kInfo,
                     AutomatonText("TreatAllRororoduzEvtDuringRecyclerReplenishment - end in state %d", m_state));
            return AUTOMATON_OK;
        default:
            return AUTOMATON_OK;
    }
}

void CMaintenanceAutomaton::RecyclerReplenishmentError() {
    Line(CTrace::kError, "ERROR ON REPLENISHMENT()");
    (void)DisplayErrorMsg(kReplenishmentFunction, 0);
    if (auto* const screens = m_peers.recyclerScreens) {
        const MaintenanceGrid grid(kReplenishmentFunction);
        (void)screens->DisplayConfirmOrError(&grid.Record(), 1);
    }
    m_state = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE;
}

int CMaintenanceAutomaton::BeginRecyclerReplenishmentError() {
    m_state = m_nextState = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE;
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::PrintRecyclerReplenishmentReceipt() {
    CKIVEvent report(RORORODUZ_COMP, AUTO_EVENT);
    report.SetUserType(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END);
    (void)report.AddData(RORORODUZ_EVT_TAG_REPLENISHMENT, m_recyclers.data(), sizeof m_recyclers);
    if (m_pMaintenanceBridge) (void)m_pMaintenanceBridge->GetFromTag(report);
    (void)AddRecyclerReplenishmentAction(report);
    (void)BuildMaintenanceReceipt(-1, -1);
    (void)PrintReceipt();
}

int CMaintenanceAutomaton::AddRecyclerReplenishmentAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddRecyclerReplenishmentAction(event) : 5;
}

// The screens.

int CMaintenanceAutomaton::TreatHopperSerialScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_YES:
        case E_NO:
        case E_TEST_PERIPH: {
            bool print = false;
            if (m_pMaintenanceBridge)
                (void)m_pMaintenanceBridge->ConfirmHopperSN(screen.code == E_YES, m_pMaintenanceReceiptPrinter.get(),
                                                            &print);
            if (print) {
                (void)BuildMaintenanceReceipt(-1, -1);
                (void)PrintReceipt();
            }
            m_nextState = STATE_MAINTENANCE_PERIPH_STATE;
            return AUTOMATON_NEXT_STATE;
        }
        case E_INFO_ACTION_RETURN: {
            Line(CTrace::kDebug,
                 AutomatonText("TreatAllMMIAll - current state STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN. "
                               "E_INFO_ACTION_RETURN command - %d",
                               static_cast<int>(screen.code)));
            bool print = false;
            if (m_pMaintenanceBridge)
                (void)m_pMaintenanceBridge->ConfirmHopperSN(false, m_pMaintenanceReceiptPrinter.get(), &print);
            RelaunchTimer(0);
            m_nextState = STATE_MAINTENANCE_PERIPH_STATE;
            return AUTOMATON_NEXT_STATE;
        }
        default:
            Line(CTrace::kDebug,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN. UnHandled evtUserType "
                               "(cf arg) - %d",
                               static_cast<int>(screen.code)));
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatRecyclerCountingScreen(const CKIVEvent&, const MMIScreenEvent& screenEvent) {
    Line(CTrace::kDebug, "TreatAllMMIAll - Coin recycler counting test");
    switch (screenEvent.code) {
        case E_FUNCTION_DISPLAY:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - current state STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST - MMI has acknowldged "
                 "waiting screen display");
            return AUTOMATON_OK;
        case E_FUNCTION_GRID_DISPLAY:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - current state STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST - MMI has acknowldged "
                 "result screen display");
            return AUTOMATON_OK;
        case E_TEST_PERIPH:
            (void)ShowMaintenanceTestPeripheralMenu();
            m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
            return AUTOMATON_NEXT_STATE;
        default:
            Line(CTrace::kWarning,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST. UnHandled evtUserType "
                               "(cf arg) - %d",
                               static_cast<int>(screenEvent.code)));
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatRecyclerReplenishmentScreen(const CKIVEvent&, const MMIScreenEvent& screenEvent) {
    Line(CTrace::kDebug,
         AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_RECYCLER_REPLENISHMENT - Substate in arg - %d", m_state));
    switch (screenEvent.code) {
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            // The filling is stopped before the agent leaves it.
            if (m_state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT ||
                m_state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING)
                (void)EndRecyclerReplenishment();
            m_nextState = STATE_MAINTENANCE_CASH_MANAGEMENT;
            return AUTOMATON_NEXT_STATE;
        case E_KIV_MANAGEMENT:
            if (m_state == STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING) m_testAbortedByAgent = true;
            (void)EndRecyclerReplenishment();
            return AUTOMATON_OK;
        case E_FUNCTION_GRID_DISPLAY:
            Line(CTrace::kDebug,
                 AutomatonText("TreatAllMMIAll - current state STATE_MAINTENANCE_RECYCLER_REPLENISHMENT "
                               "(substate in arg)- MMI has acknowledged result screen display - %d",
                               m_state));
            return AUTOMATON_OK;
        default:
            Line(CTrace::kDebug, AutomatonText("CMaintenanceAutomaton::TreatAllMMIAll: \t\t\t\t\tcurrent state "
                                               "STATE_MAINTENANCE_RECYCLER_REPLENISHMENT. UnHandled evtUserType (cf "
                                               "arg) - %d",
                                               static_cast<int>(screenEvent.code)));
            Line(CTrace::kDebug,
                 AutomatonText("CMaintenanceAutomaton::TreatAllMMIAll: default case (state is)(cf arg) - %d", m_state));
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatRecyclerFailureScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    Line(CTrace::kDebug, AutomatonText("TreatAllMMIAll: Recycler Replenishment failure (arg=m_state) - %d", m_state));
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            m_nextState = STATE_MAINTENANCE_CASH_MANAGEMENT;
            return AUTOMATON_NEXT_STATE;
        case E_KIV_MANAGEMENT:
        case E_INFO_ACTION_RETURN:
            Line(CTrace::kDebug, AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE - %d",
                                               static_cast<int>(screen.code)));
            break;
        default:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE : Unknown event");
            if (!m_testAbortedByAgent) return AUTOMATON_OK;
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE : return was pressed before "
                 "answer.. We force the exit ");
            break;
    }
    if (m_n.cash == nullptr) {
        (void)ShowMaintenanceKivManagementMenu();
        m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
        return AUTOMATON_NEXT_STATE;
    }
    return EndReplenishmentToMenu();
}

int CMaintenanceAutomaton::TreatAdjustDiskScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_NEW_STATE: {
            Line(CTrace::kError, "TreatAllMMIAll - STATE_MAINTENANCE_ADJUST_DISK_POSITION : E_NEW_STATE");
            if (m_n.cstDispenser == nullptr || m_n.cash == nullptr) return AUTOMATON_OK;
            IChangeModuleCash* const module = m_peers.changeModule;
            return module != nullptr ? module->TestFunction(kDiskPositionTest, 0, 0) : AUTOMATON_OK;
        }
        case E_KIV_MANAGEMENT:
            Line(CTrace::kError, "TreatAllMMIAll - STATE_MAINTENANCE_ADJUST_DISK_POSITION : E_KIV_MANAGEMENT");
            (void)ShowMaintenanceKivManagementMenu();
            m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
            return AUTOMATON_NEXT_STATE;
        default:
            Line(CTrace::kError,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_ADJUST_DISK_POSITION. UnHandled evtUserType (cf "
                               "arg) - %d",
                               static_cast<int>(screen.code)));
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatBoxStatePrintScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    if (screen.code == E_KIV_MANAGEMENT) {
        (void)ShowMaintenanceKivManagementMenu();
        m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
        return AUTOMATON_NEXT_STATE;
    }
    if (screen.code == E_BOX_STATE_PRINT && m_n.cash != nullptr) PrintBoxState(screen.record.number);
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::PrintBoxState(int box) {
    // A box the cash service does not have prints nothing.
    if (box < 0 || box >= kBoxCount) {
        Line(CTrace::kError, AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_BOX_STATE_PRINT - no box %d", box));
        return;
    }
    MaintenanceBoxEntry entry{};
    if (m_pMaintenanceBridge && m_pMaintenanceBridge->GetHopperActionState(box) != 0)
        (void)m_pMaintenanceBridge->GetBoxEntry(box, entry);
    RororoduzHopperInfo info{};
    auto* const boxes = m_peers.boxCash;
    if (boxes != nullptr) (void)boxes->GetHopperInformation(&info, box);
    if (!m_pMaintenanceReceiptPrinter) return;
    MaintenanceBoxRecord record{};
    static_assert(sizeof info == sizeof record);
    std::memcpy(record.data(), &info, sizeof record);
    m_pMaintenanceReceiptPrinter->Reset();
    if (box == kFirstTokenContainerBox || box == kFirstTokenContainerBox + 1) {
        const int container = box - kFirstTokenContainerBox;
        TokenExtractValues values;
        values.containerNumber = container + 1;
        std::memcpy(&values.containerId, record.data() + 4, sizeof values.containerId);
        values.remaining = CounterValue(kContainerTokens + container);
        values.dumped = CounterValue(kContainerDumped + container);
        m_pMaintenanceReceiptPrinter->PushAction(std::make_unique<CTokenExtractAction>(values));
    } else {
        CKIVEvent boxEvent(RORORODUZ_COMP, STATUS_EVENT);
        boxEvent.SetUserType(RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION);
        (void)boxEvent.AddData(RORORODUZ_EVT_TAG_HOPPER_INFO, record.data(), record.size());
        (void)boxEvent.AddData(RORORODUZ_EVT_TAG_TAG_DATA, entry.data(), entry.size());
        (void)m_pMaintenanceReceiptPrinter->AddEventAction(boxEvent);
        Line(CTrace::kInfo, AutomatonText("TreatAllRororoduzAll - Endprint receipt ! - %d", 0));
    }
    (void)BuildMaintenanceReceipt(-1, -1);
    (void)PrintReceipt();
}

int CMaintenanceAutomaton::TreatChsDoorScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    if (screen.code == E_KIV_MANAGEMENT) {
        (void)ShowMaintenanceKivManagementMenu();
        m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
        return AUTOMATON_NEXT_STATE;
    }
    if (screen.code == E_CHS_DOOR_COMMAND) ControlChsDoor(screen.record.number);
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::ControlChsDoor(std::int32_t action) {
    RelaunchTimer(kDoorFunction);
    const auto answer = [this](std::int32_t result) {
        MMIMaintMsg message;
        InitMMIMaintMsg(message);
        message.command = kDoorCommand;
        maintmsg::PutInt(message, maintmsg::kFunction, kDoorFunction);
        maintmsg::PutInt(message, kLegacyValue, result);
        SendMaintMsg(message);
    };
    CAutomatonTimer* const timer = m_pApplication != nullptr
                                       ? &m_pApplication->AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, kDoorTimer)
                                       : nullptr;
    if (action == 0) {
        IChangeModuleCash* const module = m_n.cash != nullptr ? m_peers.changeModule : nullptr;
        if (module == nullptr) return;
        if (module->UnLockCHSDoor() == 0) {
            if (timer != nullptr) {
                (void)timer->Disarm();
                (void)timer->Arm(static_cast<std::uint32_t>(m_config.chsDoorControlTimerMs));
            }
            answer(1);
        } else {
            answer(2);
        }
        return;
    }
    // Any other action re-initialises the change module.
    if (timer != nullptr) (void)timer->Disarm();
    auto* const cash = m_peers.cash;
    if (m_n.cash == nullptr || cash == nullptr) return;
    answer(cash->ReinitCHS() == 0 ? 1 : 3);
}
