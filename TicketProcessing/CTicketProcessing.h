#pragma once
// The ticket-processing component (TT_COMP): loads the ticket-processing
// library, creates its automaton with the tool object, keeps the four central
// parameter files decoded and bound into the context, runs the media
// operations one at a time on its own thread and answers the fare and list
// queries at once.
//
// Locks: the component's thread handles its events with no lock held, as the
// library's card exchanges pause. The component's lock guards the settings,
// which only that thread writes and the queries read; the library mutex, taken
// after it, is held around every use of the context, the lists the queries
// read and every automaton call. The tool object takes neither.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KivBase/CThreadedComponent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/ITicketFares.h"
#include "platform/Library.h"
#include "platform/RecursiveLock.h"
#include "TicketProcessing/ITicketProcessing.h"
#include "TicketProcessing/TpEodFiles.h"
#include "TicketProcessing/TpRecords.h"

class CKIVEvent;
class CTpTool;
class IAlarmManager;
class ICardReader;
class ICscReader;
class IDispenser;
class IParameters;
class ITpAutomaton;
class ITpCentralProxy;
struct TpgDataBlock;

// The settings of "TicketProcessing", section "COMP_TICKET_PROCESSING".
struct TpSettings {
    std::string dllName;
    std::string dllVersion;
    int traceLevel = 5;
    bool simulateTokenRead = false;
    bool simulateTokenWrite = false;
    std::string saleTokenFile;
    std::string agentTokenFile;
    bool cleanToken = false;
    int metroLine = 1;
    bool tokenWritingReading = true;
    std::uint8_t enableSamMac = 0;
    std::uint8_t isEnableCheckSam = 0;
};

class ITpTool;
// Creates the automaton with the tool in place of the library's export (tests).
using TpAutomatonFactory = std::function<ITpAutomaton*(ITpTool* tool)>;

class CTicketProcessing : public CThreadedComponent, public ITicketProcessing, public ITicketFares {
public:
    static constexpr std::int16_t kAlarmEodError = 0;  // TP_ALARM_EOD_ERROR
    static constexpr int kNotStarted = 7;
    static constexpr int kAttachFailed = 5;
    // User type of the component's own status event that runs a queued reload.
    static constexpr std::int16_t kReloadRequest = 1;
    static constexpr const char* kSettingsName = "TicketProcessing";
    static constexpr const char* kSectionName = "COMP_TICKET_PROCESSING";
    static constexpr const char* kDefaultSimulationFile = "..\\TestsReadWrite\\RDWRBlocs.bin";

    // Without a factory the automaton comes from the library that the settings name.
    explicit CTicketProcessing(std::uint32_t componentId = TT_COMP, TpAutomatonFactory factory = {});
    ~CTicketProcessing() override;

    // Framework slots. ReloadConfig queues the reload to the component's thread.
    int ReloadConfig() override;
    int Activate() override;
    int Disable() override;
    int OnStatus(CKIVEvent& event) override;
    int OnAutoEvent(CKIVEvent& event) override;
    int OnReturnEvent(CKIVEvent& event) override;

    // ITicketProcessing
    std::uint16_t BeginTransaction(const BeginRequest* request) override;
    std::uint16_t EndTransaction() override;
    std::uint16_t Analysis(const std::int32_t* requestNumber) override;
    std::uint16_t GetCardInformation(const CardRequest* request) override;
    std::uint16_t GetCSCCardInformation(const CardRequest* request) override;
    std::uint16_t AddContract(const CardRequest* request, bool flag) override;
    std::uint16_t AddCSCContract(const CardRequest* request, bool flag) override;
    std::uint16_t CreateCard(const CreateCardRequest* request) override;
    std::uint16_t CreateCSCCard(const CreateCardRequest* request) override;
    int CheckCardInBlockList(std::uint32_t cardNumber) override;
    void GetSaleableTokens(std::vector<std::int32_t>& tokens) override;
    void GetSpecialTicketList(std::vector<SpecialTicket>& tickets) override;
    std::int32_t GetFareBetweenStation(std::uint16_t destination, std::uint16_t fareProduct) override;
    // ITicketFares, for the user-interface bridge: the same lists in its shapes.
    void GetSaleableTokens(std::list<std::int32_t>& tokens) override;
    void GetSpecialTicketList(std::list<SSpecialTicketName>& tickets) override;
    void GetSingleJourneyDiscountRate(float* rate) override;
    std::uint32_t GetCardSerialNumberLsb() override { return m_serialLow.load(); }
    std::uint32_t GetCardSerialNumberMsb() override { return m_serialHigh.load(); }
    void SetCardSerialNumber(std::uint32_t low, std::uint32_t high) override;
    std::uint16_t GetBlockListCode() override { return m_blockListCode.load(); }

    // State, for the mode manager's traces and tests.
    int GetTpState() const { return m_tpState.load(); }
    bool IsEodOk() const { return m_eodOk.load(); }
    bool IsMacroRunning() const { return m_macroRunning.load(); }
    TpSettings Settings() const;

private:
    // The peers resolved at activation; a null one is absent.
    struct Peers {
        ICscReader* frontReader = nullptr;
        IDispenser* tokenDispenser = nullptr;
        IDispenser* cardDispenser = nullptr;
        ICardReader* cardReceiver = nullptr;
        IParameters* parameters = nullptr;
        IAlarmManager* alarms = nullptr;
        ITpCentralProxy* centralProxy = nullptr;
    };

    void LoadConfig();
    void ResolvePeers();
    bool AttachLibrary();
    // The library's CreateAutomaton export, loaded by the settings' name; empty on failure.
    TpAutomatonFactory LoadLibraryExport();
    void RunReload();
    void UpdateTPGsEODs();
    void SignalEodAlarm(bool raised, const char* text);

    // Queuing of the media operations.
    bool CanWeRunANewMacroFuntion(bool hasInput, const void* input);
    std::uint16_t Queue(const char* entry, ETpOperation operation, bool hasInput, const void* input, std::size_t size,
                        std::int16_t status = 0);

    // Handlers, on the component thread.
    void TreatBeginUC(const CKIVEvent* request, const BeginRequest& input, bool answer);
    void TreatEndUC();
    void TreatMF_Analysis(const CKIVEvent& request);
    void TreatMF01_CardInformation(const CKIVEvent& request);
    void TreatMF05_CSCInformation(const CKIVEvent& request);
    void TreatMF11_CreateCard(const CKIVEvent& request, bool runLibrary);
    void TreatMF05_AddContract(const CKIVEvent& request);
    void TreatMF05_CSCAddContract(const CKIVEvent& request);
    void PrepareContext(const BeginRequest& input);
    void ReportBlackListed(const CardInformationRecord& record);
    void TraceCardBlock(const char* title, bool success, const CardInformationRecord& record, bool contract,
                        std::uint32_t writeResult);

    // Ends a handler: MacroRunning cleared, the answer sent, the closing traces.
    void Finish(const char* handler, CKIVEvent& answer, std::int32_t requestNumber);
    CKIVEvent Answer(ETpOperation operation, bool success) const;

    void StartReaderSupervision(std::int32_t reader);
    void StopReaderSupervision(std::int32_t reader, bool simulation);
    void UpdateRWConfig(std::int32_t reader);

    const TpAutomatonFactory m_factory;
    mutable platform::RecursiveLock m_libraryMutex{platform::locks::kTicketLibrary};
    std::unique_ptr<TpgDataBlock> m_data;
    TpSettings m_settings;
    BeginInput m_beginInput;
    std::atomic<int> m_tpState{kNotStarted};
    std::atomic<bool> m_eodOk{false};
    std::atomic<bool> m_macroRunning{false};
    platform::Library m_library;
    ITpAutomaton* m_automaton = nullptr;  // owned, deleted at Disable
    std::unique_ptr<CTpTool> m_tool;
    Peers m_peers;
    TpEodFiles m_eodFiles;
    std::vector<std::int32_t> m_saleableTokens;
    std::vector<SpecialTicket> m_specialTickets;
    std::atomic<std::uint32_t> m_serialLow{0};
    std::atomic<std::uint32_t> m_serialHigh{0};
    std::atomic<std::uint16_t> m_blockListCode{0};
};
