/*
 * Takes maintenance events through a table indexed by state, source and event type, then through
 * the entry methods of the states they lead to. ForwardEvent passes an event to Dispatch or,
 * during a pause, queues it for EndPause. A handler that wants to move sets m_nextState and
 * returns AUTOMATON_NEXT_STATE; otherwise TakeRestingWork may put a waiting transition in its
 * place, and RunEntries follows the outcome. These steps share m_states and m_pause without a
 * lock, so calls are expected one at a time.
 */
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"

#include <cstring>
#include <utility>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/boxes/BoxLinks.h"
#include "Appli/src/maintenance/checkout/CheckoutScreenLinks.h"
#include "Appli/src/maintenance/containers/ContainerLinks.h"
#include "Appli/src/maintenance/devices/DeviceCommandLinks.h"
#include "Appli/src/maintenance/devices/ServitudeLinks.h"
#include "Appli/src/maintenance/devicetests/AcceptanceTestLinks.h"
#include "Appli/src/maintenance/devicetests/BnaStatusLinks.h"
#include "Appli/src/maintenance/devicetests/DeviceTestsLinks.h"
#include "Appli/src/maintenance/devicetests/ResetScreensLinks.h"
#include "Appli/src/maintenance/devicetests/TagsTestLinks.h"
#include "Appli/src/maintenance/devicetests/TokenDispenserTestLinks.h"
#include "Appli/src/maintenance/identification/AgentLogonLinks.h"
#include "Appli/src/maintenance/identification/AgentRightsLoadLinks.h"
#include "Appli/src/maintenance/identification/InterventionLockLinks.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/menus/ManagerMenuLinks.h"
#include "Appli/src/maintenance/recyclers/ChangeModuleLinks.h"
#include "Appli/src/maintenance/recyclers/RecyclerReplenishmentLinks.h"
#include "Appli/src/maintenance/screens/HistoryDataScreensLinks.h"
#include "Appli/src/maintenance/screens/PeripheralScreensLinks.h"
#include "Appli/src/maintenance/systemcontrol/CardLoaderTest.h"
#include "Appli/src/maintenance/systemcontrol/SoftwareVersionLinks.h"
#include "Appli/src/maintenance/systemcontrol/SystemControlLinks.h"
#include "Appli/src/maintenance/systemcontrol/SystemSettingsLinks.h"
#include "kivtools/CTrace.h"

namespace {

// The token dispenser's container record: ten pairs of 32-bit values, then the hopper index.

bool IsRestingState(int state) {
    // TakeRestingWork starts waiting transitions only in these states, so a state added here can
    // be left by one after any event it handles.
    return state == STATE_MAINTENANCE_BANKNOTE_ACTION || state == STATE_MAINTENANCE_COIN_ACTION ||
           state == STATE_MAINTENANCE_TD_ACTION || state == STATE_MAINTENANCE_PERIPH_STATE ||
           state == STATE_MAINTENANCE_MENU_SELECTION;
}

}  // namespace

// Members are initialised in the header's order, not in this list's: m_rights and
// m_agentTimerLinks are declared before m_inactivity, which takes their addresses, and must stay
// so. Histories given in the options win over the application's. Without an application the timer
// links stay null, and m_inactivity is handed that null.
CMaintenanceAutomaton::CMaintenanceAutomaton(IMaintenanceApplication* application, std::uint32_t ownerId,
                                             IAutomatonTrace* trace, MaintenanceOptions options)
    : m_pApplication(application),
      m_ownerId(ownerId),
      m_pTrace(trace),
      m_options(options),
      m_keptHistories(options.histories != nullptr ? options.histories
                      : application != nullptr     ? &application->Histories()
                                                   : nullptr),
      m_agent(application),
      m_agentTimerLinks(application != nullptr ? std::make_unique<AgentTimerLinks>(*application) : nullptr),
      m_inactivity(AgentInactivityPorts{m_agentTimerLinks.get(), &m_rights, application, trace}) {
    BuildTable();
    // The table can be filled before the units exist: the header's Route captures a unit's owning
    // pointer by reference, not the unit, and looks at it on each event. A unit made again later
    // is therefore found without registering its screens anew.
    BuildMMIStateTable();
    MakeContainerUnits();
    MakeBoxUnits();
    MakeCheckoutScreens();
    MakeServitudeEvents();
    MakeBoxEvents();
    MakeShakeWindows();
    // Made again at activation, on the components found then.
    MakeSystemSettings();
    MakeSystemControl();
    MakeManagerMenus();
    MakeSoftwareVersions();
    MakeAgentRightsLoad();
    MakePeripheralScreens();
    (void)LoadConfig();
    Line(CTrace::kDebug, "CMaintenanceAutomaton constructor end");
}

CMaintenanceAutomaton::~CMaintenanceAutomaton() {
    Line(CTrace::kDebug, "CMaintenanceAutomaton destructor - START");
    // The bridge is declared ahead of the screen units, so by default it would be destroyed after
    // them. Releasing it here ends it while the members its links may write back to are all still
    // alive.
    m_pMaintenanceBridge.reset();
    Line(CTrace::kDebug, "CMaintenanceAutomaton destructor - END");
}

// Sources get a default handler for their events, and states get an entry, a method without an
// event that runs when the automaton moves there. A new state needs its entry here or in one of
// the header's lists, or a move to it is only traced.
void CMaintenanceAutomaton::BuildTable() {
    m_table.Clear();
    m_table.SetSource(MODEMNGR_COMP, &CMaintenanceAutomaton::TreatAllModeAll);
    m_table.SetSource(MAINTENANCE_COUNTER_COMP, &CMaintenanceAutomaton::TreatAllMaintenanceCounterAll);
    m_table.SetSource(COM_MSG_COMP, &CMaintenanceAutomaton::TreatAllMsgComAll);
    m_table.SetSource(SERVITUDE_COMP, &CMaintenanceAutomaton::TreatAllServitudeAll);
    m_table.SetSource(RORORODUZ_COMP, &CMaintenanceAutomaton::TreatAllRororoduzAll);
    m_table.SetSource(BANKCARD_COMP, &CMaintenanceAutomaton::TreatAllBankCardAll);
    m_table.SetSource(FRONT_READER_COMP, &CMaintenanceAutomaton::TreatAllCSCReaderAll);
    m_table.SetSource(BACK_READER_COMP, &CMaintenanceAutomaton::TreatAllCSCReaderAll);
    m_table.SetSource(CST_DISPENSER_COMP, &CMaintenanceAutomaton::TreatAllMediaDispenserAll);
    m_table.SetSource(CT_DISPENSER_COMP, &CMaintenanceAutomaton::TreatAllMediaDispenserAll);
    m_table.SetSource(TFC_DISPENSER_COMP, &CMaintenanceAutomaton::TreatAllMediaDispenserAll);
    m_table.SetSource(CSC_DISPENSER_COMP, &CMaintenanceAutomaton::TreatAllCscDispenserAll);
    m_table.SetSource(RECEIPT_COMP, &CMaintenanceAutomaton::TreatAllReceiptPrinterAll);
    m_table.SetSource(CENTRAL_PROXY_COMP, &CMaintenanceAutomaton::TreatAllCentralProxyAll);
    m_table.SetSource(KIVMMI_COMP, &CMaintenanceAutomaton::TreatAllMMIAll);
    m_table.SetSource(VERSION_COMP, &CMaintenanceAutomaton::TreatAllVersionAll);
    m_table.SetSource(APPLICATION_COMP, &CMaintenanceAutomaton::TreatAllApplicationAll);
    m_table.SetSource(ADDVALUE_CSC_COMP, &CMaintenanceAutomaton::TreatAllAddValueAll);
    // Alarm and self events are set by event type, without a default for the source. An alarm's
    // AUTO_EVENT has a handler only in STATE_MAINTENANCE_PERIPH_STATE; in other states it finds no
    // cell set here and ends in Dispatch's empty-cell trace.
    m_table.SetAllStates(ALARM_COMP, ALARM_EVENT, &CMaintenanceAutomaton::TreatAllAlarmAlarm);
    m_table.SetAllStates(SELF_COMP, TIMER_EVENT, &CMaintenanceAutomaton::TreatAllSelfTimer);
    m_table.Set(STATE_MAINTENANCE_PERIPH_STATE, ALARM_COMP, AUTO_EVENT, &CMaintenanceAutomaton::TreatAllAlarmAutoEvent);

    m_table.SetEntry(STATE_MAINTENANCE_IDENTIFICATION, &CMaintenanceAutomaton::BeginIdentification);
    m_table.SetEntry(STATE_MAINTENANCE_PERIPH_STATE, &CMaintenanceAutomaton::BeginPeripheralStates);
    m_table.SetEntry(STATE_MAINTENANCE_MENU_SELECTION, &CMaintenanceAutomaton::BeginMenuSelection);
    m_table.SetEntry(STATE_MAINTENANCE_ALARM_HISTORY, &CMaintenanceAutomaton::BeginAlarmHistory);
    m_table.SetEntry(STATE_MAINTENANCE_SW_VERSION, &CMaintenanceAutomaton::BeginSWVersion);
    m_table.SetEntry(STATE_MAINTENANCE_PERIPH_ALARM, &CMaintenanceAutomaton::BeginPeripheralAlarms);
    m_table.SetEntry(STATE_MAINTENANCE_CHS_DOOR_CONTROL, &CMaintenanceAutomaton::BeginCHSDoorControl);
    m_table.SetEntry(STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST,
                     &CMaintenanceAutomaton::BeginCoinRecyclerCountingTest);
    m_table.SetEntry(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT, &CMaintenanceAutomaton::BeginRecyclerReplenishment);
    m_table.SetEntry(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE,
                     &CMaintenanceAutomaton::BeginRecyclerReplenishmentError);
    m_table.SetEntry(STATE_MAINTENANCE_ADJUST_DISK_POSITION, &CMaintenanceAutomaton::BeginAdjustDiskPosition);
    m_table.SetEntry(STATE_MAINTENANCE_END_OF_INTERVENTION, &CMaintenanceAutomaton::BeginEndOfIntervention);
    // The CSC and TFC entries write m_state and m_nextState themselves, while the CT and secondary
    // identification entries just return AUTOMATON_OK and write neither.
    m_table.SetEntry(STATE_MAINTENANCE_CSC_INSERTION, &CMaintenanceAutomaton::BeginCSCInsertion);
    m_table.SetEntry(STATE_MAINTENANCE_TFC_INSERTION, &CMaintenanceAutomaton::BeginTFCInsertion);
    m_table.SetEntry(STATE_MAINTENANCE_CT_INSERTION, &CMaintenanceAutomaton::BeginCTInsertion);
    m_table.SetEntry(STATE_MAINTENANCE_SECONDARY_IDENTIFICATION, &CMaintenanceAutomaton::BeginSecondaryIdentification);
    m_table.SetEntry(STATE_MAINTENANCE_IDENTIFICATION_DEGRADED, &CMaintenanceAutomaton::BeginDegradedIdentification);
    m_table.SetEntry(STATE_MAINTENANCE_PASSWORD_DEGRADED, &CMaintenanceAutomaton::BeginDegradedPassword);
    m_table.SetEntry(STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN,
                     &CMaintenanceAutomaton::BeginConfirmRororoduzHopperSN);
    m_table.SetEntry(STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION,
                     &CMaintenanceAutomaton::BeginEndDegradedIdentification);
    m_table.SetEntry(STATE_MAINTENANCE_END_OF_INTERVENTION_FAILURE,
                     &CMaintenanceAutomaton::BeginEndOfInterventionFailure);
    m_table.SetEntry(STATE_MAINTENANCE_SELECTION_MODE, &CMaintenanceAutomaton::BeginMaintenanceSelectionMode);
    m_table.SetEntry(STATE_MAINTENANCE_DISPENSE_PRESALES_MODE,
                     &CMaintenanceAutomaton::BeginMaintenanceDispensePreSalesMode);
    m_table.SetEntry(STATE_MAINTENANCE_PRESALES_RETURN, &CMaintenanceAutomaton::BeginPreSalesReturn);
    m_table.SetEntry(STATE_NEWMMI_HOPPERINSERT_KEYIN_ID, &CMaintenanceAutomaton::BeginNewMMIHopperIDInsert);
    m_table.SetEntry(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM, &CMaintenanceAutomaton::BeginNewMMIHopperNBItemKeyIn);
    // Token containers.
    m_table.SetEntry(STATE_MAINTENANCE_CST_INSERTION, &CMaintenanceAutomaton::BeginCSTInsertion);
    m_table.SetEntry(STATE_MAINTENANCE_CST_EXTRACTION, &CMaintenanceAutomaton::BeginCSTExtraction);
    m_table.SetEntry(STATE_MAINTENANCE_TD_TRASHBOX_INSERT, &CMaintenanceAutomaton::BeginTDTrashBoxInsert);
    m_table.SetEntry(STATE_MAINTENANCE_TD_TRASHBOX_EXTRACT, &CMaintenanceAutomaton::BeginTDTrashBoxExtract);
    m_table.SetEntry(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS,
                     &CMaintenanceAutomaton::BeginTDTrashBoxInsertProcess);
    m_table.SetEntry(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_RESULT, &CMaintenanceAutomaton::BeginTDTrashBoxInsertResult);
    m_table.SetEntry(STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER, &CMaintenanceAutomaton::BeginDumpTokenContainer);
    m_table.SetEntry(STATE_MAINTENANCE_REINSERTION_MODULE, &CMaintenanceAutomaton::BeginModuleReinsertion);
    m_table.SetEntry(STATE_MAINTENANCE_STOCK_MANAGEMENT, &CMaintenanceAutomaton::BeginStockManagement);
    m_table.SetEntry(STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT, &CMaintenanceAutomaton::BeginCscStockManagement);
    m_table.SetEntry(STATE_MAINTENANCE_RESET_BIN, &CMaintenanceAutomaton::BeginResetBin);
    m_table.SetEntry(STATE_MAINTENANCE_RESET_TRASH, &CMaintenanceAutomaton::BeginResetTrash);
// The lists in the header are expanded twice: there to declare the entry methods, here to register
// them. Adding a line to a list does both, and a forgotten definition shows up as a link error.
// The command, menu and status lists carry more columns, of which only the state and the entry are
// used here.
#define KIV_MAINTENANCE_SET_ENTRY(state, name) m_table.SetEntry(state, &CMaintenanceAutomaton::name);
    KIV_MAINTENANCE_SYSTEM_ENTRIES(KIV_MAINTENANCE_SET_ENTRY)
    KIV_MAINTENANCE_SETTINGS_ENTRIES(KIV_MAINTENANCE_SET_ENTRY)
    KIV_MAINTENANCE_BOX_SCREEN_ENTRIES(KIV_MAINTENANCE_SET_ENTRY)
    KIV_MAINTENANCE_TEST_AND_DATA_ENTRIES(KIV_MAINTENANCE_SET_ENTRY)
    KIV_MAINTENANCE_DEVICE_SCREEN_ENTRIES(KIV_MAINTENANCE_SET_ENTRY)
#define KIV_MAINTENANCE_SET_COMMAND(state, entry, caption, command, amount, timer) \
    m_table.SetEntry(state, &CMaintenanceAutomaton::entry);
    KIV_MAINTENANCE_DEVICE_COMMANDS(KIV_MAINTENANCE_SET_COMMAND)
#undef KIV_MAINTENANCE_SET_COMMAND
#undef KIV_MAINTENANCE_SET_ENTRY
#define KIV_MAINTENANCE_SET_MENU(state, entry, builder, caption, first, last, timer) \
    m_table.SetEntry(state, &CMaintenanceAutomaton::entry);
    KIV_MAINTENANCE_MANAGER_MENUS(KIV_MAINTENANCE_SET_MENU)
#undef KIV_MAINTENANCE_SET_MENU
#define KIV_MAINTENANCE_SET_STATUS(state, entry, peripheral) m_table.SetEntry(state, &CMaintenanceAutomaton::entry);
    KIV_MAINTENANCE_STATUS_ALARM_ENTRIES(KIV_MAINTENANCE_SET_STATUS)
#undef KIV_MAINTENANCE_SET_STATUS
    m_table.SetEntry(STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN, &CMaintenanceAutomaton::BeginNewMMIMaintenancePrintKeyIn);
    m_table.SetEntry(STATE_MAINTENANCE_CHECKOUT, &CMaintenanceAutomaton::BeginNewMMIMaintenancePrintCheckoutRecepit);
    m_table.SetEntry(STATE_MAINTENANCE_CHECKOUT_HISTORY, &CMaintenanceAutomaton::BeginCheckoutHistory);
    m_table.SetEntry(STATE_MAINTENANCE_AGENT_POWER_CUT, &CMaintenanceAutomaton::BeginAgentPowerCut);
    m_table.SetEntry(STATE_MAINTENANCE_KIV_IDENTIFICATION, &CMaintenanceAutomaton::BeginKIVIdentification);
}

int CMaintenanceAutomaton::ForwardEvent(const CKIVEvent& event) {
    if (!m_pause.running) return Dispatch(event);
    // Only the pause's own timer gets through. Other timers of the automaton are held as well,
    // since the step they would interrupt is not finished.
    if (event.GetSource() == SELF_COMP && event.GetType() == TIMER_EVENT && event.GetUserType() == kPauseTimer)
        return EndPause(event);
    m_pause.held.push_back(event);
    return AUTOMATON_OK;
}

// The caller returns this result as its own, and the rest of its step runs later from EndPause, so
// anything `then` captures must outlive the caller's stack frame. One step is kept at a time: a
// call while a pause runs would replace it.
int CMaintenanceAutomaton::PauseThen(std::chrono::milliseconds pause, std::function<int()> then) {
    if (pause.count() <= 0 || m_pApplication == nullptr) return then ? then() : AUTOMATON_OK;
    m_pause.running = true;
    m_pause.then = std::move(then);
    (void)m_pApplication->AutomatonTimers()
        .Get(TIMER_OWNER_MAINTENANCE, kPauseTimer)
        .Arm(static_cast<std::uint32_t>(pause.count()));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::EndPause(const CKIVEvent& expiry) {
    // Cleared before the step runs, so that the step can itself start a new pause and have it
    // stand.
    m_pause.running = false;
    // Moved to a local first: a step that calls PauseThen assigns m_pause.then, which would
    // otherwise destroy the function while it is running. A moved-from std::function has no
    // specified content, hence the explicit null.
    const std::function<int()> then = std::move(m_pause.then);
    m_pause.then = nullptr;
    // The delayed step is treated like a handler's answer, with the same resting work and entries,
    // so it may also set m_nextState and return AUTOMATON_NEXT_STATE.
    int result = TakeRestingWork(then ? then() : AUTOMATON_OK);
    result = m_table.RunEntries(*this, result, m_states, kMaintenanceDispatch, m_pTrace, expiry);
    // A later pause holds the rest again.
    while (!m_pause.running && !m_pause.held.empty()) {
        // Taken off the queue before it is handled, so a pause it starts leaves only the later
        // events behind. With A, B and C held and A pausing, the loop stops with B and C in place,
        // and new events queue behind them.
        const CKIVEvent held = std::move(m_pause.held.front());
        m_pause.held.pop_front();
        result = Dispatch(held);
    }
    return result;
}

int CMaintenanceAutomaton::Dispatch(const CKIVEvent& event) {
    // The cell is chosen by the state before the handler runs; the handler may change m_state.
    const Table::Handler handler = m_table.Cell(m_state, event.GetSource(), event.GetType());
    if (handler == nullptr) {
        automaton_trace::EmptyCell(kMaintenanceDispatch, m_pTrace, m_state, event, &MaintenanceStateName);
        return AUTOMATON_OK;
    }
    automaton_trace::Start(kMaintenanceDispatch, m_pTrace, m_state, event);
    // m_state and m_nextState are references into m_states, so what the handler or the resting
    // work writes there is what RunEntries reads.
    const int result = TakeRestingWork((this->*handler)(event));
    return m_table.RunEntries(*this, result, m_states, kMaintenanceDispatch, m_pTrace, event);
}

// A move the handler asked for goes first and is left alone. Otherwise at most one waiting
// transition is taken per call: when a hopper confirmation moves, m_tokenContainers is not asked
// and its transition waits for a later rest. Dispatch calls this before the entries run, so a
// handler's move into a resting state does not trigger it at once.
int CMaintenanceAutomaton::TakeRestingWork(int result) {
    if (result == AUTOMATON_NEXT_STATE || !IsRestingState(m_state)) return result;
    if (const MaintenanceStep confirmation = m_hopperConfirmation.OnRest(m_state); confirmation.Moves()) {
        m_nextState = confirmation.next;
        return AUTOMATON_NEXT_STATE;
    }
    const MaintenanceStep deferred = m_tokenContainers->OnRest();
    if (!deferred.Moves()) return result;
    m_nextState = deferred.next;
    return AUTOMATON_NEXT_STATE;
}

// Goes straight to the entries, with an empty event and no handler or resting work. m_pause is not
// looked at, so the move also happens during a pause.
int CMaintenanceAutomaton::EnterState(int state) {
    m_nextState = state;
    return m_table.RunEntries(*this, AUTOMATON_NEXT_STATE, m_states, kMaintenanceDispatch, m_pTrace, CKIVEvent());
}

// The mode is ignored and the state stays as it is; only two trace lines are written.
int CMaintenanceAutomaton::SetNewMode(EMode) {
    Line(CTrace::kPrintf, "SetNewMode - START");
    Line(CTrace::kPrintf, "SetNewMode - END");
    return AUTOMATON_OK;
}

// Checks for a null trace here, so callers can write lines without a check of their own.
void CMaintenanceAutomaton::Line(int level, const std::string& text) const {
    if (m_pTrace != nullptr) m_pTrace->Line(level, text);
}
