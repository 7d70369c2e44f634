/*
 * Runs the add-value module, a driver library that handles cards, receipts and a loader, as a
 * service component. Start reads the settings, attaches and locks the library, and keeps the
 * ICmdAddValue pointer that the commands go through; Stop detaches it and clears the pointer.
 * Commands return at once with a converted driver result, while their outcomes come back through
 * IntaOnReturnEvent and IntaOnAutoEvent, which turn them into CKIVEvents and post them. The
 * atomic-style pointer and start state are shared by all of these: the main commands need both,
 * the printer and test ones only the pointer.
 */
#include "Services/addvalue/AddValueCCSCReader.h"

#include <memory>

#include "KivCore/CKIVEvent.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Format.h"
#include "Services/addvalue/AddValueEvents.h"
#include "Services/framework/IntaResultWords.h"
#include "Services/framework/ServiceSteps.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ICmdAddValue.h"
#include "Services/Inta/ReaderCodes.h"

namespace {

constexpr std::size_t kAddValueDllPathSize = 1024;
constexpr std::size_t kTestLineSize = 260;
constexpr int kAddValueTraceLevel = 5;
// The module's own busy answer.
constexpr std::uint32_t kDeviceBusy = 170;

// Pairs an alarm name used by the module with this service's own alarm number. The numbers skip 2
// and 6, so they are identifiers and not positions in the table.
struct SAlarmKey {
    const char* key;
    std::int16_t alarm;
};
constexpr SAlarmKey kAddValueAlarms[] = {
    {"ALARM_DISCONNECTED_RW", 1},
    {"ALARM_AUTODOWNLOAD_ERROR", 3},
    {"ALARM_DISCONNECTED_LOADER", 4},
    {"ALARM_JAM_LOADER", 5},
    {"ALARM_OOS", 7},
    {"ALARM_COVER_OPEN", 8},
    {"ALARM_CUTTER_ERROR", 9},
    {"ALARM_PRINTER_JAM", 10},
    {"ALARM_PRINTER_OFFLINE", 11},
    {"ALARM_PRINTER_PAPER_OUT", 12},
    {"ALARM_PRINTER_PAPER_LOW", 13},
    {"ALARM_CHECKING_RW", 14},
    {"ALARM_PRINTER_NOT_IN_POSTION", 15},
};

// Trace texts for the failures this module can answer, looked up by CheckIntaResult. Busy has its
// own row because the module answers 170 for it.
constexpr ResultWordsRow kAddValueResultWords[] = {
    kNotStartedWords,
    kNotLockedWords,
    {kDeviceBusy, "- Peripheral busy"},
    kFailureWords,
    {INTA_RESULT_NOT_PRESENT, "- Peripheral not present"},
};

}  // namespace

// The trace is installed first, and the alarm table's handlers use it later through GetTrace().
AddValueCCSCReader::AddValueCCSCReader(EComponentId id, SServiceLinks links) : CServiceBase(id, kComponentName, links) {
    SetTrace(std::make_unique<CTrace>(kComponentName, kAddValueTraceLevel));
    SetServiceSection(kSection);
    SetAlarmTable(Alarms());
}

// The trace can still be used here, because the base class is destroyed only after this body has
// run.
AddValueCCSCReader::~AddValueCCSCReader() {
    GetTrace()->Debug(" - End of ~AddValueCCSCReader()", 0, __FILE__, __LINE__);
}

// Builds the 38-character identity the module expects from Start: the serial number zero-padded to
// 18 digits, then 20 zeros. Serial 1234 gives 14 zeros, "1234" and 20 more zeros. A negative
// number keeps its minus sign inside the 18 characters.
std::string AddValueCCSCReader::ReaderIdentity(std::int32_t serialNumber) {
    return platform::Format("%018d", serialNumber) + platform::Format("%020d", 0);
}

// Reads the settings into the members that Start and the commands use. A missing value is not an
// error: the path failure is only logged, and the other keys have defaults, such as a 10 ms
// SmartIso pause and 10000 ms for the cancel-detect timeout.
void AddValueCCSCReader::LoadConfig() {
    CTrace& trace = *GetTrace();
    const CIniFile settings(kComponentName);
    if (settings.GetKey(kSection, "DllPath", m_dllPath, "", kAddValueDllPathSize))
        trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> ADD_VALUE_CSC Reader Dll Path set to %s",
                    m_dllPath);
    else
        trace.Info("Load failed for key dllpath From .ini", 0, __FILE__, __LINE__);
    settings.GetBoolKey(kSection, "EnableSimulationMode", m_simulation, false);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Simulation = %d", m_simulation ? 1 : 0);
    LoadTraceLevel(settings, {.section = kSection,
                              .levelName = "ADD_VALUE_CSC READER",
                              .outOfRangeLevel = CTrace::kInfo,
                              .readLine = "From .ini -> ADD_VALUE_CSC Reader Trace level set to %d"});
    settings.GetIntKey(kSection, "SmartIso_SleepDuration", m_smartIsoPauseMs, 10);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                "From .ini -> ADD_VALUE_CSC Reader Smart Iso Sleep Duration set to %d ms", m_smartIsoPauseMs);
    settings.GetIntKey(kSection, "CancelDetectEventTimeout", m_cancelDetectTimeoutMs, 10000);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> CSC Reader cancel detect timeout set to %d ms",
                m_cancelDetectTimeoutMs);
    // The serial number of the front reader's chip.
    int serial = 0;
    // This value comes from the front reader's settings file, not from this component's own.
    // Without the key the serial number is 0, and the identity sent to the module is then all
    // zeros.
    CIniFile("FrontCscReader").GetIntKey("COMP_CSCREADER", "MFRCSN", serial, 0);
    m_readerSerialNumber = serial;
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                "From .ini -> ADD_VALUE_CSC Reader MFRC Serial Number set to %d ms", serial);
    trace.Debug(" - End of LoadConfig( void )", 0, __FILE__, __LINE__);
}

// Attaches and locks the module unless that is already done, then posts START_EVENT with the
// resulting state in either case. A repeated call therefore reports the stored state again and
// does not reload the settings.
int AddValueCCSCReader::Start() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Starting CSC Component - function Start( void )", 0, __FILE__, __LINE__);
    // Either condition blocks a new start. After a start that found the module but did not reach
    // kDone, the pointer is still set, so Stop must run before another attempt; if no module was
    // found, Start can simply be called again.
    if (m_pCscAddValue.load() || m_startState.load() == kDone) {
        trace.Warning(" - Component already started !'", m_startState.load(), __FILE__, __LINE__);
    } else {
        LoadConfig();
        // Must be cleared before the lock request: the EXEC_LOCK completion may arrive during that
        // call or from the library's thread, and it is handled with this same flag. Clearing it
        // later could erase the answer.
        m_lockResult = false;
        const int state = servicesteps::AttachAndLock(*this, m_dllPath, ECMDTYPE_ADDVALUE, m_simulation, m_lockResult);
        // Looked up whatever the state is, so that a module which attached but failed to lock can
        // still be detached by Stop, which acts only when this pointer is set.
        m_pCscAddValue = FindDevice<ICmdAddValue>(ECMDTYPE_ADDVALUE);
        // The identity is sent only after a successful start. Its text is a temporary that ends
        // with this statement, so the pointer given to the module is valid only during the call.
        if (ICmdAddValue* module = m_pCscAddValue.load(); module && state == kDone)
            module->SetReaderIdentity(ReaderIdentity(m_readerSerialNumber).c_str());
        // Stored last, after the pointer and the identity are in place, because UsableModule lets
        // commands through only once this is kDone.
        m_startState = state;
    }
    const int state = m_startState.load();
    PostServiceEvent(START_EVENT, 0, static_cast<std::int16_t>(state));
    trace.Debug(" - End of Start( void )", state, __FILE__, __LINE__);
    return state;
}

// Detaches the module when there is one and returns to the not-started state, so that Start can
// run again. STOP_EVENT is posted even when nothing was attached, and it carries 0; the detach
// result goes only to the caller and the trace.
int AddValueCCSCReader::Stop() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Entering in Stop( void )", 0, __FILE__, __LINE__);
    int result = kDone;
    if (m_pCscAddValue.load()) {
        result = servicesteps::StopAndDetach(*this);
        m_pCscAddValue = nullptr;
        m_startState = kNotStarted;
    } else {
        trace.Warning(" - Component aleady Stopped !", 0, __FILE__, __LINE__);
    }
    PostServiceEvent(STOP_EVENT, 0, 0);
    trace.Debug(" - End of Stop( void )", result, __FILE__, __LINE__);
    return result;
}

int AddValueCCSCReader::OnEvent(const CKIVEvent& event) {
    return TraceReceivedEvent("AddValueCCSCReader", event, __FILE__, __LINE__);
}

// Changes nothing: settings are read by LoadConfig, so new values take effect at the next Start
// that follows a Stop.
int AddValueCCSCReader::ReloadConfig() {
    GetTrace()->Debug(" - ReloadConfig end", 0, __FILE__, __LINE__);
    return 0;
}

// Gate for the commands that need a fully started module. It returns null, after tracing the
// reason under the operation's name, when no module is attached or when one is attached but its
// start did not end in kDone. Callers must test the pointer before using it.
ICmdAddValue* AddValueCCSCReader::UsableModule(const char* operation) {
    ICmdAddValue* module = m_pCscAddValue.load();
    if (!module) {
        GetTrace()->Trace(CTrace::kError, kNotStarted, __FILE__, __LINE__,
                          "In %s(), Can't execute command, m_pDispenser is NULL ", operation);
        return nullptr;
    }
    if (m_startState.load() != kDone) {
        GetTrace()->Trace(CTrace::kError, kNotStarted, __FILE__, __LINE__, "In %s(), Component not yet started !",
                          operation);
        return nullptr;
    }
    return module;
}

// Converts a driver result into a service code, using this module's own words for the trace. The
// label names the command in that trace.
int AddValueCCSCReader::CheckIntaResult(std::uint32_t driverResult, std::string_view label) {
    return Code(
        ToServiceResult(driverResult, label, ResultWordsOf(kAddValueResultWords, driverResult), __FILE__, __LINE__));
}

// Returns kNotStarted without reaching the driver when the module is not usable. Otherwise the
// return value tells only how the command was taken; the outcome arrives later as
// EXEC_ADDVALUE_CARD_ADDVALUE in IntaOnReturnEvent. The request pointer is passed on unchecked.
int AddValueCCSCReader::AddValue(const AddValueRequest* request) {
    ICmdAddValue* module = UsableModule("AddValue");
    return module ? CheckIntaResult(module->AddValue(request), "AddValue Command") : kNotStarted;
}

int AddValueCCSCReader::EjectAddValueCard() {
    ICmdAddValue* module = UsableModule("EjectAddValueCard");
    return module ? CheckIntaResult(module->EjectAddValueCard(), "EjectAddValueCard Command") : kNotStarted;
}

// Gives the caller no result; a refusal shows only in the trace written by UsableModule. The same
// holds for StopPollingAddValue.
void AddValueCCSCReader::StartPollingAddValue() {
    if (ICmdAddValue* module = UsableModule("StartPollingAddValue")) module->StartPollingAddValue();
}

void AddValueCCSCReader::StopPollingAddValue() {
    if (ICmdAddValue* module = UsableModule("StopPollingAddValue")) module->StopPollingAddValue();
}

// Prints receipt lines. Like the printer and test functions below, it needs only an attached
// module and not a completed start, and without a module it does nothing and traces nothing.
void AddValueCCSCReader::AddValueCommand5(const std::vector<std::string>& lines) {
    if (ICmdAddValue* module = m_pCscAddValue.load()) module->PrintReceiptLines(lines);
}

// Sends the test page made of the keys Test_1, Test_2 and so on up to kPrinterTestLines, read
// afresh from the receipt settings at each call.
void AddValueCCSCReader::PrinterTest() {
    const CIniFile receipt("NewReceipt");
    std::vector<std::string> lines;
    for (int n = 1; n <= kPrinterTestLines; ++n) {
        std::string line;
        receipt.GetKey("PRINTER_TEST", "Test_" + std::to_string(n), line, "", kTestLineSize);
        // Added whether or not the key was found, so the list always has kPrinterTestLines entries
        // and each text keeps its line position.
        lines.push_back(std::move(line));
    }
    if (ICmdAddValue* module = m_pCscAddValue.load()) module->PrinterTest(lines);
}

void AddValueCCSCReader::SetAddValueOption8(std::uint8_t on) {
    if (ICmdAddValue* module = m_pCscAddValue.load()) module->SetLoaderTestMode(on);
}

void AddValueCCSCReader::SetAddValueOption9(std::uint8_t on) {
    if (ICmdAddValue* module = m_pCscAddValue.load()) module->SetDioTestOutput(on);
}

// --- The module's callbacks.

int AddValueCCSCReader::IntaOnReturnEvent(const std::string&, const std::string& component, const std::string&,
                                          std::uint32_t xfsCommand, std::uint32_t, std::uint32_t,
                                          std::uint32_t eventType, const void* data, std::uint32_t dataLength) {
    // Turns a command completion into a RETURN_EVENT whose status is 1 for success and 0 for any
    // other event type. Each known command sets the user type that tells listeners which command
    // ended; an unknown command is rejected and its half-built event is dropped.
    CTrace& trace = *GetTrace();
    const bool success = eventType == INTA_EVENT_SUCCESS;
    std::string text = GetComponentName() + " - Returned Event : ";
    CKIVEvent event(GetComponentId(), RETURN_EVENT);
    event.SetStatus(success ? 1 : 0);
    switch (xfsCommand) {
        case EXEC_LOCK:
            // The lock answer belongs to the Start in progress, so it goes into m_lockResult
            // through AcceptReaderLock and returns here without posting the event prepared above.
            return servicesteps::AcceptReaderLock(*this, component, success, m_lockResult, __FILE__, __LINE__);
        case EXEC_UNLOCK:
            event.SetUserType(ADDVAlUE_EVT_USERTYPE_UNLOCK);
            text += success ? " Reader Unlock Ok" : " Reader Unlock Failed";
            break;
        case EXEC_ADDVALUE_CARD_EJECT:
            trace.Debug("EXEC_ADDVALUE_CARD_EJECT - IN", 0, __FILE__, __LINE__);
            event.SetUserType(ADDVAlUE_EVT_USERTYPE_CARD_EJECTED);
            trace.Debug("EXEC_ADDVALUE_CARD_EJECT - OUT", 0, __FILE__, __LINE__);
            break;
        case EXEC_ADDVALUE_CARD_ADDVALUE:
            trace.Debug("EXEC_ADDVALUE_CARD_ADDVALUE - IN", 0, __FILE__, __LINE__);
            // Only EVENT_ADDVALUE_FAILED gets the failed user type. Another unsuccessful type is
            // still posted as a result, with status 0, so listeners need to look at the status as
            // well.
            event.SetUserType(eventType == EVENT_ADDVALUE_FAILED ? ADDVAlUE_EVT_USERTYPE_ADDVALUE_FAILED
                                                                 : ADDVAlUE_EVT_USERTYPE_ADDVALUE_RESULT);
            // The record is attached only at its exact size, so a reader of the tag can rely on
            // the layout. With other data the event is still posted, but without the tag.
            if (data && dataLength == kAddValueCardRecordSize) event.AddData(ADDVALUE_EVT_TAG_CARD, data, dataLength);
            trace.Debug("EXEC_ADDVALUE_CARD_ADDVALUE - OUT", 0, __FILE__, __LINE__);
            break;
        default:
            return RejectCallback(text, xfsCommand, eventType, dataLength, __FILE__, __LINE__);
    }
    return PostCallbackEvent(event, success, text, __FILE__, __LINE__);
}

int AddValueCCSCReader::IntaOnAutoEvent(const std::string&, const std::string&, const std::string&,
                                        std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                        const void* data, std::uint32_t dataLength) {
    // Turns the module's unrequested card reports into an AUTO_EVENT. The prepared flag stays
    // false for commands or event types not handled here, and those end in RejectCallback instead
    // of being posted.
    CTrace& trace = *GetTrace();
    CKIVEvent event(GetComponentId(), AUTO_EVENT);
    bool prepared = false;
    if (xfsCommand == EXEC_ADDVALUE_CARD_PRESENT) {
        prepared = true;
        event.SetStatus(1);
        switch (eventType) {
            case EVENT_ADDVALUE_CARD_ERROR:
                trace.Debug("EXEC_ADDVALUE_CARD_PRESENT - EVENT_ADDVALUE_CARD_ERROR", 0, __FILE__, __LINE__);
                event.SetUserType(ADDVAlUE_EVT_USERTYPE_CARD_INVALID_ERROR);
                // Error data has no fixed size here, unlike the card record, so any non-empty
                // block is passed on with its own length.
                if (data && dataLength) event.AddData(ADDVALUE_EVT_TAG_ERROR, data, dataLength);
                break;
            case EVENT_ADDVALUE_CARD_MISSING:
                trace.Debug("EXEC_ADDVALUE_CARD_PRESENT - EVENT_ADDVALUE_CARD_MISSING", 0, __FILE__, __LINE__);
                event.SetUserType(ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION);
                // A missing card shares its user type with a detected one; status 0 instead of 1
                // is what separates the two.
                event.SetStatus(0);
                break;
            case INTA_EVENT_SUCCESS:
                trace.Debug("EXEC_ADDVALUE_CARD_PRESENT - ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION", 0, __FILE__,
                            __LINE__);
                // A detection counts only with a complete card record. With null data or a
                // different length it is reported as an invalid card, still with status 1 and
                // without the record.
                if (data && dataLength == kAddValueCardRecordSize) {
                    event.SetUserType(ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION);
                    event.AddData(ADDVALUE_EVT_TAG_CARD, data, dataLength);
                } else {
                    trace.Debug("Invalid data size", static_cast<int>(dataLength), __FILE__, __LINE__);
                    event.SetUserType(ADDVAlUE_EVT_USERTYPE_CARD_INVALID_ERROR);
                }
                break;
            default:
                trace.Debug("Unknow event type", static_cast<int>(eventType), __FILE__, __LINE__);
                // Undoes the flag set on entry, so an unknown type is rejected although its
                // command is known.
                prepared = false;
        }
        trace.Debug("EXEC_ADDVALUE_CARD_PRESENT - Out", 0, __FILE__, __LINE__);
    } else if (xfsCommand == EXEC_ADDVALUE_CARD_DETECTION_MAIN) {
        trace.Debug("EXEC_ADDVALUE_CARD_DETECTION_MAIN", 0, __FILE__, __LINE__);
        event.SetUserType(ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION_MAINT);
        event.SetStatus(1);
        prepared = true;
    }
    const std::string text = GetComponentName() + " - Auto Event : ";
    if (!prepared) return RejectCallback(text, xfsCommand, eventType, dataLength, __FILE__, __LINE__);
    return PostCallbackEvent(event, true, text, __FILE__, __LINE__);
}

// Builds the table that links the module's alarm names to internal numbers, with handlers that
// trace an unknown name or a failed change. The handlers capture this object, so the table must
// not be used after the object is gone.
CServiceBase::AlarmTable AddValueCCSCReader::Alarms() {
    AlarmTable table{AlarmKeys(kAddValueAlarms), " -In FindAlarm(), Could not find corresponding internal alarm : "};
    table.onUnknown = [this](std::string_view entry, const std::string&) {
        GetTrace()->Error("In CCSCReader::" + std::string(entry) + " - Alarm not found", kNotImplemented, __FILE__,
                          __LINE__);
    };
    table.onFailed = [this](std::string_view entry, int result, const std::string&) {
        GetTrace()->Error("In CCSCReader::" + std::string(entry) + " - Alarm not set", result, __FILE__, __LINE__);
    };
    return table;
}

// This service keeps no counters for the module. The two known keys are accepted silently with
// kDone, so they do not fill the trace with errors; any other key is traced with its package and
// component and answered with kNotImplemented.
int AddValueCCSCReader::IntaIncCounter(const std::string& package, const std::string& component,
                                       const std::string& key) {
    // Known keys that feed no counter of this service.
    if (key == "CNT_DISCONNECTED" || key == "CNT_READ/WRITE_FAILURES") return kDone;
    std::string text = "FindCounter - Counter not found! => ";
    AppendIntaKey(package, component, key, text);
    GetTrace()->Error(text, kNotImplemented, __FILE__, __LINE__);
    GetTrace()->Trace(CTrace::kError, kNotImplemented, __FILE__, __LINE__,
                      "IntaIncCounter - Counter not found! %s %s %s", package, component, key);
    return kNotImplemented;
}
