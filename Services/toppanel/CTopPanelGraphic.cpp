/*
 * Shows a scenario on the top panel display to match the operating mode. Mode events are mapped to
 * a scenario and queued to a worker thread, which asks the display to play it by reference number.
 * Those references come from LoadScenarios, which loads the configured paths one by one and waits
 * for the completion that the library reports through IntaOnReturnEvent. Until a scenario has been
 * loaded its reference is 0 and playing it is refused. Paths, references and the state of the
 * awaited load are shared between threads under m_lock.
 */
#include "Services/toppanel/CTopPanelGraphic.h"

#include <memory>
#include <utility>

#include "KivCore/CKIVEvent.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/Modes.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Services/framework/IntaResultWords.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ICmdDisplay.h"

namespace {

constexpr std::size_t kTextSize = 1024;
// LoadScenarios cuts a configured path to this many characters before giving it to the display.
constexpr std::size_t kNarrowPathChars = 259;
constexpr int kTopPanelTraceLevel = 5;
constexpr int kCountDisplayDelay = 900;
constexpr std::uint32_t kDisplayBusy = 170;

// Settings keys of the scenario paths, in reading order.
constexpr std::pair<const char*, std::int32_t> kScenarioKeys[] = {
    {"DefaultScenarioPath", CTopPanelGraphic::SCENARIO_DEFAULT},
    {"WelcomeScenarioPath", CTopPanelGraphic::SCENARIO_WELCOME},
    {"PembryScenarioPath", CTopPanelGraphic::SCENARIO_PEMBRY},
    {"InServiceScenarioPath", CTopPanelGraphic::SCENARIO_IN_SERVICE},
    {"OutOfServiceScenarioPath", CTopPanelGraphic::SCENARIO_OUT_OF_SERVICE},
    {"OutOfOrderScenarioPath", CTopPanelGraphic::SCENARIO_OUT_OF_ORDER},
};

struct STextRow {
    std::uint32_t code;
    const char* text;
};

constexpr STextRow kScenarioErrors[] = {
    {DP_EVT_IMAGE_COUNT, " Incoherrent Number of images in the scenario"},
    {DP_EVT_CONNECTION, " Connection erreur with the top panel display"},
    {DP_EVT_TRANSITION, " Wrong transition described in the scenario"},
    {DP_EVT_PICTURE_SIZE, " Incorrect picture size"},
    {DP_EVT_MISSING_FILE, " The scenario or one of its files is missing"},
};

// Maps the completion of a command to the user type of the event posted to subscribers and to its
// two trace texts.
struct SReturnRow {
    std::uint32_t code;
    std::int16_t userType;
    const char* okText;
    const char* failedText;
};

// Load completions have no row because IntaOnReturnEvent handles them first: they wake the waiting
// loader and are not posted.
constexpr SReturnRow kReturnRows[] = {
    {EXEC_LOCK, 1, " Top Panel Display Lock Ok", " Top Panel Display Lock Failed"},
    {EXEC_UNLOCK, 2, " Top Panel Display Unlock Ok", " Top Panel Display Unlock Failed"},
    {EXEC_DP_PLAY_SCENARIO, 3, " Scenario Started Ok", " Scenario Started Failed"},
    {EXEC_DP_STOP_SCENARIO, 4, " Scenario Stopped Ok", " Scenario Stopped Failed"},
    {EXEC_DP_SET_BRIGHTNESS, 5, " Brightness color set Ok", " Brightness color set Failed"},
};

constexpr std::pair<const char*, std::int16_t> kAlarmRows[] = {
    {"ALARM_DP_CORRUPTED_FILE", 0},
    {"ALARM_DP_CONNECTION_FAULT", 1},
    {"COM_PORT", 2},
    {"ALARM_OUT_OF_SERVICE", 3},
};

constexpr ResultWordsRow kTopPanelResultWords[] = {
    kNotStartedWords,
    kNotLockedWords,
    {kDisplayBusy, "- Peripheral busy"},
    kFailureWords,
};

// While an agent session is open the panel shows the out-of-service scenario although the mode is
// in service. Modes not listed fall to SCENARIO_PEMBRY, so a new mode needs a case here to show
// anything else.
std::int32_t ScenarioOfMode(int mode, bool agentSession) {
    switch (mode) {
        case IN_SERVICE:
            return agentSession ? CTopPanelGraphic::SCENARIO_OUT_OF_SERVICE : CTopPanelGraphic::SCENARIO_IN_SERVICE;
        case OUT_OF_SERVICE:
        case SHUTDOWN:
        case SHUTDOWN_FORCED:
            return CTopPanelGraphic::SCENARIO_OUT_OF_SERVICE;
        case OUT_OF_ORDER:
        case OUT_OF_ORDER_FORCED:
            return CTopPanelGraphic::SCENARIO_OUT_OF_ORDER;
        default:
            return CTopPanelGraphic::SCENARIO_PEMBRY;
    }
}

}  // namespace

// The play callback captures this object, but it cannot run during construction, since its thread
// begins only in Start().
CTopPanelGraphic::CTopPanelGraphic(EComponentId id, SServiceLinks links)
    : CServiceBase(id, kComponentName, links), m_requests([this](std::int32_t scenario) {
          PlayScenario(scenario);
          GetTrace()->Printf("Command PlayScenario has been sent", scenario, __FILE__, __LINE__);
      }) {
    SetTrace(std::make_unique<CTrace>(kComponentName, kTopPanelTraceLevel));
    SetServiceSection(kSection);
    SetAlarmTable({AlarmKeys(kAlarmRows), " - In FindAlarm(), Could not find corresponding internal alarm : "});
}

CTopPanelGraphic::~CTopPanelGraphic() {
    // The worker is joined first because its callback uses this object. A mode event that still
    // arrives before the unsubscribe is refused by Post.
    m_requests.Stop();
    Events().Unsubscribe(this);
    GetTrace()->Debug(" - CTopPanelGraphic destroyed", 0, __FILE__, __LINE__);
}

void CTopPanelGraphic::LoadConfig() {
    CTrace& trace = *GetTrace();
    const CIniFile settings(kComponentName);
    settings.GetKey(kSection, "DllPath", m_dllPath, "", kTextSize);
    TraceIniValue(trace, "DllPath", m_dllPath, __FILE__, __LINE__);
    settings.GetBoolKey(kSection, "EnableSimulationMode", m_simulation, false);
    TraceIniValue(trace, "EnableSimulationMode", m_simulation ? 1 : 0, __FILE__, __LINE__);
    const int level = LoadTraceLevel(settings, kSection, "TOP PANEL");
    TraceIniValue(trace, "TraceLevel", level, __FILE__, __LINE__);
    // The worker and the loader read the paths on other threads. The lock is taken only after the
    // driver path and the trace level have been read.
    std::lock_guard guard(m_lock);
    for (const auto& [key, scenario] : kScenarioKeys) {
        std::string path;
        settings.GetKey(kSection, key, path, "", kTextSize);
        TraceIniValue(trace, key, path, __FILE__, __LINE__);
        // An empty or missing key leaves the earlier path in place, so a reload can change a path
        // but not remove one.
        if (!path.empty()) m_scenarioPaths[scenario] = path;
    }
    // The current limit serves as the default, so a missing key changes nothing. A negative value
    // becomes 0, which means a load counts only if its completion is already there when the wait
    // begins.
    int timeout = static_cast<int>(m_loadTimeout.count());
    settings.GetIntKey(kSection, "maxLoadScenarioDuration", timeout, timeout);
    m_loadTimeout = std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
    TraceIniValue(trace, "maxLoadScenarioDuration", timeout, __FILE__, __LINE__);
    trace.Debug(" - End of LoadConfig( void )", 0, __FILE__, __LINE__);
}

// Attaches the driver library, picks its display and starts it. A second call only traces an
// error, but it still posts the start event and returns the present state.
int CTopPanelGraphic::Start() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Starting Component - function Start( void )", 0, __FILE__, __LINE__);
    if (IsStarted() || m_pDisplay.load()) {
        trace.Error(" - Component already started !'", IsStarted() ? kDone : kNotStarted, __FILE__, __LINE__);
    } else {
        m_requests.Start();
        LoadConfig();
        if (AttachServiceToDll(m_dllPath) == kDone) {
            const auto& peripherals = GetPeripherals();
            const auto& types = GetTypeCodes();
            // Peripherals and type codes are parallel lists, hence the bound on both sizes. If
            // several are displays, the last one is kept.
            for (std::size_t i = 0; i < peripherals.size() && i < types.size(); ++i)
                if (types[i] == ECMDTYPE_DISPLAY) m_pDisplay = AsDevice<ICmdDisplay>(peripherals[i]);
            // A display that does not start is undone completely: the library is detached and the
            // pointer cleared, so a later Start() can try again.
            if (StartMasterSubService(ECMDTYPE_DISPLAY, m_simulation) != ServiceResult::Done) {
                DetachServiceFromDll();
                m_pDisplay = nullptr;
            } else {
                SetStarted(true);
            }
        }
        // Subscribes even when the display did not start; plays asked for in that state end with
        // kNotStarted.
        Events().Subscribe(MODEMNGR_COMP, AUTO_EVENT, this);
    }
    const int state = IsStarted() ? kDone : kNotStarted;
    PostServiceEvent(START_EVENT, 0, state == kDone ? 1 : 0);
    trace.Debug(" - End of Start( void )", state, __FILE__, __LINE__);
    return state;
}

// The result is that of the detach; a failure to stop the display is only traced, and the detach
// goes on. Calling it when no display is held is a warning and counts as success.
int CTopPanelGraphic::Stop() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Entering in Stop( void )", 0, __FILE__, __LINE__);
    int result = kDone;
    // A play under way ends before the library goes.
    m_requests.Stop();
    if (m_pDisplay.load()) {
        if (StopMasterSubService() != ServiceResult::Done)
            trace.Error("StopMasterSubService failed", 0, __FILE__, __LINE__);
        result = DetachServiceFromDll();
        if (result != 0) trace.Error("DetachServiceFromDll failed", result, __FILE__, __LINE__);
        m_pDisplay = nullptr;
        SetStarted(false);
    } else {
        trace.Warning(" - Component aleady Stopped !", 0, __FILE__, __LINE__);
    }
    PostServiceEvent(STOP_EVENT, 0, result == 0 ? 1 : 0);
    trace.Debug(" - End of Stop( void )", result, __FILE__, __LINE__);
    return result;
}

// Only the settings are reread. New paths reach the display at the next LoadScenarios(), and a new
// driver path is used at the next Start().
int CTopPanelGraphic::ReloadConfig() {
    LoadConfig();
    GetTrace()->Debug(" - ReloadConfig end", 0, __FILE__, __LINE__);
    return 0;
}

int CTopPanelGraphic::OnEvent(const CKIVEvent& event) {
    // Only automatic events of the mode manager with user type 0 carry a mode in their status; the
    // others are ignored with 0.
    if (event.GetSource() != MODEMNGR_COMP || event.GetType() != AUTO_EVENT || event.GetUserType() != 0) return 0;
    CTrace& trace = *GetTrace();
    trace.Printf("Command PlayScenario will be sent", event.GetStatus(), __FILE__, __LINE__);
    // May be null, which counts as no agent session open.
    IModeAccess* access = ModeAccess();
    const std::int32_t scenario = ScenarioOfMode(event.GetStatus(), access && access->IsAgentSessionOpen());
    // The same scenario is not asked twice in a row, even after a failed request.
    if (m_lastRequestedScenario.exchange(scenario) != scenario && !m_requests.Post(scenario))
        trace.Error("Command PlayScenario dropped, the component is stopped", scenario, __FILE__, __LINE__);
    trace.Debug("CTopPanelGraphic::OnEvent end", 0, __FILE__, __LINE__);
    return 0;
}

// Gives the display only when it is bound and the component is started. Callers use the returned
// pointer for the whole command instead of reading the member again.
ICmdDisplay* CTopPanelGraphic::UsableDisplay(const char* operation) {
    CTrace& trace = *GetTrace();
    ICmdDisplay* display = m_pDisplay.load();
    if (!display) {
        trace.Trace(CTrace::kError, kNotStarted, __FILE__, __LINE__, "%s, Can't execute command, m_pDisplay is NULL ",
                    operation);
        return nullptr;
    }
    if (!IsStarted()) {
        trace.Trace(CTrace::kError, kNotStarted, __FILE__, __LINE__, "%s, Component not yet started !", operation);
        return nullptr;
    }
    return display;
}

// Adds the wording for known driver codes, such as a busy display, to the trace and maps the code
// to a service result.
int CTopPanelGraphic::Interpret(std::uint32_t driverResult, const char* text) {
    return Code(
        ToServiceResult(driverResult, text, ResultWordsOf(kTopPanelResultWords, driverResult), __FILE__, __LINE__));
}

bool CTopPanelGraphic::WaitLoadCompletion(bool& succeeded) {
    std::unique_lock lock(m_lock);
    // The predicate covers a completion that came before this wait began, as well as spurious
    // wake-ups. The lock is released while waiting, which IntaOnReturnEvent needs in order to
    // report.
    const bool reported = m_loadCompleted.wait_for(lock, m_loadTimeout, [&] { return m_loadReported; });
    // A completion after the wait ended is credited to no scenario.
    m_awaitedLoad = 0;
    // Still false after a timeout, because LoadScenarios cleared it before sending the command.
    succeeded = m_loadSucceeded;
    return reported;
}

void CTopPanelGraphic::LoadScenarios() {
    CTrace& trace = *GetTrace();
    trace.Debug(" Start Load scenario\n", 0, __FILE__, __LINE__);
    ICmdDisplay* display = UsableDisplay("In LoadScenarios()");
    if (!display) return;
    std::int32_t loaded = 0;
    // Loads must run one at a time: the completion is handled without any scenario number, so it
    // can only belong to the load being awaited.
    for (std::int32_t scenario = 1; scenario <= kScenarioCount; ++scenario) {
        std::string path;
        {
            std::lock_guard guard(m_lock);
            const auto found = m_scenarioPaths.find(scenario);
            if (found != m_scenarioPaths.end()) path = found->second.substr(0, kNarrowPathChars);
            // Cleared before the load, so a scenario that is refused or times out keeps reference
            // 0 and PlayScenario() rejects it.
            m_scenarioReferences[scenario] = 0;
            // Armed before the command is sent, since the completion can arrive on a library
            // thread before LoadScenario returns; unarmed, it would be ignored and the wait would
            // time out.
            m_awaitedLoad = scenario;
            m_loadReported = false;
            m_loadSucceeded = false;
        }
        int calls = 0;
        const std::uint32_t result = CallWhileBusy(
            [&] {
                ++calls;
                return display->LoadScenario(path);
            },
            GetBusyRetryLimit());
        if (calls > 1)
            trace.Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                        "In LoadScenarios() - LoadScenario was busy %d x times", calls - 1);
        bool succeeded = false;
        if (result != INTA_RESULT_OK) {
            std::lock_guard guard(m_lock);
            // A refused load brings no completion to wait for, so it is disarmed here and the next
            // scenario is tried.
            m_awaitedLoad = 0;
            trace.Error("LoadScenario failed (scenario ref nb is in arg)", scenario, __FILE__, __LINE__);
            continue;
        }
        if (!WaitLoadCompletion(succeeded)) {
            trace.Error("LoadScenario timed out (scenario ref nb is in arg) !", scenario, __FILE__, __LINE__);
            continue;
        }
        {
            std::lock_guard guard(m_lock);
            // References count successful loads, not scenario numbers. If 1 and 3 load while 2,
            // not being the default, completes with a failure, their references are 1, 2 and 1. A
            // failed default keeps 0.
            if (succeeded)
                m_scenarioReferences[scenario] = ++loaded;
            else if (scenario != SCENARIO_DEFAULT)
                m_scenarioReferences[scenario] = 1;  // the first scenario loaded plays in its place
        }
        trace.Printf("LoadScenario succeeded (scenario ref nb is in arg)", scenario, __FILE__, __LINE__);
    }
}

// Gives 0 both for a scenario that was not tried and for one that could not be loaded; valid
// references start at 1.
std::int32_t CTopPanelGraphic::GetScenarioReference(std::int32_t scenario) const {
    std::lock_guard guard(m_lock);
    const auto found = m_scenarioReferences.find(scenario);
    return found == m_scenarioReferences.end() ? 0 : found->second;
}

// Runs on the request worker for mode changes. A result of 0 means the display took the command;
// whether the scenario started is reported later by the return event.
int CTopPanelGraphic::PlayScenario(std::int32_t scenario) {
    CTrace& trace = *GetTrace();
    if (!m_pDisplay.load()) {
        trace.Error("In PlayScenario(), Can't execute command, m_pDisplay is NULL ", kNotStarted, __FILE__, __LINE__);
        return kNotStarted;
    }
    std::int32_t reference = 0;
    {
        // Path and reference are read under one lock so that they belong together. The lock is
        // released before the display is called, because the busy retries may take long and load
        // completions need it.
        std::lock_guard guard(m_lock);
        const auto path = m_scenarioPaths.find(scenario);
        const auto found = m_scenarioReferences.find(scenario);
        if (path != m_scenarioPaths.end() && !path->second.empty() && found != m_scenarioReferences.end())
            reference = found->second;
    }
    if (reference == 0) {
        trace.Error("In PlayScenario(), incorrect scenario path ! ", scenario, __FILE__, __LINE__);
        return kNotStarted;
    }
    ICmdDisplay* display = UsableDisplay("In PlayScenario()");
    if (!display) return kNotStarted;
    trace.Debug("CTopPanelGraphic::PlayScenario", scenario, __FILE__, __LINE__);
    int calls = 0;
    // The stop test skips the first call, so a request already under way reaches the display at
    // least once. The code returned on a stop is not the busy one, which ends the retries.
    const std::uint32_t result = CallWhileBusy(
        [&] {
            // A stop does not wait for the busy display's retries.
            if (calls > 0 && m_requests.Stopping()) return static_cast<std::uint32_t>(INTA_RESULT_NOT_STARTED);
            ++calls;
            return display->PlayScenario(reference);
        },
        GetBusyRetryLimit());
    if (calls > 1)
        trace.Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "In PlayScenario() - PlayScenario was busy %dx times",
                    calls - 1);
    return Interpret(result, "PlayScenario Command sent");
}

// Sent once, without busy retries: a busy display is reported to the caller, who may ask again.
int CTopPanelGraphic::StopScenario() {
    ICmdDisplay* display = UsableDisplay("In StopScenario()");
    if (!display) return kNotStarted;
    return Interpret(display->StopScenario(1), "StopScenario Command sent");
}

int CTopPanelGraphic::SetBrightness(std::uint8_t level) {
    ICmdDisplay* display = UsableDisplay("CTopPanelGraphic::SetBrightness()");
    if (!display) return kNotStarted;
    return Interpret(display->SetBrightness(level, 0, 0), "CTopPanelGraphic::SetBrightness() Command sent");
}

void CTopPanelGraphic::TraceUnknownEvent(const char* kind, std::uint32_t xfsCommand, std::uint32_t eventType,
                                         std::uint32_t dataLength) {
    GetTrace()->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                      "%s Received Event hasn't been understood( xfs cmd=%u evt type=%u data length=%u)", kind,
                      xfsCommand, eventType, dataLength);
}

// Handles errors the display reports by itself while loading or playing. A known one is posted to
// subscribers with status 0 and counts as handled; it does not end a load being awaited, which
// only a return event does.
int CTopPanelGraphic::IntaOnAutoEvent(const std::string&, const std::string&, const std::string&,
                                      std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                      const void*, std::uint32_t dataLength) {
    if (xfsCommand == EXEC_DP_PLAY_SCENARIO || xfsCommand == EXEC_DP_LOAD_SCENARIO) {
        for (const STextRow& row : kScenarioErrors) {
            if (row.code != eventType) continue;
            PostServiceEvent(AUTO_EVENT, 0, 0);
            GetTrace()->Error(std::string(" - Auto Event : ") + row.text, static_cast<int>(eventType), __FILE__,
                              __LINE__);
            return kDone;
        }
        // An unknown type is traced here and then falls through to the general trace and
        // kNotImplemented, without an event to subscribers.
        GetTrace()->Error(
            " - Auto Event :  Unknown event type associated to EXEC_DP_LOAD_SCENARIO or "
            "EXEC_DP_PLAY_SCENARIO",
            static_cast<int>(eventType), __FILE__, __LINE__);
    }
    TraceUnknownEvent(" - Auto Event : ", xfsCommand, eventType, dataLength);
    return kNotImplemented;
}

int CTopPanelGraphic::IntaOnReturnEvent(const std::string&, const std::string&, const std::string&,
                                        std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                        const void*, std::uint32_t dataLength) {
    CTrace& trace = *GetTrace();
    // Any type other than success counts as failure, both for an awaited load and for the events
    // posted below.
    const bool success = eventType == INTA_EVENT_SUCCESS;
    if (xfsCommand == EXEC_DP_LOAD_SCENARIO) {
        trace.Info(" - Returned Event : Received LoadScenario Return evt", static_cast<int>(eventType), __FILE__,
                   __LINE__);
        std::lock_guard guard(m_lock);
        // Ignores a completion nobody waits for and a second one for the same load, so a duplicate
        // cannot overwrite the first outcome. It still counts as handled.
        if (m_awaitedLoad == 0 || m_loadReported) {
            trace.Warning(" - Returned Event : LoadScenario completion without a waiting load, ignored", 0, __FILE__,
                          __LINE__);
            return kDone;
        }
        // Both flags are set under the lock that the waiting loader checks them with, so it cannot
        // see the report without its outcome or miss the wake-up.
        m_loadReported = true;
        m_loadSucceeded = success;
        m_loadCompleted.notify_all();
        return kDone;
    }
    // The command code alone selects the row; its user type tells subscribers which command ended,
    // and the status is 1 or 0.
    for (const SReturnRow& row : kReturnRows) {
        if (row.code != xfsCommand) continue;
        PostServiceEvent(RETURN_EVENT, row.userType, success ? 1 : 0);
        if (success)
            trace.Info(std::string(" - Returned Event : ") + row.okText, 0, __FILE__, __LINE__);
        else
            trace.Error(std::string(" - Returned Event : ") + row.failedText, 0, __FILE__, __LINE__);
        return kDone;
    }
    TraceUnknownEvent(" - Returned Event : ", xfsCommand, eventType, dataLength);
    return kNotImplemented;
}

// Knows a single key; package and component serve only the trace. Callers turn the -1 into
// kNotImplemented and leave the stored counters alone.
int CTopPanelGraphic::FindCounter(const std::string& package, const std::string& component, const std::string& key) {
    if (key == "COUNT_DISPLAY_DELAY") return kCountDisplayDelay;
    std::string text = "FindCounter - Counter not found! => ";
    AppendIntaKey(package, component, key, text);
    GetTrace()->Error(text, kNotImplemented, __FILE__, __LINE__);
    return -1;
}

int CTopPanelGraphic::IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) {
    const int counter = FindCounter(package, component, key);
    if (counter < 0) return kNotImplemented;
    return InternalIntaIncCounter(package, component, key, counter, 1);
}

int CTopPanelGraphic::IntaResetCounter(const std::string& package, const std::string& component,
                                       const std::string& key) {
    const int counter = FindCounter(package, component, key);
    if (counter < 0) return kNotImplemented;
    // A reset is a set to 0 of the same counter that IntaIncCounter raises by 1.
    return InternalIntaCounterSet(package, component, key, counter, 0);
}
