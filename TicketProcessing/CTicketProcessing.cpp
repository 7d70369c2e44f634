/*
 * Runs ticket operations through an automaton that comes from a configured library or an injected
 * factory, and answers queries from data kept beside it. Activate reads the settings, finds the
 * peer components, attaches the automaton and loads the EOD files, and only then sets m_tpState to
 * 0. The operation entry points wrap their input in an event to the component itself and return at
 * once, with m_macroRunning admitting one operation at a time. m_tpState and m_eodOk gate both
 * operations and table queries. The component lock guards the settings, and m_libraryMutex guards
 * the automaton, the EOD files and the tables built from them. Where both are needed, the
 * component lock is taken first; the reverse order could deadlock.
 */
#include "TicketProcessing/CTicketProcessing.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "Data/IParameters.h"
#include "KivBase/SoftwareErrorHook.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/NoCase.h"
#include "platform/Utf16.h"
#include "Services/framework/ICardReader.h"
#include "Services/framework/IDispenser.h"
#include "TicketProcessing/CTpTool.h"
#include "TicketProcessing/ITpCentralProxy.h"
#include "TicketProcessing/TpBlackList.h"
#include "TpDll/ITpAutomaton.h"
#include "TpDll/TpExports.h"
#include "TpDll/TpgContext.h"

namespace {

// Only a ".dll" name (loaded from the program folder) or a path: never a bare
// name that the loader would look up along its search path.
bool IsSafeLibraryName(const std::string& name) {
    // A separator is enough here, whatever the extension: "lib/tp" passes, while a bare "tp" goes
    // on to the next test and fails it.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return true;
    // The length test refuses a name that is nothing but the extension: ".dll" has 4 characters
    // and fails, "tp.dll" has 6 and passes. Case is ignored, so "TP.DLL" passes too.
    return name.size() > 4 && platform::EndsWithNoCase(name, ".dll");
}

}  // namespace

// An empty factory means that the automaton is to come from the library named in the settings; a
// given one bypasses library loading altogether.
CTicketProcessing::CTicketProcessing(std::uint32_t componentId, TpAutomatonFactory factory)
    : CThreadedComponent(componentId, platform::locks::kTicketProcessing, EHandlerLock::None),
      m_factory(std::move(factory)),
      m_data(std::make_unique<TpgDataBlock>()) {
    // Sets every byte of the block, padding included, so the context's file pointers start out
    // null until files are bound.
    std::memset(m_data.get(), 0, sizeof(TpgDataBlock));
    m_pTrace = std::make_unique<CTrace>("TicketProcessing", 5);
    m_pTrace->Printf("Constructor", 0, __FILE__, __LINE__);
}

CTicketProcessing::~CTicketProcessing() {
    // Stop has to come before Disable, which deletes the automaton and unloads its code; an
    // operation still being handled at that point would call into freed memory.
    Stop();
    if (m_automaton) Disable();
    m_pTrace->Printf("Destructor", 0, __FILE__, __LINE__);
}

// Returns a copy made under the component lock, so the caller's values stay consistent even if
// LoadConfig runs later. The const_cast is needed because locking changes the component, which
// serves as its own mutex.
TpSettings CTicketProcessing::Settings() const {
    std::lock_guard<CThreadedComponent> guard(const_cast<CTicketProcessing&>(*this));
    return m_settings;
}

// Fills m_settings in place, so the caller must hold the component lock, as Activate does.
// RunReload does not come through here: a change in the settings file has no effect on a mere
// ReloadConfig.
void CTicketProcessing::LoadConfig() {
    CTrace& trace = *m_pTrace;
    trace.Info("LoadConfig - START", 0, __FILE__, __LINE__);
    const CIniFile ini(kSettingsName);
    TpSettings& s = m_settings;
    // Reads an integer key as a switch: 0 is off and every other value is on, so 2 or -1 enable
    // just as 1 does.
    const auto flag = [&ini](const char* key, int defaultValue) {
        int value = defaultValue;
        ini.GetIntKey(kSectionName, key, value, defaultValue);
        return value != 0;
    };
    ini.GetKey(kSectionName, "DllName", s.dllName, "tp.dll");
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> TT Dll Name = %s", s.dllName);
    ini.GetKey(kSectionName, "DllVersion", s.dllVersion, "1.0.0");
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Expected TT Dll Rev = %s", s.dllVersion);
    ini.GetIntKey(kSectionName, "TraceLevel", s.traceLevel, 5);
    // Applied as soon as it is read, so the new level already governs the traces of the settings
    // that follow.
    trace.SetTraceLevel(s.traceLevel);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Trace lvl = %d", s.traceLevel);
    s.simulateTokenRead = flag("EnableSimulationTokenRead", 0);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Simulate Token Reading = %d",
                static_cast<int>(s.simulateTokenRead));
    s.simulateTokenWrite = flag("EnableSimulationTokenWrite", 0);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Simulate Token Writing = %d",
                static_cast<int>(s.simulateTokenWrite));
    ini.GetKey(kSectionName, "FileNameForSaleToken", s.saleTokenFile, kDefaultSimulationFile);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Simulated Sale Token File = %s", s.saleTokenFile);
    ini.GetKey(kSectionName, "FileNameForAgentToken", s.agentTokenFile, kDefaultSimulationFile);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Simulated Agent Token File = %s", s.agentTokenFile);
    s.cleanToken = flag("EnableCleanToken", 0);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Clean token before writing on = %d",
                static_cast<int>(s.cleanToken));
    // The default is the value already held, so a missing key keeps the current line instead of
    // resetting it to a fixed number.
    ini.GetIntKey(kSectionName, "MetroLine", s.metroLine, s.metroLine);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Metro Line = %d", s.metroLine);
    s.tokenWritingReading = flag("EnableTokenWritingReading", 1);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Writing/Reading on token = %d",
                static_cast<int>(s.tokenWritingReading));
    int samMac = 0;
    ini.GetIntKey(kSectionName, "EnableSamMac", samMac, 0);
    s.enableSamMac = static_cast<std::uint8_t>(samMac);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> EnableSamMac = %d", samMac);
    int checkSam = 0;
    ini.GetIntKey(kSectionName, "IsEnableCheckSam", checkSam, 0);
    s.isEnableCheckSam = static_cast<std::uint8_t>(checkSam);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> IsEnableCheckSam = %d", checkSam);
    // Corrects one combination only: with 1 and 0 in the file, the settings end up as 1 and 1. The
    // check without the MAC (0 and 1) is left as configured. The traces above show the file's
    // values, not the corrected one.
    if (s.enableSamMac != 0 && s.isEnableCheckSam == 0) {
        // Token MACs would be written but never checked.
        trace.Error("LoadConfig - EnableSamMac without IsEnableCheckSam: the SAM check is turned on", 0, __FILE__,
                    __LINE__);
        s.isEnableCheckSam = 1;
    }
    trace.Info("LoadConfig - END", 0, __FILE__, __LINE__);
}

// A missing peer is only a warning and activation goes on, so code that uses m_peers must test the
// pointer first, as SignalEodAlarm does.
void CTicketProcessing::ResolvePeers() {
    CTrace& trace = *m_pTrace;
    const auto check = [&trace](const void* peer, const char* text) {
        if (!peer) trace.Warning(text, 0, __FILE__, __LINE__);
    };
    m_peers.frontReader = FindComponent<ICscReader>(FRONT_READER_COMP);
    check(m_peers.frontReader, "Activate - FRONT_READER_COMP failed!");
    m_peers.tokenDispenser = FindComponent<IDispenser>(CST_DISPENSER_COMP);
    check(m_peers.tokenDispenser, "Activate - CST_DISPENSER_COMP failed!");
    m_peers.cardDispenser = FindComponent<IDispenser>(CSC_DISPENSER_COMP);
    check(m_peers.cardDispenser, "Activate - CST_DISPENSER_COMP failed!");
    m_peers.cardReceiver = FindComponent<ICardReader>(CSC_RECEIVER_COMP);
    check(m_peers.cardReceiver, "Activate - CST_DISPENSER_COMP failed!");
    m_peers.parameters = FindComponent<IParameters>(PARAM_COMP);
    check(m_peers.parameters, "Activate - PARAM_COMP failed!");
    m_peers.alarms = FindComponent<IAlarmManager>(ALARM_COMP);
    check(m_peers.alarms, "Activate - Alarm Manager Comp failed!");
    m_peers.centralProxy = FindComponent<ITpCentralProxy>(CENTRAL_PROXY_COMP);
    check(m_peers.centralProxy, "Activate - CENTRAL_PROXY_COMP failed!");
}

// Creates the automaton, from the injected factory if there is one, else from the library's
// export. Returns false with m_automaton null when no factory is found or the factory yields
// nothing. The settings must have been loaded before, since the library name comes from them.
bool CTicketProcessing::AttachLibrary() {
    TpAutomatonFactory create = m_factory;
    if (!create) {
        create = LoadLibraryExport();
        if (!create) return false;
    }
    // The tool is created once and kept over later activations. The automaton receives a raw
    // pointer to it, so ownership stays with this component.
    if (!m_tool) m_tool = std::make_unique<CTpTool>(*m_pTrace, TpToolDevices::Resolve());
    std::lock_guard library(m_libraryMutex);
    m_automaton = create(m_tool.get());
    // Without an automaton nothing needs the library's code any more, so it is not left loaded
    // after a failed attach.
    if (!m_automaton) m_library.Unload();
    return m_automaton != nullptr;
}

// Returns an empty factory on failure, after tracing the reason. On success the factory points
// into the library's code, so the library must stay loaded until the automaton made with it has
// been deleted.
TpAutomatonFactory CTicketProcessing::LoadLibraryExport() {
    CTrace& trace = *m_pTrace;
    if (!IsSafeLibraryName(m_settings.dllName)) {
        trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                    "Activate - '%s' names neither a .dll nor a path: not looked up along the search path",
                    m_settings.dllName);
        return {};
    }
    if (!m_library.Load(m_settings.dllName)) {
        trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, "Activate - LoadLibrary failed: %s", m_library.Error());
        return {};
    }
    // The version check never blocks loading: a null or different text gives a warning, and a
    // library without this export is accepted without one.
    if (auto version = m_library.Symbol<GetDllVersionFn>(kGetDllVersionExport)) {
        const char16_t* text = version();
        if (!text || platform::ToUtf8(text) != m_settings.dllVersion)
            trace.Warning("Activate - The version of the TP DLL is different from the expected version!!!", 0, __FILE__,
                          __LINE__);
    }
    // This export is indispensable, unlike the version: without it the library is unloaded again
    // and the attach fails.
    auto create = m_library.Symbol<CreateAutomatonFn>(kCreateAutomatonExport);
    if (!create) {
        trace.Error("Activate - The TP DLL has no CreateAutomaton export", 0, __FILE__, __LINE__);
        m_library.Unload();
        return {};
    }
    return create;
}

// Returns 0, or kAttachFailed after also signalling a software error. The order counts: the
// settings name the library, and the peers must be known before the first reload, which may raise
// an alarm through one of them.
int CTicketProcessing::Activate() {
    CTrace& trace = *m_pTrace;
    trace.Info("Activate - START", 0, __FILE__, __LINE__);
    Subscribe(VERSION_COMP, RETURN_EVENT);
    trace.Info("Activate - SubscribeEvent: VERSION_COMP / RETURN_EVENT", 0, __FILE__, __LINE__);
    int result = 0;
    {
        std::lock_guard<CThreadedComponent> guard(*this);
        LoadConfig();
    }
    {
        std::lock_guard library(m_libraryMutex);
        m_eodFiles.Clear();
    }
    ResolvePeers();
    if (AttachLibrary()) {
        // Called directly rather than through the event that ReloadConfig sends, so the first load
        // has been attempted before m_tpState opens the component to requests. Failed EOD files do
        // not fail the activation; m_eodOk keeps requests out until a reload succeeds.
        RunReload();
        m_tpState.store(0);
    } else {
        trace.Trace(CTrace::kError, static_cast<int>(m_id), __FILE__, __LINE__,
                    "Activate - Component couldn't be attached to the DLL : '%s'", m_settings.dllName);
        result = kAttachFailed;
    }
    if (result != 0) SignalSoftwareError(static_cast<EComponentId>(m_id));
    trace.Info("Activate - END", 0, __FILE__, __LINE__);
    return result;
}

int CTicketProcessing::Disable() {
    CTrace& trace = *m_pTrace;
    trace.Info("Disable - START", 0, __FILE__, __LINE__);
    {
        // Taking the mutex waits for a query that is inside the automaton. One that comes later
        // finds the null pointer under the same mutex and skips the call.
        std::lock_guard library(m_libraryMutex);
        delete m_automaton;
        m_automaton = nullptr;
    }
    trace.Info("Disable - FreeLibrary", 0, __FILE__, __LINE__);
    // Only after the delete, because the automaton's destructor is code of the library and must
    // still be mapped when it runs.
    m_library.Unload();
    trace.Info("Disable - END", 0, __FILE__, __LINE__);
    return 0;
}

// Sends the reload to the component itself, to be picked up by OnStatus. The return value is that
// of handing over the event; the outcome of the reload shows in m_eodOk and in the EOD alarm.
int CTicketProcessing::ReloadConfig() {
    CKIVEvent request(SELF_COMP, STATUS_EVENT);
    request.SetUserType(kReloadRequest);
    return CThreadedComponent::OnEvent(request);
}

int CTicketProcessing::OnStatus(CKIVEvent& event) {
    // Both source and user type must match, so a status event from another component cannot start
    // a reload even if it carries the same number.
    if (event.GetSource() == SELF_COMP && event.GetUserType() == kReloadRequest) RunReload();
    return 0;
}

// Reloads the EOD files and, only if that succeeded, runs an internal begin on the token
// dispenser, with no event to answer. After a failed load that step is skipped and m_eodOk stays
// false, which keeps the queries away from the tables.
void CTicketProcessing::RunReload() {
    m_pTrace->Info("ReloadConfig - START", 0, __FILE__, __LINE__);
    UpdateTPGsEODs();
    if (m_eodOk.load()) {
        BeginRequest internal;
        internal.reader = CST_DISPENSER_COMP;
        TreatBeginUC(nullptr, internal, false);
    }
    m_pTrace->Info("ReloadConfig - END", 0, __FILE__, __LINE__);
}

// Called after good and bad updates alike, since state 0 has to be sent to withdraw an alarm
// raised earlier. The text is a format string and needs one %d, which receives 1 or 0. Without an
// alarm manager the trace is dropped as well.
void CTicketProcessing::SignalEodAlarm(bool raised, const char* text) {
    if (!m_peers.alarms) return;
    (void)m_peers.alarms->SignalAlarm(static_cast<std::int16_t>(m_id), kAlarmEodError, raised ? 1 : 0);
    m_pTrace->Trace(raised ? CTrace::kError : CTrace::kDebug, 0, __FILE__, __LINE__, text, raised ? 1 : 0);
}

void CTicketProcessing::UpdateTPGsEODs() {
    m_pTrace->Info("UpdateTPGsEODs - START", 0, __FILE__, __LINE__);
    // Lowered before the mutex is requested, so new operations and table queries are already
    // refused while the files are being replaced.
    m_eodOk.store(false);
    {
        std::lock_guard library(m_libraryMutex);
        m_eodFiles.Clear();
        // The context points into the files: unbind before they go.
        m_data->Context.OverallSystemParameters = nullptr;
        m_data->Context.FareParameters = nullptr;
        m_data->Context.AgentList = nullptr;
        m_data->Context.CscBlackList = nullptr;
        // The flag is set while the mutex is still held, so a fare query, which tests it under
        // that mutex, sees either the finished load or a refusal.
        m_eodOk.store(m_eodFiles.Update(FindComponent<IParameters>(PARAM_COMP), *m_pTrace));
    }
    SignalEodAlarm(!m_eodOk.load(), "UpdateTPGsEods - END - alarm TP_ALARM_EOD_ERROR is sent with state: %d");
}

// ---- queries ----------------------------------------------------------------

void CTicketProcessing::GetSaleableTokens(std::vector<std::int32_t>& tokens) {
    std::lock_guard<CThreadedComponent> guard(*this);
    m_pTrace->Debug("GetSaleableTokens - START", 0, __FILE__, __LINE__);
    if (m_tpState.load() == 0 && m_eodOk.load()) {
        std::lock_guard library(m_libraryMutex);
        tokens = m_saleableTokens;
    }
    m_pTrace->Debug("GetSaleableTokens - END", 0, __FILE__, __LINE__);
}

void CTicketProcessing::GetSpecialTicketList(std::vector<SpecialTicket>& tickets) {
    std::lock_guard<CThreadedComponent> guard(*this);
    m_pTrace->Debug("GetSpecialTicketList - START", 0, __FILE__, __LINE__);
    if (m_tpState.load() == 0 && m_eodOk.load()) {
        std::lock_guard library(m_libraryMutex);
        tickets = m_specialTickets;
    }
    m_pTrace->Debug("GetSpecialTicketList - END", 0, __FILE__, __LINE__);
}

// The vector starts as a copy of the list because the other overload may leave it untouched;
// starting empty would wipe the caller's list whenever the component is not ready.
void CTicketProcessing::GetSaleableTokens(std::list<std::int32_t>& tokens) {
    std::vector<std::int32_t> found(tokens.begin(), tokens.end());
    GetSaleableTokens(found);
    tokens.assign(found.begin(), found.end());
}

void CTicketProcessing::GetSpecialTicketList(std::list<SSpecialTicketName>& tickets) {
    // The list goes in and comes back, so it stays as it was while no tables are loaded.
    std::vector<SpecialTicket> found;
    for (const SSpecialTicketName& t : tickets) found.push_back({t.group, t.code, t.price, t.secondName, t.firstName});
    GetSpecialTicketList(found);
    tickets.clear();
    for (const SpecialTicket& t : found) tickets.push_back({t.group, t.code, t.price, t.firstText, t.secondText});
}

// Returns 0 when the component is not ready, so 0 is not proof of a free trip. The automaton takes
// the product before the destination, the reverse of this signature; both are 16-bit numbers, so a
// swap would compile unnoticed. The metro line is passed as a byte: 0 to 255 arrive unchanged, 300
// would arrive as 44.
std::int32_t CTicketProcessing::GetFareBetweenStation(std::uint16_t destination, std::uint16_t fareProduct) {
    std::lock_guard<CThreadedComponent> guard(*this);
    m_pTrace->Debug("GetFareBetweenStation - START", 0, __FILE__, __LINE__);
    std::int32_t fare = 0;
    {
        std::lock_guard library(m_libraryMutex);
        // Not before the library is bound and its tables are built from loaded files.
        if (m_automaton && m_tpState.load() == 0 && m_eodOk.load())
            fare = m_automaton->GetFareBetweenStation(&m_data->Context, fareProduct, destination,
                                                      static_cast<std::uint8_t>(m_settings.metroLine));
    }
    m_pTrace->Debug("GetFareBetweenStation - END", 0, __FILE__, __LINE__);
    return fare;
}

// Leaves *rate unchanged when the component is not ready, and does nothing for a null pointer, so
// callers should set a fallback value beforehand.
void CTicketProcessing::GetSingleJourneyDiscountRate(float* rate) {
    std::lock_guard<CThreadedComponent> guard(*this);
    m_pTrace->Debug("GetSingleJourneyDiscountRate - START", 0, __FILE__, __LINE__);
    if (rate && m_tpState.load() == 0 && m_eodOk.load()) {
        constexpr unsigned kSingleJourneyProduct = 311;
        {
            std::lock_guard library(m_libraryMutex);
            // Copies the bytes without numeric conversion, so the table entry must hold the rate
            // in float format.
            std::memcpy(rate, &m_data->Context.DiscountRate[kSingleJourneyProduct], sizeof *rate);
        }
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "GetSingleJourneyDiscountRate, rate = %4.2f",
                        static_cast<double>(*rate));
    }
    m_pTrace->Debug("GetSingleJourneyDiscountRate - END", 0, __FILE__, __LINE__);
}

void CTicketProcessing::SetCardSerialNumber(std::uint32_t low, std::uint32_t high) {
    m_serialLow.store(low);
    m_serialHigh.store(high);
}

// The verdict travels in the event, not in the return value, which is 0 either way. The answer is
// positive when no entry was found, which includes the case of no list being loaded;
// m_blockListCode then stays 0.
int CTicketProcessing::CheckCardInBlockList(std::uint32_t cardNumber) {
    m_blockListCode.store(0);
    bool listed = false;
    {
        // The list belongs to m_eodFiles, which a reload clears under this mutex, so the pointer
        // must not be used after the block ends. The answer is sent outside it, so the mutex is
        // not held during SendEvent.
        std::lock_guard library(m_libraryMutex);
        if (const BlackList* list = m_eodFiles.CscBlackList()) {
            m_pTrace->Info("PSPBLK1 is not null", 0, __FILE__, __LINE__);
            if (const auto code = TpFindInBlackList(list, cardNumber)) {
                m_blockListCode.store(*code);
                listed = true;
            }
        }
    }
    CKIVEvent answer = Answer(TP_OP_BLOCK_LIST, !listed);
    SendEvent(answer);
    return 0;
}

// ---- queuing ----------------------------------------------------------------

bool CTicketProcessing::CanWeRunANewMacroFuntion(bool hasInput, const void* input) {
    const char* failure = nullptr;
    if (m_tpState.load() != 0) {
        failure = "CanWeRunANewMacroFuntion - TPL is not started";
    } else if (!m_eodOk.load()) {
        // An operation without input passes hasInput as false, so its null pointer is not taken
        // for a missing request.
        failure = "CanWeRunANewMacroFuntion - EOD not ok";
    } else if (hasInput && !input) {
        failure = "CanWeRunANewMacroFuntion - MfInput failed";
    } else {
        bool idle = false;
        // Test and claim are one atomic step and come last. Of two callers arriving together only
        // one turns false into true, and an earlier refusal cannot leave the flag set.
        if (!m_macroRunning.compare_exchange_strong(idle, true))
            failure = "CanWeRunANewMacroFuntion - A macro is already running";
    }
    if (failure) m_pTrace->Error(failure, 0, __FILE__, __LINE__);
    return failure == nullptr;
}

// Common path of the operation entry points. kQueued means only that the request was accepted, not
// that the operation succeeded. The size must be that of the structure behind input, because the
// pointer arrives untyped.
std::uint16_t CTicketProcessing::Queue(const char* entry, ETpOperation operation, bool hasInput, const void* input,
                                       std::size_t size, std::int16_t status) {
    std::uint16_t result = kRefused;
    if (CanWeRunANewMacroFuntion(hasInput, input)) {
        m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "%s - ActivateMacroFunction = TRUE", entry);
        // Operations travel as AUTO_EVENT and reloads as STATUS_EVENT, so a reload request neither
        // needs nor claims the macro flag.
        CKIVEvent request(SELF_COMP, AUTO_EVENT);
        request.SetUserType(operation);
        request.SetStatus(status);
        if (hasInput) (void)request.AddData(kTpInputTag, input, size);
        CThreadedComponent::OnEvent(request);
        result = kQueued;
    }
    m_pTrace->Trace(5, result, __FILE__, __LINE__, "End of %s()", entry);
    return result;
}

// A null request is refused by the input check before its contents are touched; this holds for the
// other entry points with input too.
std::uint16_t CTicketProcessing::BeginTransaction(const BeginRequest* request) {
    return Queue("BeginTransaction", TP_OP_BEGIN, true, request, sizeof(BeginRequest));
}
std::uint16_t CTicketProcessing::EndTransaction() { return Queue("EndTransaction", TP_OP_END, false, nullptr, 0); }
std::uint16_t CTicketProcessing::Analysis(const std::int32_t* requestNumber) {
    return Queue("Analysis", TP_OP_ANALYSIS, true, requestNumber, sizeof(std::int32_t));
}
std::uint16_t CTicketProcessing::GetCardInformation(const CardRequest* request) {
    return Queue("GetCardInformation", TP_OP_CARD_INFORMATION, true, request, sizeof(CardRequest));
}
std::uint16_t CTicketProcessing::GetCSCCardInformation(const CardRequest* request) {
    return Queue("GetCSCCardInformation", TP_OP_CSC_INFORMATION, true, request, sizeof(CardRequest));
}
// The flag is not part of the request structure; it travels as the event's status, 1 or 0, where
// the handler has to look for it.
std::uint16_t CTicketProcessing::AddContract(const CardRequest* request, bool flag) {
    return Queue("AddContract", TP_OP_ADD_CONTRACT, true, request, sizeof(CardRequest), flag ? 1 : 0);
}
std::uint16_t CTicketProcessing::AddCSCContract(const CardRequest* request, bool flag) {
    return Queue("AddCSCContract", TP_OP_CSC_ADD_CONTRACT, true, request, sizeof(CardRequest), flag ? 1 : 0);
}
std::uint16_t CTicketProcessing::CreateCard(const CreateCardRequest* request) {
    return Queue("CreateCard", TP_OP_CREATE_CARD, true, request, sizeof(CreateCardRequest));
}
// Takes the same structure as CreateCard, so only the operation code tells the handler which card
// type is meant.
std::uint16_t CTicketProcessing::CreateCSCCard(const CreateCardRequest* request) {
    return Queue("CreateCSCCard", TP_OP_CSC_CREATE_CARD, true, request, sizeof(CreateCardRequest));
}
