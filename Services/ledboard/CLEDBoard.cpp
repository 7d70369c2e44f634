/*
 * Runs the LED board service from its settings through to its display commands. Start reads the
 * settings, binds the driver library, picks the board among its peripherals and waits for the lock
 * report that arrives through IntaOnReturnEvent. Display calls need both the board pointer and the
 * started state, and are repeated while the driver is busy. Stop shows a last message before it
 * unbinds the library and clears both. Requests for counters and variables are answered as not
 * implemented.
 */
#include "Services/ledboard/CLEDBoard.h"

#include <memory>
#include <utility>

#include "KivCore/CKIVEvent.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/NoCase.h"
#include "Services/framework/IntaResultWords.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ICmdLedBoard.h"

namespace {

constexpr std::size_t kLedDllPathSize = 1024;
constexpr int kLedTraceLevel = 5;
constexpr std::int16_t kLedDisconnectedAlarm = 1;
constexpr const char* kDisplayText = "DisplayLedMessage Command";

}  // namespace

CLEDBoard::CLEDBoard(EComponentId id, SServiceLinks links) : CServiceBase(id, kComponentName, links) {
    SetTrace(std::make_unique<CTrace>(kComponentName, kLedTraceLevel));
    SetServiceSection(kSection);
    // The only alarm key this service knows; it maps to internal alarm 1.
    SetAlarmTable({{{"ALARM_DISCONNECTED", kLedDisconnectedAlarm}},
                   "-In FindAlarm(),Could not find corresponding internal alarm : "});
}

CLEDBoard::~CLEDBoard() { GetTrace()->Debug(" - CLEDBoard destroyed", 0, __FILE__, __LINE__); }

// Called by each Start that finds the board stopped, so changed settings take effect at the next
// start. The library path defaults to empty and simulation to off.
void CLEDBoard::LoadConfig() {
    CTrace& trace = *GetTrace();
    const CIniFile settings(kComponentName);
    LoadTraceLevel(settings, kSection, {});
    settings.GetKey(kSection, "DllPath", m_dllPath, "", kLedDllPathSize);
    settings.GetBoolKey(kSection, "EnableSimulationMode", m_simulation, false);
    TraceIniValue(trace, "DllPath", m_dllPath, __FILE__, __LINE__);
    TraceIniValue(trace, "EnableSimulationMode", m_simulation ? 1 : 0, __FILE__, __LINE__);
}

int CLEDBoard::Start() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Starting LedBoard Component - function Start(void)", 0, __FILE__, __LINE__);
    int result = kDone;
    bool wait = true;
    // Either sign is enough: the pointer is set before the lock report arrives, so it also catches
    // a start still under way. Such a repeated call binds nothing and goes on to the wait below,
    // whose result it returns.
    if (m_pLedBoard.load() || IsStarted()) {
        trace.Warning(" - Component already started !'", 0, __FILE__, __LINE__);
    } else {
        LoadConfig();
        result = AttachServiceToDll(m_dllPath);
        if (result != kDone) {
            trace.Error(" - AttachDll failed", result, __FILE__, __LINE__);
        } else if (!GetPeripherals().empty()) {
            const auto& peripherals = GetPeripherals();
            const auto& types = GetTypeCodes();
            // Peripherals and type codes are parallel lists, read up to the end of the shorter
            // one. If several entries have the LED board type, the last one is kept.
            for (std::size_t i = 0; i < peripherals.size() && i < types.size(); ++i)
                if (types[i] == ECMDTYPE_LEDBOARD) m_pLedBoard = AsDevice<ICmdLedBoard>(peripherals[i]);
            // Must precede the start of the master, which brings about the report awaited at the
            // end.
            ArmLockReport();
            result = Code(StartMasterSubService(ECMDTYPE_LEDBOARD, m_simulation));
            if (result != kDone) trace.Error(" - Start failed", result, __FILE__, __LINE__);
        }
        if (result != kDone) {
            // A failed binding or start is reported at once with its code, and the wait is skipped
            // because no lock report is expected.
            PostServiceEvent(START_EVENT, 0, static_cast<std::int16_t>(result));
            wait = false;
        }
    }
    // A time-out posts no start report: a late lock report brings it.
    if (wait) result = Code(WaitForLockReport());
    trace.Debug(" - End of Start(void)", result, __FILE__, __LINE__);
    return result;
}

int CLEDBoard::Stop() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Entering in Stop(void)", 0, __FILE__, __LINE__);
    int result = kDone;
    if (ICmdLedBoard* board = m_pLedBoard.load()) {
        // Sent first, while the driver is still attached; its result is not used, so a failing
        // display does not hold up the stop.
        board->DisplayLedMessage(kStopMessage);
        if (StopMasterSubService() != ServiceResult::Done)
            trace.Error("StopMasterSubService failed", 0, __FILE__, __LINE__);
        // Only the unbinding decides the result of Stop. A failure to stop the master is traced
        // and the sequence continues.
        result = DetachServiceFromDll();
        if (result != 0) trace.Error("DetachServiceFromDll failed", result, __FILE__, __LINE__);
        // Cleared even when unbinding failed, so later display calls are turned away and a new
        // Start is not taken for a repeated one.
        m_pLedBoard = nullptr;
        SetStarted(false);
    } else {
        trace.Warning(" - Component aleady Stopped !", 0, __FILE__, __LINE__);
    }
    // Posted on both paths with 1 for success, so stopping an already stopped board also reports
    // 1.
    PostServiceEvent(STOP_EVENT, 0, result == 0 ? 1 : 0);
    trace.Debug(" - End of Stop(void)", result, __FILE__, __LINE__);
    return result;
}

int CLEDBoard::OnEvent(const CKIVEvent&) { return 0; }

// Reads nothing; the settings are taken up by LoadConfig at the next Start.
int CLEDBoard::ReloadConfig() {
    GetTrace()->Debug(" - ReloadConfig end", 0, __FILE__, __LINE__);
    return 0;
}

// The pointer is read once and handed back, so the caller works with the same board that was
// checked here.
ICmdLedBoard* CLEDBoard::UsableBoard() {
    ICmdLedBoard* board = m_pLedBoard.load();
    if (!board) {
        GetTrace()->Error("DisplayLedMessage - m_pLedBoard[NULL]", kNotStarted, __FILE__, __LINE__);
        return nullptr;
    }
    // Start sets the pointer before the lock report is in, so a board may be known here and still
    // not be ready.
    if (!IsStarted()) {
        GetTrace()->Error("DisplayLedMessage - component unavailable!", kNotStarted, __FILE__, __LINE__);
        return nullptr;
    }
    return board;
}

// Turns the driver's own code into the service's: a driver failure becomes 3, whichever display
// call it came from.
std::int32_t CLEDBoard::Interpret(std::uint32_t driverResult) {
    return Code(ToServiceResult(driverResult, kDisplayText, IntaResultWords(driverResult), __FILE__, __LINE__));
}

std::int32_t CLEDBoard::DisplayLedMessage(std::uint16_t code) {
    ICmdLedBoard* board = UsableBoard();
    if (!board) return kNotStarted;
    // The lambda is called again while the driver answers busy, up to 31 times in all; the last
    // answer is then interpreted.
    return Interpret(CallWhileBusy([board, code] { return board->DisplayLedMessage(code); }, kCommandCalls));
}

// The list is this call's own copy. The lambda can refer to it because the retries end before the
// method returns.
std::int32_t CLEDBoard::DisplayLedMessageList(std::vector<std::int32_t> codes, std::int32_t value) {
    ICmdLedBoard* board = UsableBoard();
    if (!board) return kNotStarted;
    return Interpret(
        CallWhileBusy([board, &codes, value] { return board->DisplayLedMessageList(codes, value); }, kCommandCalls));
}

// Handles the lock report alone. It ends the wait in Start and tells listeners the outcome through
// a return event.
int CLEDBoard::IntaOnReturnEvent(const std::string&, const std::string& component, const std::string&,
                                 std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                 const void*, std::uint32_t dataLength) {
    CTrace& trace = *GetTrace();
    if (xfsCommand == EXEC_LOCK) {
        // Names are compared without regard to case. A report with no name or another component's
        // name must not end this board's wait, so it is dropped without an event.
        if (component.empty() || !platform::EqualsNoCase(component, kComponentName)) {
            trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, " ignoring EXEC_LOCK for comp:'%s'", component);
            return 0;
        }
        const bool locked = eventType == INTA_EVENT_SUCCESS;
        // A refused lock still makes the board usable.
        AcceptLockReport(component, locked ? 0 : 1);
        // The event carries 1 for a lock and 0 for a refusal, the reverse of the value passed to
        // AcceptLockReport above.
        PostServiceEvent(RETURN_EVENT, 0, locked ? 1 : 0);
        if (locked)
            trace.Info(" - Returned Event :  LedBoard Lock Ok", 0, __FILE__, __LINE__);
        else
            trace.Error(" - Returned Event :  LedBoard Lock Failed", 0, __FILE__, __LINE__);
        return 0;
    }
    trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                " - Returned Event :  Received Event hasn't been understood(xfs cmd=%u evt type=%u data length=%u)",
                xfsCommand, eventType, dataLength);
    // Any other command posts the same 0 as a refused lock, so listeners cannot tell the two apart
    // by this value.
    PostServiceEvent(RETURN_EVENT, 0, 0);
    return kNotImplemented;
}

// No automatic event is expected from the board: each one is traced and answered with 2, and
// nothing is posted.
int CLEDBoard::IntaOnAutoEvent(const std::string&, const std::string&, const std::string&, std::uint32_t xfsCommand,
                               std::uint32_t, std::uint32_t, std::uint32_t eventType, const void*,
                               std::uint32_t dataLength) {
    GetTrace()->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                      " - Auto Event :  Received Event hasn't been understood( xfs cmd=%u evt type=%u data length=%u)",
                      xfsCommand, eventType, dataLength);
    return kNotImplemented;
}

// Searches nothing: it traces the full key and answers 2. The counter and variable operations
// below all end here, so a caller never gets a success from them.
int CLEDBoard::FindCounter(const std::string& package, const std::string& component, const std::string& key) {
    std::string text = "FindCounter - Counter not found! => ";
    AppendIntaKey(package, component, key, text);
    GetTrace()->Error(text, kNotImplemented, __FILE__, __LINE__);
    return kNotImplemented;
}

int CLEDBoard::IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) {
    return FindCounter(package, component, key);
}

int CLEDBoard::IntaDecCounter(const std::string& package, const std::string& component, const std::string& key) {
    return FindCounter(package, component, key);
}

int CLEDBoard::IntaResetCounter(const std::string& package, const std::string& component, const std::string& key) {
    return FindCounter(package, component, key);
}

// The text to be set is ignored, as is the number in IntaSetVariable.
int CLEDBoard::IntaSetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                   const std::string&) {
    return FindCounter(package, component, key);
}

int CLEDBoard::IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                               std::int32_t) {
    return FindCounter(package, component, key);
}

// The output pointer is not touched, so the caller's variable keeps its earlier content;
// IntaGetVariable does the same.
int CLEDBoard::IntaGetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                   std::string*) {
    return FindCounter(package, component, key);
}

int CLEDBoard::IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                               std::int32_t*) {
    return FindCounter(package, component, key);
}
