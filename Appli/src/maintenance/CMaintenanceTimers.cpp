// The expiries of the agent's inactivity timer and of the change-module door
// timer: from the screen the agent left idle one level up (three groups, the
// screens of the classic functions, the newer menus, the device maintenance
// menus and command screens), as data tables with the few rows that act.
// A time-out that leaves a box action screen locks what that screen opened.
#include <algorithm>
#include <initializer_list>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/devicetests/TokenDispenserTest.h"
#include "Appli/src/maintenance/devicetests/TopPanelTest.h"
#include "Appli/src/maintenance/identification/InterventionLocks.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "KivCore/IModePeripherals.h"
#include "kivtools/CTrace.h"
#include "mmi/IDeviceTestScreens.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Services/cash/ICashDeviceTests.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/cash/IMaintenanceCashCommands.h"
#include "Services/framework/IDispenser.h"

namespace {

// Turns the expiry of a maintenance timer into the state that follows. TreatTimerExpiry looks for
// the idle state in the first table, or asks SpecialTimeout when no row lists it, and then tries
// the second and third tables on the same state, where a match replaces the earlier answer. A
// state to go to is put in m_nextState with AUTOMATON_NEXT_STATE; kNone means stay. LoadTimeout
// and SendLegacyTimeout write the messages that tell the screens of a time-out.
constexpr std::uint16_t kDoorTimer = 19;
constexpr std::uint16_t kAgentTimer = 23;
constexpr int kReaderTestFunction = 38;
constexpr int kNone = -1;
// SpecialTimeout returns the next field of some helpers' steps unchanged, so their value for
// staying has to be the same as kNone.
static_assert(kNone == MaintenanceStep::kStay);
constexpr std::size_t kLegacyValue = 440;
constexpr int kCscTestFunction = 44;
constexpr int kTfcTestFunction = 42;
constexpr int kCtTestFunction = 43;
constexpr int kTokenTestFunction = 34;
constexpr std::int32_t kTestTimedOut = 2;
constexpr std::size_t kTokenTestValue = 444;
constexpr int kPeripheralStateFunction = 1;
constexpr int kLoadOperationDataFunction = 20;
constexpr int kOfflineLoadFunction = 88;
constexpr std::size_t kLoadTimeoutValues = 384;  // two 32-bit values
constexpr int kOperationDataMenu = 1;

// What a first-group row does besides its next state.
enum class Act {
    kNothing,
    kTestMenu,
    kManagementMenu,
    kOperationDataMenu,
    kClearActions,
    kOperationDataAndClear,
    kTestMenuAndClear
};

// The lists refer to arrays that last as long as the namespace-scope tables. A Row kept from a
// temporary would point to an array that no longer exists.
struct Row {
    std::initializer_list<int> states;
    Act act;
    // Often a row's own state in turn: in the second group 163 leads to 153, 153 to 146, 146 to
    // 139 and 139 to 3.
    int next;
};

// The first group's rows that only show a menu, clear the actions or go one level up.
const Row kFirstGroup[] = {
    {{2}, Act::kNothing, 66},
    {{85, 61, 62, 63, 64, 14, 15, 50, 75}, Act::kTestMenu, 4},
    {{13}, Act::kClearActions, 153},
    {{28, 29, 33, 55, 76, 82, 96, 84, 86, 93, 94, 97, 115, 116}, Act::kManagementMenu, 4},
    {{32, 5}, Act::kNothing, 3},
    {{133, 134, 136}, Act::kNothing, 190},
    {{27, 67}, Act::kNothing, 189},
    {{16}, Act::kNothing, 147},
    {{17}, Act::kNothing, 182},
    {{12, 127, 11}, Act::kNothing, 149},
    {{10}, Act::kNothing, 143},
    {{6}, Act::kClearActions, 151},
    {{60}, Act::kClearActions, 144},
    {{217, 112}, Act::kNothing, 144},
    {{71, 7}, Act::kOperationDataAndClear, 4},
    {{92, 8}, Act::kClearActions, 145},
    {{54}, Act::kNothing, 34},
    {{74}, Act::kNothing, 187},
    {{70}, Act::kTestMenuAndClear, 4},
    {{101, 124}, Act::kNothing, 152},
    {{102, 103, 104}, Act::kNothing, 101},
    {{111}, Act::kNothing, 112},
    {{113}, Act::kNothing, 183},
    {{114}, Act::kNothing, 184},
    {{126}, Act::kNothing, 148},
    {{129, 130}, Act::kNothing, 142},
    {{131, 132}, Act::kNothing, 150},
};

// The second group: the newer menus one level up.
const Row kSecondGroup[] = {
    {{138, 139, 140, 141}, Act::kNothing, 3},
    {{142, 143, 144, 145}, Act::kNothing, 138},
    {{189}, Act::kNothing, 142},
    {{146, 147}, Act::kNothing, 139},
    {{148, 149}, Act::kNothing, 141},
    {{150}, Act::kNothing, 143},
    {{151}, Act::kNothing, 145},
    {{152}, Act::kNothing, 148},
    {{153, 154, 155, 156, 157, 158, 159, 160, 161, 162}, Act::kNothing, 146},
    {{163}, Act::kNothing, 153},
    {{164, 165}, Act::kNothing, 154},
    {{166, 167}, Act::kNothing, 155},
    {{168, 169}, Act::kNothing, 156},
    {{170, 171, 172, 173}, Act::kNothing, 157},
    {{174}, Act::kNothing, 158},
    {{175}, Act::kNothing, 159},
    {{176, 137}, Act::kNothing, 160},
    {{177}, Act::kNothing, 161},
};

// The third group: the device maintenance menus and command screens.
struct DeviceRow {
    // Both ends belong to the range: {180, 188, 147, false} sends each state from 180 to 188 to
    // 147.
    int first;
    int last;
    int next;
    // Only chooses the wording of the trace and has no effect on the next state.
    bool withTimerId;
};
// The ranges do not overlap, so the order of rows is free. TreatTimerExpiry recognises the rows
// starting at 178 and 180 by that number, so merging or splitting them changes what is traced.
const DeviceRow kThirdGroup[] = {
    {178, 178, 147, false}, {179, 179, 147, false}, {180, 188, 147, false},
    {192, 197, 178, false}, {199, 201, 180, true},  {203, 207, 179, false},
    {106, 109, 181, true},  {213, 213, 181, false}, {218, 218, 129, false},
};

// Returns the first row whose list holds the state, or null when none does. A state listed twice
// in one table would only ever reach its first row.
const Row* Find(const Row* begin, const Row* end, int state) {
    const Row* found = std::find_if(begin, end, [state](const Row& row) {
        return std::find(row.states.begin(), row.states.end(), state) != row.states.end();
    });
    return found == end ? nullptr : found;
}

}  // namespace

// Handles two timers, told apart by the event's user type. The door timer goes to the change
// module and never moves the screen; the agent timer runs through the tables. Any other number is
// traced and ignored.
int CMaintenanceAutomaton::TreatTimerExpiry(const CKIVEvent& event) {
    const std::uint16_t id = static_cast<std::uint16_t>(event.GetUserType());
    if (id == kDoorTimer) {
        if (m_changeModule != nullptr) m_changeModule->OnDoorTimeout();
        return AUTOMATON_OK;
    }
    if (id != kAgentTimer) {
        Line(CTrace::kDebug, AutomatonText("Another timer's ID - %d", static_cast<int>(id)));
        return AUTOMATON_OK;
    }
    // Copied because the actions below can change m_state, as BeginEndOfIntervention does, while
    // all three groups must judge the screen that was left idle.
    const int state = m_state;
    int next = kNone;
    // Runs for every state the agent timer finds, before a table is read or a menu shown.
    m_boxActions->LockOnTimeout(state);
    // The first group.
    if (const Row* row = Find(std::begin(kFirstGroup), std::end(kFirstGroup), state)) {
        // Only the menu is shown here. Clearing the receipt actions is a separate step below, so
        // an act that does both is named in both places.
        switch (row->act) {
            case Act::kTestMenu:
            case Act::kTestMenuAndClear:
                (void)ShowMaintenanceTestPeripheralMenu();
                break;
            case Act::kManagementMenu:
                (void)ShowMaintenanceKivManagementMenu();
                break;
            case Act::kOperationDataMenu:
            case Act::kOperationDataAndClear:
                (void)ShowMaintenanceOperationDataMenu();
                break;
            case Act::kClearActions:
            case Act::kNothing:
                break;
        }
        // Applies to three of the acts and is skipped without a receipt printer; the next state is
        // the same either way.
        if ((row->act == Act::kClearActions || row->act == Act::kOperationDataAndClear ||
             row->act == Act::kTestMenuAndClear) &&
            m_pMaintenanceReceiptPrinter)
            m_pMaintenanceReceiptPrinter->ClearActions();
        next = row->next;
        Line(CTrace::kDebug, AutomatonText("In TreatAllSelfTimer() - time-out of state %d", state));
    } else {
        // Reached only by states that no first-group row lists, so adding a state to that table
        // switches off its case in SpecialTimeout.
        next = SpecialTimeout(state);
    }
    // The second group, on the same state.
    if (const Row* row = Find(std::begin(kSecondGroup), std::end(kSecondGroup), state)) next = row->next;
    // The third group, on the same state.
    const DeviceRow* device = std::find_if(std::begin(kThirdGroup), std::end(kThirdGroup),
                                           [state](const DeviceRow& r) { return state >= r.first && state <= r.last; });
    if (device != std::end(kThirdGroup)) {
        // These two menus re-initialise their device on leaving. The results are dropped and a
        // missing cash interface is skipped, so the agent goes up one level in any case.
        if (state == STATE_BNR_MAINTEN_MENU || state == STATE_CHS_MAINTEN_MENU) {
            if (IMaintenanceCash* const cash = m_peers.cash) {
                if (state == STATE_BNR_MAINTEN_MENU) {
                    (void)cash->KIV_BNA_Maint_CashInRollback();
                    (void)cash->KIV_BNA_Initializing();
                } else {
                    Line(CTrace::kInfo, "Call CHS_SingleFunc_ReInit");
                    (void)cash->CHS_SingleFunc_ReInit();
                }
            }
        } else if (device->first != 178 && device->first != 180) {
            Line(CTrace::kInfo, device->withTimerId ? AutomatonText("Timer activate - %d", static_cast<int>(id))
                                                    : std::string("Timer activate"));
        }
        // Replaces whatever the first two groups gave.
        next = device->next;
    } else {
        Line(CTrace::kError,
             AutomatonText("In TreatAllSelfTimerAll: Timer (ID=%d) raised, but current state (=%d) didn't handle it",
                           static_cast<int>(id), state));
    }
    // m_state is read afresh: if an action above has already brought the automaton to idle, a next
    // state from the tables must not pull it out again.
    if (next == kNone || m_state == STATE_MAINTENANCE_IDLE) return AUTOMATON_OK;
    m_nextState = next;
    return AUTOMATON_NEXT_STATE;
}

// The first group's rows that act; the next state or kNone.
int CMaintenanceAutomaton::SpecialTimeout(int state) {
    switch (state) {
        case STATE_MAINTENANCE_IDENTIFICATION_DEGRADED:
        case STATE_MAINTENANCE_PASSWORD_DEGRADED:
            // Both degraded screens end the same way: LogInError_BuzzerOn is called and the
            // session loses the flag that StartSelection set.
            LogInError_BuzzerOn();
            if (m_pSession != nullptr) m_pSession->SetDegradedIdentification(false);
            return STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION;
        case STATE_MAINTENANCE_TPE_TEST:
        case STATE_MAINTENANCE_TAGS_TESTS:
            // A running test keeps its screen. The expiry is dropped and the timer is not
            // restarted here.
            if (DeviceTestRunning()) return kNone;
            (void)ShowMaintenanceTestPeripheralMenu();
            return STATE_MAINTENANCE_MENU_SELECTION;
        case STATE_MAINTENANCE_RW_TEST:
            // The first expiry finds the warning and falls through to the message and a new wait;
            // once the warning is used up, or without m_deviceTests, the next one goes back to the
            // test menu.
            if (m_deviceTests == nullptr || !m_deviceTests->TakeReaderWarning()) {
                (void)ShowMaintenanceTestPeripheralMenu();
                return STATE_MAINTENANCE_MENU_SELECTION;
            }
            Line(CTrace::kDebug, "In TreatAllSelfTimer() - First Timeout on EP-CST RW Test: Card Non detected!");
            // Without an offset the 3 goes to bytes 440-443, and bytes 400-403 are left as
            // initialised.
            SendLegacyTimeout(E_FUNCTION_DISPLAY, kReaderTestFunction, 3, false);
            RelaunchTimer(kReaderTestFunction);
            return kNone;
        case STATE_NEWMMI_CST_DISPENSOR_TEST:
        case STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER:
        case STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT:
        case STATE_NEWMMI_CST_DISPENSOR_INPUT_DESTINATION:
        case STATE_NEWMMI_CST_DISPENSOR_EXECUTE:
            // The token test decides itself whether its five screens move on; a step that does not
            // move keeps the current one.
            if (m_tokenDispenserTest == nullptr) return kNone;
            if (const MaintenanceStep step = m_tokenDispenserTest->OnKeyboardTimeout(); step.Moves()) return step.next;
            return kNone;
        case STATE_MAINTENANCE_TOUCH_SCREEN_TEST:
            // Cleared before leaving, as the following screens would otherwise take the test for
            // still running.
            SetDeviceTestRunning(false);
            return STATE_TOUCHSCREEN_MAINTEN_MENU;
        // The door was not closed in time, so the transaction is terminated anyway. kNone is
        // returned because no screen is left to go up to.
        case STATE_MAINTENANCE_END_OF_INTERVENTION:
            (void)TerminateAgentTransaction();
            LogInError_BuzzerOn();
            return kNone;
        case STATE_MAINTENANCE_PERIPH_STATE:
        case STATE_MAINTENANCE_MENU_SELECTION:
            // The answer depends on the classic menu on show. Menu 0 ends the intervention, menus
            // 1 to 3 return to the peripheral states, menu 4 shows the management menu again
            // without a change of state, and any other number terminates the transaction directly.
            switch (m_classicMenus->Current()) {
                case 0:
                    return STATE_MAINTENANCE_END_OF_INTERVENTION;
                case 1:
                case 2:
                case 3:
                    return STATE_MAINTENANCE_PERIPH_STATE;
                case 4:
                    (void)ShowMaintenanceKivManagementMenu();
                    return kNone;
                default:
                    (void)TerminateAgentTransaction();
                    return kNone;
            }
        case STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN:
        case STATE_NEWMMI_HOPPERINSERT_KEYIN_ID:
        case STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM:
            // The time-out passes false as the confirmation. The call needs somewhere to put its
            // print answer, but that answer is not used here.
            if (m_pMaintenanceBridge) {
                bool print = false;
                (void)m_pMaintenanceBridge->ConfirmHopperSN(false, m_pMaintenanceReceiptPrinter.get(), &print);
            }
            RelaunchTimer(0);
            return STATE_MAINTENANCE_PERIPH_STATE;
        // BeginEndOfIntervention sets the state itself, so there is no next state to return.
        case STATE_MAINTENANCE_SELECTION_MODE:
            (void)BeginEndOfIntervention();
            return kNone;
        case STATE_MAINTENANCE_PRESALES_MODE:
            return STATE_MAINTENANCE_SELECTION_MODE;
        case STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN:
            // The key-in screen has no fixed parent; the manager menus remember which one opened
            // it.
            return m_managerMenus->ReturnState();
        case STATE_MAINTENANCE_CHECKOUT:
            // Cleared before the checkout is abandoned, so the next menu does not find a command
            // still marked as running.
            m_devices.SetCommandRunning(false);
            RunningCheckout().Abandon();
            return STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU;
        case STATE_MAINTENANCE_TD_ACTION:
            // The containers this screen let out are locked again, as its escape does.
            if (m_n.cstDispenser != nullptr) (void)m_n.cstDispenser->DenyExtraction();
            m_devices.SetInTokenActions(false);
            return STATE_MAINTENANCE_TOKEN_MANAGER_MENU;
        case STATE_MAINTENANCE_CSC_DISPENSOR_TEST:
            // The short form sends only the command and the function number. The test's screen is
            // told first, then the common time-out state follows.
            SendLegacyTimeout(E_TEST_CSC_DISP_END, kCscTestFunction);
            return STATE_TIMEOUT_PERIPH_TEST;
        case STATE_MAINTENANCE_CT_DISPENSOR_TEST:
            SendLegacyTimeout(E_TEST_CT_DISP_END, kCtTestFunction);
            return STATE_TIMEOUT_PERIPH_TEST;
        case STATE_MAINTENANCE_TFC_DISPENSOR_TEST:
        case STATE_MAINTENANCE_CST_DISPENSOR_TEST:
            // With no test running the agent just goes back to the test menu. Otherwise the flag
            // is cleared and the screen informed; for the CST dispenser that message carries the
            // value 2 at bytes 444-447, for the TFC dispenser no value.
            if (!DeviceTestRunning()) {
                (void)ShowMaintenanceTestPeripheralMenu();
                return STATE_MAINTENANCE_MENU_SELECTION;
            }
            SetDeviceTestRunning(false);
            if (state == STATE_MAINTENANCE_TFC_DISPENSOR_TEST)
                SendLegacyTimeout(E_TEST_TFC_DISP_END, kTfcTestFunction);
            else
                SendLegacyTimeout(E_FUNCTION_DISPLAY, kTokenTestFunction, kTestTimedOut, false, kTokenTestValue);
            return STATE_TIMEOUT_PERIPH_TEST;
        case STATE_MAINTENANCE_PERIPH_ALARM:
            SendLegacyTimeout(E_PERIPH_STATE, kPeripheralStateFunction);
            return STATE_KIV_STATUS_MANAGER_MENU;
        case STATE_MAINTENANCE_TOP_PANEL_TEST:
            // Stopped before the menu appears, since the signals belong to the test screen that is
            // being left.
            if (m_topPanelTest != nullptr) m_topPanelTest->StopSignals();
            (void)ShowMaintenanceTestPeripheralMenu();
            return STATE_MAINTENANCE_MENU_SELECTION;
        case STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR:
            // The board is taken out of its sensor test mode before the menu returns; without the
            // interface only the state changes.
            if (auto* const board = m_peers.cashTests) board->SetDioSensorTestMode(false);
            return STATE_IO_MAINTEN_MENU;
        case STATE_MAINTENANCE_RECYCLER_REPLENISHMENT:
        case STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT:
        case STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING:
        case STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END:
        case STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE:
            // Without a replenishment the state stays; otherwise its own answer is used, which may
            // also be to stay.
            return m_replenishment != nullptr ? m_replenishment->OnTimeout().next : kNone;
        case STATE_MAINTENANCE_ABNORMAL_TXN:
            if (m_pMaintenanceReceiptPrinter) m_pMaintenanceReceiptPrinter->ClearActions();
            // Naming the same state differs from kNone: the automaton is told to enter it again
            // instead of simply staying.
            return STATE_MAINTENANCE_ABNORMAL_TXN;
        case STATE_MAINTENANCE_LOAD_OPERATION_DATA:
            return LoadTimeout(kLoadOperationDataFunction);
        case STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE:
            return LoadTimeout(kOfflineLoadFunction);
        case STATE_MAINTENANCE_CST_INSERTION:
            return m_tokenContainers->OnInsertionTimeout().next;
        case STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST:
            // The lights are restored first, because the illumination test may have left them
            // changed.
            if (m_deviceTests != nullptr)
                m_deviceTests->RestoreLights("In TreatAllSelfTimer() - synchrone part of StartSignal failed");
            (void)ShowMaintenanceTestPeripheralMenu();
            return STATE_MAINTENANCE_MENU_SELECTION;
        default:
            // Leaves the decision to the other two groups. State 163, for example, gets kNone here
            // and 153 from the second table.
            return kNone;
    }
}

// The operation-data load left idle: the first time-out is shown and waited on again, the second
// goes back to the operation-data menu.
int CMaintenanceAutomaton::LoadTimeout(int function) {
    // The flag is set at the end of the first pass and not cleared in this method, so a new load
    // has to start with it false to get its own notice.
    if (m_load.loadTimeoutShown) {
        // The current menu number is set along with the return state, so a later time-out in the
        // classic menus reads the right level.
        m_classicMenus->SetCurrent(kOperationDataMenu);
        return STATE_ECU_MAINTEN_MENU;
    }
    MMIMaintMsg message{};
    InitMMIMaintMsg(message);
    message.command = E_LOAD_OPE_PARAM_LIST;
    maintmsg::PutInt(message, maintmsg::kFunction, function);
    // Fills both 32-bit values, at bytes 384-387 and 388-391, with 2.
    maintmsg::PutInt(message, kLoadTimeoutValues, 2);
    maintmsg::PutInt(message, kLoadTimeoutValues + 4, 2);
    maintmsg::PutInt(message, maintmsg::kOne, 0);
    SendMaintMsg(message);
    // Gives the agent a second full wait; the expiry after that finds the flag set and leaves.
    RelaunchTimer(function);
    m_load.loadTimeoutShown = true;
    return kNone;
}

// A legacy command of a time-out: the value at `offset` (bytes 440-443 unless told), and bytes 400-403
// cleared when asked.
void CMaintenanceAutomaton::SendLegacyTimeout(std::int32_t command, int function, std::int32_t value, bool clearOne,
                                              std::size_t offset) {
    MMIMaintMsg message{};
    InitMMIMaintMsg(message);
    message.command = command;
    maintmsg::PutInt(message, maintmsg::kFunction, function);
    // Offset 0 means that no value is sent, so a value cannot be placed at the very start of the
    // message.
    if (offset != 0) maintmsg::PutInt(message, offset, value);
    if (clearOne) maintmsg::PutInt(message, maintmsg::kOne, 0);
    SendMaintMsg(message);
}

// Passes offset 0 and no clearing, so apart from its initialisation the message carries just the
// command and the function number.
void CMaintenanceAutomaton::SendLegacyTimeout(std::int32_t command, int function) {
    SendLegacyTimeout(command, function, 0, false, 0);
}
