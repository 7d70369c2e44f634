/*
 * Runs the life cycle of a dispenser service, which serves one of three component ids. Start reads
 * the settings, attaches the device library, picks the devices out of its peripheral list and
 * starts the master sub-service; Stop undoes this in reverse. Both decide by m_startState, the
 * last start outcome, together with the device pointers. Start also leaves a start time in the
 * maintenance counters, from which Stop works out the running minutes. Each of them posts an event
 * with its outcome, also when there was nothing to do.
 */
#include "Services/mediadispenser/CMediaDispenser.h"

#include <memory>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "Services/Inta/ECmdType.h"
#include "Services/Inta/ICmdCardDispenser.h"
#include "Services/Inta/ICmdHopper.h"
#include "Services/Inta/ICmdPrinter.h"
#include "Services/Inta/ICmdReaderWriter.h"

namespace {

constexpr int kDispenserTraceLevel = 5;
constexpr std::size_t kDispenserDllPathSize = 1024;
constexpr int kPrintWidthCounter = 220;
constexpr int kPrintHeightCounter = 221;
constexpr int kFirstStartCounter = 223;
constexpr int kStartTimeCounter = 224;
constexpr int kRunningMinutesCounter = 217;

}  // namespace

// The name does more than label traces: LoadConfig opens the settings under it and reads a key of
// the same name, so changing one also changes where settings are looked up. Another component id
// gets an empty name.
std::string_view CMediaDispenser::NameOf(EComponentId componentId) {
    switch (componentId) {
        case CST_DISPENSER_COMP:
            return "TokenDispenser";
        case CT_DISPENSER_COMP:
            return "CtDispenser";
        case TFC_DISPENSER_COMP:
            return "TfcDispenser";
        default:
            return {};
    }
}

CMediaDispenser::CMediaDispenser(EComponentId componentId, SServiceLinks links)
    : CServiceBase(componentId, NameOf(componentId), links), m_writeBlocks(2) {
    // The trace has to be set first, as the Debug call below and the other methods use it without
    // a null check.
    SetTrace(std::make_unique<CTrace>(GetComponentName(), kDispenserTraceLevel));
    SetServiceSection(kSection);
    SetAlarmTable(Alarms());
    GetTrace()->Debug(GetComponentName() + " - End of CMediaDispenser( long componentId )", 0, __FILE__, __LINE__);
}

CMediaDispenser::~CMediaDispenser() {
    GetTrace()->Debug(GetComponentName() + " - End of ~CMediaDispenser()", 0, __FILE__, __LINE__);
}

// Only a found component is remembered, so a call made before the counters exist doesn't stop a
// later one from finding them. Callers must expect null.
IMaintenanceCounter* CMediaDispenser::Counters() {
    if (IMaintenanceCounter* known = m_pCounters.load()) return known;
    IMaintenanceCounter* const counters = FindMaintenanceCounters();
    if (counters != nullptr) m_pCounters = counters;
    return counters;
}

void CMediaDispenser::LoadConfig() {
    CTrace& trace = *GetTrace();
    const std::string& name = GetComponentName();
    const CIniFile settings(name);
    // A missing path is only traced; the attach in Start is what decides whether the service comes
    // up.
    if (!settings.GetKey(kSection, "DllPath", m_dllPath, "", kDispenserDllPathSize))
        trace.Info("Load Dispenser Dll Path from .ini is failed.", 0, __FILE__, __LINE__);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Dispenser Dll Path set to %s", m_dllPath);
    bool simulation = false;
    settings.GetBoolKey(kSection, "EnableSimulationMode", simulation, false);
    m_bSimulation = simulation;
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Dispenser key simulation Path set to %d",
                simulation ? 1 : 0);
    // The default serves both as the starting value and as the fallback of the key.
    int wait = static_cast<int>(kDefaultRwWait.count());
    settings.GetIntKey(kSection, "TfcMaxRwWaitDuration", wait, wait);
    // A negative setting becomes no wait at all, while the trace below shows the number as it was
    // read.
    m_maxRwWait = std::chrono::milliseconds(wait < 0 ? 0 : wait);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Dispenser max rw wait duration Path set to %d",
                wait);
    LoadTraceLevel(settings, {.section = kSection,
                              .keepOutOfRange = true,
                              .readLine = "From .ini -> Dispenser key trace level set to %d",
                              .readLineWhen = TraceLevelKey::ReadLine::AfterSet});
    // The key is the component's own name, so each of the three dispensers has its own switch in
    // the section. A value other than 0 turns it on.
    int plusOne = 0;
    settings.GetIntKey(kSection, name, plusOne, 0);
    m_bTrackPlusOne = plusOne != 0;
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Dispenser tfc track  set to %d", plusOne);
    trace.Debug(name + " - End of LoadConfig( void )", 0, __FILE__, __LINE__);
}

// Reads nothing: changed settings take effect when Start next runs LoadConfig.
int CMediaDispenser::ReloadConfig() {
    GetTrace()->Debug(GetComponentName() + " - End of ReloadConfig( void )", 0, __FILE__, __LINE__);
    return 0;
}

int CMediaDispenser::Start() {
    CTrace& trace = *GetTrace();
    const std::string& name = GetComponentName();
    trace.Debug(name + " - Entering in Start( void )", 0, __FILE__, __LINE__);
    // A single device pointer or a good state counts as started. The call then attaches nothing
    // and reports the state kept from before.
    if (m_pDispenser.load() || m_pHopper[0].load() || m_pRW.load() || m_startState.load() == kDone) {
        trace.Warning(name + " - Component already Started", m_startState.load(), __FILE__, __LINE__);
    } else {
        LoadConfig();
        // The attach outcome goes straight into m_startState, so a failed attach skips the device
        // search and is what Start returns.
        m_startState = AttachServiceToDll(m_dllPath);
        if (m_startState.load() == kDone) {
            if (IMaintenanceCounter* counters = Counters()) {
                counters->SetValue(kPrintWidthCounter, 2, true);
                counters->SetValue(kPrintHeightCounter, 2, true);
            }
            // Drops signals left from an earlier run before devices are in use, so that a first
            // wait can't end on an old completion. The stored answers stay.
            m_rwAnswer.Arm(false);
            m_smartIsoAnswer.Arm(false);
            const auto& peripherals = GetPeripherals();
            const auto& types = GetTypeCodes();
            std::size_t hoppers = 0;
            // The two lists are parallel, entry i of one describing entry i of the other; the
            // shorter one sets the bound.
            for (std::size_t i = 0; i < peripherals.size() && i < types.size(); ++i) {
                switch (types[i]) {
                    case ECMDTYPE_CARDDISPENSER:
                        // With several card dispensers the last in the list is kept, and the same
                        // holds for the reader and the printer. Hoppers instead fill their slots
                        // in list order, so the first one found is m_pHopper[0], which Stop
                        // checks.
                        m_pDispenser = AsDevice<ICmdCardDispenser>(peripherals[i]);
                        break;
                    case ECMDTYPE_HOPPER:
                        // A third hopper and more are not used.
                        if (hoppers < m_pHopper.size()) m_pHopper[hoppers++] = AsDevice<ICmdHopper>(peripherals[i]);
                        break;
                    case ECMDTYPE_READERWRITER:
                        m_pRW = AsDevice<ICmdReaderWriter>(peripherals[i]);
                        break;
                    case ECMDTYPE_PRINTER:
                        m_pPrinter = AsDevice<ICmdPrinter>(peripherals[i]);
                        break;
                    default:
                        break;
                }
            }
            // The lock confirmation only becomes an event.
            m_startState = Code(StartMasterSubService(ECMDTYPE_CARDDISPENSER, m_bSimulation.load()));
            if (m_startState.load() != kDone)
                trace.Error(name + " - Start failed", m_startState.load(), __FILE__, __LINE__);
        }
    }
    // All paths meet here, so START_EVENT is also posted after a failure and for a service that
    // was already started.
    const int state = m_startState.load();
    if (state == kDone && IsTicketDispenser()) StampStartTime();
    PostServiceEvent(START_EVENT, 0, static_cast<std::int16_t>(state));
    trace.Debug(name + " - End of Start( void )", 0, __FILE__, __LINE__);
    return state;
}

// The start time is overwritten at each call, the first start only while it is still 0. A call at
// 1000 sets both to 1000; one at 5000 moves only the start time.
void CMediaDispenser::StampStartTime() {
    IMaintenanceCounter* counters = Counters();
    if (counters == nullptr) return;
    const std::int64_t now = platform::NowSeconds();
    counters->SetValue64(kStartTimeCounter, now, false);
    std::int64_t first = 0;
    counters->GetValue64(kFirstStartCounter, first);
    if (first == 0) counters->SetValue64(kFirstStartCounter, now, true);
}

// Relies on the start time left by StampStartTime and adds the time since then to the stored
// total.
void CMediaDispenser::AddRunningMinutes() {
    IMaintenanceCounter* counters = Counters();
    if (counters == nullptr) return;
    std::int64_t started = 0;
    std::int64_t minutes = 0;
    counters->GetValue64(kStartTimeCounter, started);
    counters->GetValue64(kRunningMinutesCounter, minutes);
    // Without a start time, or with a clock set back, nothing is added.
    if (started == 0) return;
    const std::int64_t elapsed = platform::NowSeconds() - started;
    if (elapsed <= 0) return;
    // Only whole minutes count: a start at 1000 and a stop at 1150 add 150 / 60 = 2, and the other
    // 30 seconds are dropped.
    counters->SetValue64(kRunningMinutesCounter, minutes + elapsed / 60, true);
}

int CMediaDispenser::Stop() {
    CTrace& trace = *GetTrace();
    const std::string& name = GetComponentName();
    trace.Debug(name + " - Entering in Stop( void )", 0, __FILE__, __LINE__);
    int result = kDone;
    // Taken before m_startState is reset below, because the running minutes at the end still
    // depend on it.
    const bool started = m_startState.load() == kDone;
    // Card dispenser, first hopper and reader must all be present; the second hopper and the
    // printer are optional.
    if (m_pDispenser.load() && m_pHopper[0].load() && m_pRW.load() && started) {
        result = Code(StopMasterSubService());
        if (result != kDone) {
            trace.Error("StopMasterSubServices failed", result, __FILE__, __LINE__);
            trace.Error("StopMaster FAILED!!!!!!!!", result, __FILE__, __LINE__);
        }
        // The library is detached even if the sub-service didn't stop. From here `result` is the
        // detach outcome, so a failed stop shows only in the trace.
        result = DetachServiceFromDll();
        if (result != kDone) trace.Error("DetachServiceFromDll failed", result, __FILE__, __LINE__);
        // The library is gone: the buffers of abandoned card commands with it.
        m_exchange.Release();
        // The devices came with the library, so their pointers must not outlive it. Start also
        // refuses to attach while the dispenser, first hopper or reader pointer is set.
        m_pDispenser = nullptr;
        for (auto& hopper : m_pHopper) hopper = nullptr;
        m_pRW = nullptr;
        m_pPrinter = nullptr;
    } else {
        trace.Warning(name + " - Component already Stopped !!!", result, __FILE__, __LINE__);
    }
    m_startState = kNotStarted;
    // Running minutes only after a good start.
    if (IsTicketDispenser() && started) AddRunningMinutes();
    PostServiceEvent(STOP_EVENT, 0, static_cast<std::int16_t>(result));
    trace.Debug(name + " - End of Stop( void )", result, __FILE__, __LINE__);
    return result;
}

int CMediaDispenser::OnEvent(const CKIVEvent& event) {
    return TraceReceivedEvent("CMediaDispenser", event, __FILE__, __LINE__);
}

std::array<std::uint8_t, 8> CMediaDispenser::RwFirmwareVersion() const {
    // Copying under the lock gives the caller eight bytes of one moment, provided that writers
    // hold the same lock.
    std::lock_guard guard(m_lock);
    return m_rwFirmwareVersion;
}
