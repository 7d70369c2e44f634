/*
 * Drives a contactless card reader through a library interface and reports the outcome as service
 * result codes. Start reads the settings, attaches to the library and stores the interface pointer
 * and the start result; the command methods pass through UsableReader, which needs both before it
 * hands out the interface. Interpret then turns the library's answer into a service code. SmartIso
 * also waits, on the shared m_exchange, for an answer that comes after the call has returned. Stop
 * clears the pointer and the start result, so later commands are refused with kNotStarted until a
 * Start succeeds.
 */
#include "Services/cscreader/CCSCReader.h"

#include <algorithm>
#include <memory>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Pause.h"
#include "Services/framework/IntaResultWords.h"
#include "Services/framework/ServiceSteps.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdReaderWriter.h"

namespace {

constexpr std::size_t kReaderDllPathSize = 1024;
constexpr int kReaderTraceLevel = 5;
constexpr int kReaderInServiceSince = 808;

constexpr ResultWordsRow kReaderResultWords[] = {
    kNotStartedWords,
    kNotLockedWords,
    {INTA_RESULT_BUSY, "- Peripheral busy"},
    kFailureWords,
    {INTA_RESULT_NOT_PRESENT, "- Peripheral not present"},
};

// An id other than FRONT_READER_COMP gets the back reader's name. The constructor picks its
// counters by the same test, so the two choices must stay in step.
std::string_view NameOf(EComponentId id) {
    return id == FRONT_READER_COMP ? CCSCReader::kFrontName : CCSCReader::kBackName;
}

}  // namespace

// The id decides both the component name and the set of maintenance counters. The name matters
// beyond tracing: LoadConfig opens its settings by it, so the front and back readers are
// configured separately although both use the section kSection.
CCSCReader::CCSCReader(EComponentId id, SServiceLinks links)
    : CServiceBase(id, NameOf(id), links),
      m_counters(id == FRONT_READER_COMP ? Counters{800, 801, 804, 809} : Counters{850, 851, 854, 856}) {
    SetTrace(std::make_unique<CTrace>(NameOf(id), kReaderTraceLevel));
    SetServiceSection(kSection);
    SetAlarmTable(Alarms());
}

CCSCReader::~CCSCReader() { GetTrace()->Debug(" - End of ~CCSCReader()", 0, __FILE__, __LINE__); }

// Runs from Start, before the library is attached, because the attach needs m_dllPath and the
// simulation flag. ReloadConfig does not call it, so changed settings take effect at the next
// Start that finds the component stopped.
void CCSCReader::LoadConfig() {
    CTrace& trace = *GetTrace();
    const CIniFile settings(GetComponentName());
    if (settings.GetKey(kSection, "DllPath", m_dllPath, "", kReaderDllPathSize))
        trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> CSC Reader Dll Path set to %s", m_dllPath);
    else
        trace.Warning("Load failed for key dllpath From .ini", 0, __FILE__, __LINE__);
    // Read into a plain local first because m_simulation is atomic and is stored in one step; the
    // serial number and the pause below are handled the same way.
    bool simulation = false;
    settings.GetBoolKey(kSection, "EnableSimulationMode", simulation, false);
    m_simulation = simulation;
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Simulation = %d", simulation ? 1 : 0);
    LoadTraceLevel(settings, {.section = kSection,
                              .levelName = "CSC READER",
                              .outOfRangeLevel = CTrace::kWarning,
                              .readLine = "From .ini -> CSC Reader Trace level set to %d"});
    int serial = 0;
    settings.GetIntKey(kSection, "MFRCSN", serial, 0);
    m_simulatedSerial = serial;
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> CSC Reader MFRC Serial Number set to %d", serial);
    int pause = 10;
    settings.GetIntKey(kSection, "SmartIso_SleepDuration", pause, 10);
    // A negative duration becomes 0, which SmartIso takes as no pause. The trace below shows the
    // value as read: a setting of -5 is traced as -5 but stored as 0.
    m_smartIsoPauseMs = pause < 0 ? 0 : pause;
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> CSC Reader Smart Iso Sleep Duration set to %d ms",
                pause);
    settings.GetIntKey(kSection, "CancelDetectEventTimeout", m_cancelDetectTimeoutMs, 10000);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> CSC Reader cancel detect timeout set to %d ms",
                m_cancelDetectTimeoutMs);
    // The reader keys are never traced.
    settings.GetKey(kSection, "MacKey1", m_macKeys[0], "", 64);
    settings.GetKey(kSection, "MacKey2", m_macKeys[1], "", 64);
    trace.Debug(" - End of LoadConfig( void )", 0, __FILE__, __LINE__);
}

// Attaches only when no interface is held and the last start did not succeed. A start that failed
// after finding the interface leaves m_pCscRW set, so a further Start returns the stored failure
// without a new attempt; Stop must clear the pointer first. START_EVENT is posted on both paths.
int CCSCReader::Start() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Starting CSC Component - function Start( void )", 0, __FILE__, __LINE__);
    if (m_pCscRW.load() || m_startResult.load() == kDone) {
        trace.Warning(" - Component already started !'", m_startResult.load(), __FILE__, __LINE__);
    } else {
        LoadConfig();
        // The interface is kept once found, even when the start fails.
        m_lockResult = false;
        const int result =
            servicesteps::AttachAndLock(*this, m_dllPath, ECMDTYPE_READERWRITER, Simulated(), m_lockResult);
        m_pCscRW = FindDevice<ICmdReaderWriter>(ECMDTYPE_READERWRITER);
        // Must be stored before the serial number is read: ReadMfrcSerialNumber goes through
        // UsableReader, which refuses while the start result is not kDone or the pointer is null.
        m_startResult = result;
        if (result == kDone) ReadMfrcSerialNumber();
    }
    // Outside the branch above, so it also runs when Start is called on a reader that is already
    // started.
    if (m_startResult.load() == kDone) {
        // One reading of the clock for both counters.
        const auto now = static_cast<std::int64_t>(platform::NowSeconds());
        if (IMaintenanceCounter* counters = FindMaintenanceCounters()) {
            std::int64_t since = 0;
            counters->GetValue64(kReaderInServiceSince, since);
            // Written only while the counter reads 0, so the time of the first successful start is
            // kept over later ones.
            if (since == 0) counters->SetValue64(kReaderInServiceSince, now, true);
        }
        m_connectedTime.Open(FindMaintenanceCounters(), false, now);
    }
    // Read back from the member so that the already-started path reports the result of the earlier
    // start.
    const int result = m_startResult.load();
    PostServiceEvent(START_EVENT, 0, static_cast<std::int16_t>(result));
    trace.Debug(" - End of Start( void )", result, __FILE__, __LINE__);
    return result;
}

// Undoes Start. Without an interface it only warns, still posts STOP_EVENT and returns kDone, so a
// repeated Stop is not an error. The pointer and start result are cleared even when the detach
// fails; that failure reaches the caller only through the return value.
int CCSCReader::Stop() {
    CTrace& trace = *GetTrace();
    int result = kDone;
    const bool bound = m_pCscRW.load() != nullptr;
    if (bound) {
        // Has to come before the pointer is cleared, since StopDetection needs a usable reader.
        // Its result is dropped; the value returned is that of the detach.
        StopDetection();
        result = servicesteps::StopAndDetach(*this);
        m_pCscRW = nullptr;
        m_startResult = kNotStarted;
        // Released after the detach because SmartIso hands the library pointers into these
        // buffers.
        m_exchange.Release();
    } else {
        trace.Warning(" - Component aleady Stopped !", 0, __FILE__, __LINE__);
    }
    // Only a reader that was started has a connected period to count.
    if (bound) m_connectedTime.Close(FindMaintenanceCounters(), false);
    PostServiceEvent(STOP_EVENT, 0, 0);
    trace.Debug(" - End of Stop( void )", result, __FILE__, __LINE__);
    return result;
}

int CCSCReader::OnEvent(const CKIVEvent& event) { return TraceReceivedEvent("CCSCReader", event, __FILE__, __LINE__); }

int CCSCReader::ReloadConfig() {
    GetTrace()->Debug(" - ReloadConfig end", 0, __FILE__, __LINE__);
    return 0;
}

// The pointer alone is not enough, because Start keeps it after a failed start; the start result
// is checked as well. Both refusals are traced with the operation's name, and the command methods
// answer a null return with kNotStarted.
ICmdReaderWriter* CCSCReader::UsableReader(const char* operation) {
    ICmdReaderWriter* reader = m_pCscRW.load();
    if (!reader) {
        GetTrace()->Trace(CTrace::kError, kNotStarted, __FILE__, __LINE__,
                          "%s - In %s(), Can't execute command, m_pCscRW is NULL ", GetComponentName(), operation);
        return nullptr;
    }
    if (m_startResult.load() != kDone) {
        GetTrace()->Trace(CTrace::kError, kNotStarted, __FILE__, __LINE__, "%s - In %s(), Component not yet started !",
                          GetComponentName(), operation);
        return nullptr;
    }
    return reader;
}

// The one place where a library result becomes a service code. The table supplies the words for
// the trace, and `text` tells which command they belong to.
int CCSCReader::Interpret(std::uint32_t driverResult, std::string_view text) {
    return Code(
        ToServiceResult(driverResult, text, ResultWordsOf(kReaderResultWords, driverResult), __FILE__, __LINE__));
}

// Makes no library call: the answer depends on the start result alone, and m_detectionNeeded only
// selects the trace line.
int CCSCReader::StartDetection() {
    if (m_startResult.load() != kDone) return kNotStarted;
    if (m_detectionNeeded.load())
        GetTrace()->Debug("StartDetection Command nb", 0, __FILE__, __LINE__);
    else
        GetTrace()->Debug("In StartDetection(), Detection is not needed", 0, __FILE__, __LINE__);
    return kDone;
}

// Sets m_detectionNeeded back to true even when the reader is not usable or the library refuses.
int CCSCReader::StopDetection() {
    ICmdReaderWriter* reader = UsableReader("StopDetection");
    int result = kNotStarted;
    if (reader) result = Interpret(reader->StopDetection(), "StopDetection Command");
    m_detectionNeeded = true;
    return result;
}

// The return value tells whether the command went through, not whether a card is there. The
// presence is kept in m_cardPresent, and the local starts from the last known value, so a call
// that writes nothing leaves it unchanged.
int CCSCReader::IsCardPresent() {
    ICmdReaderWriter* reader = UsableReader("IsCardPresent");
    if (!reader) return kNotStarted;
    std::uint8_t present = m_cardPresent.load();
    const std::uint32_t driver = reader->IsCardPresent(&present);
    m_cardPresent = present;
    return Interpret(driver, "IsCardPresent Command");
}

namespace {
// Shows only whether the data pointer is null, which keeps the card's content out of the trace. A
// WriteBlock with a null pointer, length 16 and track 2 gives "WriteBlock Command (pData=NULL,
// length=16, track=2)".
std::string BlockText(const char* operation, const void* data, std::uint32_t length, std::uint32_t track) {
    return platform::Format("%s Command (pData=%s, length=%u, track=%u)", operation, data ? "N/A" : "NULL", length,
                            track);
}
}  // namespace

int CCSCReader::ReadBlock(std::uint8_t* data, std::uint32_t length, std::uint32_t track) {
    ICmdReaderWriter* reader = UsableReader("ReadBlock");
    if (!reader) return kNotStarted;
    return Interpret(reader->ReadBlock(data, track), BlockText("ReadBlock", data, length, track));
}

int CCSCReader::WriteBlock(const std::uint8_t* data, std::uint32_t length, std::uint32_t track) {
    ICmdReaderWriter* reader = UsableReader("WriteBlock");
    if (!reader) return kNotStarted;
    return Interpret(reader->WriteBlock(data, length, track), BlockText("WriteBlock", data, length, track));
}

// Sends one card command and blocks until its answer, a failure or the timeout. The library works
// on the buffers of m_exchange, not on the caller's, so an answer that arrives after a timeout
// cannot land in memory the caller has already given up.
int CCSCReader::SmartIso(std::uint32_t channel, std::uint16_t commandLength, const std::uint8_t* command,
                         std::uint16_t* answerLength, std::uint8_t* answer) {
    ICmdReaderWriter* reader = UsableReader("SmartIso");
    if (!reader) return kNotStarted;
    CTrace& trace = *GetTrace();
    const std::string& name = GetComponentName();
    // A null command is accepted with length 0, and a null answer with capacity 0. The null test
    // of answerLength must come first, as the last test reads through it.
    if (!answerLength || (!command && commandLength) || (!answer && *answerLength)) {
        trace.Trace(CTrace::kError, kDriverFailed, __FILE__, __LINE__, "%s - In SmartIso(), bad buffers", name);
        return kDriverFailed;
    }
    const std::uint16_t capacity = *answerLength;
    // Held from Open to Close, the wait included, because the commands share one set of buffers. A
    // second caller therefore waits for the whole exchange of the first.
    std::lock_guard exchangeLock(m_exchangeLock);
    CSmartIsoExchange::Buffers& buffers = m_exchange.Open(command, commandLength, capacity);
    // Taken under the lock, so the pause also separates commands that come from different threads.
    if (const int pause = m_smartIsoPauseMs.load(); pause > 0)
        platform::Pause(std::chrono::milliseconds(pause), "CCSCReader SmartIso");
    int calls = 0;
    std::uint32_t result = CallWhileBusy(
        [&] {
            // Counts the attempts so that the busy ones can be reported: three calls mean the
            // reader was busy twice.
            ++calls;
            return reader->SmartIso(channel, commandLength, buffers.command.data(), &buffers.answerLength,
                                    buffers.answer.data());
        },
        GetBusyRetryLimit());
    if (calls > 1)
        trace.Trace(CTrace::kWarning, calls - 1, __FILE__, __LINE__, "%s - In SmartIso() - SmartIso was busy %dx times",
                    name, calls - 1);
    // Stays true when the call is refused or the wait times out, since no completion was seen and
    // the library may still hold pointers into the buffers. Only a completed exchange, answered or
    // failed, sets it to false.
    bool keepBuffers = true;
    if (result != INTA_RESULT_OK) {
        trace.Trace(CTrace::kError, static_cast<int>(result), __FILE__, __LINE__,
                    "%s - Smart function called failed directly ! error = %d !", name, static_cast<int>(result));
    } else {
        switch (m_exchange.Wait(m_smartIsoTimeout)) {
            case CSmartIsoExchange::Outcome::TimedOut:
                result = INTA_RESULT_PERIPHERAL_FAILURE;
                trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                            "%s - Smart Iso Answer timed out, command is cancelled !", name);
                break;
            case CSmartIsoExchange::Outcome::Failed:
                result = INTA_RESULT_PERIPHERAL_FAILURE;
                keepBuffers = false;
                break;
            case CSmartIsoExchange::Outcome::Answered:
                keepBuffers = false;
                // An answer that does not fit is rejected whole, not cut short: with a capacity of
                // 255 and an answer of 300 bytes, nothing is copied and *answerLength still holds
                // 255.
                if (buffers.answerLength > capacity) {
                    result = INTA_RESULT_PERIPHERAL_FAILURE;
                    trace.Trace(CTrace::kError, buffers.answerLength, __FILE__, __LINE__,
                                "%s - Smart Iso Answer longer than the buffer (%u > %u)", name,
                                static_cast<unsigned>(buffers.answerLength), static_cast<unsigned>(capacity));
                } else {
                    std::copy_n(buffers.answer.begin(), buffers.answerLength, answer);
                    *answerLength = buffers.answerLength;
                }
                break;
        }
    }
    m_exchange.Close(keepBuffers);
    // A timeout or an oversized answer was given a library failure code above, so it is traced and
    // converted in the same way as a refusal by the library itself.
    return result == INTA_RESULT_OK ? kDone : Interpret(result, "SmartIso Command");
}

int CCSCReader::StartSupervision() {
    ICmdReaderWriter* reader = UsableReader("StartSupervision");
    return reader ? Interpret(reader->StartSupervision(), "StartSupervision Command") : kNotStarted;
}

int CCSCReader::StopSupervision() {
    ICmdReaderWriter* reader = UsableReader("StopSupervision");
    return reader ? Interpret(reader->StopSupervision(), "StopSupervision Command") : kNotStarted;
}

int CCSCReader::ForceCheckCard() {
    ICmdReaderWriter* reader = UsableReader("ForceCheckCard");
    return reader ? Interpret(reader->ForceCheckCard(), "ForceCheckCard Command") : kNotStarted;
}

// A reader that is not usable gives kNotStarted rather than a failed test. As StartDetection
// repeats the start check, kStartStopFailed needs the start result to change between the two.
int CCSCReader::TestPeripheral() {
    if (!UsableReader("TestPeripheral")) return kNotStarted;
    if (StartDetection() == kDone) {
        GetTrace()->Info("TestPeripheral: Test ok", 0, __FILE__, __LINE__);
        return kDone;
    }
    GetTrace()->Error("TestPeripheral: Test Failed", 0, __FILE__, __LINE__);
    return kStartStopFailed;
}

// Asks the library for its mode, whereas Simulated() returns the configured flag. The answer is
// false without an interface or when the query fails; a successful start is not required.
bool CCSCReader::IsSimulated() const {
    ICmdReaderWriter* const readerWriter = GetReaderWriter();
    bool simulation = false;
    return readerWriter != nullptr && readerWriter->GetSimulationMode(&simulation) == 0 && simulation;
}

// Stores the chip's serial number in this reader's own maintenance counter. Start calls it after a
// successful attach. In simulation the number comes from the "MFRCSN" setting and the library is
// not asked.
void CCSCReader::ReadMfrcSerialNumber() {
    ICmdReaderWriter* reader = UsableReader("ReadMfrcSerialNumber");
    if (!reader) return;
    CTrace& trace = *GetTrace();
    const std::string& name = GetComponentName();
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "%s - Start of ReadMfrcSerialNumber()", name);
    IMaintenanceCounter* counters = FindMaintenanceCounters();
    if (Simulated()) {
        const std::int32_t serial = m_simulatedSerial.load();
        if (counters) counters->SetValue64(m_counters.serialNumber, serial, true);
        trace.Trace(CTrace::kDebug, serial, __FILE__, __LINE__,
                    "%s - End of ReadMfrcSerialNumber() - MFRC SN on simulated CSC Reader/Writer is %d", name, serial);
        return;
    }
    std::uint32_t raw = 0;
    reader->ReadMfrcSerialNumber(&raw);
    // Reverses the four bytes, so the lowest byte of the raw value becomes the highest: 0x04030201
    // becomes 0x01020304.
    const std::uint32_t serial = ((raw & 0xFFu) << 24) | ((raw & 0xFF00u) << 8) | ((raw >> 8) & 0xFF00u) | (raw >> 24);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "%s - MFRC SN Read on CSC Reader/Writer (hex)=%s (dec)=%d", name,
                platform::Format("%X", serial), static_cast<std::int32_t>(serial));
    // Passed as the unsigned value, so a serial number with its top bit set stays positive here:
    // 0xF0000000 goes in as 4026531840, while the decimal in the trace above reads -268435456.
    if (counters) counters->SetValue64(m_counters.serialNumber, serial, true);
}

// Frame shared by the card-scheme operations. The reader must be started even in simulation,
// otherwise the result is kNotStarted; once it is, simulation returns kDone without running
// `call`, so reply and answer buffers keep what the caller put there. The closing trace is reached
// on each of these paths.
template <class Call>
int CCSCReader::Scheme(const char* operation, Call&& call) {
    int result = kNotStarted;
    if (ICmdReaderWriter* reader = UsableReader(operation)) result = Simulated() ? kDone : Interpret(call(*reader), "");
    GetTrace()->Trace(CTrace::kDebug, result, __FILE__, __LINE__, "In %s(), End", operation);
    return result;
}

// Capturing by reference is sound because Scheme runs the lambda, if at all, before it returns.
int CCSCReader::TirovandSignOn(STirovandSignOnRequest& request, STirovandReply& reply) {
    return Scheme("TirovandSignOn", [&](ICmdReaderWriter& r) { return r.TirovandSignOn(&request, &reply); });
}

int CCSCReader::TirovandCheckOut(STirovandCheckOutRequest& request, STirovandReply& reply) {
    return Scheme("TirovandCheckOut", [&](ICmdReaderWriter& r) { return r.TirovandCheckOut(&request, &reply); });
}

// Both pointers go to the library as given, so the caller must provide the layouts the library
// expects; the same holds for TirovandAddValue.
int CCSCReader::GetTirovandInformation(void* request, void* answer) {
    return Scheme("GetTirovandInformation",
                  [&](ICmdReaderWriter& r) { return r.GetTirovandInformation(request, answer); });
}

int CCSCReader::TirovandAddValue(void* request, void* answer) {
    return Scheme("TirovandAddValue", [&](ICmdReaderWriter& r) { return r.TirovandAddValue(request, answer); });
}

int CCSCReader::ReCheckCard() {
    return Scheme("ReCheckCard", [](ICmdReaderWriter& r) { return r.ReCheckCard(); });
}
