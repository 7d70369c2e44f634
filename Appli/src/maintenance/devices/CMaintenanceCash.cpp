// The cash service's events during an intervention: the shake windows of the
// coin hoppers, the box flags and bookings of the boxes an agent changes, the
// device-command results, the coin dumps and the hand-over to the code of the
// state the agent is in.
#include <array>
#include <cstring>
#include <optional>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "Appli/src/maintenance/checkout/CoinDump.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devices/DeviceCommandLinks.h"
#include "Appli/src/maintenance/devices/MaintenanceBoxBooking.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Clock.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/maintenancereceipt/CDumpMoreStatus.h"

namespace {

constexpr std::int16_t kInsertion = RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION;
constexpr std::int16_t kExtraction = RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION;
// The coin hoppers 0 and 1 use the maintenance timers 17 and 18. MakeShakeWindows adds the hopper
// to this base and TreatAllSelfTimer subtracts it again, so both must use the same number.
constexpr std::uint16_t kFirstShakeTimer = 17;
// The length handed to GetDoorsState along with the buffer; DoorOpen then looks at the first byte
// only.
constexpr std::size_t kDoorBytes = 12;
constexpr int kPeripheralTestFunction = 48;

bool IsBoxEvent(std::int16_t userType) { return userType == kInsertion || userType == kExtraction; }

// The alarm that shows whether an extracted box is in place again.
bool BoxAlarm(std::int32_t box, std::int16_t& alarm) {
    // The alarm is written only for a box listed here. For any other box it is left as it was and
    // the answer is false, so the caller must test the answer before using it.
    switch (box) {
        case 1:
            alarm = 11;
            return true;
        case 2:
        case 3:
            // Box 2 gives alarm 35 and box 3 gives alarm 36.
            alarm = static_cast<std::int16_t>(box + 33);
            return true;
        case 11:
            alarm = 37;
            return true;
        case 12:
            alarm = 94;
            return true;
        case 0:
            alarm = 18;
            return true;
        case 14:
            alarm = 124;
            return true;
        default:
            return false;
    }
}

}  // namespace

void CMaintenanceAutomaton::SendMaintMsg(MMIMaintMsg& message) {
    if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(&message);
}

// Calls the state's entry at once, in the middle of the current event, instead of asking for it
// through m_nextState. A state without an entry in the table is answered with AUTOMATON_OK.
int CMaintenanceAutomaton::RunEntryNow(int state) {
    const Table::Entry entry = m_table.GetEntry(state);
    if (entry == nullptr) return AUTOMATON_OK;
    return (this->*entry)();
}

void CMaintenanceAutomaton::MakeShakeWindows() {
    // The shake time is read as the timer is armed: the settings may be loaded again meanwhile.
    m_shakeWindows = std::make_unique<HopperShakeWindows>(HopperShakePorts{[this](int hopper) {
        // The callback holds a pointer to this automaton, so the windows must not outlive it. Its
        // hopper is the index 0 or 1, which stands for box 2 or 3.
        if (m_pApplication == nullptr) return;
        (void)m_pApplication->AutomatonTimers()
            .Get(TIMER_OWNER_MAINTENANCE, static_cast<std::uint16_t>(kFirstShakeTimer + hopper))
            .Arm(static_cast<std::uint32_t>(m_settings.shakeHopperTimerMs));
    }});
}

int CMaintenanceAutomaton::TreatAllSelfTimer(const CKIVEvent& event) {
    // The token hopper's timer arrives through the same handler and is sorted out before the user
    // type is turned into a hopper index.
    if (event.GetUserType() == kTokenHopperTimer) {
        m_tokenContainers->StartTagRead();
        return AUTOMATON_OK;
    }
    const int hopper = event.GetUserType() - kFirstShakeTimer;
    // Timers 17 and 18 give hoppers 0 and 1; every other number is left to the general expiry
    // handling.
    if (hopper != 0 && hopper != 1) return TreatTimerExpiry(event);
    // The window opens again; the event held meanwhile passes now.
    const std::optional<HopperShakeWindows::HeldEvent> passing = m_shakeWindows->Open(hopper);
    if (!passing) return AUTOMATON_OK;
    // The held event is rebuilt from its user type and box record and then takes the whole path of
    // a new one. It meets the shake check again there, so the window has to be opened before, or
    // the event could be held once more.
    CKIVEvent held(RORORODUZ_COMP, AUTO_EVENT);
    held.SetUserType(passing->userType);
    (void)held.AddData(RORORODUZ_EVT_TAG_HOPPER_INFO, passing->record.data(), passing->record.size());
    Line(CTrace::kInfo,
         AutomatonText("TreatAllSelfTimer - shake window of box %d ends, held event passes", hopper + 2));
    return TreatAllRororoduzAll(held);
}

// Takes one cash event through the stages below in a fixed order. A later stage replaces the
// result of an earlier one only when its own is not AUTOMATON_OK, so the code of the current state
// has the last word. A box event without its record, or one held by a shake window, leaves early:
// it is neither booked nor shown to the bridge, and the global amount is not recalculated.
int CMaintenanceAutomaton::TreatAllRororoduzAll(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    MaintenanceBoxRecord record{};
    if (IsBoxEvent(userType) && !maintevent::ReadExact(event, RORORODUZ_EVT_TAG_HOPPER_INFO, record)) {
        // Without its box record the event names no box: it is not booked to box 0.
        Line(CTrace::kError, AutomatonText("In TreatAllRororoduzAll - box event %d without its box record, ignored",
                                           static_cast<int>(userType)));
        return AUTOMATON_OK;
    }
    // For events other than insertions and extractions the record is still zeroed, so the box
    // number means something only behind a test of the user type.
    const std::int32_t box = BoxIdOf(record);

    // 1. The coin hoppers' shake windows.
    if (IsBoxEvent(userType) && m_settings.shakeProcessOn && (box == 2 || box == 3) &&
        !m_shakeWindows->Pass(box - 2, userType, record))
        return AUTOMATON_OK;

    // 3. The extraction flags.
    if (userType == kExtraction) m_boxEvents->SetExtractionFlags(box);

    // 4. The maintenance bridge, and the tag events of the containers.
    int result = AUTOMATON_OK;
    // The bridge sets this and the booking further down reads it, so the bridge has to see the
    // event first. Without a bridge it stays false.
    bool somethingToPrint = false;
    if (m_pMaintenanceBridge) {
        const bool authorised = IsOperationAuthorized(event);
        (void)m_pMaintenanceBridge->TreatRororoduzEvt(event, authorised, m_pMaintenanceReceiptPrinter.get(),
                                                      &somethingToPrint);
        Line(CTrace::kInfo, AutomatonText("In TreatAllRororoduzAll - Issmthgtoprint %d", somethingToPrint ? 1 : 0));
        // At most one of these branches runs. A tag read goes to its dispenser's code only in the
        // matching insertion states. An extraction leads to the box check only while no checkout
        // runs; during a checkout the booking below picks the next step instead.
        if ((m_state == STATE_MAINTENANCE_CST_INSERTION || m_state == STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS) &&
            userType == RORORODUZ_EVT_USERTYPE_TD_READ_TAG) {
            result = TreatAllMediaDispenserAll(event);
        } else if (m_state == STATE_MAINTENANCE_CSC_INSERTION && userType == RORORODUZ_EVT_USERTYPE_CSC_READ_TAG) {
            result = TreatAllCscDispenserAll(event);
        } else if (userType == kExtraction && !Checkout().InProgress()) {
            std::int16_t alarm = 0;
            SAlarmRecord state{};
            // An entry is run only when the alarm could be read, shown by the answer 0, and its
            // value is not 1. A box without an alarm or a failed read changes nothing.
            if (BoxAlarm(box, alarm) && m_n.alarmManager != nullptr &&
                m_n.alarmManager->GetAlarmState(RORORODUZ_COMP, alarm, state) == 0 && state.value != 1) {
                // Boxes 1 to 3 lead to the coin action, the others that have an alarm (0, 11, 12
                // and 14) to the banknote action.
                result = (box >= 1 && box <= 3) ? RunEntryNow(STATE_MAINTENANCE_COIN_ACTION)
                                                : RunEntryNow(STATE_MAINTENANCE_BANKNOTE_ACTION);
            }
        }
    }

    // 5. The box change booking.
    if (IsBoxEvent(userType)) {
        Line(CTrace::kInfo,
             "In TreatAllRororoduzAll - HOPPER Insertion / extraction event received -> Log evt in files");
        // The result is that of a checkout step when the booking started one, and it then stands
        // over the bridge stage's result.
        const int booked = m_boxEvents->Book(event, record, somethingToPrint);
        if (booked != AUTOMATON_OK) result = booked;
    }

    // 6.
    if (userType == RORORODUZ_EVT_USERTYPE_SUPERVISE_HOPPERS)
        Line(CTrace::kInfo, "In TreatAllRororoduzAll - SUPERVISE_HOPPERS event received -> Nthg to do");

    // 7. The device-command results.
    Line(CTrace::kInfo, "TreatAllRororoduzAll - Switch state  see arg");
    // Called in every state, not just while a device command's screen is shown.
    if (m_deviceCommands != nullptr) m_deviceCommands->OnCashEvent(event);

    // 8. The coin dump asked by the central system.
    if (m_remoteDumps.CoinDumpPending()) {
        // While a central dump is pending, the end of the move goes to the remote dump and its
        // report to the receipts. The state's code below still sees the same event afterwards, so
        // the two must not depend on being the only reader.
        if (userType == RORORODUZ_EVT_USERTYPE_HOPPER_MOVEINTOBOX) m_remoteDumps.CoinDumpEnded(event.GetStatus() != 0);
        if (userType == RORORODUZ_EVT_USERTYPE_MOVEINTOBOX_REPORT) m_boxEvents->OnDumpReport(event);
    }

    // 9. The state-specific code.
    const int byState = TreatRororoduzByState(event);
    if (byState != AUTOMATON_OK) result = byState;
    (void)RecalculateGlobalAmount();
    return result;
}

void CMaintenanceAutomaton::MakeBoxEvents() {
    // The old booking goes first, because its ports point into the links object that the next line
    // replaces.
    m_boxEvents.reset();
    m_boxEventLinks = std::make_unique<BoxEventLinks>(*this);
    BoxEventBookingPorts ports;
    // One links object stands for the cash service, the receipts and the host. These three ports
    // are therefore never null here; HasCash, HasPrinter and Bridge tell at the time of the call
    // whether the service behind them is there.
    ports.cash = m_boxEventLinks.get();
    ports.receipts = m_boxEventLinks.get();
    ports.host = m_boxEventLinks.get();
    ports.tokenActions = &m_devices;
    // The counter and trace pointers are taken as they are now. If either changes later, the
    // booking sees it only after this method has run again.
    ports.counters = m_n.maintenanceCounter;
    ports.trace = m_pTrace;
    m_boxEvents = std::make_unique<BoxEventBooking>(ports);
}

bool CMaintenanceAutomaton::BoxEventLinks::HasCash() { return m_automaton.m_n.cash != nullptr; }

bool CMaintenanceAutomaton::BoxEventLinks::DoorOpen() {
    std::uint8_t doors[kDoorBytes] = {};
    // A missing service or a failed read counts as a closed door, which sends SetExtractionFlags
    // to its automatic branch and keeps Book from printing an extraction.
    return m_automaton.m_n.cash != nullptr && m_automaton.m_n.cash->GetDoorsState(doors, kDoorBytes) == 0 &&
           doors[0] != 0;
}

void CMaintenanceAutomaton::BoxEventLinks::SetHopperExtractionState(int box, bool extracted, bool automatic) {
    if (m_automaton.m_n.cash != nullptr) m_automaton.m_n.cash->SetHopperExtractionState(box, extracted, automatic);
}

bool CMaintenanceAutomaton::BoxEventLinks::HasPrinter() { return m_automaton.m_pMaintenanceReceiptPrinter != nullptr; }

void CMaintenanceAutomaton::BoxEventLinks::AddCashBoxAction(const CKIVEvent& event) {
    (void)m_automaton.AddRororoduzAction(event);
}

int CMaintenanceAutomaton::BoxEventLinks::StartWithExtraction(const CKIVEvent& extraction) {
    CMaintenanceReceiptPrinter* const printer = m_automaton.m_pMaintenanceReceiptPrinter.get();
    if (printer == nullptr) return 0;
    // Actions left from an earlier receipt would otherwise be printed together with this
    // extraction.
    printer->Reset();
    return printer->AddEventAction(extraction);
}

void CMaintenanceAutomaton::BoxEventLinks::StartWithDump(const DumpMoreValues& values) {
    CMaintenanceReceiptPrinter* const printer = m_automaton.m_pMaintenanceReceiptPrinter.get();
    if (printer == nullptr) return;
    printer->Reset();
    // The printer takes over the action object, so nothing here has to free it.
    printer->PushAction(std::make_unique<CDumpMoreStatus>(values));
}

// Prints what the receipt holds at this moment, so an action has to be added before this call.
void CMaintenanceAutomaton::BoxEventLinks::Print() {
    (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
    (void)m_automaton.PrintReceipt();
}

IMaintenanceBridge* CMaintenanceAutomaton::BoxEventLinks::Bridge() { return m_automaton.m_pMaintenanceBridge.get(); }

// Read anew at each booking, so settings loaded again count from the next box event.
bool CMaintenanceAutomaton::BoxEventLinks::CashBoxReceipts() { return m_automaton.m_settings.cashBoxReceiptsEnabled; }

bool CMaintenanceAutomaton::BoxEventLinks::CheckoutRunning() { return m_automaton.Checkout().InProgress(); }

int CMaintenanceAutomaton::BoxEventLinks::StartNextCheckout(int step) { return m_automaton.StartNextCheckout(step); }

std::array<int, 8> CMaintenanceAutomaton::BoxEventLinks::MarkedStores() {
    return m_automaton.m_remoteDumps.MarkedStores();
}

// Hands the event to the code of the state the agent is in. The state is read here and not at the
// start of TreatAllRororoduzAll, so a change made by an earlier stage, such as an entry run for an
// extracted box, already decides which case applies.
int CMaintenanceAutomaton::TreatRororoduzByState(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    switch (m_state) {
        case STATE_MAINTENANCE_COIN_TEST:
        case STATE_MAINTENANCE_NOTE_TEST:
        case STATE_MAINTENANCE_NOTE_TEST_INIT:
        case STATE_MAINTENANCE_COIN_TEST_INIT:
        case STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING:
        case STATE_MAINTENANCE_NOTE_TEST_RUNNING:
            Line(CTrace::kInfo, "Begin TreatAllRororoduzEvtDuringCoinAndNoteTest");
            return TreatAllRororoduzEvtDuringCoinAndNoteTest(event);
        case STATE_MAINTENANCE_DUMP_COIN_DRUM:
            return TreatAllRororoduzEvtDuringCoinDump(event);
        case STATE_TIMEOUT_PERIPH_TEST:
            Line(CTrace::kError, "In TreatAllRororoduzAll - STATE_TIMEOUT_PERIPH_TEST ");
            return AUTOMATON_OK;
        case STATE_MAINTENANCE_BNA_STATUS:
            // The unit may not have been made; the event is then passed over and the result is
            // still AUTOMATON_OK. The other units below are guarded in the same way.
            if (m_bnaStatus != nullptr) m_bnaStatus->OnCashEvent(event);
            return AUTOMATON_OK;
        case STATE_MAINTENANCE_TAGS_TESTS:
            // The tags test learns only that a cash event came, not which one.
            if (m_tagsTest != nullptr) m_tagsTest->OnCashEvent();
            return AUTOMATON_OK;
        case STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST:
            if (m_changeModule != nullptr) m_changeModule->OnCountingCashEvent(event);
            return AUTOMATON_OK;
        case STATE_MAINTENANCE_PERIPHERAL_TEST:
            // Any cash event, whatever its type, restarts the agent's timer and shows the
            // peripheral test again.
            RelaunchTimer(kPeripheralTestFunction);
            return ShowMaintenancePeripheralTest();
        case STATE_MAINTENANCE_RECYCLER_REPLENISHMENT:
        case STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT:
        case STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING:
        case STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END:
            Line(CTrace::kInfo, "In TreatAllRororoduzAll - Replenishment substate ");
            return TreatAllRororoduzEvtDuringRecyclerReplenishment(event);
        case STATE_MAINTENANCE_CHS_DOOR_CONTROL:
            if (m_changeModule != nullptr) m_changeModule->OnDoorCashEvent(event);
            return AUTOMATON_OK;
        case STATE_MAINTENANCE_CHECKOUT:
            // The checkout's coin dump follows the dump's rules; its end is the checkout's next step.
            if (!Checkout().InProgress() || (userType != RORORODUZ_EVT_USERTYPE_MOVEINTOBOX_REPORT &&
                                             userType != RORORODUZ_EVT_USERTYPE_HOPPER_MOVEINTOBOX))
                return AUTOMATON_OK;
            (void)TreatAllRororoduzEvtDuringCoinDump(event);
            // The dump's code runs first, so IsOver is asked after it has taken in this event. The
            // report alone never moves the checkout on; that takes the end of the move together
            // with a dump that is over.
            if (userType != RORORODUZ_EVT_USERTYPE_HOPPER_MOVEINTOBOX || !CoinDumpState().IsOver()) return AUTOMATON_OK;
            RefreshCheckoutScreen();
            return StartNextCheckout(CHECKOUT_COIN_DUMP_DONE);
        case STATE_MAINTENANCE_BANKNOTE_ACTION:
            // This is a range test, so it also takes in every user type numbered between the two
            // constants; a new number placed between them would be treated alike.
            if (userType >= RORORODUZ_EVT_USERTYPE_F56_HOPPER_REMOVE &&
                userType <= RORORODUZ_EVT_USERTYPE_F56_HOPPER2) {
                // The next state is the present one: the automaton is asked to enter it anew, not
                // merely to stay in it.
                m_nextState = STATE_MAINTENANCE_BANKNOTE_ACTION;
                return AUTOMATON_NEXT_STATE;
            }
            Line(CTrace::kInfo, "In TreatAllRororoduzAll - STATE_MAINTENANCE_BANKNOTE_ACTION - unknow Usertype");
            return AUTOMATON_OK;
        case STATE_MAINTENANCE_F56_DENOMINATION_REPORT:
            // Only the removal leads back to the banknote action from here; the other hopper
            // events accepted in that state are just logged.
            if (userType == RORORODUZ_EVT_USERTYPE_F56_HOPPER_REMOVE) {
                m_nextState = STATE_MAINTENANCE_BANKNOTE_ACTION;
                return AUTOMATON_NEXT_STATE;
            }
            Line(CTrace::kInfo,
                 "In TreatAllRororoduzAll - STATE_MAINTENANCE_F56_DENOMINATION_REPORT - unknow Usertype");
            return AUTOMATON_OK;
        case STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD:
            if (m_deviceCommands != nullptr) m_deviceCommands->OnDownloadReport(event);
            return AUTOMATON_OK;
        // For a state not listed, the result of the earlier stages stands.
        default:
            Line(CTrace::kInfo, "In TreatAllRororoduzAll - Default state");
            return AUTOMATON_OK;
    }
}
