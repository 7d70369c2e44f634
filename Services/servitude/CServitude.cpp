// The servitude's start, stop, settings and the library's events.
#include "Services/servitude/CServitude.h"

#include <cstring>
#include <memory>

#include "KivCore/CKIVEvent.h"
#include "KivCore/IModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "platform/NoCase.h"
#include "Services/framework/ServitudeEvents.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ICmdAirConditionning.h"
#include "Services/Inta/ICmdIndicator.h"
#include "Services/Inta/ICmdPowerSupply.h"

namespace {

constexpr std::size_t kDllPathSize = 1024;
constexpr int kDefaultTraceLevel = 5;
constexpr std::int32_t kSwitchOffOnStop = 2;

// Links a library command code to the user type of the return event posted for it and to the trace
// texts for success and failure.
struct SReturnRow {
    std::uint32_t code;
    EServitudeEventType userType;
    const char* okText;
    const char* failedText;
};

// Completions other than the lock and the unlock.
constexpr SReturnRow kReturnRows[] = {
    {AIRCOND_GET_TEMPERATURE, SERVITUDE_EVT_GET_TEMPERATURE,
     " Servitude - GetTemperature has been correcly understood by INTA",
     "GetTemperature hasn't been correcly understood by INTA"},
    {AIRCOND_RUN_HEATER, SERVITUDE_EVT_RUN_HEATER, " Heater Run Cmd Ok", " Heater Run Cmd Failed"},
    {AIRCOND_RUN_VENTIL, SERVITUDE_EVT_RUN_VENTIL, " Ventil Run Cmd Ok", " Ventil Run Cmd Failed"},
    {1003, SERVITUDE_EVT_DOOR_STATUS, " Door Status Cmd Ok", " Door Status Cmd Failed"},
    {1006, SERVITUDE_EVT_SWITCH_SCREEN, " Switch Screen Cmd Ok", " Switch Screen Cmd Failed"},
    {INDICATOR_START_SIGNAL, SERVITUDE_EVT_START_SIGNAL, " Start Signal Cmd Ok", " Start Signal Cmd Failed"},
    {INDICATOR_STOP_SIGNAL, SERVITUDE_EVT_STOP_SIGNAL, " Stop Signal Cmd Ok", " Stop Signal Cmd Failed"},
    {POWER_SWITCH_ON, SERVITUDE_EVT_POWER_ON, " Power On Cmd Ok", " Power On Cmd Failed"},
    {POWER_SWITCH_OFF, SERVITUDE_EVT_POWER_OFF, " Power Off Cmd Ok", " Power Off Cmd Failed"},
    {POWER_STATUS, SERVITUDE_EVT_POWER_STATUS, " Power Status Cmd Ok", " Power Status Cmd Failed"},
};

// A null result means the completion has no row; IntaOnReturnEvent then traces it and answers
// kNotImplemented. A new plain completion needs only a row in the table.
const SReturnRow* FindReturnRow(std::uint32_t code) {
    for (const SReturnRow& row : kReturnRows)
        if (row.code == code) return &row;
    return nullptr;
}

// The slot of the n-th indicator the library lists: the first two swap.
int IndicatorSlot(int listed) {
    // Listed positions 0, 1, 2 go to slots 1, 0, 2.
    if (listed == 0) return 1;
    if (listed == 1) return 0;
    return listed;
}

}  // namespace

// The trace is set first because the other methods dereference GetTrace() without a check. Its
// default level holds until LoadConfig reads the configured one.
CServitude::CServitude(EComponentId id, SServiceLinks links) : CServiceBase(id, kComponentName, links) {
    SetTrace(std::make_unique<CTrace>(kComponentName, kDefaultTraceLevel));
    SetServiceSection(kSection);
    SetAlarmTable(Alarms());
}

CServitude::~CServitude() { GetTrace()->Debug(" - CServitude destroyed", 0, __FILE__, __LINE__); }

// Start calls this before attaching, since the library path and the simulation flag are needed for
// the attach and for the master sub-service.
void CServitude::LoadConfig() {
    CTrace& trace = *GetTrace();
    const CIniFile settings(kComponentName);
    settings.GetKey(kSection, "DllPath", m_dllPath, "", kDllPathSize);
    settings.GetBoolKey(kSection, "EnableSimulationMode", m_simulation, false);
    LoadTraceLevel(settings, kSection, "SERVITUDE");
    TraceIniValue(trace, "DllPath", m_dllPath, __FILE__, __LINE__);
    TraceIniValue(trace, "EnableSimulationMode", m_simulation ? 1 : 0, __FILE__, __LINE__);
    // The mode table has its own lock, held while the table is refilled so that a user of the
    // table under that lock never meets a half-loaded one. A failed load is traced but does not
    // stop the start.
    std::lock_guard guard(m_modeTableLock);
    if (!m_modeTable.Load(settings, trace))
        trace.Error("LoadConfig() - Unable to get indicator mode parameters", 0, __FILE__, __LINE__);
}

// Pairs each peripheral with the type code at the same index, stopping at the shorter list. If two
// air conditioners or power supplies are listed, the later one replaces the earlier.
void CServitude::BindDevices() {
    const auto& peripherals = GetPeripherals();
    const auto& types = GetTypeCodes();
    int listed = 0;
    for (std::size_t i = 0; i < peripherals.size() && i < types.size(); ++i) {
        switch (types[i]) {
            case ECMDTYPE_AIRCONDITIONNING:
                m_pAirConditioning = AsDevice<ICmdAirConditionning>(peripherals[i]);
                break;
            case ECMDTYPE_POWERSUPPLY:
                m_pPowerSupply = AsDevice<ICmdPowerSupply>(peripherals[i]);
                break;
            case ECMDTYPE_INDICATOR:
                // Indicators beyond the array are skipped but still counted. The bound is checked
                // on the listed position, which is enough because the swap only exchanges
                // positions 0 and 1; the array must therefore hold at least two entries.
                if (listed < kIndicatorCount)
                    m_pIndicator[IndicatorSlot(listed)] = AsDevice<ICmdIndicator>(peripherals[i]);
                ++listed;
                break;
            default:
                break;
        }
    }
}

// Once the pointers are null, a second Stop takes the already stopped branch instead of detaching
// again.
void CServitude::ReleaseDevices() {
    m_pPowerSupply = nullptr;
    m_pAirConditioning = nullptr;
    for (auto& indicator : m_pIndicator) indicator = nullptr;
}

// Attaches to the library, binds the devices, starts the power supply as master and then blocks
// until the lock is reported. The lock completion arrives through IntaOnReturnEvent, which passes
// it on with AcceptLockReport.
int CServitude::Start() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Starting Servitude Component - function Start( void )", 0, __FILE__, __LINE__);
    if (IsStarted()) {
        trace.Warning(" - Component already started !'", 0, __FILE__, __LINE__);
    } else {
        LoadConfig();
        int result = AttachServiceToDll(m_dllPath);
        if (result == 0) {
            BindDevices();
            // Armed before the master is started, because the lock completion can arrive before
            // that call returns.
            ArmLockReport();
            result = Code(StartMasterSubService(ECMDTYPE_POWERSUPPLY, m_simulation));
            if (result != 0)
                trace.Error(" - StartMasterSubService - ECMDTYPE_AIRCONDITIONNING - failed", result, __FILE__,
                            __LINE__);
        }
        // A failure up to here is announced with a start event carrying the result, and Start
        // returns at once, since no lock report can be expected.
        if (result != 0) {
            PostServiceEvent(START_EVENT, 0, static_cast<std::int16_t>(result));
            return result;
        }
    }
    // A call on a component that is already started also comes here and returns the result of this
    // wait.
    const int result = Code(WaitForLockReport());
    if (result != 0) trace.Error("The m_lockSynchro event has not received", result, __FILE__, __LINE__);
    trace.Debug(" - End of Start( void )", result, __FILE__, __LINE__);
    return result;
}

// Switches the power supply off during a stop, but only when the power-off or the temperature
// alarm is raised. Returns 0 when there is nothing to do, including when there is no alarm
// manager, and a failure when the command is refused or its completion does not come in time.
int CServitude::SwitchOffOnAlarm() {
    CTrace& trace = *GetTrace();
    auto* alarms = FindComponent<IAlarmManager>(ALARM_COMP);
    if (!alarms) {
        trace.Error("Unable to get Alarm manager component for testing ALARM_POWER_ALARM", 0, __FILE__, __LINE__);
        return 0;
    }
    const auto id = static_cast<std::int16_t>(GetComponentId());
    SAlarmRecord powerOff;
    SAlarmRecord temperature;
    if (alarms->GetAlarmState(id, SERVITUDE_ALARM_POWER_OFF, powerOff) != 0) {
        trace.Error("Unable to get state of  ALARM_POWER_ALARM", 0, __FILE__, __LINE__);
        // An alarm whose state cannot be read counts as not raised, so an unreadable state alone
        // never cuts the power. The other alarm is still examined.
        powerOff.value = 0;
    }
    if (alarms->GetAlarmState(id, SERVITUDE_ALARM_OUT_OF_RANGE_TEMPERATURE, temperature) != 0) {
        trace.Error("Unable to get state of  ALARM_TEMPERATURE_ALARM", 0, __FILE__, __LINE__);
        temperature.value = 0;
    }
    // One raised alarm is enough: power-off 0 with temperature 1 goes on to the switch-off.
    if (powerOff.value == 0 && temperature.value == 0) {
        trace.Info("ALARM_POWER_OFF and ALARM_TEMPERATURE_OUT_OF_RANGE are not raised", 0, __FILE__, __LINE__);
        return 0;
    }
    // Reset before the command is sent. A signal left from an earlier switch-off would end the
    // wait at once, and a reset after sending could erase the new completion.
    m_powerOffEvent.Reset();
    int result = PowSupSwitchOff(kSwitchOffOnStop);
    if (result == 0) {
        if (m_powerOffEvent.Wait(m_timings.powerOffCompletion) != platform::WaitStatus::Signalled) {
            result = kStartStopFailed;
            trace.Error("Stop: SwitchOff failed", result, __FILE__, __LINE__);
        } else {
            trace.Info("Stop: SwitchOff ok", 0, __FILE__, __LINE__);
        }
    }
    trace.Warning("Switch off battery, cause of STOP shutdown type", result, __FILE__, __LINE__);
    return result;
}

int CServitude::Stop() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Entering in Stop( void )", 0, __FILE__, __LINE__);
    // Must come before the release below: the switch-off needs the bound power supply and the
    // library to deliver its completion.
    const int result = SwitchOffOnAlarm();
    // The power supply is the master: the library is released whichever device is bound.
    if (m_pAirConditioning.load() || m_pPowerSupply.load()) {
        // Failures here are only traced; the remaining steps still run, so the devices are unbound
        // and the component is marked as stopped in every case.
        if (StopMasterSubService() != ServiceResult::Done)
            trace.Error("StopMasterSubService failed", 0, __FILE__, __LINE__);
        if (DetachServiceFromDll() != 0) trace.Error("DetachServiceFromDll failed", 0, __FILE__, __LINE__);
        ReleaseDevices();
        SetStarted(false);
    } else {
        trace.Warning(" - Component aleady Stopped !", 0, __FILE__, __LINE__);
    }
    if (result != 0) PostServiceEvent(STOP_EVENT, 0, 0);
    trace.Debug(" - End of Stop( void )", result, __FILE__, __LINE__);
    return result;
}

int CServitude::OnEvent(const CKIVEvent& event) { return TraceReceivedEvent("CServitude", event, __FILE__, __LINE__); }

int CServitude::ReloadConfig() {
    GetTrace()->Debug(" - ReloadConfig end", 0, __FILE__, __LINE__);
    return 0;
}

// Stamps this component as the source on the caller's own event, replacing any source set before.
void CServitude::Post(CKIVEvent& event) {
    event.SetSource(GetComponentId());
    Events().Post(event);
}

void CServitude::TraceUnknownEvent(const char* kind, std::uint32_t xfsCommand, std::uint32_t eventType,
                                   std::uint32_t dataLength) {
    GetTrace()->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                      "%s Received Event hasn't been understood( xfs cmd=%u evt type=%u data length=%u)", kind,
                      xfsCommand, eventType, dataLength);
}

// Turns a command completion from the library into a return event for the application and wakes
// the method waiting for it. Returns 0 for a handled or ignored completion and kNotImplemented for
// an unknown command.
int CServitude::IntaOnReturnEvent(const std::string&, const std::string& component, const std::string&,
                                  std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                  const void*, std::uint32_t dataLength) {
    CTrace& trace = *GetTrace();
    const bool success = eventType == INTA_EVENT_SUCCESS;
    // Event status is 1 for success and 0 for failure, the reverse of the lock report below, where
    // 0 is success.
    const std::int16_t status = success ? 1 : 0;
    if (xfsCommand == EXEC_LOCK || xfsCommand == EXEC_UNLOCK) {
        const bool lock = xfsCommand == EXEC_LOCK;
        // Lock completions can name other components. Accepting one would end the wait in Start
        // for a lock that is not ours, so a different or empty name is dropped; case does not
        // matter.
        if (component.empty() || !platform::EqualsNoCase(component, kComponentName)) {
            trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "%s'%s'",
                        lock ? " ignoring EXEC_LOCK for comp:" : " ignoring EXEC_UNLOCK for comp:", component);
            return 0;
        }
        CKIVEvent event(GetComponentId(), RETURN_EVENT);
        event.SetUserType(lock ? SERVITUDE_EVT_LOCK : SERVITUDE_EVT_UNLOCK);
        event.SetStatus(status);
        Post(event);
        if (lock) {
            // A refused lock still makes the service usable, with a start report of status 1.
            AcceptLockReport(component, success ? 0 : 1);
        } else {
            if (success)
                trace.Info(" Servitude Unlock Ok", 0, __FILE__, __LINE__);
            else
                trace.Error(" Servitude Unlock Failed", 0, __FILE__, __LINE__);
            // The stop event follows the unlock whether it succeeded or not, with the outcome in
            // its status.
            PostServiceEvent(STOP_EVENT, 0, status);
        }
        return 0;
    }
    const SReturnRow* row = FindReturnRow(xfsCommand);
    if (!row) {
        TraceUnknownEvent(" - Returned Event : ", xfsCommand, eventType, dataLength);
        return kNotImplemented;
    }
    if (success)
        trace.Info(row->okText, 0, __FILE__, __LINE__);
    else
        trace.Error(row->failedText, 0, __FILE__, __LINE__);
    CKIVEvent event(GetComponentId(), RETURN_EVENT);
    event.SetUserType(row->userType);
    event.SetStatus(status);
    Post(event);
    // Only a successful start or stop signal during a mode change sets this event; signals sent on
    // their own leave it alone.
    if (success && m_modeChange.load() && (xfsCommand == INDICATOR_START_SIGNAL || xfsCommand == INDICATOR_STOP_SIGNAL))
        m_hIndicUseMode.Set();
    // Releases the wait in SwitchOffOnAlarm whatever the outcome, which travels in the status of
    // the return event posted above.
    if (xfsCommand == POWER_SWITCH_OFF) m_powerOffEvent.Set();
    return 0;
}

// Forwards unsolicited temperature and power reports as automatic events. Another event type under
// either command is ignored with 0, while any other command is traced and answered with
// kNotImplemented.
int CServitude::IntaOnAutoEvent(const std::string&, const std::string&, const std::string&, std::uint32_t xfsCommand,
                                std::uint32_t, std::uint32_t, std::uint32_t eventType, const void* data,
                                std::uint32_t dataLength) {
    CTrace& trace = *GetTrace();
    if (xfsCommand == AIRCOND_GET_TEMPERATURE || xfsCommand == POWER_STATUS) {
        const bool temperature = xfsCommand == AIRCOND_GET_TEMPERATURE;
        if (eventType != (temperature ? AIRCOND_EVT_TEMPERATURE_STATUS : POWER_EVT_STATE_CHANGED)) return 0;
        const std::uint32_t expected = temperature ? kTemperatureRecordSize : sizeof(SPowerRecord);
        const bool whole = data != nullptr && dataLength == expected;
        // Stays all zero when the data is null or its length is not exactly the expected one. The
        // event is posted even then, with its usual size, so receivers cannot tell a bad report by
        // length.
        std::uint8_t block[16] = {};
        // Of a temperature record only the first 16 bytes are passed on, so the record may not be
        // shorter than that, and a power record may not be larger than the block.
        const std::size_t size = temperature ? 16 : sizeof(SPowerRecord);
        if (whole) {
            std::memcpy(block, data, size);
            // Bytes 2 and 3 of a power record are cleared, so whatever the library left there does
            // not reach receivers.
            if (!temperature) block[2] = block[3] = 0;
        }
        if (temperature)
            trace.Info(whole ? " Temperature Status Ok" : " Temperature Status Ko", 0, __FILE__, __LINE__);
        else
            trace.Info(whole ? " Power Status Cmd Ok" : " Power Status Cmd Ko", 0, __FILE__, __LINE__);
        CKIVEvent event(GetComponentId(), AUTO_EVENT);
        event.SetUserType(temperature ? SERVITUDE_EVT_TEMPERATURE_STATUS : SERVITUDE_EVT_POWER_STATE_CHANGED);
        event.AddData(temperature ? SERVITUDE_EVT_TAG_TEMPERATURE_STATUS : SERVITUDE_EVT_TAG_POWER_STATUS, block, size);
        Post(event);
        return 0;
    }
    TraceUnknownEvent(" - Auto Event : ", xfsCommand, eventType, dataLength);
    return kNotImplemented;
}
