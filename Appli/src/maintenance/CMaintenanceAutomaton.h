#pragma once
// The agent-side automaton of the application: while a station agent works
// on the machine every event reaching the application comes here. It keeps
// the common handler table (227 states, a fixed default handler per source),
// replays deferred container transitions in the states where the agent rests
// between operations (a pending hopper confirmation goes first) and only
// traces a transition to a state without entry.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Appli/src/application/ApplicationNeighbours.h"
#include "Appli/src/automaton/AutomatonTable.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/maintenance/boxes/BoxActionScreens.h"
#include "Appli/src/maintenance/boxes/BoxInsertionKeyIn.h"
#include "Appli/src/maintenance/boxes/HopperConfirmation.h"
#include "Appli/src/maintenance/boxes/IMaintenanceBridge.h"
#include "Appli/src/maintenance/checkout/MaintenanceCashOperations.h"
#include "Appli/src/maintenance/containers/ContainerMovements.h"
#include "Appli/src/maintenance/containers/TokenDump.h"
#include "Appli/src/maintenance/devices/BoxEventBooking.h"
#include "Appli/src/maintenance/devices/CashCommandReports.h"
#include "Appli/src/maintenance/devices/DeviceCommandScreens.h"
#include "Appli/src/maintenance/devices/DeviceSession.h"
#include "Appli/src/maintenance/devices/HopperShakeWindows.h"
#include "Appli/src/maintenance/devices/MaintenanceDeviceCommands.h"
#include "Appli/src/maintenance/devices/ServitudeEvents.h"
#include "Appli/src/maintenance/devicetests/AcceptanceTest.h"
#include "Appli/src/maintenance/devicetests/BnaStatus.h"
#include "Appli/src/maintenance/devicetests/MaintenanceTagTest.h"
#include "Appli/src/maintenance/devicetests/ResetScreens.h"
#include "Appli/src/maintenance/devicetests/TagsTest.h"
#include "Appli/src/maintenance/identification/AgentDeviceLinks.h"
#include "Appli/src/maintenance/identification/AgentInactivity.h"
#include "Appli/src/maintenance/identification/AgentLogon.h"
#include "Appli/src/maintenance/identification/AgentRights.h"
#include "Appli/src/maintenance/identification/AgentTimerLinks.h"
#include "Appli/src/maintenance/identification/IAgentSessionState.h"
#include "Appli/src/maintenance/identification/ServedAgent.h"
#include "Appli/src/maintenance/IMaintenanceHistories.h"
#include "Appli/src/maintenance/IMaintenanceVersions.h"
#include "Appli/src/maintenance/MaintenanceMessage.h"
#include "Appli/src/maintenance/MaintenanceNewScreens.h"
#include "Appli/src/maintenance/MaintenanceOptions.h"
#include "Appli/src/maintenance/MaintenancePeers.h"
#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceSettings.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/menus/ClassicMenus.h"
#include "Appli/src/maintenance/menus/HubScreens.h"
#include "Appli/src/maintenance/menus/ManagerMenus.h"
#include "Appli/src/maintenance/recyclers/ChangeModule.h"
#include "Appli/src/maintenance/recyclers/RecyclerReplenishment.h"
#include "Appli/src/maintenance/ScreenRoutes.h"
#include "Appli/src/maintenance/screens/HistoryDataScreens.h"
#include "Appli/src/maintenance/screens/MaintenanceOperationLoad.h"
#include "Appli/src/maintenance/screens/PeripheralScreens.h"
#include "Appli/src/maintenance/systemcontrol/ComponentIdentities.h"
#include "Appli/src/maintenance/systemcontrol/FirstInitialisation.h"
#include "Appli/src/maintenance/systemcontrol/RemoteDumpLinks.h"
#include "Appli/src/maintenance/systemcontrol/RemoteDumps.h"
#include "KivCore/CKIVEvent.h"
#include "mmi/MMICodes.h"
#include "mmi/MMIRecords.h"
#include "Monitoring/SAlarmRecord.h"
#include "platform/Clock.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptActions.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"

class CHistories;
class IMaintenanceApplication;
class AgentExits;
class BoxServiceScreens;
class BoxStatusScreens;
class CheckoutQueue;
class CheckoutScreens;
class RemoteCommands;
class IdentityScreens;
class NewScreenRules;
class InterventionLocks;
class OperatingModes;
class SystemSettings;
class SystemSettingsLinks;
class SoftwareVersions;
class CardLoaderTest;
class AgentRightsLoad;
class CoinDump;
class ContainerStock;
class DispenserScreens;
class TokenDispenserTest;
class DeviceTests;
class TopPanelTest;
class DeviceSelfTests;
class LoudSpeakerTest;
class CommunicationTest;
class IAutomatonTrace;
class ILog;
class IMaintenanceHistories;
class IMaintenanceMmi;
class CIniFile;
class IReceiptPage;
struct SDisRecord;

// The system-control entries: pre-sales, the newer first initialisation and the sales modes.
#define KIV_MAINTENANCE_SYSTEM_ENTRIES(X)                                              \
    X(STATE_MAINTENANCE_PRESALES_MODE, BeginMaintenancePreSalesMode)                   \
    X(STATE_MAINTENANCE_NEWMMI_FIRST_INIT, NewMMIFirstInit)                            \
    X(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_LOGICAL_ID, NewMMIFirstInitSetLogicalID) \
    X(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID, NewMMIFirstInitSetDeviceID)   \
    X(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT, NewMMIFirstInitSetUdpPort)     \
    X(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM, NewMMIFirstInitConfirm)             \
    X(STATE_MAINTENANCE_SET_REFUND_MODE, BeginNewMMIMaintenanceSetRefundMode)          \
    X(STATE_MAINTENANCE_SET_PAYMENT_MODE, BeginNewMMIMaintenanceSetPaymentMode)

// The entries of the test, information and settings screens of the newer menus.
#define KIV_MAINTENANCE_SETTINGS_ENTRIES(X)                                               \
    X(STATE_MAINTENANCE_NEWMMI_TEST_DIO, BeginNewMMIMaintenanceTestDio)                   \
    X(STATE_MAINTENANCE_NEWMMI_RESET_RECYCLER, BeginNewMMIMaintenanceResetRecycler)       \
    X(STATE_MAINTENANCE_NEWMMI_RESET_TOKEN_TRASH, BeginNewMMIMaintenanceResetTokenTrash)  \
    X(STATE_MAINTENANCE_NEWMMI_UPS_STATUS, BeginNewMMITestUPS)                            \
    X(STATE_MAINTENANCE_NEWMMI_UPS_INFO, BeginNewMMIUPSInfo)                              \
    X(STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR, BeginNewMMIMaintenanceTestDioSensor)      \
    X(STATE_MAINTENANCE_NEWMMI_SET_IP, BeginNewMMIMaintenanceSetIP)                       \
    X(STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE, BeginNewMMIMaintenanceOfflineUpdate) \
    X(STATE_MAINTENANCE_NEWMMI_SET_SYSTEM_TIME, BeginNewMMIMaintenanceSetSystemTime)      \
    X(STATE_MAINTENANCE_ECU, BeginECU)                                                    \
    X(STATE_MAINTENANCE_NEWMMI_TEST_LED, BeginNewMMITestLed)                              \
    X(STATE_MAINTENANCE_CHECK_NOT_IN_POSITION, BeginCheckNotInPositionBeforeLeave)        \
    X(STATE_MAINTENANCE_F56_DENOMINATION_REPORT, BeginF56DenominationReport)              \
    X(STATE_MAINTENANCE_CARDLOADER_TEST, BeginCardLoaderTest)                             \
    X(STATE_MAINTENANCE_ADDVALUE_API_VERSION, BeginAddvalueAPIVersion)                    \
    X(STATE_MAINTENANCE_ADDVALUE_PRINTER_TEST, BeginAddValuePrinterTest)                  \
    X(STATE_MAINTENANCE_ADDVALUE_DIO_TEST, BeginAddValueDioTest)

// The cash-box information and action screens' entries.
#define KIV_MAINTENANCE_BOX_SCREEN_ENTRIES(X)                                   \
    X(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY, BeginNewMMIBoxStatusHistory) \
    X(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU, BeginNewMMIBoxStatusMenu)       \
    X(STATE_MAINTENANCE_NEWMMI_TEST_TAG, BeginNewMMIMaintenanceTestTag)         \
    X(STATE_MAINTENANCE_TD_ACTION, BeginNewMMIMaintenanceTDAction)              \
    X(STATE_MAINTENANCE_BANKNOTE_ACTION, BeginNewMMIMaintenanceBankNoteAction)  \
    X(STATE_MAINTENANCE_COIN_ACTION, BeginNewMMIMaintenanceCoinAction)          \
    X(STATE_MAINTENANCE_NEWMMI_ALLBOX_ID, BeginNewMMIMaintenanceGetBoxID)

// The entries of the device tests, the data screens and the mode entries.
#define KIV_MAINTENANCE_TEST_AND_DATA_ENTRIES(X)                                               \
    X(STATE_MAINTENANCE_FIRST_INIT, BeginFirstInit)                                            \
    X(STATE_MAINTENANCE_TRANSACTION_HISTORY, BeginTransactionHistory)                          \
    X(STATE_MAINTENANCE_ACCOUNTING_STATE, BeginConsultAccountingState)                         \
    X(STATE_MAINTENANCE_CONSULT_OPERATION_DATA, BeginConsultOperationData)                     \
    X(STATE_MAINTENANCE_LOAD_OPERATION_DATA, BeginLoadOperationData)                           \
    X(STATE_MAINTENANCE_CHANGE_MODE, BeginChangeMode)                                          \
    X(STATE_MAINTENANCE_REBOOT, BeginReboot)                                                   \
    X(STATE_MAINTENANCE_INTRUSION_TEST, BeginIntrusionTest)                                    \
    X(STATE_MAINTENANCE_TEMPERATURE_TEST, BeginTemperatureTest)                                \
    X(STATE_MAINTENANCE_EXTERNAL_COM_TEST, BeginExternalCommunicationTest)                     \
    X(STATE_MAINTENANCE_PRINTER_TEST, BeginPrinterTest)                                        \
    X(STATE_MAINTENANCE_TOP_PANEL_TEST, BeginTopPanelTest)                                     \
    X(STATE_MAINTENANCE_COIN_TEST, BeginCoinTest)                                              \
    X(STATE_MAINTENANCE_NOTE_TEST, BeginNoteTest)                                              \
    X(STATE_MAINTENANCE_CT_DISPENSOR_TEST, BeginCTDispensorTest)                               \
    X(STATE_MAINTENANCE_CSC_DISPENSOR_TEST, BeginCSCDispensorTest)                             \
    X(STATE_MAINTENANCE_TFC_DISPENSOR_TEST, BeginTFCDispensorTest)                             \
    X(STATE_MAINTENANCE_CST_DISPENSOR_TEST, BeginTokenDispensorTest)                           \
    X(STATE_MAINTENANCE_TPE_TEST, BeginTPETest)                                                \
    X(STATE_MAINTENANCE_RW_TEST, BeginCSCReaderTest)                                           \
    X(STATE_MAINTENANCE_DUMP_COIN_DRUM, BeginDumpCoinDrum)                                     \
    X(STATE_MAINTENANCE_BNA_STATUS, BeginBNAStatus)                                            \
    X(STATE_MAINTENANCE_TAGS_TESTS, BeginTagsTest)                                             \
    X(STATE_NEWMMI_CST_DISPENSOR_TEST, BeginNewMMITokenDispensorTest)                          \
    X(STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER, BeginNewMMITokenDispensorCheckHopper)          \
    X(STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT, BeginNewMMITokenDispensorCheckAmount)           \
    X(STATE_NEWMMI_CST_DISPENSOR_INPUT_DESTINATION, BeginNewMMITokenDispensorCheckDestination) \
    X(STATE_NEWMMI_CST_DISPENSOR_EXECUTE, BeginNewMMITokenDispensorExecute)                    \
    X(STATE_TIMEOUT_PERIPH_TEST, BeginTimeoutTestPeriph)                                       \
    X(STATE_MAINTENANCE_OS_ACCESS, BeginOsAccess)                                              \
    X(STATE_MAINTENANCE_TOUCH_SCREEN_TEST, BeginTouchScreenTest)                               \
    X(STATE_MAINTENANCE_INCIDENT_HISTORY, BeginIncidentHistory)                                \
    X(STATE_MAINTENANCE_BNA_HISTORY, BeginBNAHistory)                                          \
    X(STATE_MAINTENANCE_EVENT_HISTORY, BeginEventHistory)                                      \
    X(STATE_MAINTENANCE_BOX_STATE_PRINT, BeginBoxStatePrint)                                   \
    X(STATE_MAINTENANCE_PERIPH_STATE_DETAIL, BeginCscReceiverManagement)                       \
    X(STATE_MAINTENANCE_CASH_MANAGEMENT, BeginCashMangement)                                   \
    X(STATE_MAINTENANCE_TEST_MODE, BeginTestMode)                                              \
    X(STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST, BeginLightIlluminationTest)                    \
    X(STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER, BeginAdjustLoudSpeaker)                           \
    X(STATE_MAINTENANCE_PERIPHERAL_TEST, BeginPeripheralTest)                                  \
    X(STATE_MAINTENANCE_SHUTDOWN, BeginShutdown)                                               \
    X(STATE_MAINTENANCE_ABNORMAL_TXN, BeginAbnormalHistory)

class CMaintenanceAutomaton : public ISubAutomaton {
public:
    // The application and the trace are not owned; either may be null.
    CMaintenanceAutomaton(IMaintenanceApplication* application, std::uint32_t ownerId, IAutomatonTrace* trace,
                          MaintenanceOptions options = {});
    ~CMaintenanceAutomaton() override;
    CMaintenanceAutomaton(const CMaintenanceAutomaton&) = delete;
    CMaintenanceAutomaton& operator=(const CMaintenanceAutomaton&) = delete;

    int Activate() override;
    int StartSelection() override;
    int ForwardEvent(const CKIVEvent& event) override;
    bool IsActiveTransaction() override { return m_state != STATE_MAINTENANCE_IDLE; }
    int SetNewMode(EMode mode) override;
    int UpdateTagOnDoorOpened() override { return AUTOMATON_OK; }

    // Holds a container transition until the agent rests between operations.
    void DeferTransition(int nextState, const CKIVEvent& event);
    // A pause of the automaton, on its timer in place of a wait of the thread: `then` (may be
    // empty) runs when the timer expires, and the events that reach the automaton meanwhile are
    // held and handled after it, in their order. Without a pause (or an application) `then` runs
    // at once. The step's result: `then`'s when it ran, else AUTOMATON_OK.
    static constexpr std::uint16_t kPauseTimer = 40;
    [[nodiscard]] int PauseThen(std::chrono::milliseconds pause, std::function<int()> then);
    bool IsPaused() const { return m_pause.running; }
    // Sets the next state and runs the entries as a handler's 77 would; the last result.
    int EnterState(int state);

    int GetState() const { return m_state; }
    int GetNextState() const { return m_nextState; }
    int GetTokenHopperIndex() const { return m_tokenContainers->HopperIndex(); }
    const DeferredTransition& CurrentDeferredTransition() const { return m_tokenContainers->Current(); }
    std::size_t DeferredCount() const { return m_tokenContainers->DeferredCount(); }

    // The components Activate found; null ones are absent.
    const ApplicationNeighbours& Neighbours() const { return m_n; }
    // The settings Activate read.
    const MaintenanceSettings& Settings() const { return m_settings; }
    void SetSessionState(IAgentSessionState* session) { m_pSession = session; }
    // The served agent's type and the logon value of its profile.
    void SetAgentType(int agentType, int logonValue = 0) { m_agent.SetType(agentType, logonValue); }
    // The profile of the agent being identified.
    // The profile of the agent being identified; without one set the application's profile counts.
    void SetAgentProfile(const MaintenanceAgentProfile& profile) { m_agent.SetProfile(profile); }
    MaintenanceAgentProfile CurrentAgent() const { return m_agent.Current(); }
    // The events the mode manager kept for a component during start-up.
    using StartupEvents = std::function<std::list<CKIVEvent>(std::uint16_t source)>;
    void SetStartupEvents(StartupEvents events) { m_startupEvents = std::move(events); }
    // Replays the kept start-up events of the servitude to the add-value reader.
    void UnstackStartEvents();
    // The logon steps and the agent transaction of a new intervention.
    void OpenIntervention();
    void SetAgentRights(int agentType, std::int16_t function, const AgentFunctionRights& rights) {
        m_rights.Set(agentType, function, rights);
    }
    // A container put in or taken out of a box, hopper or dispenser by an agent allowed to.
    bool IsOperationAuthorized(const CKIVEvent& event);

    using Table = CAutomatonTable<CMaintenanceAutomaton, kMaintenanceStateCount>;
    const Table& HandlerTable() const { return m_table; }

    // Handlers of every state.
    int TreatAllApplicationAll(const CKIVEvent& event);
    int TreatAllMaintenanceCounterAll(const CKIVEvent& event);
    // The message-communication component's events: the stock-out notice of a container taken out.
    int TreatAllMsgComAll(const CKIVEvent& event);
    // The card dispenser's container events and, in state 28, the cash service's tag read.
    int TreatAllCscDispenserAll(const CKIVEvent& event);

    // Entries.
    int BeginIdentification();
    int BeginEndOfIntervention();
    int BeginCSCInsertion() {
        m_state = m_nextState = STATE_MAINTENANCE_CSC_INSERTION;
        return AUTOMATON_OK;
    }
    int BeginTFCInsertion() {
        m_state = m_nextState = STATE_MAINTENANCE_TFC_INSERTION;
        return AUTOMATON_OK;
    }
    int BeginCTInsertion() { return AUTOMATON_OK; }
    int BeginSecondaryIdentification() { return AUTOMATON_OK; }
    int BeginDegradedIdentification();
    int BeginDegradedPassword();
    int BeginConfirmRororoduzHopperSN();
    int BeginAgentPowerCut();
    int BeginKIVIdentification();
    int BeginEndDegradedIdentification();
    int BeginEndOfInterventionFailure();
    int BeginMaintenanceSelectionMode();
    int BeginMaintenanceDispensePreSalesMode();
    int BeginPreSalesReturn();
    int BeginNewMMIHopperIDInsert();
    int BeginNewMMIHopperNBItemKeyIn();
#define KIV_MAINTENANCE_DECLARE_ENTRY(state, name) int name();
    KIV_MAINTENANCE_SYSTEM_ENTRIES(KIV_MAINTENANCE_DECLARE_ENTRY)
    KIV_MAINTENANCE_SETTINGS_ENTRIES(KIV_MAINTENANCE_DECLARE_ENTRY)
    KIV_MAINTENANCE_BOX_SCREEN_ENTRIES(KIV_MAINTENANCE_DECLARE_ENTRY)
#undef KIV_MAINTENANCE_DECLARE_ENTRY
    // System control: the selection and pre-sales modes' screens, the refund (1 to 4) and payment
    // (1 to 3) modes read back from and written into the cash service's synthetic alarms (another
    // mode writes nothing).
    void AskMMIToDisplaySelectionMode();
    void AskMMIToDisplayPreSalesMode();
    int GetRefundModeAlarms();
    void SetRefundModeAlarms(int mode);
    int GetPaymentModeAlarms();
    void SetPaymentModeAlarms(int mode);
    // The box-history box chosen on the box menu (0 to 4).
    void SetHistoryBoxIndex(int box);
    // The pending insertion as the item key-in read it and whether its quantity waits for its
    // confirmation.
    int GetInsertionHopper() const { return m_boxKeyIn->Box(); }
    int GetInsertionSerial() const { return m_boxKeyIn->Serial(); }
    bool IsInsertQtyKeyed() const { return m_boxKeyIn->QuantityKeyed(); }
    bool IsTokenExtractionAccepted() const { return m_devices.InTokenActions(); }
    const std::array<MaintenanceTokenContainer, 2>& TokenContainers() const { return m_tokenDump->Containers(); }

    // Maintenance operations (their default bodies until built).
    int LoadConfig();
    // Opens the intervention: the session's begin, the LED message, the door and the devices by the
    // first (or the second) right, the cash service's maintenance mode.
    int InitializeAgentTransaction(bool secondRight);
    // Closes it: the logout, the door, the devices by the rights and every box the intervention
    // unlocked, the lights of the mode, the end to the application (or the power-off after a mains
    // power cut) and the session's end. Leaves the automaton idle.
    int TerminateAgentTransaction();
    // A box's extraction allowed for the agent, kept to be refused again at the intervention's end.
    void AcceptBoxExtraction(int box);
    // The boxes the intervention unlocked and has not locked again.
    const std::set<int>& UnlockedBoxes() const;
    int DisplayBlackList();
    int RecalculateGlobalAmount();
    void RelaunchTimer(int agentFunction);
    int LoadAgentFunctionAccessRightsToMMI(bool secondRight = false);
    // The common part of a maintenance command.
    void InitMMIMaintMsg(MMIMaintMsg& message) const;

    // Peripheral states, menu selection, alarm history and versions (states 3, 4, 13, 33, 51).
    int BeginPeripheralStates();
    int BeginMenuSelection();
    int BeginAlarmHistory();
    int BeginPeripheralAlarms();
    int BeginSWVersion();
    int AskMMIToDisplayPeripheralStates();
    // 0 when stored (21 or less), else 5.
    int SetComponentAlarmInfoId(std::uint16_t peripheral);
    int BuildMMIMsgForAlarmHistory(int state);
    // The local date and time of `time` in the displayed format, at most size - 1 characters.
    bool DateFormat(char* buffer, std::size_t size, std::int64_t time) const;
    // The driver error texts of the alarms dated so, one per date.
    std::vector<std::string> GetErrorCodeFromDriverLog(const std::vector<std::string>& dates);
    // The version store the software-versions screen asks (not owned; null: none).
    void SetVersionSource(IMaintenanceVersions* versions);
    // The agent types counted as operation and as maintenance agents on the peripheral-states screen.
    void SetDisplayPeripheralLists(std::vector<int> operation, std::vector<int> maintenance) {
        m_rights.SetDisplayLists(std::move(operation), std::move(maintenance));
    }
    void SetAgentPowerCut(bool cut) { m_agentPowerCut = cut ? 1 : 0; }
    int GetClickedPeripheral() const;

    // Agent rights and the inactivity timer.
    // Loads one agent type's section of the maintenance settings.
    void GetAgentTypeConfig(const CIniFile& ini, int agentType) { m_rights.LoadType(ini, agentType); }
    bool FilterPresentPeripherals(int peripheral) const {
        return m_rights.ShowsPeripheral(peripheral, m_settings.hiddenPeripherals);
    }
    // The function's inactivity time in ms (its power-cut time after a power cut); 60000 when not listed.
    int GetAgentTimeout(int agentType, int function) const {
        return m_rights.TimeoutMs(agentType, function, m_agentPowerCut != 0);
    }
    // True when the served agent's type holds the function's first right; an unlisted one holds none.
    bool RequireRight(int function) const { return m_rights.FirstRight(m_agent.Type(), function) != 0; }
    // The listed rights, null when none (a look-up never adds one).
    const AgentFunctionRights* FindRights(int agentType, int function) const {
        return m_rights.Find(agentType, function);
    }
    // The agent types whose rights Activate loads.
    void SetAgentTypes(std::vector<int> types) { m_rights.SetAgentTypes(std::move(types)); }
    const MaintenanceGeneralConfig& GeneralConfig() const { return m_config; }
    // Cash service, token containers, dispensers and the smaller devices.
    int TreatAllModeAll(const CKIVEvent& event);
    int TreatAllServitudeAll(const CKIVEvent& event);
    int TreatAllRororoduzAll(const CKIVEvent& event);
    int TreatAllBankCardAll(const CKIVEvent& event);
    int TreatAllCSCReaderAll(const CKIVEvent& event);
    int TreatAllMediaDispenserAll(const CKIVEvent& event);
    int TreatAllReceiptPrinterAll(const CKIVEvent& event);
    int TreatAllVersionAll(const CKIVEvent& event);
    int TreatAllAlarmAlarm(const CKIVEvent& event);
    int TreatAllAlarmAutoEvent(const CKIVEvent& event);
    // Timers 17 and 18 (the coin hoppers' shake windows); the others are traced.
    int TreatAllSelfTimer(const CKIVEvent& event);
    int BeginCSTInsertion();
    int BeginCSTExtraction();
    int BeginTDTrashBoxInsert();
    int BeginTDTrashBoxExtract();
    int BeginTDTrashBoxInsertProcess();
    int BeginTDTrashBoxInsertResult();
    void DisplayTokenInsertionScreen(int kind, int containerId, int quantity);
    void DisplayTokenRemovalScreen(int hopperId);
    // Always 5.
    int BuildMaintenanceReceipt(int kind, int extraValue);
    int PrintReceipt();
    int AddRororoduzAction(const CKIVEvent& event);
    int AddCoinRecyclerCountingAction(const CKIVEvent& event);
    // The cash service's command reports, forwarded to their unit (made at activation).
    void GenerateMaintenanceReport(const SDisRecord* report);
    void SendBnaEncashReport(std::int32_t amount);
    void SendChsEncashReport(std::int32_t amount);
    // The cash service's 20-byte dispense record.
    void SendHopperReport(const std::uint8_t* dispenseRecord, std::size_t length);
    // Device commands, firmware selections, box-state grids, token-reader screens, removable disks.
#define KIV_MAINTENANCE_DECLARE_COMMAND(state, entry, caption, command, amount, timer) int entry();
    KIV_MAINTENANCE_DEVICE_COMMANDS(KIV_MAINTENANCE_DECLARE_COMMAND)
#undef KIV_MAINTENANCE_DECLARE_COMMAND
#define KIV_MAINTENANCE_DECLARE_SCREEN_ENTRY(state, name) int name();
    KIV_MAINTENANCE_DEVICE_SCREEN_ENTRIES(KIV_MAINTENANCE_DECLARE_SCREEN_ENTRY)
#undef KIV_MAINTENANCE_DECLARE_SCREEN_ENTRY
    // The central system's remote commands (coin dump 31, token dump 32, device off 33); 8 when busy.
    int TreatAllCentralProxyAll(const CKIVEvent& event);
    // The add-value reader's events of the card-loader test.
    int TreatAllAddValueAll(const CKIVEvent& event);
    CMaintenanceReceiptPrinter* MaintenanceReceiptPrinter() const { return m_pMaintenanceReceiptPrinter.get(); }
    void SetMaintenanceBridge(std::unique_ptr<IMaintenanceBridge> bridge) { m_pMaintenanceBridge = std::move(bridge); }
    // The links a bridge of this automaton is made with: where it writes back.
    MaintenanceBridgeLinks BridgeLinks();
    bool AgentPowerCut() const { return m_agentPowerCut != 0; }
    // Token and card containers put in or taken out: the position report, the alarms, the screen
    // or the deferred queue. 77 with a next state, 5 when the position report was refused, else 0.
    int TreatInsertionExtractionToKenDispensorEvent(const CKIVEvent& event);
    int TreatCardContainerEvent(const CKIVEvent& event);
    // Puts an inserted token container into service (`container` 0 or 1); failed without the
    // token dispenser, with a negative quantity or without a container.
    void EndTokenInsertion(std::int32_t serial, std::int32_t quantity, std::int32_t container);
    // The central system's quantity of the container being inserted (state 31).
    int TreatContainerQuantityAnswer(const CKIVEvent& event);
    // The token-stock status of a container (0 or 1) to the central system.
    void SendTokenStockStatusEvent(int container, std::int32_t value);
    int BeginDumpTokenContainer();
    int BeginModuleReinsertion();
    int BeginStockManagement();
    int BeginCscStockManagement();
    int BeginResetBin();
    int BeginResetTrash();
    int GetTokenInsertionStep() const { return m_tokenContainers->InsertionStep(); }
    bool IsTokenDumpConfirmPending() const { return m_tokenDump->ConfirmPending(); }
    bool IsCardInsertionStarted() const { return m_tokenContainers->CardInsertionStarted(); }
    // The coin dump (state 27), the checkout (states 120 and 217) and the print key-in's entry.
    int BeginNewMMIMaintenancePrintKeyIn();
    int BeginNewMMIMaintenancePrintCheckoutRecepit();
    int BeginCheckoutHistory();
    int TreatAllMMIEvtDuringCoinDump(const CKIVEvent& event, const MMIScreenEvent& screen);
    int TreatAllRororoduzEvtDuringCoinDump(const CKIVEvent& event);
    int CancelCoinDump();
    int UpdateCoinDumpScreen(std::uint8_t reinit, std::int32_t reinitStatus);
    // Kind 0 without, 1 with the token dispenser.
    int PushCheckoutAction(int kind);
    int StartNextCheckout(int step);
    int EndCheckout();
    int AddCheckoutHistoryAction(const CKIVEvent& event);
    const CoinDump& CoinDumpState();
    const CheckoutQueue& Checkout();
    // The bank-note module's status (mode 0 read, 2 none) and the tag test's result (failed 0 or 5).
    int DisplayResultScreenForBNAStatus(int mode, const std::string& status);
    int DisplayResultScreenForTagsTest(int failed);
    bool CreateIntrusionScreen(const std::uint8_t* doors, MMIMaintMsg& message);

    // Menu answers, device tests, data and mode screens.
    // The agent's answers while a menu is shown: 77 when the next state is set, else 0.
    int TreatAllMMIactionInMenuSelection(const CKIVEvent& event);
    // Cash-service events during the coin and note tests: 77 back to the menu, else 5.
    int TreatAllRororoduzEvtDuringCoinAndNoteTest(const CKIVEvent& event);
#define KIV_MAINTENANCE_DECLARE_ENTRY(state, name) int name();
    KIV_MAINTENANCE_TEST_AND_DATA_ENTRIES(KIV_MAINTENANCE_DECLARE_ENTRY)
#undef KIV_MAINTENANCE_DECLARE_ENTRY
    void EjectToken();
    int ShowMaintenancePeripheralTest();
    // The icon index of a peripheral-test row (0 to 10) from the device's state read afresh.
    int SetRowPeripheralValue(int iconSet, int row);
    // The loudspeaker through the bridge's mixer: a line's volume 0 to 65535 (-1 when it cannot be
    // read), and the agent's new value in percent on the wave output (false when it cannot be set).
    int GetLoudSpeakerVolume(std::uint32_t componentType);
    bool SetLoudSpeakerVolume(int value, std::uint32_t componentType);
    bool SetLoudSpeakerPercent(int percent);
    // The history records the data screens read; the process's keepers unless set.
    void SetHistories(IMaintenanceHistories* histories) { m_pHistories = histories; }
    // Test steps and menus (their default bodies until built).
    int AddAlarmHistoryAction(const CKIVEvent& event);
    int AddConsultOperationalParametersAction();
    int AddConsultAccountingRatesAction();
    int AddTransactionHistoryAction(const CKIVEvent& event);
    int AddIncidentHistoryAction(const CKIVEvent& event);
    int AddBNAHistoryAction(const CKIVEvent& event);
    int AddEventHistoryAction(const CKIVEvent& event);
    // The box history of the box chosen on the box menu.
    int AddBoxHistoryAction(const CKIVEvent& event);
    const MaintenanceHistoryScreens& HistoryScreens() const;
    // A parameter load runs: the load screen may not be left.
    void SetParameterLoadRunning(bool running);
    int DisplayWaitScreenForCoinOrNoteTest();
    int InitializeCoinTest();
    int InitializeBNATest();
    // Kind 1 a coin, 2 a bank note.
    int TreatMoneyInsertion(int kind, int amount, int coins10, int coins5);
    int TreatErrorNoteTest();
    int TreatErrorCoinTest();
    int TreatDeny();
    int OpenCoinAcceptor();
    int DisplayOpenCoinAcceptor();
    int ReopenBNAEscrow(int reopen);
    int UpdateMoneyInsertionScreen(int kind, int amount, int coins10, int coins5);
    int EndCoinTest(int reopen);
    int EndBNTest();
    // The bank-note module status (states 68 and 85) and the tag test (state 69).
    int DisplayWaitScreenForBNAStatus();
    int DisplayWaitScreenForTagsTest();
    // The token-dispenser test: the screen events of state 24 (0 or 77), and the dispenser's end of the test.
    int TreatAllMMIEvtDuringTokenDispenserTest(const CKIVEvent& event);
    int TreatAllMediaDispenserEvtDuringDispenserTest(const CKIVEvent& event);
    int DisplayCoinDumpScreen();
    // Legacy commands, the change module's alarm check and its door and disk entries.
    // The error screen of a function and its timer; an unknown function is only traced.
    int DisplayErrorMsg(int function, int flag);
    void DisplayIdentificationScreen(std::uint8_t retry);
    // True when the change module has an alarm the agent should fix.
    bool CheckOutstandingCHSAlarms();
    int BeginCHSDoorControl();
    int BeginAdjustDiskPosition();

    // The coin recyclers: the counting test (state 70) and the replenishment (states 77 to 81).
    int BeginCoinRecyclerCountingTest();
    int DisplayCoinRecyclerCountingResult(const CKIVEvent& event);
    int BeginRecyclerReplenishment();
    // 0 when the stop was asked (state 80), else its failure (state 81).
    int EndRecyclerReplenishment();
    int TreatAllRororoduzEvtDuringRecyclerReplenishment(const CKIVEvent& event);
    int BeginRecyclerReplenishmentError();
    const RecyclerTable& Recyclers() const;
    bool IsTestAbortedByAgent() const;

    // Navigation: the classic menus (their map and m_currentMenu) and the manager menus.
    int ShowMaintenanceOperationDataMenu();
    int ShowMaintenanceTestPeripheralMenu();
    int ShowMaintenanceKivManagementMenu();
    int ShowMaintenanceKivManagementSubMenu();
    int GetCurrentMenu() const { return m_classicMenus->Current(); }
    const std::vector<std::int32_t>& MenuItems() const { return m_classicMenus->Items(); }
#define KIV_MAINTENANCE_DECLARE_MENU(state, entry, builder, caption, first, last, timer) int entry();
    KIV_MAINTENANCE_MANAGER_MENUS(KIV_MAINTENANCE_DECLARE_MENU)
#undef KIV_MAINTENANCE_DECLARE_MENU
#define KIV_MAINTENANCE_DECLARE_STATUS(state, entry, peripheral) int entry();
    KIV_MAINTENANCE_STATUS_ALARM_ENTRIES(KIV_MAINTENANCE_DECLARE_STATUS)
#undef KIV_MAINTENANCE_DECLARE_STATUS
    int GetReturnState() const { return m_managerMenus->ReturnState(); }
    int GetPrintFunction() const;
    bool ChsReinitPending() const { return m_managerMenus->ChsReinitPending(); }
    const char* TdVersionText() const { return m_managerMenus->TdVersionText(); }

    // The screen events (every event of the user-interface bridge): the prologue, then the
    // current state's handler from one table of the 227 states, else the default branch.
    int TreatAllMMIAll(const CKIVEvent& event);
    using MMIStateHandler = int (CMaintenanceAutomaton::*)(const CKIVEvent& event);
    // A state's handler that is handed the parsed screen event.
    using ScreenHandler = int (CMaintenanceAutomaton::*)(const CKIVEvent& event, const MMIScreenEvent& screen);
    // Whether the state answers the screen events (else they take the default branch).
    bool HasMMIStateHandler(int state) const;
    int GetSelectedLanguage() const { return m_selectedLanguage; }
    bool IsAgentLoggedOn() const { return m_agent.LoggedOn(); }
    // The degraded logon: the typed identifier checked against the white list (0 when listed,
    // 5 without the parameters), a failure counted, and the logon buzzer (signal 4).
    int TreatDegradedLogonId(std::int32_t agentId);
    void LogInError_BuzzerOn();
    std::int32_t GetDegradedAgentId() const;
    // Operations of the logon other issues build (their default bodies until then).
    void StartMaintenanceReceipt();

private:
    // Registers a state's screen-event handler.
    void SetMMIStateHandler(int state, MMIStateHandler handler);
    void SetMMIStateHandler(int state, ScreenHandler handler);
    static std::string KeyedText(const CKIVEvent& event, std::size_t bufferSize) {
        return ReadKeyedText(event, bufferSize);
    }
    void BuildTable();
    // Step after a handler's answer in the resting states.
    int TakeRestingWork(int result);
    // One event through the table and the entries.
    int Dispatch(const CKIVEvent& event);
    // The pause's timer expired: the rest of the step, then the events held meanwhile.
    int EndPause(const CKIVEvent& expiry);
    void Line(int level, const std::string& text) const;

    IMaintenanceApplication* const m_pApplication;
    const std::uint32_t m_ownerId;
    IAutomatonTrace* const m_pTrace;
    Table m_table;
    AutomatonStates m_states{STATE_MAINTENANCE_IDLE, STATE_MAINTENANCE_IDLE};
    std::int32_t& m_state = m_states.current;
    std::int32_t& m_nextState = m_states.next;

    std::unique_ptr<IMaintenanceBridge> m_pMaintenanceBridge;
    BridgeBoxHistory m_boxHistorySource{m_pMaintenanceBridge};
    HopperConfirmation m_hopperConfirmation;
    struct SPause {
        bool running = false;
        std::function<int()> then;
        std::deque<CKIVEvent> held;
    };
    SPause m_pause;
    void SendEntryCommand(std::int32_t command, int function, std::initializer_list<std::int32_t> values = {},
                          const std::string& text = {});
    MaintenanceSettings m_settings;
    ApplicationNeighbours m_n;
    ILog* m_pLog = nullptr;
    // The devices the all-module initialisation works through (token dispenser, cash service).
    std::vector<const void*> m_moduleInitList;
    // True when the five required components were found.
    [[nodiscard]] bool FindNeighbours();
    // The maintenance interfaces of the neighbours, once per activation.
    void ResolvePeers();
    MaintenancePeers m_peers;
    IAgentSessionState* m_pSession = nullptr;
    StartupEvents m_startupEvents;
    bool IsTestModeOn() const;
    void SetDefaultLanguage();
    void RunLogonSteps(bool comingFromTestMode);
    // Legacy command 145 of function 204: the machine powers off.
    void SendPowerOffMessage();
    // Peripheral states, alarm history and versions.
    IMaintenanceMmi* m_pMaintenanceMmi = nullptr;
    std::uint8_t m_agentPowerCut = 0;
    // The manager menus, made with the automaton.
    class ManagerMenuLinks;
    void MakeManagerMenus();
    std::unique_ptr<ManagerMenuLinks> m_managerMenuLinks;
    std::unique_ptr<ManagerMenus> m_managerMenus;
    std::unique_ptr<ClassicMenus> m_classicMenus;
    std::unique_ptr<HubScreens> m_hubScreens;
    std::unique_ptr<NewScreenRules> m_newScreenRules;
    // The newer screens' rules' routes and the manager menus' handler.
    void SetMenuScreenHandlers();
    // A manager menu's answer: its step, or the device's refusal as the handler's result.
    // The newer screens' common rules for the other groups' screens: the keyed text read into the
    // state's buffer and traced as the state does, the state's line, the escape to its parent.
    std::string NewScreenKeyedText(const CKIVEvent& event);
    void NewScreenStateLine();
    int EscapeNewScreen(std::int16_t userType);
    bool m_testModeAtStart = false;
    const MaintenanceOptions m_options;
    CKeptHistories m_keptHistories;
    using RoutedHandler = std::function<ScreenAnswer(const CKIVEvent&, const MMIScreenEvent&)>;
    struct MMIStateEntry {
        MMIStateHandler withoutScreen = nullptr;
        ScreenHandler withScreen = nullptr;
        RoutedHandler routed;
        ScreenInput input = ScreenInput::kParsed;
    };
    void SetRoutedHandler(EMaintenanceState state, ScreenInput input, RoutedHandler handler);
    template <class Unit>
    static ScreenAnswer Call(Unit& unit, const ScreenRoute<Unit>& route, const CKIVEvent& event,
                             const MMIScreenEvent& screen) {
        if (route.onAnswer != nullptr) return (unit.*route.onAnswer)(screen);
        if (route.onEventAnswer != nullptr) return (unit.*route.onEventAnswer)(event, screen);
        return {route.onEvent != nullptr ? (unit.*route.onEvent)(event, screen) : (unit.*route.onScreen)(screen)};
    }
    // Registers a unit's screen routes; while the unit is not made its states' events are ignored.
    template <class Unit>
    void Route(const std::unique_ptr<Unit>& unit, std::span<const ScreenRoute<Unit>> routes) {
        for (const ScreenRoute<Unit>& route : routes) {
            SetRoutedHandler(route.state, route.input,
                             [&unit, route](const CKIVEvent& event, const MMIScreenEvent& screen) {
                                 return unit != nullptr ? Call(*unit, route, event, screen) : ScreenAnswer{};
                             });
        }
    }
    template <class Unit>
    void Route(Unit& unit, std::span<const ScreenRoute<Unit>> routes) {
        for (const ScreenRoute<Unit>& route : routes) {
            SetRoutedHandler(route.state, route.input,
                             [&unit, route](const CKIVEvent& event, const MMIScreenEvent& screen) {
                                 return Call(unit, route, event, screen);
                             });
        }
    }
    std::array<MMIStateEntry, kMaintenanceStateCount> m_mmiStateHandlers{};
    std::int32_t m_selectedLanguage = 0;
    void BuildMMIStateTable();
    void SetHistoryScreenHandlers();
    // The history and data screens, made at activation with their ports.
    class HistoryDataScreensLinks;
    void MakeHistoryDataScreens();
    std::unique_ptr<HistoryDataScreensLinks> m_historyDataLinks;
    std::unique_ptr<HistoryDataScreens> m_historyData;
    // The health screens, made with the automaton and again at activation with their ports.
    class PeripheralScreensLinks;
    void MakePeripheralScreens();
    void SetPeripheralScreenHandlers();
    std::unique_ptr<PeripheralScreensLinks> m_peripheralScreensLinks;
    std::unique_ptr<PeripheralScreens> m_peripheralScreens;
    int GoTo(int state);
    int PostScreenEvent(std::int16_t code);
    int OpenPrintKeyIn(int function);
    // The intervention.
    void SendSessionEvent(std::int16_t userType);
    // The log-on, made at activation with its ports.
    class AgentLogonLinks;
    void MakeAgentLogon();
    std::unique_ptr<AgentLogonLinks> m_logonLinks;
    std::unique_ptr<AgentLogon> m_logon;
    // The door, dispensers and boxes the intervention unlocks, made at activation with its ports.
    class InterventionLockLinks;
    void MakeInterventionLocks();
    std::unique_ptr<InterventionLockLinks> m_interventionLockLinks;
    std::unique_ptr<InterventionLocks> m_interventionLocks;
    // The software versions' screen, made with the automaton; its links keep the version store.
    class SoftwareVersionLinks;
    void MakeSoftwareVersions();
    std::unique_ptr<SoftwareVersionLinks> m_softwareVersionLinks;
    std::unique_ptr<SoftwareVersions> m_softwareVersions;
    // The card-loader test, made at activation with its ports.
    void MakeCardLoaderTest();
    std::unique_ptr<CardLoaderTest> m_cardLoaderTest;
    // The rights' load to the user-interface program, made with the automaton.
    class AgentRightsLoadLinks;
    void MakeAgentRightsLoad();
    std::unique_ptr<AgentRightsLoadLinks> m_agentRightsLoadLinks;
    std::unique_ptr<AgentRightsLoad> m_agentRightsLoad;
    // The logon of an accepted password (degraded: form B).
    MaintenanceStep LogOnAgent(bool degraded);
    void SendLogonReport(std::int32_t value);
    void DisarmPassiveTimer();
    void ArmPassiveTimer(std::uint32_t milliseconds);
    MaintenanceGeneralConfig m_config;
    // The agent-type lists of the application's settings.
    void ReadAgentLists();
    // The first right of the type for the function; 0 when none is listed.
    int FirstRight(int agentType, int function) const { return m_rights.FirstRight(agentType, function); }
    // Device tests, data and mode screens.
    MaintenanceOperationLoad m_load;
    // The screen handlers of the coin and note tests, the bank-note status and the tag test.
    void SetCashTestScreenHandlers();
    void SetDeviceTestScreenHandlers();
    void SetResetScreenHandlers();
    // The file version "a.b.c.d" of the add-value library; empty when it has none.
    std::string AddValueLibraryVersion() const;
    // False when the bridge may not read the box's tag now.
    IMaintenanceHistories* m_pHistories = nullptr;
    // The incident grid of states 60 and 212, and the helpers of the entries.
    int BeginHistoryGrid(int state, const char* name, const char* stateName);
    int SendTestCommand(int command, int function, std::int32_t status = 0);
    // The same with values from kValues on.
    int SendTestCommand(int command, int function, std::int32_t status, std::initializer_list<std::int32_t> values);
    bool IsAlarmActive(std::int16_t component, std::int16_t alarm);
    IMaintenanceMmi* Screens() const;

    // Cash service, token containers, dispensers and the smaller devices.
    void ActivateDevices();
    // Runs a state's entry at once; its result.
    int RunEntryNow(int state);
    int TreatRororoduzByState(const CKIVEvent& event);
    int TreatDispenserByState(const CKIVEvent& event, MMIMaintMsg& message);
    void RefreshCheckoutScreen();
    void SendMaintMsg(MMIMaintMsg& message);
    // The device work kept between events: the command flag, the token actions, the dumps.
    DeviceSession m_devices;
    void SetDeviceCommandScreenHandlers();
    // The device command screens, made at activation with their ports.
    class DeviceCommandLinks;
    void MakeDeviceCommands();
    std::unique_ptr<DeviceCommandLinks> m_deviceCommandLinks;
    std::unique_ptr<DeviceCommandScreens> m_deviceCommands;
    // The servitude's events, made with the automaton; their links read what the activation found.
    class ServitudeLinks;
    void MakeServitudeEvents();
    std::unique_ptr<ServitudeLinks> m_servitudeLinks;
    std::unique_ptr<ServitudeEvents> m_servitudeEvents;
    // The boxes taken out and put in, made with the automaton and again at activation.
    class BoxEventLinks;
    void MakeBoxEvents();
    std::unique_ptr<BoxEventLinks> m_boxEventLinks;
    std::unique_ptr<BoxEventBooking> m_boxEvents;
    // The cash service's command reports, naming the served agent.
    class CashReportLinks;
    void MakeCashReports();
    std::unique_ptr<CashReportLinks> m_cashReportLinks;
    std::unique_ptr<CashCommandReports> m_cashReports;
    // The agent's inactivity (23) and the door control (19); other timers are only traced.
    int TreatTimerExpiry(const CKIVEvent& event);
    int SpecialTimeout(int state);
    int LoadTimeout(int function);
    void SendLegacyTimeout(std::int32_t command, int function, std::int32_t value, bool clearOne,
                           std::size_t offset = 440);
    void SendLegacyTimeout(std::int32_t command, int function);
    // The coin dump and the checkout, made at activation.
    class CashOperationsLinks;
    std::unique_ptr<IMaintenanceCashHost> m_cashLinks;
    std::unique_ptr<MaintenanceCashOperations, MaintenanceCashOperationsDeleter> m_cashOps;
    void MakeCashOperations();
    MaintenanceCashOperations& CashOperations();
    CheckoutQueue& RunningCheckout();
    void SetCashScreenHandlers();
    void SetContainerScreenHandlers();
    // The checkout's screens, made with the automaton; their links read what the activation found.
    class CheckoutScreenLinks;
    void MakeCheckoutScreens();
    std::unique_ptr<CheckoutScreenLinks> m_checkoutScreenLinks;
    std::unique_ptr<CheckoutScreens> m_checkoutScreens;
    std::unique_ptr<CMaintenanceReceiptPrinter> m_pMaintenanceReceiptPrinter;
    std::unique_ptr<CMaintenanceReceiptActions> m_receiptActions;

    // The coin recyclers and the change-module screens.
    void SetRecyclerScreenHandlers();
    // The counting test and the door of the change module, made at activation with their ports.
    class ChangeModuleLinks;
    void MakeChangeModule();
    std::unique_ptr<ChangeModuleLinks> m_changeModuleLinks;
    std::unique_ptr<ChangeModule> m_changeModule;
    // The recycler replenishment, made at activation with its ports.
    class RecyclerReplenishmentLinks;
    void MakeRecyclerReplenishment();
    std::unique_ptr<RecyclerReplenishmentLinks> m_replenishmentLinks;
    std::unique_ptr<RecyclerReplenishment> m_replenishment;

    // System control.
    void SetSystemControlScreenHandlers();
    void SetSalesModeScreenHandlers();
    // False, with a warning, when the agent lacks the function's right.
    bool ConfirmationGranted(int function, const char* what);
    // The identities' first initialisation and identification, made at activation with its ports.
    void MakeFirstInitialisation();
    // The automaton's result of a unit's step.
    int Follow(MaintenanceStep step);
    // The agent's exits (shell, reboot, shutdown, power cut), made at activation with their ports.
    class SystemControlLinks;
    void MakeSystemControl();
    std::unique_ptr<SystemControlLinks> m_systemControlLinks;
    std::unique_ptr<AgentExits> m_agentExits;
    // The change of operating mode, the selection and pre-sales modes.
    std::unique_ptr<OperatingModes> m_operatingModes;
    // The central system's remote commands, on the remote dumps below.
    std::unique_ptr<RemoteCommands> m_remoteCommands;
    // The refund and payment modes, the static address and the clock, made at activation with their ports.
    void MakeSystemSettings();
    std::unique_ptr<SystemSettingsLinks> m_systemSettingsLinks;
    std::unique_ptr<SystemSettings> m_systemSettings;
    // The screen event with the newer screen's keyed text of a key (read and traced as the state does).
    MMIScreenEvent NewScreenKeys(const CKIVEvent& event, const MMIScreenEvent& screen);
    std::unique_ptr<ComponentIdentities> m_identities;
    // The first initialisation's and the equipment identification's screens.
    std::unique_ptr<IdentityScreens> m_identityScreens;
    // The test and reset screens of the newer menus, made at activation with their ports.
    class ResetScreensLinks;
    void MakeResetScreens();
    std::unique_ptr<ResetScreensLinks> m_resetScreensLinks;
    std::unique_ptr<ResetScreens> m_resetScreens;
    // The bank-note module's status, made at activation with its ports.
    class BnaStatusLinks;
    void MakeBnaStatus();
    std::unique_ptr<BnaStatusLinks> m_bnaStatusLinks;
    std::unique_ptr<BnaStatus> m_bnaStatus;
    // The tag test, made at activation with its ports.
    class TagsTestLinks;
    void MakeTagsTest();
    std::unique_ptr<TagsTestLinks> m_tagsTestLinks;
    std::unique_ptr<TagsTest> m_tagsTest;
    // The coin and note acceptance tests, made at activation with their ports.
    class AcceptanceTestLinks;
    void MakeAcceptanceTest();
    std::unique_ptr<AcceptanceTestLinks> m_acceptanceTestLinks;
    std::unique_ptr<AcceptanceTest> m_acceptanceTest;
    // The token and card container units, made with the automaton; their ports read what the activation found.
    class ContainerLinks;
    void MakeContainerUnits();
    std::unique_ptr<ContainerLinks> m_containerLinks;
    std::unique_ptr<ContainerStock> m_containerStock;
    std::unique_ptr<ContainerMovements> m_tokenContainers;
    std::unique_ptr<BoxInsertionKeyIn> m_boxKeyIn;
    class DispenserScreensLinks;
    std::unique_ptr<DispenserScreensLinks> m_dispenserScreensLinks;
    std::unique_ptr<DispenserScreens> m_dispenserScreens;
    class TokenDumpLinks;
    std::unique_ptr<TokenDumpLinks> m_tokenDumpLinks;
    std::unique_ptr<TokenDump> m_tokenDump;
    // The automaton's result of a container outcome.
    int Follow(ContainerOutcome outcome);
    // The device tests' state, the light, peripheral and top panel tests, the devices' self tests, the
    // loudspeaker and the communication test, made at activation with their ports.
    class DeviceTestsLinks;
    void MakeDeviceTests();
    bool DeviceTestRunning() const;
    void SetDeviceTestRunning(bool running);
    std::unique_ptr<DeviceTestsLinks> m_deviceTestsLinks;
    std::unique_ptr<DeviceTests> m_deviceTests;
    std::unique_ptr<TopPanelTest> m_topPanelTest;
    std::unique_ptr<DeviceSelfTests> m_deviceSelfTests;
    std::unique_ptr<LoudSpeakerTest> m_loudSpeakerTest;
    std::unique_ptr<CommunicationTest> m_communicationTest;
    // The token-dispenser test, made at activation with its ports.
    class TokenDispenserTestLinks;
    void MakeTokenDispenserTest();
    std::unique_ptr<TokenDispenserTestLinks> m_tokenDispenserTestLinks;
    std::unique_ptr<TokenDispenserTest> m_tokenDispenserTest;

    // The cash-box screens.
    void SetBoxScreenHandlers();
    // The cash-box units (the action, information and service screens), made with the automaton; their
    // links read what the activation found.
    class BoxLinks;
    void MakeBoxUnits();
    std::unique_ptr<BoxLinks> m_boxLinks;
    std::unique_ptr<BoxActionScreens> m_boxActions;
    std::unique_ptr<BoxStatusScreens> m_boxStatus;
    std::unique_ptr<BoxServiceScreens> m_boxService;

    // The served agent and the agents' rights, on the devices Activate resolves.
    ServedAgent m_agent;
    AgentDeviceLinks m_agentDeviceLinks{m_n};
    AgentRights m_rights{AgentRightsPorts{&m_agentDeviceLinks, m_pTrace}};
    // The agent's inactivity timer, on the application's timers.
    std::unique_ptr<AgentTimerLinks> m_agentTimerLinks;
    AgentInactivity m_inactivity;

    // The central system's coin and token dumps, on the neighbours Activate resolves.
    RemoteDumpLinks m_remoteDumpLinks{m_n};
    RemoteDumps m_remoteDumps{RemoteDumpPorts{&m_remoteDumpLinks, &m_remoteDumpLinks, m_pTrace}};
    // The coin hoppers' shake windows, on the automaton's timers 17 and 18; made with the automaton.
    void MakeShakeWindows();
    std::unique_ptr<HopperShakeWindows> m_shakeWindows;
};
