/*
 * Runs the main automaton of a ticketing machine, with a sales and a maintenance sub-automaton
 * below it. Activate comes first: it looks up the other components, loads the context and
 * settings, applies the central parameters and activates both sub-automatons. Requests from the
 * mode manager's thread are queued as events, and OnStatus turns them into a mode change, a
 * parameter reload or a dump; other events go through the dispatch table. ChangeMode picks the
 * next main state, and RunEntries then runs the state entries. Snapshots are published after the
 * handling, so that readers need not enter the automatons.
 */
#include "Appli/src/application/CApplication.h"

#include "Appli/CMode.h"
#include "Appli/ModeEventTypes.h"
#include "Appli/src/application/links/SalesApplicationLink.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/CHistories.h"
#include "Data/IFinancialCounter.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/IParameters.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/ISalesMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "platform/Clock.h"
#include "securityagent/IApplicationSecurity.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cardreceiver/IApplicationReceiver.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/IPaymentCash.h"
#include "Services/cash/IReceiptCash.h"
#include "Services/cscreader/IApplicationReader.h"
#include "Services/framework/IDispenser.h"
#include "Services/receiptprinter/IApplicationReceiptPrinter.h"
#include "Services/receiptprinter/IReceiptLayoutPrinter.h"
#include "Services/receiptprinter/IReceiptPage.h"
#include "TicketProcessing/ITicketProcessing.h"

namespace {

// The maintenance counter of the equipment's device id.
constexpr int kDeviceIdCounter = 809;
// Central field of the standalone limits.
constexpr int kStandaloneLimitsField = 0;
constexpr std::int32_t kEventHistoryKeptSeconds = 604800;
constexpr std::uint32_t kEventHistoryDimension = 140;

// Synthetic alarms of the alarm manager behind each unavailability flag (index 11 has none).
constexpr std::array<std::int16_t, 15> kUnavailabilityAlarms = {8, 6, 4, 5, 16, 9, 11, 12, 10, 7, 13, -1, 15, 17, 18};

// ChangeMode stores the folded mode, so m_mode ends up as OUT_OF_ORDER or SHUTDOWN after a forced
// request. A forced request that follows its plain mode therefore still differs from m_mode and is
// carried out as a change.
EMode Fold(EMode mode) {
    if (mode == OUT_OF_ORDER_FORCED) return OUT_OF_ORDER;
    if (mode == SHUTDOWN_FORCED) return SHUTDOWN;
    return mode;
}

std::string ModeName(EMode mode) {
    std::string name;
    CMode::GetModeName(mode, name);
    return name;
}

template <class Interface>
Interface* Find(EComponentId id) {
    return FindComponent<Interface>(id);
}

}  // namespace

// The agent session as the mode manager and the application's context tell it.
class CApplication::AgentSession : public IAgentSessionState {
public:
    // Adapter that lets the maintenance automaton ask about the session and act on it without
    // knowing CApplication. It holds a reference only, so the application must outlive it.
    explicit AgentSession(CApplication& application) : m_application(application) {}
    // The mode manager is looked up at each call; without one the session counts as closed.
    bool IsAgentSessionOpen() override {
        IModeAccess* const mode = GetModeAccess();
        return mode != nullptr && mode->IsAgentSessionOpen();
    }
    bool IsResumingAgentSession() override { return m_application.IsResumingAgentSession(); }
    bool IsAgentAdmitted() override { return m_application.IsAgentAdmitted(); }
    bool IsDegradedIdentification() override { return m_application.IsDegradedIdentification(); }
    int GetDegradedAgentId() override { return m_application.GetAgentProfile().agentId; }
    void SetDegradedIdentification(bool on) override { m_application.SetDegradedIdentification(on); }
    void KeepAgentSession(bool resume) override { m_application.KeepAgentSession(resume ? 1 : 0); }
    // The two senders go opposite ways: this one sends the event out through the component's
    // SendEvent, while QueueToApplication puts it in the application's own queue.
    void SendToDispatcher(const CKIVEvent& event) override { (void)m_application.SendEvent(event); }
    void QueueToApplication(const CKIVEvent& event) override { (void)m_application.OnEvent(event); }
    void RequestPowerOff() override { SetAgentShutdown(STOP); }
    // Without a mode manager the request is dropped silently, and so is RequestPowerOff, which is
    // this call with STOP.
    void SetAgentShutdown(int type) override {
        if (IModeAccess* mode = GetModeAccess()) mode->RequestAgentShutdown(type);
    }

private:
    CApplication& m_application;
};

void CApplication::Lines::Line(int level, const std::string& text) {
    m_trace.Line(level, text);
    // The tap is an optional second receiver from the options; it gets each line after the real
    // trace.
    if (m_tap != nullptr) m_tap->Line(level, text);
}

CApplication::CApplication(std::uint32_t componentId) : CApplication(componentId, Options{}) {}

// The initialisers build on each other: the histories reference and the trace tap read m_options,
// the transaction reference needs m_ownTransaction, and the context, requests and identification
// take m_lines. C++ initialises members in declaration order, not in the order written here, so
// moving a declaration in the class can make one of them use a member that is not built yet.
CApplication::CApplication(std::uint32_t componentId, Options options)
    : CThreadedComponent(componentId, platform::locks::kApplication, EHandlerLock::None),
      m_options(std::move(options)),
      m_ownHistories(m_options.histories != nullptr ? nullptr : std::make_unique<CHistories>()),
      m_histories(m_options.histories != nullptr ? *m_options.histories : *m_ownHistories),
      m_lines(*(m_pTrace = std::make_unique<CTrace>("Application", 5)), m_options.traceTap),
      m_ownTransaction(std::make_unique<CTransactionInfo>(nullptr, this)),
      m_ticketTrace(std::make_unique<CTrace>("TicketTransaction", 5)),
      m_context(m_lines),
      m_timers(this),
      m_transaction(*m_ownTransaction),
      m_tpRequests(nullptr, m_transaction, m_lines),
      m_identification(m_settings, m_lines) {
    m_timers.SetTrace(&m_lines);
    // Gives GetDeviceId a fallback before LoadConfig has run: the settings still hold their
    // defaults here, so the id is 7777.
    m_configuredDeviceId.store(m_settings.deviceId);
    for (EApplicationTimer id : {APPLICATION_TIMER_SLEEPING, APPLICATION_TIMER_UPS, APPLICATION_TIMER_AUTO_REBOOT,
                                 APPLICATION_TIMER_SUB_PANEL, APPLICATION_TIMER_TOKEN_BEGIN_RETRY})
        (void)Timer(id);
    BuildTable();
    // A factory in the options replaces the built-in automaton. A replaced maintenance automaton
    // gets none of the wiring below: no session state, version source or startup events.
    m_automatons[kSalesAutomaton] =
        m_options.salesAutomaton ? m_options.salesAutomaton() : MakeSalesAutomaton(*this, m_peers);
    if (m_options.maintenanceAutomaton) {
        m_automatons[kMaintenanceAutomaton] = m_options.maintenanceAutomaton();
    } else {
        MaintenanceOptions maintenanceOptions;
        maintenanceOptions.histories = &m_histories;
        auto maintenance = std::make_unique<CMaintenanceAutomaton>(this, componentId, &m_lines, maintenanceOptions);
        // The automaton receives a plain pointer to this object, so m_agentSession has to stay
        // alive as long as the automaton may use it.
        m_agentSession = std::make_unique<AgentSession>(*this);
        maintenance->SetSessionState(m_agentSession.get());
        maintenance->SetVersionSource(m_options.versions);
        // Read on the component's thread, which CollectStartupEvents fills them on.
        maintenance->SetStartupEvents([this](std::uint16_t source) {
            // The events of a source are handed out once: the list is moved to the caller and its
            // entry erased, so a second request gives an empty list until CollectStartupEvents
            // brings new ones.
            std::list<CKIVEvent> events;
            const auto found = m_startupEvents.find(source);
            if (found != m_startupEvents.end()) {
                events = std::move(found->second);
                m_startupEvents.erase(found);
            }
            return events;
        });
        m_automatons[kMaintenanceAutomaton] = std::move(maintenance);
    }
    m_AutoRebootTimer();
    Line(CTrace::kPrintf, "CApplication end()");
}

CApplication::~CApplication() { Line(CTrace::kPrintf, "~CApplication end"); }

void CApplication::BuildTable() {
    // Starting from an empty table makes the result depend on this method alone. Most handlers are
    // registered for a whole source and so have to look at the event type and the current state
    // themselves.
    m_table.Clear();
    m_table.SetSource(MODEMNGR_COMP, &CApplication::TreatAllModeAll);
    m_table.SetSource(KIVMMI_COMP, &CApplication::TreatAllMMIAll);
    m_table.SetSource(APPLICATION_COMP, &CApplication::TreatAllAutomatonAll);
    m_table.SetSource(MAINTENANCE_COUNTER_COMP, &CApplication::TreatAllMaintenanceCounterAll);
    m_table.SetSource(COM_MSG_COMP, &CApplication::TreatAllMsgComAll);
    m_table.SetSource(SERVITUDE_COMP, &CApplication::TreatAllServitudeAll);
    m_table.SetSource(RORORODUZ_COMP, &CApplication::TreatAllRororoduzAll);
    m_table.SetSource(FRONT_READER_COMP, &CApplication::TreatAllReaderAll);
    m_table.SetSource(CST_DISPENSER_COMP, &CApplication::TreatAllMediaDispenserAll);
    m_table.SetSource(CSC_DISPENSER_COMP, &CApplication::TreatAllCscDispenserAll);
    m_table.SetSource(RECEIPT_COMP, &CApplication::TreatAllReceiptPrinterAll);
    m_table.SetSource(CENTRAL_PROXY_COMP, &CApplication::TreatAllCentralProxyAll);
    m_table.SetSource(TT_COMP, &CApplication::TreatAllTPAll);
    m_table.SetSource(VERSION_COMP, &CApplication::TreatAllVersionAll);
    m_table.SetSource(ALARM_COMP, &CApplication::TreatAllAlarmAll);
    m_table.SetSource(CSC_RECEIVER_COMP, &CApplication::TreatAllCscReceiverAll);
    m_table.SetSource(ADDVALUE_CSC_COMP, &CApplication::TreatAllAddValueAll);
    // The application's own timers share one handler in all states, so a timer that expires after
    // a state change still arrives there.
    m_table.SetAllStates(SELF_COMP, TIMER_EVENT, &CApplication::TreatAllSelfTimer);
    // Entry functions run through RunEntries once a next state has been chosen. STATE_MAIN_WELCOME
    // has none.
    m_table.SetEntry(STATE_MAIN_SALE, &CApplication::BeginStateSale);
    m_table.SetEntry(STATE_MAIN_NO_SALE, &CApplication::BeginStateNoSale);
    m_table.SetEntry(STATE_MAIN_MAINTENANCE, &CApplication::BeginStateMaintenance);
    m_table.SetEntry(STATE_NO_MODE_TEST, &CApplication::BeginStateNoModeTest);
    m_table.SetEntry(STATE_MAIN_WAIT_NEW_MODE, &CApplication::BeginStateWaitNewMode);
    m_table.SetEntry(STATE_MAIN_PRESALES, &CApplication::BeginStatePreSales);
    m_table.SetEntry(STATE_MAIN_FIRST_FUNCTION_SELECT, &CApplication::BeginFirstFunctionSelect);
}

void CApplication::Line(int level, const std::string& text) { m_lines.Line(level, text); }

CAutomatonTimer& CApplication::Timer(EApplicationTimer id) { return m_timers.Get(TIMER_OWNER_APPLICATION, id); }

// Without a mode manager the machine counts as not being in test mode.
bool CApplication::TestMode() const {
    IModeAccess* mode = GetModeAccess();
    return mode != nullptr && mode->IsTestMode();
}

const char* CApplication::MainStateName(int state) {
    // The names are indexed by the state number, so their order must follow the state constants. A
    // number outside 0 to 5 gives null, which StateText shows as, for example, "Undefined : 7".
    static constexpr const char* kNames[] = {"STATE_MAIN_WELCOME", "STATE_MAIN_SALE",
                                             "STATE_MAIN_NO_SALE", "STATE_MAIN_MAINTENANCE",
                                             "STATE_NO_MODE_TEST", "STATE_MAIN_WAIT_NEW_MODE"};
    return state >= 0 && state < 6 ? kNames[state] : nullptr;
}

namespace {

std::string StateText(int state) {
    const char* name = CApplication::MainStateName(state);
    return name != nullptr ? std::string(name) : AutomatonText("%s : %d", "Undefined", state);
}

}  // namespace

std::string CApplication::AutomatonName(int index) const {
    if (index == kSalesAutomaton) return AutomatonText("[%d]SALES_AUTOMATON", index);
    if (index == kMaintenanceAutomaton) return AutomatonText("[%d]MAINTENANCE_AUTOMATON", index);
    return AutomatonText("[%d]%s", index, "Other");
}

// Null means that no sub-automaton is in charge, which ChangeMode reads as being free to start or
// end the sale state. The test also keeps m_activeAutomaton within the array before it is used as
// an index.
ISubAutomaton* CApplication::Active() {
    return m_activeAutomaton == kSalesAutomaton || m_activeAutomaton == kMaintenanceAutomaton
               ? m_automatons[static_cast<std::size_t>(m_activeAutomaton)].get()
               : nullptr;
}

// ----------------------------------------------------------------- activation

bool CApplication::FindNeighbours() {
    // The look-ups fill a local copy, which reaches m_n only at the end. A failed activation
    // therefore leaves the former neighbours untouched and never a half-filled set.
    ApplicationNeighbours n;
    // Building this array runs all nine look-ups and fills n on the way; the loop below only
    // judges the results.
    const std::pair<bool, const char*> needed[] = {
        {(n.parameters = Find<IParameters>(PARAM_COMP)) != nullptr, "Activate() - PARAM_COMP Not Present"},
        {(n.financialCounter = Find<IFinancialCounter>(FINANCIAL_COUNTER_COMP)) != nullptr,
         "Activate() - FINANCIAL_COUNTER_COMP Not Present"},
        {(n.maintenanceCounter = Find<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP)) != nullptr,
         "Activate() - MAINTENANCE_COUNTER_COMP Not Present"},
        {(n.centralProxy = Find<ICentralProxyKIV>(CENTRAL_PROXY_COMP)) != nullptr,
         "Activate() - CENTRAL_PROXY_COMP Not Present"},
        {(n.mmi = Find<IApplicationMmi>(KIVMMI_COMP)) != nullptr, "Activate() - KIVMMI_COMP Not Present"},
        {(n.ticketProcessing = Find<ITicketProcessing>(TT_COMP)) != nullptr, "Activate() - TT_COMP Not Present"},
        {(n.servitude = Find<IModeServitude>(SERVITUDE_COMP)) != nullptr, "Activate() - SERVITUDE_COMP Not Present"},
        {(n.addValueReader = Find<IApplicationAddValue>(ADDVALUE_CSC_COMP)) != nullptr,
         "Activate() - ADDVALUE_CSC_COMP Not Present"},
        {(n.alarmManager = Find<IAlarmManager>(ALARM_COMP)) != nullptr, "Activate() - ALARM_COMP Not Present"},
    };
    // In the table's order: the first one missing is traced and ends the look-up.
    for (const auto& [present, text] : needed) {
        if (!present) {
            Line(CTrace::kError, text);
            return false;
        }
    }
    n.frontReader = Find<IApplicationReader>(FRONT_READER_COMP);
    n.ledBoard = Find<IModeLedBoard>(LED_COMP);
    n.cash = Find<IApplicationCash>(RORORODUZ_COMP);
    // Used without a null check: Activate calls this method only after it has found a mode
    // manager.
    IModeAccess* mode = GetModeAccess();
    n.bankCardReader = mode->GetComponent(BANKCARD_COMP);
    n.backReader = Find<IApplicationReader>(BACK_READER_COMP);
    n.tfcDispenser = Find<IDispenser>(TFC_DISPENSER_COMP);
    n.ctDispenser = Find<IDispenser>(CT_DISPENSER_COMP);
    n.cscDispenser = Find<IDispenser>(CSC_DISPENSER_COMP);
    n.cstDispenser = Find<IDispenser>(CST_DISPENSER_COMP);
    n.receiptPrinter = Find<IApplicationReceiptPrinter>(RECEIPT_COMP);
    n.topPanel = mode->GetComponent(TPG_COMP);
    n.cscReceiver = mode->GetComponent(CSC_RECEIVER_COMP);
    // The same component is looked up twice: cscReceiver shows that it exists, while receiver is
    // the interface the application calls and can be null even when the component is there.
    n.receiver = Find<IApplicationReceiver>(CSC_RECEIVER_COMP);
    const std::pair<const void*, const char*> optional[] = {
        {n.frontReader, "Activate() - FRONT_READER_COMP Not Present"},
        {n.ledBoard, "Activate() - LED_COMP Not Present"},
        {n.cash, "Activate() - RORORODUZ_COMP Not Present"},
        {n.bankCardReader, "Activate() - BANKCARD_COMP Not Present"},
        {n.backReader, "Activate() - BACK_READER_COMP Not Present"},
        {n.tfcDispenser, "Activate() - TFC_DISPENSER_COMP Not Present"},
        {n.ctDispenser, "Activate() - CT_DISPENSER_COMP Not Present"},
        {n.cscDispenser, "Activate() - CSC_DISPENSER_COMP Not Present"},
        {n.cstDispenser, "Activate() - CST_DISPENSER_COMP Not Present"},
        {n.receiptPrinter, "Activate() - RECEIPT_COMP Not Present"},
        {n.topPanel, "Activate() - TPG_COMP Not Present"},
        {n.cscReceiver, "Activate() - CSC_RECEIVER_COMP Not Present"},
    };
    // An absent optional component costs a warning and nothing more, so users of these pointers
    // must test them first.
    for (const auto& [present, text] : optional)
        if (present == nullptr) Line(CTrace::kWarning, text);
    // The security component is looked up after the warnings, so its absence leaves no trace line.
    n.security = Find<IApplicationSecurity>(SECURITY_COMP);
    m_n = n;
    m_tpRequests.SetTicketProcessing(n.ticketProcessing);
    m_identification.SetParameters(n.parameters);
    return true;
}

// Collects the interfaces for the sales side. Nothing is mandatory here and no absence is traced,
// so each pointer may be null. One component can appear under several interfaces: RORORODUZ_COMP
// serves as cash, cashService and receiptCash.
void CApplication::FindPeers() {
    SalesPeers p;
    p.ticketProcessing = Find<ITicketProcessing>(TT_COMP);
    p.mmi = Find<ISalesMmi>(KIVMMI_COMP);
    IModeAccess* mode = GetModeAccess();
    // Tells whether the component exists at all, which can be true while the sales interface above
    // is null.
    p.userInterface = mode != nullptr && mode->GetComponent(KIVMMI_COMP) != nullptr;
    p.frontReader = Find<IApplicationReader>(FRONT_READER_COMP);
    p.alarmManager = Find<IAlarmManager>(ALARM_COMP);
    p.centralProxy = Find<ICentralProxyKIV>(CENTRAL_PROXY_COMP);
    p.servitude = Find<IModeServitude>(SERVITUDE_COMP);
    p.maintenanceCounter = Find<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP);
    p.parameters = Find<IParameters>(PARAM_COMP);
    p.tokenDispenser = Find<IDispenser>(CST_DISPENSER_COMP);
    p.addValueReader = Find<IApplicationAddValue>(ADDVALUE_CSC_COMP);
    p.cash = Find<IPaymentCash>(RORORODUZ_COMP);
    p.cashService = Find<IModeCashService>(RORORODUZ_COMP);
    p.receiptCash = Find<IReceiptCash>(RORORODUZ_COMP);
    p.receiptPrinter = Find<IApplicationReceiptPrinter>(RECEIPT_COMP);
    p.receiptLayouts = Find<IReceiptLayoutPrinter>(RECEIPT_COMP);
    p.receiptPage = Find<IReceiptPage>(RECEIPT_COMP);
    m_peers = p;
    // The transaction record gets its own small set of the same pointers, so it has to be handed
    // over again whenever the peers are looked up anew.
    TransactionComponents record;
    record.cash = p.receiptCash;
    record.counters = p.maintenanceCounter;
    record.centralProxy = p.centralProxy;
    record.cashService = p.cashService;
    record.addValueReader = p.addValueReader;
    m_transaction.SetComponents(record);
}

void CApplication::SubscribeEvents() {
    const std::pair<std::uint16_t, EEventType> pairs[] = {
        {ALARM_COMP, ALARM_EVENT},
        {ALARM_COMP, AUTO_EVENT},
        {CENTRAL_PROXY_COMP, STATUS_EVENT},
        {CENTRAL_PROXY_COMP, AUTO_EVENT},
        {CENTRAL_PROXY_COMP, RETURN_EVENT},
        {KIVMMI_COMP, AUTO_EVENT},
        {TT_COMP, RETURN_EVENT},
        {COM_MSG_COMP, AUTO_EVENT},
        {COM_MSG_COMP, RETURN_EVENT},
        {VERSION_COMP, AUTO_EVENT},
        {WEB_COMP, AUTO_EVENT},
        {MODEMNGR_COMP, AUTO_EVENT},
        {MAINTENANCE_COUNTER_COMP, AUTO_EVENT},
    };
    for (const auto& [source, type] : pairs) (void)Subscribe(source, type);
    // Runs over the numeric component ids, both ends included, so the order of the id constants
    // matters: a component numbered inside this range is subscribed without being named.
    for (std::uint16_t source = SERVITUDE_COMP; source <= TPG_COMP; ++source) {
        (void)Subscribe(source, AUTO_EVENT);
        (void)Subscribe(source, RETURN_EVENT);
    }
    for (std::uint16_t source : {CSC_RECEIVER_COMP, ADDVALUE_CSC_COMP}) {
        (void)Subscribe(source, AUTO_EVENT);
        (void)Subscribe(source, RETURN_EVENT);
    }
}

// Reverse look-up in the alarm table: alarm 16 gives index 4, and an alarm not listed gives -1.
// The test for a negative entry keeps an argument of -1 from matching the unused index 11.
int CApplication::UnavailabilityIndexOf(std::int16_t syntheticAlarm) {
    for (std::size_t index = 0; index < kUnavailabilityAlarms.size(); ++index)
        if (kUnavailabilityAlarms[index] >= 0 && kUnavailabilityAlarms[index] == syntheticAlarm)
            return static_cast<int>(index);
    return -1;
}

const void* CApplication::UnavailabilityDevice(int index) const {
    // The order must match kUnavailabilityAlarms index by index. The cash component stands at 5 to
    // 8 because four separate alarms concern it, and index 11 has neither alarm nor device.
    const void* const devices[15] = {m_n.frontReader,  m_n.tfcDispenser,   m_n.cscDispenser,   m_n.ctDispenser,
                                     m_n.cstDispenser, m_n.cash,           m_n.cash,           m_n.cash,
                                     m_n.cash,         m_n.receiptPrinter, m_n.bankCardReader, nullptr,
                                     m_n.backReader,   m_n.cscReceiver,    m_n.addValueReader};
    return index >= 0 && index < 15 ? devices[index] : nullptr;
}

// Needs the alarm manager, so it runs after FindNeighbours has succeeded. Index 11 is skipped and
// keeps whatever value it had.
void CApplication::ComputeUnavailabilityFlags() {
    for (std::size_t index = 0; index < m_unavailability.size(); ++index) {
        const std::int16_t alarm = kUnavailabilityAlarms[index];
        if (alarm < 0) continue;
        SAlarmRecord record{};
        // A state that cannot be read counts as no alarm; only a successful read with value 1
        // makes it active.
        const bool active = m_n.alarmManager->GetAlarmState(ALARM_COMP, alarm, record) == 0 && record.value == 1;
        // An absent device is unavailable whatever its alarm says: with no cstDispenser, flag 4 is
        // 1 even while alarm 16 is inactive.
        m_unavailability[index] = (UnavailabilityDevice(static_cast<int>(index)) == nullptr || active) ? 1 : 0;
        if (index == 2) {
            Line(CTrace::kPrintf, AutomatonText("for m_cscDispenserKo l_state [%d]", active ? 1 : 0));
            Line(CTrace::kPrintf, AutomatonText("m_HWstate.m_cscDispenserKo [%d]", m_unavailability[index]));
        }
    }
}

void CApplication::LoadConfig() {
    LoadApplicationSettings(m_settings, m_lines);
    // The level can be set only now, since it comes from the settings just read; the lines traced
    // while loading still used the former level.
    m_pTrace->SetTraceLevel(m_settings.traceLevel);
    Line(CTrace::kPrintf, "End of LoadConfig( void )");
    if (m_n.maintenanceCounter != nullptr &&
        m_n.maintenanceCounter->SetValue(kDeviceIdCounter, static_cast<std::int32_t>(m_settings.deviceId), true) != 0)
        Line(CTrace::kError, "LoadConfig() - the device id could not be stored");
    // The configured id is stored before the counter pointer is published. A GetDeviceId call that
    // finds the pointer but cannot read the counter then falls back on the loaded id and not on
    // the default.
    m_configuredDeviceId.store(m_settings.deviceId);
    m_deviceIdCounters.store(m_n.maintenanceCounter);
}

int CApplication::Activate() {
    Line(CTrace::kPrintf, "Activate - START");
    int result = AUTOMATON_FAILED;
    // Done before the checks below, so the sales peers are refreshed even when activation then
    // fails.
    FindPeers();
    if (GetModeAccess() != nullptr && FindNeighbours()) {
        result = AUTOMATON_OK;
        // The order matters from here on: the flags need the alarm manager that FindNeighbours
        // found, and ApplyParameters traces timeouts that LoadConfig reads. The result of
        // ApplyParameters is dropped, so an absent central field does not fail the activation.
        SubscribeEvents();
        ComputeUnavailabilityFlags();
        m_context.Load();
        LoadConfig();
        (void)ApplyParameters();
        const int language = m_n.parameters->GetDefaultLanguage();
        if (IModeAccess* mode = GetModeAccess()) mode->SetLanguage(language);
        if (m_n.receiptPrinter != nullptr) m_n.receiptPrinter->SetReceiptLanguage(language);
        UpdateMMIicons();
        UpdateServitudeLights();
        if (m_n.cash != nullptr) {
            std::uint8_t doors[12] = {};
            // The door counts as open only when the state was read and its first byte is not 0; a
            // failed read is handled as closed.
            const bool open = m_n.cash->GetDoorsState(doors, sizeof doors) == 0 && doors[0] != 0;
            Line(CTrace::kInfo, open ? "Application-Active - DOOR_OPEN: set resetAR to true"
                                     : "Application-Active - DOOR_CLOSE: set resetAR to false");
            (void)m_n.cash->ResetAR(open);
        }
        // The sub-automatons are activated once context, settings and parameters are in place, and
        // before the front reader can start reporting cards.
        for (auto& automaton : m_automatons) automaton->Activate();
        if (m_n.frontReader != nullptr && m_n.frontReader->StartDetection() != 0) {
            // A front reader that is present but cannot start detection fails the activation,
            // while an absent one does not. What was set up before stays as it is.
            result = AUTOMATON_FAILED;
            Line(CTrace::kError, "In BeginState_CommonRoutine() error on FRONT_READER_COMP detection start.");
        }
        if (m_n.topPanel != nullptr) Line(CTrace::kPrintf, "Activate() - TPG_COMP started by its service");
    }
    Line(CTrace::kPrintf, "Activate - END");
    return result;
}

int CApplication::Disable() {
    Line(CTrace::kPrintf, "Disable() -> Not implemented !!! ");
    return 0;
}

// Applies the central parameters again; Application.ini is not read a second time, as LoadConfig
// runs only from Activate.
int CApplication::ReloadConfig() {
    // The mode manager's thread: queued, as the values are the component's thread's.
    CKIVEvent event(MODEMNGR_COMP, STATUS_EVENT);
    event.SetUserType(modeevent::kReloadConfigRequest);
    (void)OnEvent(event);
    // Says nothing about the outcome: the parameters are applied later on the component's thread,
    // and problems show in the traces of ApplyParameters.
    return 0;
}

int CApplication::ApplyParameters() {
    Line(CTrace::kPrintf, "ReloadConfig - START");
    IParameters* parameters = m_n.parameters;
    if (parameters == nullptr) {
        Line(CTrace::kError, "ReloadConfig - unable to load configuration / parameters not found");
        return AUTOMATON_FAILED;
    }
    // Ends as 0, or as 4 once a central field was absent. The method goes on after such a field
    // and leaves its old value in place, so one gap does not block the remaining parameters.
    int result = 0;
    // The fields read below are all in the central parameter files: one presence check covers them.
    const bool loaded = parameters->DoesFieldExist(kStandaloneLimitsField, 0, 0);
    auto missing = [&](const char* text) {
        Line(CTrace::kError, text);
        result = 4;
    };
    if (loaded) {
        m_maxStandaloneTransactions = static_cast<std::uint32_t>(parameters->Get_EEP_NbTransactionMAX());
        m_maxStandaloneAmount = static_cast<std::uint32_t>(parameters->Get_EEP_NbAmountMAX());
    } else {
        missing("ReloadConfig - E_EEP_NBAMOUNTMAX not found");
    }
    Line(CTrace::kInfo,
         AutomatonText("ReloadConfig - Actual Max Standalone Transaction = %d Max Standalone Payment = "
                       "$%d ",
                       static_cast<int>(m_maxStandaloneTransactions), static_cast<int>(m_maxStandaloneAmount)));
    if (loaded) {
        const int cancel = parameters->Get_EWT_CancelTimeOutPeriod();
        // The period is in seconds: 30 becomes 30000 ms. A value outside 10 to 90, such as 95, is
        // traced and the former timeout kept, without changing the result.
        if (cancel >= 10 && cancel <= 90)
            m_cancelTimeoutMs = cancel * 1000;
        else
            Line(CTrace::kError, AutomatonText("ReloadConfig - E_EWT_CANCELTIMEOUTPERIOD bad value read : %d", cancel));
    } else {
        missing("ReloadConfig - E_EWT_CANCELTIMEOUTPERIOD not found");
    }
    Line(CTrace::kInfo, AutomatonText("ReloadConfig - Actual cancel TimeOut (ms) = %d ", m_cancelTimeoutMs));
    Line(CTrace::kInfo,
         AutomatonText("ReloadConfig - Actual Warning TimeOut (ms) = %d ", m_settings.warningMsgTimeoutMs));
    Line(CTrace::kInfo, AutomatonText("ReloadConfig - Actual Error TimeOut (ms) = %d ", m_settings.errorMsgTimeoutMs));

    if (loaded)
        m_transactionsToDisplay = parameters->Get_TFA_NbTransactionDisplay(0);
    else
        missing("ReloadConfig - E_TFA_NBTRANSACTIONDISPLAY not found");
    Line(CTrace::kInfo, AutomatonText("ReloadConfig - transactions to display = %d", m_transactionsToDisplay));
    m_histories.Transactions().Resize(static_cast<std::uint32_t>(m_transactionsToDisplay), m_pTrace.get());

    // The event history keeps at least the last week, then 140 records.
    std::vector<EventHistoryRecord> events;
    CEventHistoryProcessing& eventHistory = m_histories.Events();
    eventHistory.GetAll(events);
    // With no records there is nothing to measure, so neither resize is made.
    if (!events.empty()) {
        const auto now = static_cast<std::int64_t>(platform::NowSeconds());
        // Counts from the front and stops at the first record that is 604800 seconds old or older,
        // so it relies on the newest record coming first.
        std::uint32_t recent = 0;
        while (recent < events.size() && now - events[recent].eventTime < kEventHistoryKeptSeconds) ++recent;
        eventHistory.Resize(recent, m_pTrace.get());
        eventHistory.Resize(kEventHistoryDimension, m_pTrace.get());
    }

    // These two sizes, like the token limit further down, are read even when the presence check
    // failed.
    m_incidentHistorySize = parameters->GetNbElementsInIncidentHistory();
    m_bnaHistorySize = parameters->GetNbElementsInBNAHistory();
    Line(CTrace::kInfo, AutomatonText("ReloadConfig - incident history size = %d", m_incidentHistorySize));
    Line(CTrace::kInfo, AutomatonText("ReloadConfig - banknote history size = %d", m_bnaHistorySize));
    m_histories.Incidents().Resize(static_cast<std::uint32_t>(m_incidentHistorySize), m_pTrace.get());
    m_histories.BankNotes().Resize(static_cast<std::uint32_t>(m_bnaHistorySize), m_pTrace.get());

    if (loaded)
        m_alarmsToDisplay = parameters->Get_TFA_NbAlarmDisplay(0);
    else
        missing("ReloadConfig - E_TFA_NBALARMDISPLAY not found");
    Line(CTrace::kInfo, AutomatonText("ReloadConfig - alarms to display = %d", m_alarmsToDisplay));
    if (m_n.alarmManager != nullptr)
        m_n.alarmManager->ResizeAlarmHistory(static_cast<std::uint32_t>(m_alarmsToDisplay));

    if (loaded) {
        m_pinEntryRetries = parameters->Get_EEM_PINEntryRetries(0);
        // Read in seconds and kept in milliseconds: 20 becomes 20000, and the trace below divides
        // it back.
        m_pinEntryTimeoutMs = parameters->Get_EEM_PINEntryTimeout(0) * 1000;
    } else {
        missing("ReloadConfig - E_EEM_PINENTRYRETRIES not found");
        missing("ReloadConfig - E_EEM_PINENTRYTIMEOUT not found");
    }
    Line(CTrace::kInfo, AutomatonText("ReloadConfig - number of PIN retries set to %i", m_pinEntryRetries));
    Line(CTrace::kInfo, AutomatonText("ReloadConfig - Agent PIN timeout set to %i secs", m_pinEntryTimeoutMs / 1000));

    const int tokens = parameters->GetTokenMultiSaleMaxNb();
    // Only 1 to 10 is accepted; with any other number the former limit stays.
    if (tokens >= 1 && tokens <= 10)
        m_maxTokensPerSale = tokens;
    else
        Line(CTrace::kError, AutomatonText("ReloadConfig - bad value read from EOD = %d ", tokens));

    // A reload after start-up lowers the ticket-processing alarm. While the mode is still INIT it
    // is left alone, and VerifyApplicationAlarms runs in both cases.
    if (m_mode != INIT) SignalApplicationAlarm(kApplicationAlarmTicketProcessing, false);
    VerifyApplicationAlarms();
    Line(CTrace::kPrintf, AutomatonText("ReloadConfig - END [%d]", result));
    return result;
}

// The three requests of the mode manager end here and do not reach the dispatch table. A status of
// the central proxy is used first and then dispatched like any other event.
int CApplication::OnStatus(CKIVEvent& event) {
    if (event.GetSource() == MODEMNGR_COMP && event.GetUserType() == modeevent::kNewModeRequest)
        return ChangeMode(static_cast<EMode>(event.GetStatus()));
    if (event.GetSource() == MODEMNGR_COMP && event.GetUserType() == modeevent::kReloadConfigRequest)
        return ApplyParameters();
    if (event.GetSource() == MODEMNGR_COMP && event.GetUserType() == modeevent::kAutoDumpingRequest) {
        Line(CTrace::kInfo, "StartAutoDumping Start");
        RunAutoDumping();
        // This path does not pass through ProcessEvent, so it has to publish the snapshots itself.
        PublishSnapshots();
        Line(CTrace::kInfo, "StartAutoDumping End");
        return 0;
    }
    if (event.GetSource() == CENTRAL_PROXY_COMP && event.GetUserType() == 2) {
        m_standalone.store(event.GetStatus() != 0);
        // Status 0 ends the standalone state, so the count and amount gathered during it start
        // again from 0. They are saved at once, because otherwise a restart would bring the old
        // totals back.
        if (event.GetStatus() == 0) {
            m_context.Image().standaloneCount = 0;
            m_context.Image().standaloneAmount = 0;
            m_context.Save();
        }
        VerifyApplicationAlarms();
    }
    return ProcessEvent(event);
}

int CApplication::ProcessEvent(const CKIVEvent& event) {
    // The hold queue sees the event before any handler does, so handlers work with a queue that
    // already knows about it.
    m_holdQueue.Observe(event);
    const int result = m_table.Dispatch(*this, event, m_states, kApplicationDispatch, &m_lines);
    PublishSnapshots();
    return result;
}

// A mode change brings no event of its own to the table, so the entry functions get a neutral one
// in the application's name.
int CApplication::RunEntries(int result) {
    return m_table.RunEntries(*this, result, m_states, kApplicationDispatch, &m_lines,
                              CKIVEvent(SELF_COMP, AUTO_EVENT));
}

// ----------------------------------------------------------------- mode manager

void CApplication::SetNewMode(EMode mode) {
    // The mode manager's thread: queued, so that it never waits for our lock while holding its own.
    CKIVEvent event(MODEMNGR_COMP, STATUS_EVENT);
    event.SetUserType(modeevent::kNewModeRequest);
    // The mode travels in the status field, and OnStatus casts it back to EMode.
    event.SetStatus(static_cast<std::int16_t>(mode));
    (void)OnEvent(event);
}

void CApplication::CollectStartupEvents() {
    IModeAccess* const mode = GetModeAccess();
    if (mode == nullptr) return;
    // The events are gathered in a local map first and then appended to those the maintenance has
    // not yet fetched, so older events of a source stay in front of newer ones. The splice moves
    // the list nodes without copying events.
    std::map<std::uint16_t, std::list<CKIVEvent>> taken;
    for (std::uint16_t source = SERVITUDE_COMP; source <= ADDVALUE_CSC_COMP; ++source) {
        std::list<CKIVEvent> events;
        mode->GetStartupEvt(source, events);
        if (!events.empty()) taken[source] = std::move(events);
    }
    for (auto& [source, events] : taken) m_startupEvents[source].splice(m_startupEvents[source].end(), events);
}

// Works in a fixed order: tell the active sub-automaton, choose the main state, store the mode,
// handle the first change after INIT, send the session event and run the entries. A request for
// the current mode skips all of this except the entries and the snapshots.
int CApplication::ChangeMode(EMode newMode) {
    CollectStartupEvents();
    const std::string current = ModeName(m_mode);
    const std::string next = ModeName(newMode);
    int result = AUTOMATON_OK;
    if (newMode != m_mode) {
        std::string stateText = "No Change";
        bool sessionBegin = false;
        bool sessionEnd = false;
        m_previousMode = m_mode;
        // The sub-automaton is told while m_mode still holds the old mode, and whether or not the
        // main state will change. It is thereby the one that learns of a mode it must handle
        // later.
        if (ISubAutomaton* automaton = Active()) {
            Line(CTrace::kInfo, AutomatonText("SetNewMode - Tell SubAutomaton[%d] to change mode from %s => %s",
                                              m_activeAutomaton, current.c_str(), next.c_str()));
            automaton->SetNewMode(newMode);
        }
        // Only notes the wish: the state itself changes when RunEntries gets AUTOMATON_NEXT_STATE
        // at the end, so a later call can still override an earlier one.
        auto go = [&](int state) {
            m_states.next = state;
            result = AUTOMATON_NEXT_STATE;
        };
        switch (newMode) {
            case IN_SERVICE:
                // A sub-automaton already at work keeps control, and no new session begins.
                if (Active() == nullptr) {
                    go(STATE_MAIN_SALE);
                    sessionBegin = true;
                }
                break;
            case OUT_OF_SERVICE:
            case OUT_OF_ORDER:
                if (m_mode == IN_SERVICE && Active() != nullptr) break;  // a sale goes on
                // Outside a running activity, test mode has its own state and sends no session
                // event. Otherwise the machine stops selling, unless the maintenance is in charge;
                // then the main state stays and the wish is only traced.
                if (TestMode()) {
                    go(STATE_NO_MODE_TEST);
                } else if (m_activeAutomaton != kMaintenanceAutomaton) {
                    go(STATE_MAIN_NO_SALE);
                    sessionEnd = true;
                } else {
                    Line(
                        CTrace::kInfo,
                        AutomatonText("SetNewMode(In Maintenance) -Record current SubAutomaton[%d] want to change mode "
                                      "from %s => %s",
                                      m_activeAutomaton, current.c_str(), next.c_str()));
                }
                break;
            case SHUTDOWN:
                // A running activity is not cut off when the machine was in service or the agent
                // logged on in degraded mode. Only the main state is held back: m_mode still
                // becomes SHUTDOWN below.
                if ((m_mode == IN_SERVICE || m_degradedIdentification) && Active() != nullptr) break;
                DisplayScreen(4);
                go(STATE_MAIN_NO_SALE);
                sessionEnd = true;
                break;
            case OUT_OF_ORDER_FORCED:
            case SHUTDOWN_FORCED:
                // Unlike the plain modes, the forced ones do not ask whether a sub-automaton is
                // active.
                go(STATE_MAIN_NO_SALE);
                sessionEnd = true;
                break;
            case INIT:
                break;
        }
        if (result == AUTOMATON_NEXT_STATE) stateText = StateText(m_states.next);
        m_mode = Fold(newMode);
        // True only for the first change after start-up. A context that says maintenance was under
        // way overrides the state chosen above, so INIT to IN_SERVICE then leads to
        // STATE_MAIN_MAINTENANCE and not to STATE_MAIN_SALE.
        if (m_previousMode == INIT) {
            if (m_context.Image().resumeMaintenance != 0) {
                go(STATE_MAIN_MAINTENANCE);
                stateText = StateText(m_states.next);
                // The session end is sent right below, so both flags are cleared to keep the
                // common block from sending a second event. As that block is skipped,
                // m_previousMode stays INIT.
                sessionBegin = sessionEnd = false;
                SendSessionEvent(false, AUTOMATON_NEXT_STATE);
            } else if (m_n.cash != nullptr) {
                if (m_n.cash->BoxSecuDenyOpening(0) != 0)
                    Line(CTrace::kError, "SetNewMode - Box Security : failed");
                else
                    Line(CTrace::kInfo, "SetNewMode - Box Security : Denied door open at startup");
            }
        }
        Line(CTrace::kInfo, AutomatonText("SetNewMode - Mode  change : %s => %s", current.c_str(), next.c_str()));
        Line(CTrace::kInfo, AutomatonText("SetNewMode - State change : %s", stateText.c_str()));
        if (sessionBegin || sessionEnd) {
            SendSessionEvent(sessionBegin, static_cast<std::int16_t>(result));
            // Once a session event has gone out, the previous mode is set equal to the current
            // one, so the mode left behind is no longer available from it.
            m_previousMode = m_mode;
            m_maintenanceEntered = false;
        }
    }
    // Runs last, so that the entry functions already see the new m_mode and the updated session
    // fields.
    result = RunEntries(result);
    PublishSnapshots();
    return result;
}

void CApplication::SendSessionEvent(bool begin, std::int16_t status) {
    CKIVEvent event(m_id, AUTO_EVENT);
    event.SetUserType(begin ? modeevent::kSessionBegin : modeevent::kSessionEnd);
    event.SetStatus(status);
    // Begin and end differ in the user type and also in this value: -1 for begin, -2 for end.
    event.AddLong(0, begin ? -1 : -2);
    (void)SendEvent(event);
}

// The event carries the given source, so the table treats it as if that component had sent it. It
// goes through the queue, which lets the handler now running finish first.
void CApplication::QueueToSelf(std::uint16_t source, std::int16_t userType, std::int16_t status) {
    CKIVEvent event(source, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    (void)OnEvent(event);
}

// Starts the log-in by queueing an event in the name of SERVITUDE_COMP, so it takes the same path
// through the table as a real one. The method returns before the log-in has begun.
void CApplication::StartLogIn() {
    Line(CTrace::kPrintf, "StartLogIn ");
    CKIVEvent event(SERVITUDE_COMP, AUTO_EVENT);
    event.SetUserType(16);
    event.AddLong(3, 0);
    event.AddLong(4, 0);
    (void)OnEvent(event);
    Line(CTrace::kPrintf, "StartLogIn End");
}

void CApplication::PublishSnapshots() {
    // The sales automaton is asked here, on the thread that runs it, and others read only the
    // stored answer. The value is as fresh as the last event or mode change handled.
    m_saleInProgress.store(m_automatons[kSalesAutomaton]->IsActiveTransaction());
    PublishAgent();
}

int CApplication::GetDeviceId() {
    std::int32_t value = 0;
    // The pointer is loaded once, so the test and the call use the same object. Before LoadConfig
    // has published it, or when the read fails, the configured id is returned.
    IMaintenanceCounter* const counters = m_deviceIdCounters.load();
    if (counters == nullptr || counters->GetValue(kDeviceIdCounter, value) != 0)
        return static_cast<int>(m_configuredDeviceId.load());
    return value;
}

ReceiptClaimTransaction CApplication::GetClaimTransaction() { return m_transaction.GetClaimTransaction(); }

void CApplication::SignalApplicationAlarm(std::int16_t alarm, bool raised) {
    // Without an alarm manager the signal is dropped, which lets callers skip the test.
    if (m_n.alarmManager != nullptr) (void)m_n.alarmManager->SignalAlarm(APPLICATION_COMP, alarm, raised ? 1 : 0);
}
