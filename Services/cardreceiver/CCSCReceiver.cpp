/*
 * Drives a card receiver and the reader inside it through a driver library that is loaded at run
 * time. Start reads the settings, attaches the library, picks the two device interfaces out of its
 * peripheral list and starts the master sub-service; Stop takes this down again. A command checks
 * its interface and the start state, repeats the driver call while the driver is busy, and reduces
 * the driver's answer to a small result code. SmartIso also waits for an answer, which the library
 * delivers through IntaOnReturnEvent; m_exchange is where the two meet. Unasked reports from the
 * library come in through IntaOnAutoEvent and go out as events.
 */
#include "Services/cardreceiver/CCSCReceiver.h"

#include <memory>

#include "KivCore/CKIVEvent.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Services/cardreceiver/ReceiverEvents.h"
#include "Services/framework/IntaResultWords.h"
#include "Services/Inta/ECmdType.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ICmdCardReceiver.h"
#include "Services/Inta/ICmdReaderWriter.h"
#include "Services/Inta/ReaderCodes.h"

namespace {

// Level given to the trace object at construction; LoadConfig may change it from the settings.
constexpr int kReceiverTraceLevel = 5;
// Upper limit handed to GetKey for the length of the library path.
constexpr std::size_t kReceiverDllPathSize = 1024;
constexpr int kTestCalls = 31;  // the first call and 30 busy retries

// One alarm key as the library spells it, with the internal alarm number it stands for.
struct SAlarmRow {
    const char* key;
    std::int16_t alarm;
};
// The numbers are not consecutive, so each row has to state its own. The spelling ALLMOST is part
// of the key text and must stay as it is for that key to be recognised.
constexpr SAlarmRow kReceiverAlarms[] = {
    {"ALARM_RECEIVER_DISCONNECTED", 1},    {"ALARM_RECEIVER_OUTOFSERVICE", 2},        {"ALARM_RECEIVER_JAM", 4},
    {"ALARM_RECEIVER_TRASH_BIN_FULL", 10}, {"ALARM_RECEIVER_TRASH_ALLMOST_FULL", 11},
};

}  // namespace

// Only the id CSC_RECEIVER_COMP gets the component name; any other id is registered with an empty
// one. The trace is set first because the handlers in the alarm table write to it. Those handlers
// capture this object, so the table must not outlive it.
CCSCReceiver::CCSCReceiver(EComponentId id, SServiceLinks links)
    : CServiceBase(id, id == CSC_RECEIVER_COMP ? kComponentName : std::string_view{}, links) {
    SetTrace(std::make_unique<CTrace>(kComponentName, kReceiverTraceLevel));
    SetServiceSection(kSection);
    SetAlarmTable(Alarms());
}

CCSCReceiver::~CCSCReceiver() { GetTrace()->Debug(" - End of ~CCSCReceiver()", 0, __FILE__, __LINE__); }

// Runs from Start, before the library is attached, because the attach needs m_dllPath. Nothing
// here can fail the start: a missing path is only traced, and the attach is then tried with an
// empty one.
void CCSCReceiver::LoadConfig() {
    CTrace& trace = *GetTrace();
    const CIniFile settings(kComponentName);
    // A key that is absent and a key that is present but empty are treated alike.
    if (!settings.GetKey(kSection, "DllPath", m_dllPath, "", kReceiverDllPathSize) || m_dllPath.empty())
        trace.Info("From .ini -> DllPath is missing", 0, __FILE__, __LINE__);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Receiver Dll Path set to %s", m_dllPath);
    // Read into a plain bool first, since m_bSimulation is atomic and cannot be bound to the bool
    // reference that GetBoolKey fills. The value stays false if the key is missing.
    bool simulation = false;
    settings.GetBoolKey(kSection, "EnableSimulationMode", simulation, false);
    m_bSimulation = simulation;
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Receiver simulation mode set to %d",
                simulation ? 1 : 0);
    LoadTraceLevel(settings, {.section = kSection,
                              .keepOutOfRange = true,
                              .readLine = "From .ini -> Receiver trace level set to %d",
                              .readLineWhen = TraceLevelKey::ReadLine::AfterSet});
    trace.Debug(" - End of LoadConfig( void )", 0, __FILE__, __LINE__);
}

// Every call posts a START_EVENT with the resulting state, even when the component was already
// started and nothing was done. The same state is the return value.
int CCSCReceiver::Start() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Entering in Start( void )", 0, __FILE__, __LINE__);
    // One bound interface or a finished start is enough to skip the whole sequence, so the library
    // is not attached a second time over interfaces in use. The caller then gets the state stored
    // by the earlier start.
    if (m_pRW.load() || m_pReceiver.load() || m_startState.load() == kDone) {
        trace.Warning(" - Component already Started", m_startState.load(), __FILE__, __LINE__);
    } else {
        LoadConfig();
        int state = AttachServiceToDll(m_dllPath);
        if (state == kDone) {
            const auto& peripherals = GetPeripherals();
            const auto& types = GetTypeCodes();
            // The two lists run in parallel: types[i] describes peripherals[i]. The loop stops at
            // the shorter one. If the library lists two devices of the same type, the later one is
            // kept.
            for (std::size_t i = 0; i < peripherals.size() && i < types.size(); ++i) {
                if (types[i] == ECMDTYPE_CARDRECEIVER) m_pReceiver = AsDevice<ICmdCardReceiver>(peripherals[i]);
                if (types[i] == ECMDTYPE_READERWRITER) m_pRW = AsDevice<ICmdReaderWriter>(peripherals[i]);
            }
            // The lock confirmation is not waited for.
            state = Code(StartMasterSubService(ECMDTYPE_CARDRECEIVER, m_bSimulation.load()));
            if (state != kDone) trace.Error(" - Start failed", state, __FILE__, __LINE__);
        }
        // Stored for a failed attach and a failed start as well. Check lets commands through only
        // when this holds kDone.
        m_startState = state;
    }
    const int state = m_startState.load();
    PostServiceEvent(START_EVENT, 0, static_cast<std::int16_t>(state));
    trace.Debug(" - End of Start( void )", state, __FILE__, __LINE__);
    return state;
}

// Takes the service down only after a complete start, with both interfaces bound. Otherwise it
// warns, and the result stays kDone.
int CCSCReceiver::Stop() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Entering in Stop( void )", 0, __FILE__, __LINE__);
    int result = kDone;
    if (m_pRW.load() && m_pReceiver.load() && m_startState.load() == kDone) {
        // A failure here is traced and the detach goes on regardless. The result of Stop comes
        // from the detach alone.
        if (StopMasterSubService() != ServiceResult::Done) {
            trace.Error("StopMasterSubServices failed", 0, __FILE__, __LINE__);
            trace.Error("StopMaster FAILED!!!!!!!!", 0, __FILE__, __LINE__);
        }
        result = DetachServiceFromDll();
        if (result != kDone) trace.Error("DetachServiceFromDll failed", result, __FILE__, __LINE__);
        m_exchange.Release();
        // From here on a new command finds a null interface in Check and returns kNotStarted
        // instead of calling into the detached library.
        m_pRW = nullptr;
        m_pReceiver = nullptr;
    } else {
        trace.Warning(" - Component already Stopped !!!", 0, __FILE__, __LINE__);
    }
    // Reset on both paths, also when the detach failed. The STOP_EVENT carries the detach result,
    // so 0 means success there.
    m_startState = kNotStarted;
    PostServiceEvent(STOP_EVENT, 0, static_cast<std::int16_t>(result));
    trace.Debug(" - End of Stop( void )", result, __FILE__, __LINE__);
    return result;
}

int CCSCReceiver::OnEvent(const CKIVEvent& event) {
    return TraceReceivedEvent("CCSCReceiver", event, __FILE__, __LINE__);
}

// Reads nothing again. Changed settings take effect only when Start runs its full sequence and
// calls LoadConfig.
int CCSCReceiver::ReloadConfig() {
    GetTrace()->Debug(" - End of ReloadConfig( void )", 0, __FILE__, __LINE__);
    return 0;
}

// --- Commands.

int CCSCReceiver::Check(const char* operation, const void* device, const char* deviceName, bool checkStart) {
    // The interface is tested before the start state, so the trace names the missing device when
    // both tests would fail. Both cases return kNotStarted, and the caller can tell them apart
    // only in the trace.
    if (device == nullptr) {
        GetTrace()->Error(std::string("In ") + operation + "(), Can't execute command, " + deviceName + " is NULL ",
                          kNotStarted, __FILE__, __LINE__);
        return kNotStarted;
    }
    if (checkStart && m_startState.load() != kDone) {
        GetTrace()->Error(std::string("In ") + operation + "(), Component not yet started !", kNotStarted, __FILE__,
                          __LINE__);
        return kNotStarted;
    }
    return kDone;
}

// CallWhileBusy decides when to repeat; the closure only counts its calls. The first call is not a
// repeat, so four calls are traced as busy 3x times. If the driver is still busy at the last
// allowed call, that busy result is returned, and Interpret turns it into a failure.
template <class Call>
std::uint32_t CCSCReceiver::Send(const char* operation, const char* busyWord, int maxCalls, bool warn, Call&& call) {
    int calls = 0;
    const std::uint32_t result = CallWhileBusy(
        [&] {
            ++calls;
            return static_cast<std::uint32_t>(call());
        },
        maxCalls);
    // The operation and busy word become part of the format string itself, so neither may contain
    // a percent sign.
    if (warn && calls > 1)
        GetTrace()->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                          (std::string("In ") + operation + "() - " + busyWord + " was busy %dx times").c_str(),
                          calls - 1);
    return result;
}

// Every driver result except INTA_RESULT_OK becomes kDriverFailed. The exact cause survives only
// as words in the trace, so callers cannot react to a particular driver error.
int CCSCReceiver::Interpret(const std::string& endText, std::uint32_t driverResult) {
    if (driverResult == INTA_RESULT_OK) {
        GetTrace()->Debug(endText, 0, __FILE__, __LINE__);
        return kDone;
    }
    GetTrace()->Error(endText + CommandResultWords(driverResult), kDriverFailed, __FILE__, __LINE__);
    return kDriverFailed;
}

// The interface pointer is read once and the same copy is checked and then called. Reading the
// atomic a second time could give null if Stop cleared it in between.
template <class Call>
int CCSCReceiver::ReceiverCommand(const char* operation, Call&& call) {
    ICmdCardReceiver* receiver = m_pReceiver.load();
    if (const int failed = Check(operation, receiver, "m_pReceiver"); failed != kDone) return failed;
    const std::uint32_t result =
        Send(operation, operation, GetBusyRetryLimit(), true, [receiver, &call] { return call(*receiver); });
    return Interpret(std::string("End of ") + operation + "()", result);
}

// This command and the five below differ only in the driver method and the name used in the
// traces. Each returns as soon as the driver call has returned; no later event about the card is
// waited for.
int CCSCReceiver::AcceptReceiveCard() {
    return ReceiverCommand("AcceptReceiveCard", [](ICmdCardReceiver& r) { return r.AcceptReceiveCard(); });
}
int CCSCReceiver::DenyReceiveCard() {
    return ReceiverCommand("DenyReceiveCard", [](ICmdCardReceiver& r) { return r.DenyReceiveCard(); });
}
int CCSCReceiver::ReturnReceiverCard() {
    return ReceiverCommand("ReturnReceiverCard", [](ICmdCardReceiver& r) { return r.ReturnReceiverCard(); });
}
int CCSCReceiver::TrashReceiveCard() {
    return ReceiverCommand("TrashReceiveCard", [](ICmdCardReceiver& r) { return r.TrashReceiveCard(); });
}
// Sends the same driver call as TestFunction, but requires a finished start and uses the
// configured retry limit.
int CCSCReceiver::ReInitCardReceiver() {
    return ReceiverCommand("ReInitCardReceiver", [](ICmdCardReceiver& r) { return r.ReInitCardReceiver(); });
}
int CCSCReceiver::ResetTrashAR() {
    return ReceiverCommand("ResetTrashAR", [](ICmdCardReceiver& r) { return r.ResetTrashAR(); });
}

// Tests only the interface and not the start state, which is why it does not go through Check with
// its default arguments. The test is not passive: it initialises the mechanism again. It allows up
// to 31 calls and gives no warning about busy repeats.
int CCSCReceiver::TestFunction() {
    ICmdCardReceiver* receiver = m_pReceiver.load();
    if (receiver == nullptr) {
        GetTrace()->Error(GetComponentName() + " - In TestFunction(), Can't execute command, m_pReceiver is NULL ",
                          kNotStarted, __FILE__, __LINE__);
        return kNotStarted;
    }
    return Interpret("End of TestFunction()", Send("TestFunction", "TestFunction", kTestCalls, false,
                                                   [receiver] { return receiver->ReInitCardReceiver(); }));
}

// The return value says whether the driver answered, not whether a card is there. A reader without
// a card also gives kDone; the presence shows in m_cardPresent and in the trace text.
int CCSCReceiver::RwIsCardPresent() {
    ICmdReaderWriter* reader = m_pRW.load();
    if (const int failed = Check("RwIsCardPresent", reader, "m_pRW"); failed != kDone) return failed;
    std::uint8_t present = 0;
    const std::uint32_t result = Send("RwIsCardPresent", "IsCardPresent", GetBusyRetryLimit(), true, [&] {
        // Cleared before every attempt, so that a busy call which writes nothing leaves 0 and not
        // the answer of an earlier call.
        m_cardPresent = 0;
        const std::uint32_t answer = reader->IsCardPresent(&m_cardPresent);
        present = m_cardPresent;
        return answer;
    });
    return Interpret(std::string("End of RwIsCardPresent()") + (present ? " send arg = true" : " send arg = false"),
                     result);
}

// Goes to the reader interface, not the receiver, and so depends on m_pRW being bound.
int CCSCReceiver::StartSupervision() {
    ICmdReaderWriter* reader = m_pRW.load();
    if (const int failed = Check("StartSupervision", reader, "m_pRW"); failed != kDone) return failed;
    return Interpret("End of StartSupervision()", Send("StartSupervision", "StartSupervision", GetBusyRetryLimit(),
                                                       true, [reader] { return reader->StartSupervision(); }));
}

int CCSCReceiver::StopSupervision() {
    ICmdReaderWriter* reader = m_pRW.load();
    if (const int failed = Check("StopSupervision", reader, "m_pRW"); failed != kDone) return failed;
    return Interpret("End of StopSupervision()", Send("StopSupervision", "StopSupervision", GetBusyRetryLimit(), true,
                                                      [reader] { return reader->StopSupervision(); }));
}

// Sends one command to the card and blocks until m_exchange has a result, with m_smartIsoWait
// (6000 ms unless changed) as the wait. The answer does not come from the driver call itself but
// later through IntaOnReturnEvent.
int CCSCReceiver::SmartIso(std::uint32_t channel, std::uint16_t commandLength, const std::uint8_t* command,
                           std::uint16_t* answerLength, std::uint8_t* answer) {
    ICmdReaderWriter* reader = m_pRW.load();
    if (const int failed = Check("SmartIso", reader, "m_pCscRW"); failed != kDone) return failed;
    CTrace& trace = *GetTrace();
    // answerLength is tested first because the last test reads through it. A null command is
    // accepted with length 0, and a null answer with capacity 0.
    if (answerLength == nullptr || (command == nullptr && commandLength != 0) ||
        (answer == nullptr && *answerLength != 0)) {
        trace.Error("In SmartIso(), bad buffers", kDriverFailed, __FILE__, __LINE__);
        return kDriverFailed;
    }
    // The driver is handed the buffers of the exchange, not the caller's pointers. Busy repeats
    // happen inside the callback, so all the attempts belong to a single exchange.
    const std::uint32_t result = m_exchange.Run(
        trace, command, commandLength, answerLength, answer, m_smartIsoWait, [&](CSmartIsoExchange::Buffers& buffers) {
            return Send("SmartIso", "SmartIso", GetBusyRetryLimit(), true, [&] {
                return reader->SmartIso(channel, commandLength, buffers.command.data(), &buffers.answerLength,
                                        buffers.answer.data());
            });
        });
    // Success returns without a trace; any other result goes through Interpret and comes back as
    // kDriverFailed.
    return result == INTA_RESULT_OK ? kDone : Interpret("SmartIso Command", result);
}

int CCSCReceiver::RwEjectMedia() {
    if (const int failed = Check("RwEjectMedia", m_pRW.load(), "m_pRW"); failed != kDone) return failed;
    GetTrace()->Debug("RwEjectMedia for debuging", 0, __FILE__, __LINE__);
    return kDone;
}

// Sends nothing to the reader: the result is just that of the interface and start check.
int CCSCReceiver::RwKeepCard() { return Check("RwKeepCard", m_pRW.load(), "m_pRW"); }

// --- The library's callbacks.

int CCSCReceiver::IntaOnAutoEvent(const std::string&, const std::string&, const std::string&, std::uint32_t xfsCommand,
                                  std::uint32_t, std::uint32_t, std::uint32_t eventType, const void* data,
                                  std::uint32_t dataLength) {
    CTrace& trace = *GetTrace();
    // Without a pointer the length counts as 0, so the size test for the card record fails and
    // null is never read. The error trace further down still shows the length the library gave.
    const std::uint32_t length = data != nullptr ? dataLength : 0;
    CKIVEvent event(GetComponentId(), AUTO_EVENT);
    std::string text = " - AUTO Event   : ";
    bool understood = true;
    // Insertion and removal are recognised by the command alone. The two detection commands also
    // need the right event type, because a different type must not be reported as a detected card.
    switch (xfsCommand) {
        case EXEC_CR_CARD_INSERTED:
            event.SetUserType(RECEIVER_EVT_USERTYPE_CARD_INSERTED);
            text += " Card Insert in Card Receiver";
            break;
        case EXEC_CR_CARD_REMOVED:
            event.SetUserType(RECEIVER_EVT_USERTYPE_CARD_REMOVED);
            text += " Card Removed from Card Receiver";
            break;
        case EXEC_PRW_DETECT:
        case EXEC_PRW_DETECTCARD:
            understood = eventType == PRW_EVT_CARD_DETECTED;
            if (!understood) break;
            event.SetUserType(RECEIVER_EVT_USERTYPE_CARD_DETECTED);
            text += " Reader Detect Card";
            // A record of any other size is left out, but the detection event is still posted.
            // Listeners must therefore cope with an event that has no card field.
            if (length == kReaderCardRecordSize) event.AddData(RECEIVER_EVT_TAG_CARD, data, length);
            break;
        default:
            understood = false;
            text += " EXEC command hasn't been understood at all ! ==>";
            break;
    }
    // Nothing is posted for an unknown report; the library gets kNotImplemented and the trace gets
    // all the numbers needed to identify it.
    if (!understood) {
        trace.Trace(CTrace::kError, kNotImplemented, __FILE__, __LINE__,
                    "%s( xfs cmd=%u evt type=%u dataLength=%u data pointer=%s )", text, xfsCommand, eventType,
                    dataLength, data != nullptr ? "Ok" : "NULL");
        return kNotImplemented;
    }
    Events().Post(event);
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "%s has emitted an auto event: (id=%d userType=%d)",
                GetComponentName(), static_cast<int>(GetComponentId()), static_cast<int>(event.GetUserType()));
    trace.Info(text, 0, __FILE__, __LINE__);
    return kDone;
}

// Only the answer to a card command is of interest. The answers to all other commands, the start's
// lock confirmation among them, are traced as errors and returned as kNotImplemented.
int CCSCReceiver::IntaOnReturnEvent(const std::string&, const std::string&, const std::string&,
                                    std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                    const void* data, std::uint32_t dataLength) {
    CTrace& trace = *GetTrace();
    if (xfsCommand != EXEC_PRW_SMART) {
        trace.Trace(CTrace::kError, kNotImplemented, __FILE__, __LINE__,
                    " - RETURN Event :  Received Event hasn't been understood (fully or not)( xfs cmd=%u evt "
                    "type=%u%s dataLength= %u)",
                    xfsCommand, eventType, data != nullptr ? " data=ok " : " data=NULL", dataLength);
        return kNotImplemented;
    }
    // A failed answer is passed on to the exchange as well, so the waiting SmartIso learns of the
    // failure.
    const bool ok = eventType == INTA_EVENT_SUCCESS;
    if (!ok) trace.Error("Rcv Smart Iso Error is in arg", static_cast<int>(eventType), __FILE__, __LINE__);
    // Late, or for another exchange: only a trace.
    if (!m_exchange.Complete(ok, data, data != nullptr ? dataLength : 0)) {
        trace.Warning(" - SmartIso answer that no command waits for, dropped", 0, __FILE__, __LINE__);
        return kDone;
    }
    trace.Debug("In IntaOnReturnEvent() - Set Synchronization Event after receiving EXEC_PRW_SMART ", 0, __FILE__,
                __LINE__);
    return kDone;
}

// --- Alarms, counters and variables.

CServiceBase::AlarmTable CCSCReceiver::Alarms() {
    // Supplies the keys and the trace texts; the lookup itself is not done here. Both handlers
    // only write a trace, one for a key without a row and one for a refusal by the alarm manager.
    AlarmTable table{AlarmKeys(kReceiverAlarms), " - In FindAlarm(), Could not find corresponding internal alarm : "};
    table.onUnknown = [this](std::string_view entry, const std::string&) {
        GetTrace()->Error(std::string(entry) + " - unknown alarm", kNotImplemented, __FILE__, __LINE__);
    };
    table.onFailed = [this](std::string_view entry, int result, const std::string&) {
        GetTrace()->Error(std::string(entry) + " - alarm manager failed", result, __FILE__, __LINE__);
    };
    return table;
}

// There is no table to search: every key is traced as not found and gets kNotImplemented.
int CCSCReceiver::FindCounter(const std::string& package, const std::string& component, const std::string& key) {
    std::string text = "FindCounter - Counter not found! => ";
    AppendIntaKey(package, component, key, text);
    GetTrace()->Error(text, static_cast<int>(GetComponentId()), __FILE__, __LINE__);
    return kNotImplemented;
}

// Adds a second trace naming the operation that was asked for, since the one from FindCounter
// shows only the key.
int CCSCReceiver::CounterSlot(const std::string& package, const std::string& component, const std::string& key,
                              const char* slotText) {
    const int result = FindCounter(package, component, key);
    GetTrace()->Error(std::string(slotText) + " - no such counter or variable", result, __FILE__, __LINE__);
    return result;
}

int CCSCReceiver::IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) {
    return CounterSlot(package, component, key, "IntaIncCounter");
}

int CCSCReceiver::IntaResetCounter(const std::string& package, const std::string& component, const std::string& key) {
    return FindCounter(package, component, key);
}

int CCSCReceiver::IntaSetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                      const std::string&) {
    return CounterSlot(package, component, key, "IntaSetVariableText");
}

int CCSCReceiver::IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                                  std::int32_t) {
    return CounterSlot(package, component, key, "IntaSetVariable");
}

// The output pointer is never written, here or in IntaGetVariable. A caller has to look at the
// result before using its variable.
int CCSCReceiver::IntaGetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                      std::string*) {
    return CounterSlot(package, component, key, "IntaGetVariableText");
}

int CCSCReceiver::IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                                  std::int32_t*) {
    return CounterSlot(package, component, key, "IntaGetVariable");
}
