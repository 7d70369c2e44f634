// Activation, the start of an intervention and its first and last states.
#include <memory>
#include <utility>

#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Data/LogEventRecords.h"
#include "Monitoring/SAlarmRecord.h"

#include "Appli/IModeNeighbours.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/boxes/CMaintenanceAutomaton_specific.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/TokenDispenserTest.h"
#include "Appli/src/maintenance/systemcontrol/IdentityScreens.h"
#include "Appli/src/maintenance/systemcontrol/OperatingModes.h"
#include "Appli/src/maintenance/systemcontrol/SystemControlLinks.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/CCheckoutHistoryProcessing.h"
#include "Data/IFinancialCounter.h"
#include "Data/ILog.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/IParameters.h"
#include "KivCore/IModeIdentity.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "mmi/IAgentDeviceScreens.h"
#include "mmi/IAgentSystemScreens.h"
#include "mmi/IAgentTestScreens.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IDeviceTestScreens.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/IRecyclerScreens.h"
#include "Monitoring/IAlarmManager.h"
#include "MsgCom/IMsgCom.h"
#include "securityagent/IApplicationSecurity.h"
#include "Services/addvalue/IAddValueReaderTests.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cardreceiver/ICardReceiverTrash.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/ICashAcceptanceTest.h"
#include "Services/cash/ICashDeviceTests.h"
#include "Services/cash/IChangeModuleCash.h"
#include "Services/cash/IMaintenanceBoxCash.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/cash/IMaintenanceCashCommands.h"
#include "Services/cscreader/IApplicationReader.h"
#include "Services/framework/IDeviceTest.h"
#include "Services/framework/IDispenser.h"
#include "Services/receiptprinter/IApplicationReceiptPrinter.h"
#include "Services/receiptprinter/IReceiptPage.h"
#include "Services/receiptprinter/IReceiptPrinterTest.h"
#include "Services/servitude/IServitudeTests.h"
#include "TicketProcessing/ITicketProcessing.h"

// Connects the maintenance automaton to its components and runs the start and the end of an
// agent's visit. Activate fills m_n and m_peers, loads the settings and then builds the helpers
// that use them. StartSelection chooses the first state from the session and runs state entries
// until one stops asking for the next; BeginEndOfIntervention closes the visit or asks for the
// door to be closed. FindNeighbours collects into a local record and stores it in m_n on both
// exits, returning false when a required component is missing.
bool CMaintenanceAutomaton::FindNeighbours() {
    ApplicationNeighbours n;
    // The assignments are part of the initialiser, so the required look-ups run in this order
    // before the loop tests the first result. In the screen entry the second look-up is skipped
    // when the first gives null.
    const std::pair<bool, const char*> needed[] = {
        {(n.maintenanceCounter = FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP)) != nullptr,
         "Activate - could not retrieve MAINTENANCE_COUNTER_COMP interface"},
        {(n.mmi = FindComponent<IApplicationMmi>(KIVMMI_COMP)) != nullptr &&
             (m_pMaintenanceMmi = FindComponent<IMaintenanceMmi>(KIVMMI_COMP)) != nullptr,
         "Activate - could not retrieve KIVMMI_COMP interface"},
        {(n.parameters = FindComponent<IParameters>(PARAM_COMP)) != nullptr,
         "Activate - could not retrieve PARAM_COMP interface"},
        {(n.alarmManager = FindComponent<IAlarmManager>(ALARM_COMP)) != nullptr,
         "Activate - could not retrieve ALARM_COMP interface"},
        {(n.centralProxy = FindComponent<ICentralProxyKIV>(CENTRAL_PROXY_COMP)) != nullptr,
         "Activate - could not retrieve CENTRAL_PROXY_COMP interface"},
    };
    // The first one missing ends the look-up; the optional ones stay null.
    for (const auto& [present, text] : needed) {
        if (!present) {
            Line(CTrace::kError, text);
            // What was found is kept on failure too, because Activate goes on and reads m_n.
            m_n = n;
            return false;
        }
    }
    IModeAccess* const mode = GetModeAccess();
    n.servitude = FindComponent<IModeServitude>(SERVITUDE_COMP);
    n.addValueReader = FindComponent<IApplicationAddValue>(ADDVALUE_CSC_COMP);
    n.ledBoard = FindComponent<IModeLedBoard>(LED_COMP);
    n.cash = FindComponent<IApplicationCash>(RORORODUZ_COMP);
    n.bankCardReader = mode->GetComponent(BANKCARD_COMP);
    n.frontReader = FindComponent<IApplicationReader>(FRONT_READER_COMP);
    n.backReader = FindComponent<IApplicationReader>(BACK_READER_COMP);
    n.receiptPrinter = FindComponent<IApplicationReceiptPrinter>(RECEIPT_COMP);
    n.cstDispenser = FindComponent<IDispenser>(CST_DISPENSER_COMP);
    n.cscDispenser = FindComponent<IDispenser>(CSC_DISPENSER_COMP);
    n.ctDispenser = FindComponent<IDispenser>(CT_DISPENSER_COMP);
    n.tfcDispenser = FindComponent<IDispenser>(TFC_DISPENSER_COMP);
    // The log has a member of its own and is not part of the neighbours record.
    m_pLog = FindComponent<ILog>(LOG_COMP);
    n.cscReceiver = mode->GetComponent(CSC_RECEIVER_COMP);
    // The checkout records the audit registers of its group.
    n.financialCounter = FindComponent<IFinancialCounter>(FINANCIAL_COUNTER_COMP);
    // The pointers are only compared with null, so const void* lets interfaces of different types
    // share one table.
    const std::pair<const void*, const char*> optional[] = {
        {n.servitude, "SERVITUDE_COMP"},
        {n.addValueReader, "ADDVALUE_CSC_COMP"},
        {n.ledBoard, "LED_COMP"},
        {n.cash, "RORORODUZ_COMP"},
        {n.bankCardReader, "BANKCARD_COMP"},
        {n.frontReader, "FRONT_READER_COMP"},
        {n.backReader, "BACK_READER_COMP"},
        {n.receiptPrinter, "RECEIPT_COMP"},
        {n.cstDispenser, "CST_DISPENSER_COMP"},
        {n.cscDispenser, "CSC_DISPENSER_COMP"},
        {n.ctDispenser, "CT_DISPENSER_COMP"},
        {n.tfcDispenser, "TFC_DISPENSER_COMP"},
        {m_pLog, "LOG_COMP"},
        {n.cscReceiver, "CSC_RECEIVER_COMP"},
        {n.financialCounter, "FINANCIAL_COUNTER_COMP"},
    };
    // A missing optional component costs a warning and nothing more; code that uses one has to
    // test its pointer.
    for (const auto& [present, name] : optional)
        if (present == nullptr)
            Line(CTrace::kWarning, AutomatonText("Activate - could not retrieve %s interface", name));
    m_n = n;
    return true;
}

// Asks the same components for their narrower interfaces: five from KIVMMI_COMP and six from
// RORORODUZ_COMP, for example. Nothing is traced here when one is missing, so users of m_peers
// must expect null. The record is replaced as a whole.
void CMaintenanceAutomaton::ResolvePeers() {
    MaintenancePeers peers;
    peers.testScreens = FindComponent<IAgentTestScreens>(KIVMMI_COMP);
    peers.systemScreens = FindComponent<IAgentSystemScreens>(KIVMMI_COMP);
    peers.deviceScreens = FindComponent<IAgentDeviceScreens>(KIVMMI_COMP);
    peers.deviceTestScreens = FindComponent<IDeviceTestScreens>(KIVMMI_COMP);
    peers.recyclerScreens = FindComponent<IRecyclerScreens>(KIVMMI_COMP);
    peers.cash = FindComponent<IMaintenanceCash>(RORORODUZ_COMP);
    peers.cashTests = FindComponent<ICashDeviceTests>(RORORODUZ_COMP);
    peers.acceptanceCash = FindComponent<ICashAcceptanceTest>(RORORODUZ_COMP);
    peers.boxCash = FindComponent<IMaintenanceBoxCash>(RORORODUZ_COMP);
    peers.cashCommands = FindComponent<IMaintenanceCashCommands>(RORORODUZ_COMP);
    peers.changeModule = FindComponent<IChangeModuleCash>(RORORODUZ_COMP);
    peers.servitudeTests = FindComponent<IServitudeTests>(SERVITUDE_COMP);
    peers.temperatureTest = FindComponent<ITemperatureTest>(SERVITUDE_COMP);
    peers.readerTest = FindComponent<IDeviceTest>(FRONT_READER_COMP);
    peers.cardPresence = FindComponent<ICardPresence>(FRONT_READER_COMP);
    peers.terminalTest = FindComponent<IDeviceTest>(BANKCARD_COMP);
    peers.printerTest = FindComponent<IReceiptPrinterTest>(RECEIPT_COMP);
    peers.receiptPage = FindComponent<IReceiptPage>(RECEIPT_COMP);
    peers.cardTrash = FindComponent<ICardReceiverTrash>(CSC_RECEIVER_COMP);
    peers.addValueTests = FindComponent<IAddValueReaderTests>(ADDVALUE_CSC_COMP);
    peers.msgCom = FindComponent<IMsgCom>(COM_MSG_COMP);
    peers.version = FindComponent<IModeVersion>(VERSION_COMP);
    peers.security = FindComponent<IApplicationSecurity>(SECURITY_COMP);
    peers.tickets = FindComponent<ITicketProcessing>(TT_COMP);
    m_peers = peers;
}

int CMaintenanceAutomaton::Activate() {
    Line(CTrace::kInfo, "Activate - START");
    // A failure does not stop the activation: the helpers are still built with what was found, and
    // the caller learns of it from the value returned at the end.
    const int result = FindNeighbours() ? AUTOMATON_OK : AUTOMATON_FAILED;
    ResolvePeers();
    // Both components are optional, so the list can hold null pointers.
    m_moduleInitList.push_back(m_n.cstDispenser);
    m_moduleInitList.push_back(m_n.cash);
    // The checkout history the checkout screens read.
    if (CHistories* histories = m_keptHistories.Get()) (void)histories->Checkouts();
    // The settings come before the helpers: MakeFirstInitialisation copies the UDP bounds from
    // them and BridgeLinks takes the addresses of the equipment types.
    LoadMaintenanceSettings(CIniFile("Maintenance"), m_settings, m_pTrace);
    MakeSystemSettings();
    MakeSystemControl();
    // Passes on m_systemControlLinks as a raw pointer, so those links have to be set before this
    // call and must not be replaced while the identity screens use them.
    MakeFirstInitialisation();
    MakeTagsTest();
    MakeBnaStatus();
    MakeResetScreens();
    MakeAcceptanceTest();
    MakeRecyclerReplenishment();
    MakeTokenDispenserTest();
    MakeChangeModule();
    MakeDeviceTests();
    MakeHistoryDataScreens();
    MakeCashReports();
    MakeBoxEvents();
    MakePeripheralScreens();
    MakeDeviceCommands();
    ReadAgentLists();
    m_rights.Load(CIniFile("Maintenance"));
    MakeAgentLogon();
    MakeInterventionLocks();
    MakeCardLoaderTest();
    // Taken this late because the links point into m_tagsTest when there is one; if it were made
    // afterwards, the bridge would go without the tag-test links.
    const MaintenanceBridgeLinks links = BridgeLinks();
    MaintenanceBridgePorts ports;
    // Comes from ResolvePeers, while the servitude and the alarms come from FindNeighbours, so
    // both must have run.
    ports.cash = m_peers.boxCash;
    ports.servitude = m_n.servitude;
    ports.alarms = m_n.alarmManager;
    // The coin module's re-initialisation: the automaton's next events wait, the thread does not.
    ports.pause = [this](int milliseconds) { (void)PauseThen(std::chrono::milliseconds(milliseconds), nullptr); };
    m_pMaintenanceBridge = std::make_unique<CMaintenanceAutomaton_specific>(links, m_pApplication, m_n.centralProxy,
                                                                            m_n.maintenanceCounter, ports);
    (void)m_pMaintenanceBridge->StartPendingHopperActions();
    MakeCashOperations();
    ActivateDevices();
    Line(CTrace::kInfo, AutomatonText("Activate - END - %d", result));
    return result;
}

// Hands out addresses of the automaton's own members instead of copies, so both sides work on the
// same values. The members must stay in place for as long as the bridge uses the links.
MaintenanceBridgeLinks CMaintenanceAutomaton::BridgeLinks() {
    MaintenanceBridgeLinks links;
    links.ownerId = m_ownerId;
    links.histories = m_keptHistories.Get();
    links.trace = m_pTrace;
    links.hopperConfirmation = &m_hopperConfirmation;
    for (int i = 0; i < 4; ++i) links.equipmentTypes[i] = &m_settings.equipmentTypes[i];
    // Without a tags test the three tag-test links keep the defaults of MaintenanceBridgeLinks.
    if (m_tagsTest != nullptr) {
        TagsTest::BridgeSlot& slot = m_tagsTest->Slot();
        links.tagTestDone = &slot.done;
        links.tagTestSuccess = &slot.success;
        links.tagTestData = &slot.data;
    }
    return links;
}

// Gathers the components into ComponentIdentities and builds the identity screens on top. The
// system control links serve as screens, host and timer at once, so one object stands behind three
// ports.
void CMaintenanceAutomaton::MakeFirstInitialisation() {
    IdentityComponents components;
    components.msgCom = FindComponent<IMsgCom>(COM_MSG_COMP);
    components.mode = GetModeAccess();
    // Gives null both when there is no mode access and when it does not implement IModeIdentity.
    components.modeIdentity = dynamic_cast<IModeIdentity*>(components.mode);
    components.security = FindComponent<IApplicationSecurity>(SECURITY_COMP);
    components.centralProxy = m_n.centralProxy;
    components.financialCounter = m_n.financialCounter;
    components.cash = m_n.cash;
    components.log = m_pLog;
    // The old screens hold a raw pointer to the old identities, so they are destroyed before
    // m_identities is replaced; the other order would leave them with a dangling pointer for a
    // moment.
    m_identityScreens.reset();
    m_identities = std::make_unique<ComponentIdentities>(components);
    IdentityScreenPorts ports;
    ports.identities = FirstInitPorts{m_identities.get(), m_systemControlLinks.get(), m_pTrace};
    ports.bounds = FirstInitialisation::PortBounds{m_settings.udpMinBound, m_settings.udpMaxBound};
    ports.screens = m_systemControlLinks.get();
    ports.host = m_systemControlLinks.get();
    ports.timer = m_systemControlLinks.get();
    ports.trace = m_pTrace;
    m_identityScreens = std::make_unique<IdentityScreens>(ports);
}

namespace {
constexpr int kAgentSelectionMode = 4;
constexpr int kEndOfInterventionFunction = 6;
constexpr std::int32_t kCloseTheDoorCommand = 106;
constexpr std::size_t kDoorBytes = 12;
constexpr int kAutoResetBoth = 4;
}  // namespace

// Without mode access the answer is false, so callers follow the path of normal operation.
bool CMaintenanceAutomaton::IsTestModeOn() const {
    IModeAccess* const mode = GetModeAccess();
    return mode != nullptr && mode->IsTestMode();
}

// Does nothing unless both the parameters and the mode access are there. The receipt printer is
// optional and gets the same language, so receipts and screens agree.
void CMaintenanceAutomaton::SetDefaultLanguage() {
    IModeAccess* const mode = GetModeAccess();
    if (m_n.parameters == nullptr || mode == nullptr) return;
    const int language = m_n.parameters->GetDefaultLanguage();
    mode->SetLanguage(language);
    if (m_n.receiptPrinter != nullptr) m_n.receiptPrinter->SetReceiptLanguage(language);
}

// The bridge's logon and the logon report are left out when the agent comes back from the test
// mode, as that logon was already reported. The alarms and counters below are reset in both cases.
void CMaintenanceAutomaton::RunLogonSteps(bool comingFromTestMode) {
    if (comingFromTestMode) {
        Line(CTrace::kInfo, "StartSelection - Coming back from test mode, no logon UD and no logon EV");
    } else {
        if (m_pMaintenanceBridge) (void)m_pMaintenanceBridge->TreatLogon();
        SendLogonReport(m_agent.LogonValue());
    }
    // This return also skips the alarm reset, although that does not use the counters.
    if (m_n.maintenanceCounter == nullptr) return;
    if (m_n.alarmManager != nullptr)
        for (std::int16_t alarm : {36, 37}) (void)m_n.alarmManager->SignalAlarm(APPLICATION_COMP, alarm, 0);
    for (int counter : {175, 176}) (void)m_n.maintenanceCounter->SetValue(counter, 0, true);
}

// Picks one of four starts: mode selection for an admitted agent of type 4, peripheral states for
// other admitted agents, degraded identification where the application allows it, and normal
// identification otherwise. A resumed session counts as admitted but skips the logon steps.
int CMaintenanceAutomaton::StartSelection() {
    Line(CTrace::kInfo, "StartSelection - START");
    // Read before the next line switches the test mode off. It is a member because
    // OpenIntervention needs the same answer later.
    m_testModeAtStart = IsTestModeOn();
    if (IModeAccess* const mode = GetModeAccess(); mode != nullptr) mode->SetTestMode(false);
    SetDefaultLanguage();
    // Comes before the agent's type is tested and the logon value is reported below.
    m_agent.TakeApplicationProfile();
    const bool resuming = m_pSession != nullptr && m_pSession->IsResumingAgentSession();
    // Resumed, or admitted by the application already (a fallback agent, back from the test mode).
    const bool admitted = resuming || (m_pSession != nullptr && m_pSession->IsAgentAdmitted());
    int result = AUTOMATON_FAILED;
    if (admitted && m_agent.Type() == kAgentSelectionMode) {
        m_state = m_nextState = STATE_MAINTENANCE_SELECTION_MODE;
        if (!resuming) RunLogonSteps(m_testModeAtStart);
        (void)InitializeAgentTransaction(false);
        // An alarm on the token dispenser takes the choice of mode away from the agent and leads
        // to the peripheral states, with the black list and the access rights loaded first.
        if (m_operatingModes != nullptr && m_operatingModes->TokenDispenserAlarmed()) {
            (void)DisplayBlackList();
            m_nextState = STATE_MAINTENANCE_PERIPH_STATE;
            (void)LoadAgentFunctionAccessRightsToMMI();
            result = BeginPeripheralStates();
        } else {
            result = BeginMaintenanceSelectionMode();
        }
    } else if (admitted) {
        (void)DisplayBlackList();
        m_state = m_nextState = STATE_MAINTENANCE_PERIPH_STATE;
        (void)LoadAgentFunctionAccessRightsToMMI();
        if (!resuming) RunLogonSteps(m_testModeAtStart);
        (void)InitializeAgentTransaction(false);
        result = BeginPeripheralStates();
    } else if (m_pApplication != nullptr && m_pApplication->IsDegradedIdentificationAllowed()) {
        // Set before the entry runs. If the agent then leaves the degraded identification idle,
        // SpecialTimeout clears the flag again.
        if (m_pSession != nullptr) m_pSession->SetDegradedIdentification(true);
        m_state = m_nextState = STATE_MAINTENANCE_IDENTIFICATION_DEGRADED;
        result = BeginDegradedIdentification();
        (void)DisplayBlackList();
    } else {
        m_state = m_nextState = STATE_MAINTENANCE_IDENTIFICATION;
        result = BeginIdentification();
        (void)DisplayBlackList();
    }
    // A missing entry ends the run without a trace.
    while (result == AUTOMATON_NEXT_STATE) {
        const Table::Entry entry = m_table.GetEntry(m_nextState);
        // The result is still AUTOMATON_NEXT_STATE here and is returned like that.
        if (entry == nullptr) break;
        // An entry that wants another state sets m_nextState and returns AUTOMATON_NEXT_STATE,
        // which brings the loop round again; any other result ends it.
        result = (this->*entry)();
    }
    // Events kept during the start are handed on only now, so they meet the state the entries have
    // settled in and not a passing one.
    if (resuming) UnstackStartEvents();
    Line(CTrace::kInfo, AutomatonText("StartSelection - END - %d", result));
    return result;
}

// Does for an agent what StartSelection does in its admitted branches: the logon steps and then
// the transaction, with the test-mode answer saved at the start. The receipt is first marked as
// not prepared, so that an earlier one does not count for this visit.
void CMaintenanceAutomaton::OpenIntervention() {
    if (m_receiptActions) m_receiptActions->SetReceiptPrepared(false);
    RunLogonSteps(m_testModeAtStart);
    (void)InitializeAgentTransaction(false);
}

void CMaintenanceAutomaton::UnstackStartEvents() {
    Line(CTrace::kInfo, "UnstackStartEvents - START");
    if (m_startupEvents) {
        // Runs over the component numbers from SERVITUDE_COMP to ADDVALUE_CSC_COMP, both included,
        // so it depends on their numeric order. Events go out grouped by component, not in order
        // of arrival across components.
        for (int source = SERVITUDE_COMP; source <= ADDVALUE_CSC_COMP; ++source)
            for (const CKIVEvent& event : m_startupEvents(static_cast<std::uint16_t>(source)))
                (void)ForwardEvent(event);
    }
    Line(CTrace::kInfo, "UnstackStartEvents - END");
}

// The state is entered even without m_logon. The result is that of loading the access rights, and
// it decides whether the loop in StartSelection goes on.
int CMaintenanceAutomaton::BeginIdentification() {
    (void)RecalculateGlobalAmount();
    m_state = STATE_MAINTENANCE_IDENTIFICATION;
    if (m_logon != nullptr) m_logon->BeginIdentification();
    const int result = LoadAgentFunctionAccessRightsToMMI();
    Line(CTrace::kInfo,
         AutomatonText("BeginIdentification - State change : STATE_MAINTENANCE_IDENTIFICATION - %d", result));
    return result;
}

// Leaves the agent transaction at once when the door is closed or the test mode is on. Otherwise
// it stays in this state with a request on the screen and returns AUTOMATON_OK.
int CMaintenanceAutomaton::BeginEndOfIntervention() {
    Line(CTrace::kInfo, "BeginEndOfIntervention - START");
    if (m_tokenDispenserTest != nullptr) m_tokenDispenserTest->ForgetEjectedToken();
    m_state = STATE_MAINTENANCE_END_OF_INTERVENTION;
    Line(CTrace::kInfo, "BeginEndOfIntervention - State change : STATE_MAINTENANCE_END_OF_INTERVENTION");
    std::uint8_t doors[kDoorBytes] = {};
    // A failed read counts as an open door: doors[0] becomes 1 and the agent is asked to close it.
    // Without a cash component the array stays zero and the door counts as closed. Only the first
    // byte is looked at.
    if (m_n.cash != nullptr && m_n.cash->GetDoorsState(doors, kDoorBytes) != 0) doors[0] = 1;
    // Limits the wait for the door: when the agent timer expires in this state, SpecialTimeout
    // terminates the transaction.
    RelaunchTimer(kEndOfInterventionFunction);
    // Read once, before the transaction is terminated, so the decision and the renewal of the
    // automatic resets use the same answer.
    const bool testMode = IsTestModeOn();
    int result = AUTOMATON_OK;
    if (testMode || doors[0] == 0) {
        result = TerminateAgentTransaction();
        Line(CTrace::kInfo,
             AutomatonText("BeginEndOfIntervention - BoxSecuGetDoorsState indicate the door is completely closed, we "
                           "must leave the agent transaction (we call TerminateAgentTransaction) - %d",
                           result));
        // The coin module's automatic resets are renewed after the agent's visit.
        if (m_n.cash != nullptr && !testMode) m_n.cash->setNumberAutoReset(kAutoResetBoth, 0);
        if (m_n.mmi != nullptr) (void)m_n.mmi->ShowBasePanel();
    } else {
        Line(CTrace::kInfo,
             "BeginEndOfIntervention - GetDoorState indicate the door is not completely closed or returned an error, "
             "we ask the agent to close the door and wait for SERVITUDE_EVT_DOOR_STATE_CHANGED events");
        // Owned by this block and freed at its end, after the raw pointer was given to
        // SendMaintMsg.
        auto message = std::make_unique<MMIMaintMsg>();
        InitMMIMaintMsg(*message);
        message->command = kCloseTheDoorCommand;
        maintmsg::PutInt(*message, maintmsg::kFunction, kEndOfInterventionFunction);
        if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
        if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplayEndOfIntervention(0);
    }
    // From here on both paths meet: even while the door is still open, the agent is logged off,
    // the selection mode ends and the default language returns.
    if (m_pApplication != nullptr) m_pApplication->SetSelectionMode(false);
    SetDefaultLanguage();
    m_agent.SetLoggedOn(false);
    Line(CTrace::kInfo, AutomatonText("BeginEndOfIntervention - END - %d", result));
    return result;
}
