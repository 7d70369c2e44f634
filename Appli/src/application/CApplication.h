#pragma once
// The application component: it keeps the machine's main state, which
// follows the operating mode, owns the sales and maintenance automatons and
// hands each event either to the active one or to its own handler of the
// event's state, source and type. Only the component's thread touches its
// state, and it handles each event with no lock held: what other threads call
// (SetNewMode, StartAutoDumping, StartLogIn, ReloadConfig) is queued to it, and
// what they read is an atomic copy. A handler that waits on a device (the cash
// service's busy retries) keeps no other thread waiting.
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "Appli/IModeNeighbours.h"
#include "Appli/src/application/AgentIdentification.h"
#include "Appli/src/application/AgentProfile.h"
#include "Appli/src/application/ApplicationContext.h"
#include "Appli/src/application/ApplicationNeighbours.h"
#include "Appli/src/application/ApplicationSettings.h"
#include "Appli/src/application/links/SalesPeers.h"
#include "Appli/src/application/SecurityKeys.h"
#include "Appli/src/application/TpRequests.h"
#include "Appli/src/automaton/AutomatonTable.h"
#include "Appli/src/automaton/AutomatonTimers.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/journal/SaleJournal.h"
#include "Appli/src/sales/journal/SaleJournalContextFile.h"
#include "Appli/src/sales/token/SelectionRecord.h"
#include "Appli/src/sales/transaction/TransactionReportPeers.h"
#include "Central_Proxy/ICentralSaleState.h"
#include "KivBase/CThreadedComponent.h"
#include "KivCore/IApplicationInfo.h"
#include "KivCore/Modes.h"
#include "Services/maintenancereceipt/IReceiptTransaction.h"
#include "TicketProcessing/TpRecords.h"

class CHistories;
class IMaintenanceVersions;
class CTransactionInfo;
struct FareCardInformation;
class IAgentSessionState;

// The application's main states.
enum EMainState : std::int32_t {
    STATE_MAIN_WELCOME = 0,
    STATE_MAIN_SALE = 1,
    STATE_MAIN_NO_SALE = 2,
    STATE_MAIN_MAINTENANCE = 3,
    STATE_NO_MODE_TEST = 4,
    STATE_MAIN_WAIT_NEW_MODE = 5,
    STATE_MAIN_PRESALES = 6,
    STATE_MAIN_FIRST_FUNCTION_SELECT = 7,
    kMainStateCount = 8,
};

// The application's timers.
enum EApplicationTimer : std::uint16_t {
    APPLICATION_TIMER_SLEEPING = 1,
    APPLICATION_TIMER_TOKEN_BEGIN_RETRY = 2,
    APPLICATION_TIMER_SUB_PANEL = 3,
    APPLICATION_TIMER_UPS = 99,
    APPLICATION_TIMER_AUTO_REBOOT = 911,
};

// Application alarm raised when ticket processing cannot begin the token transaction.
inline constexpr std::int16_t kApplicationAlarmTicketProcessing = 2;

class CApplication : public CThreadedComponent,
                     public IModeApplication,
                     public IApplicationInfo,
                     public ICentralSaleState,
                     public IReceiptTransaction,
                     public ITransactionApplication,
                     public IMaintenanceApplication {
public:
    // Sub-automaton indexes.
    static constexpr int kSalesAutomaton = 0;
    static constexpr int kMaintenanceAutomaton = 1;
    static constexpr int kNoAutomaton = -1;

    struct Options {
        // The sales and maintenance automatons; idle placeholders when empty.
        std::function<std::unique_ptr<ISubAutomaton>()> salesAutomaton;
        std::function<std::unique_ptr<ISubAutomaton>()> maintenanceAutomaton;
        // The lines of the "Application" trace also go here (tests).
        IAutomatonTrace* traceTap = nullptr;
        // The pause before a failed token transaction begin is tried again.
        std::uint32_t tokenBeginRetryMs = 5000;
        // The automatic reboot's retry after a request that did not end the program.
        std::uint32_t rebootRetryMs = 600000;
        // The mode manager's histories; none: the application keeps its own (tests).
        CHistories* histories = nullptr;
        // The versions the maintenance screens show; none: no versions.
        IMaintenanceVersions* versions = nullptr;
    };

    explicit CApplication(std::uint32_t componentId = APPLICATION_COMP);
    CApplication(std::uint32_t componentId, Options options);
    ~CApplication() override;
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // Framework operations. ReloadConfig queues the reload to the component's thread; 0.
    int ReloadConfig() override;
    int Activate() override;
    int Disable() override;
    int OnStatus(CKIVEvent& event) override;
    int OnAutoEvent(CKIVEvent& event) override { return ProcessEvent(event); }
    int OnReturnEvent(CKIVEvent& event) override { return ProcessEvent(event); }
    int OnAlarm(CKIVEvent& event) override { return ProcessEvent(event); }
    int OnTimer(CKIVEvent& event) override { return ProcessEvent(event); }
    // One event through the hold queue and the handler table, on the component's thread (or
    // before its start); the last result.
    int ProcessEvent(const CKIVEvent& event);

    // IModeApplication: the mode manager's thread; SetNewMode and StartAutoDumping queue the request.
    void SetNewMode(EMode mode) override;
    void StartLogIn() override;
    void StartAutoDumping() override;
    void SetLoginStarted(bool started) override { m_loginStarted.store(started); }
    bool IsLoginStarted() override { return m_loginStarted.load(); }
    bool IsRebootRequested() override { return m_rebootRequested.load(); }
    bool IsTransactionInProgress() override { return IsSaleInProgress(); }
    bool IsDebugStopRequested() override { return m_debugStopRequested.load(); }

    // IApplicationInfo: maintenance counter 809; any thread (the user interface's), no lock.
    int GetDeviceId() override;
    // The served agent's id as the last event left it; any thread (the receipt sections'), no lock.
    std::int32_t GetAgentId() override { return m_servedAgentId.load(); }
    // What the transaction records read.
    std::int32_t GetSelectedUnitPrice() override { return m_selection.unitPrice; }
    std::int32_t GetSelectedQuantity() override { return m_selection.quantity; }
    CHistories& GetHistories() override { return m_histories; }

    // IReceiptTransaction: the sale's record, read on the component's own thread (the maintenance automaton's).
    ReceiptClaimTransaction GetClaimTransaction() override;

    // The sales automaton's end of sale: the standalone count and amount while the central system does not answer.
    void IncrementTransactionsCount(std::int32_t amount);
    // SetNewMode with its result: 77 when a state entry ran.
    int ChangeMode(EMode mode);
    // The sales automaton's transaction as the last event left it; any thread, no lock.
    bool IsSaleInProgress() override { return m_saleInProgress.load(); }
    const std::uint8_t* GetUnavailabilityFlags() const override { return m_unavailability.data(); }
    std::int32_t GetCancelTimeOut() const { return m_cancelTimeoutMs; }
    std::int32_t GetWarningMsgTimeOut() const { return m_settings.warningMsgTimeoutMs; }
    std::int32_t GetErrorMsgTimeOut() const { return m_settings.errorMsgTimeoutMs; }
    bool IsResumingAgentSession() const { return m_context.Image().resumeMaintenance != 0; }
    // Set while the maintenance starts for an agent the application admitted (fallback agent, test mode).
    bool IsAgentAdmitted() const { return m_reenterMaintenance; }
    bool IsPreSalesMode() const override { return m_preSalesMode; }
    void SetPreSalesMode(bool on) override { m_preSalesMode = on; }
    void SetSelectionMode(bool on) override { m_selectionMode = on; }
    bool IsSelectionMode() const override { return m_selectionMode; }
    int GetSpsLogonFailedValue() const override { return m_settings.spsLogonFailedValue; }
    int GetPinEntryRetries() const override { return m_pinEntryRetries; }
    int GetDegradedIdentificationRetries() const override { return m_settings.degradedIdentificationRetries; }
    int GetDegradedIdentificationTimeout() const override { return m_settings.degradedIdentificationTimeout; }
    const ApplicationSettings& Settings() const override { return m_settings; }

    // Agent identification. The profile of the agent being identified or logged on.
    const AgentProfile& GetAgentProfile() const override { return m_agentProfile; }
    // The maintenance's degraded identification: 2 the agent's profile is loaded, 3 refused.
    int PrepareAgentIdentificationDEG(int agentId, int agentType, int agentTypeCode, int passwordCheckValue) override;
    // "Degraded Identification Authorized", the white list in use and the front reader unavailable.
    bool IsDegradedIdentificationAllowed() const override;
    void SetDegradedIdentification(bool on) { m_degradedIdentification = on; }
    bool IsDegradedIdentification() const { return m_degradedIdentification; }
    // Keeps the flag and the agent in the context, for the intervention to resume after the test mode.
    void KeepAgentSession(std::uint8_t resume);
    void GetAgentSumUpList(std::list<int>& list) const override { m_identification.GetAgentSumUpList(list); }
    void GetDisplayPeripheralList(const std::string& key, std::list<int>& list) const override {
        m_identification.GetDisplayPeripheralList(key, list);
    }
    // The dispensers' card-prepare answer: in progress until it comes, then prepared or not.
    bool IsCardPrepareInProgress() const { return m_cardPrepareInProgress; }
    void SetCardPrepareInProgress(bool on) { m_cardPrepareInProgress = on; }
    bool IsCardPrepared() const { return m_cardPrepared; }
    bool IsCardRefused() const { return m_cardRefused; }
    // The equipment identifier and the reason code of the current mode.
    void GetEquipmentIdentification(std::uint32_t& identifier, std::int32_t& reason) override;
    std::array<std::uint32_t, 2> CurrentCardSerial() const override;

    // The ticket-processing requests (Part of the sale's road).
    TpRequests& Tp() { return m_tpRequests; }
    SelectionRecord& Selection() { return m_selection; }
    // The token sale's view of the selection.
    std::int32_t GetSelectedLine() const { return m_selectedLine; }
    void SetSelectedLine(std::int32_t line) { m_selectedLine = line; }
    void SetPendingSecondSelection(std::int32_t value) { m_selectedItem = value; }
    void SetAddValueSessionEnded() { m_addValueSessionEnded = true; }
    void UpdateIconsAndLights() {
        UpdateMMIicons();
        UpdateServitudeLights();
    }

    // Observed by tests and traces.
    int GetMainState() const { return m_states.current; }
    int GetActiveAutomaton() const { return m_activeAutomaton; }
    EMode GetApplicationMode() const { return m_mode; }
    std::int32_t GetMaxTokensPerSale() const { return m_maxTokensPerSale; }
    std::uint32_t GetMaxStandaloneTransactions() const { return m_maxStandaloneTransactions; }
    std::uint32_t GetMaxStandaloneAmount() const { return m_maxStandaloneAmount; }
    std::int32_t GetPinEntryTimeout() const override { return m_pinEntryTimeoutMs; }
    ApplicationContext& Context() { return m_context; }
    // What the sales automaton's link reaches.
    CAutomatonTimers& AutomatonTimers() override { return m_timers; }
    bool IsStandalone() const { return m_standalone.load(); }
    IAutomatonTrace& SalesTrace() { return m_lines; }
    // The cash events a sale holds back for its cash payment.
    EventHoldQueue& HoldQueue() { return m_holdQueue; }
    // The journal of the sale in progress.
    SaleJournal& Journal() { return m_journal; }
    // The record of the sale in progress, which the sale and payment automatons share.
    CTransactionInfo& Transaction() const { return m_transaction; }
    // The histories the application and its automatons read and write.
    CHistories& Histories() const override { return m_histories; }
    CTrace& TicketTrace() { return *m_ticketTrace; }
    static const char* MainStateName(int state);

private:
    using Table = CAutomatonTable<CApplication, kMainStateCount>;

    void BuildTable();
    void Line(int level, const std::string& text);
    bool FindNeighbours();
    // Finds the sales' and the sale record's peers, once: every component exists at the activation.
    void FindPeers();
    void SubscribeEvents();
    void ComputeUnavailabilityFlags();
    void LoadConfig();
    // The central values; 0, 4 when one is missing, 5 without parameters.
    int ApplyParameters();
    int RunEntries(int result);
    // What the getters of other threads read: the sale in progress and the served agent.
    void PublishSnapshots();
    // After each change of m_agentProfile, so that the application's own thread reads it current too.
    void PublishAgent() { m_servedAgentId.store(m_agentProfile.agentId); }
    // Session events to the mode manager, through the dispatcher.
    void SendSessionEvent(bool begin, std::int16_t status);
    void QueueToSelf(std::uint16_t source, std::int16_t userType, std::int16_t status);
    ISubAutomaton* Active();
    void SetActive(int index) { m_activeAutomaton = index; }
    std::string AutomatonName(int index) const;
    CAutomatonTimer& Timer(EApplicationTimer id);
    bool TestMode() const;
    void SignalApplicationAlarm(std::int16_t alarm, bool raised);
    void KillInitializeScreen();

    // Entries (main states).
    int BeginStateSale();
    int BeginStateNoSale();
    int BeginStateMaintenance();
    int BeginStateNoModeTest();
    int BeginStateWaitNewMode();
    int BeginStatePreSales();
    int BeginFirstFunctionSelect();
    int BeginStateSaleAndNoSale_CommonRoutine();
    void ExitFromTestMode(int& result);
    // The token transaction begin of the sale state: quick tries on the retry timer, then on
    // failure alarm 2 and the timer's longer retry.
    void BeginTokenTransaction();
    void RecoverInterruptedSale();
    void SettleEscrowLeftAtStart(std::int32_t held);
    void TryTokenBegin();

    // Handlers.
    int TreatAllModeAll(const CKIVEvent& event);
    int TreatAllAutomatonAll(const CKIVEvent& event);
    int TreatAllMMIAll(const CKIVEvent& event);
    int TreatAllSelfTimer(const CKIVEvent& event);
    // Device, central and key handlers.
    int TreatAllReaderAll(const CKIVEvent& event);
    int TreatAllServitudeAll(const CKIVEvent& event);
    int TreatAllRororoduzAll(const CKIVEvent& event);
    int TreatAllAlarmAll(const CKIVEvent& event);
    int TreatAllCentralProxyAll(const CKIVEvent& event);
    int TreatAllTPAll(const CKIVEvent& event);
    int TreatAllMsgComAll(const CKIVEvent& event);
    int TreatAllMediaDispenserAll(const CKIVEvent& event);
    int TreatAllCscDispenserAll(const CKIVEvent& event);
    int TreatAllCscReceiverAll(const CKIVEvent& event);
    int TreatAllVersionAll(const CKIVEvent& event);
    int TreatAllMaintenanceCounterAll(const CKIVEvent& event);
    int TreatAllAddValueAll(const CKIVEvent& event);
    int TreatAllReceiptPrinterAll(const CKIVEvent& event);
    // Their shared steps.
    int EndOf(const char* handler, int result);
    int ForwardToActive(const CKIVEvent& event);
    void ForwardToIdleMaintenance(const CKIVEvent& event);
    bool IsAlarmActive(std::int16_t component, std::int16_t alarm) const;
    int MachineType() const;
    // Screen 6 on machine type 1, screens 7 and 10 on type 2.
    void ShowIdleSelection();
    void ArmSleepingTimer();
    // A passenger at the idle sale screen: the token transaction (type 1) or screens 7 and 10 (type 2).
    void WakeUpIdleSelection();
    int RestartFrontDetection();
    int StartAgentCardCheck(const CKIVEvent& event);
    void Beep(bool accepted);
    void OpenMaintenanceOnDoor(const char* wrongStateText);
    void RunAutoDumping();
    void StorePeripheralStatus(const CKIVEvent& event, std::uint16_t tag, const char* handler);
    void FollowAddValueAvailability();
    void TreatCardPrepared(const CKIVEvent& event);
    void SendUnusableTicketReport(const CKIVEvent& event);
    void SendLogonFailedEvent();
    int TreatTpBegin(const CKIVEvent& event);
    int TreatTpCardInformation(const CKIVEvent& event);
    int TreatTpAnalysis(const CKIVEvent& event);
    // The unavailability flag of a synthetic alarm (-1: none) and the device behind a flag.
    static int UnavailabilityIndexOf(std::int16_t syntheticAlarm);
    const void* UnavailabilityDevice(int index) const;
    int StartSaleFromSelection(const CKIVEvent& event);
    int StartReplacement(const CKIVEvent& event);
    // A new transaction of that kind and the sales automaton started; false when it refused.
    bool StartSalesAutomaton(std::int32_t kind, bool replacement);

    // Screens, icons, lights and the saleable-token count.
    // The result of the last bridge call it kept (0 when none).
    int DisplayScreen(int screen);
    void PlayAnnouncement(int screen);
    // Ejects the add-value reader's card and polls it while adding value is available.
    void EjectAndPollAddValueReader();
    void ShowTicketManagementActions();
    void UpdateSaleableTokenCount();
    // 0, or 5 when a key was refused.
    int UpdateSecurityKeys();
    void UpdateMMIicons();
    void UpdateServitudeLights();
    void VerifyApplicationAlarms();
    // Reads AUTO_REBOOT and arms timer 911 for the next reboot time.
    void m_AutoRebootTimer();
    void TreatUpsTimer();
    void TreatAutoRebootTimer();
    bool IsAddValueAvailable() const;
    bool ReadAgentProperties() {
        const bool read = m_identification.ReadAgentProperties(m_agentProfile);
        PublishAgent();
        return read;
    }
    // A card presented for identification: 2 accepted (the profile is loaded), 3 refused.
    int PrepareAgentIdentification(const FareCardInformation& card);

    class AgentSession;
    // The "Application" trace and the test's tap.
    class Lines : public IAutomatonTrace {
    public:
        Lines(CTrace& trace, IAutomatonTrace* tap) : m_trace(trace), m_tap(tap) {}
        void Line(int level, const std::string& text) override;

    private:
        CTraceLines m_trace;
        IAutomatonTrace* m_tap;
    };

    Options m_options;
    // Ahead of everything that records into them.
    std::unique_ptr<CHistories> m_ownHistories;
    CHistories& m_histories;
    Lines m_lines;
    EventHoldQueue m_holdQueue;
    // The sale in progress; ahead of the automatons, which use it to their end.
    std::unique_ptr<CTransactionInfo> m_ownTransaction;
    std::unique_ptr<CTrace> m_ticketTrace;
    Table m_table;
    ApplicationContext m_context;
    SaleJournalContextFile m_journalFile;
    SaleJournal m_journal{m_journalFile};
    bool m_saleRecovered = false;
    // What the sales' links reach; ahead of the automatons, filled at the activation.
    SalesPeers m_peers;
    std::array<std::unique_ptr<ISubAutomaton>, 2> m_automatons;
    AutomatonStates m_states;
    int m_activeAutomaton = kNoAutomaton;
    EMode m_mode = INIT;
    EMode m_previousMode = INIT;
    bool m_maintenanceEntered = false;
    bool m_saleStarting = false;
    bool m_reenterMaintenance = false;
    CAutomatonTimers m_timers;
    ApplicationNeighbours m_n;
    bool m_preSalesMode = false;
    bool m_selectionMode = false;
    std::atomic<bool> m_standalone{true};
    std::array<std::uint8_t, 15> m_unavailability{};
    std::int32_t m_cancelTimeoutMs = 60000;
    std::int32_t m_alarmsToDisplay = 10;
    std::int32_t m_transactionsToDisplay = 10;
    std::int32_t m_incidentHistorySize = 6;
    std::int32_t m_bnaHistorySize = 100;
    std::int32_t m_pinEntryTimeoutMs = 30000;
    std::int32_t m_pinEntryRetries = 3;
    std::uint32_t m_maxStandaloneTransactions = 0xFFFFFFFF;
    std::uint32_t m_maxStandaloneAmount = 0xFFFFFFFF;
    bool m_agentCardCheck = false;
    std::int32_t m_maxTokensPerSale = 4;
    ApplicationSettings m_settings;
    SelectionRecord m_selection;
    CTransactionInfo& m_transaction;
    TpRequests m_tpRequests;
    bool m_frontReaderDetectionStarted = false;
    std::int32_t m_selectedLine = 0;
    std::int32_t m_selectedItem = 0;
    bool m_addValueCardDetected = false;
    bool m_addValueSessionEnded = false;
    bool m_tokenBeginAlarm = false;
    int m_tokenBeginTries = 0;
    std::atomic<bool> m_debugStopRequested{false};
    std::atomic<bool> m_saleInProgress{false};
    std::atomic<std::int32_t> m_servedAgentId{0};
    std::atomic<bool> m_rebootRequested{false};
    std::atomic<bool> m_loginStarted{false};
    // What GetDeviceId reads: the counters once found, and the configured id.
    std::atomic<IMaintenanceCounter*> m_deviceIdCounters{nullptr};
    std::atomic<std::uint32_t> m_configuredDeviceId{0};
    AgentProfile m_agentProfile;
    // Device and central handlers' state.
    PendingSecurityKeys m_securityKeys;
    bool m_cardRefused = false;
    bool m_dispenserTrashedItemPending = false;
    bool m_cardPrepareInProgress = false;
    bool m_cardPrepared = false;
    std::int32_t m_lastContainerId = 0;
    CardInformationRecord m_cardInformation{};
    std::uint8_t m_analysisValue = 0;
    std::int32_t m_saleableTokenCount = 0;
    std::int32_t m_saleableRefreshCount = 0;
    AgentIdentification m_identification;
    bool m_degradedIdentification = false;
    // The maintenance's view of the agent session.
    std::unique_ptr<IAgentSessionState> m_agentSession;
    // Takes the mode manager's kept start-up events (its leaf lock only).
    void CollectStartupEvents();
    // The kept start-up events per source, until the maintenance replays them.
    std::map<std::uint16_t, std::list<CKIVEvent>> m_startupEvents;
};
