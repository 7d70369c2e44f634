/*
 * Common base of the services that drive a peripheral through a driver library. AttachServiceToDll
 * creates the host objects, opens their link and lets the mapper fill in the peripherals;
 * StartMasterSubService then picks one as master, starts and locks it, and the lock report comes
 * back through AcceptLockReport. Driver calls arrive in the Inta operations, which go to the alarm
 * table or, by default, only trace that they are not implemented. Stopping runs the other way:
 * StopMasterSubService, DetachServiceFromDll, DeleteDllInstance, with the link closed at the
 * latest in the destructor.
 */
#include "Services/framework/CServiceBase.h"

#include "Data/IMaintenanceCounter.h"
#include "KivBase/SoftwareErrorHook.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "platform/Format.h"
#include "platform/NoCase.h"
#include "platform/Pause.h"
#include "Services/framework/CIntaTools.h"
#include "Services/framework/IntaText.h"
#include "Services/framework/ServiceDllMapper.h"
#include "Services/framework/ServiceSteps.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdPeripheral.h"

namespace {

// Every line of the base names this source.
constexpr const char* kSource = "ServiceBase.cpp";
// Limit for each of package, component and key in a trace line, applied by AppendIntaKey.
constexpr std::size_t kMaxName = 1023;

// The alarm that tells a peripheral is disconnected; 0 for none.
std::int16_t DisconnectionAlarm(EComponentId id) {
    // SignalStartFailure asks the alarm manager for this alarm. With 0 it asks nothing, so a
    // failed start of such a component is judged by the default record alone.
    switch (id) {
        case RORORODUZ_COMP:
        case BANKCARD_COMP:
        case FRONT_READER_COMP:
        case BACK_READER_COMP:
            return 1;  // "ALARM_DISCONNECTED"
        case RECEIPT_COMP:
            return 6;  // "DEVICE_MISSING"
        default:
            return 0;
    }
}

}  // namespace

CServiceBase::CServiceBase(EComponentId componentId, std::string_view componentName, SServiceLinks links)
    : m_links(links), m_componentId(componentId), m_componentName(componentName) {}

// The host objects live on after the service, so the link must be cut here. The derived class's
// members are already destroyed when this body runs.
CServiceBase::~CServiceBase() { CloseHostLink(); }

IMaintenanceCounter* CServiceBase::FindMaintenanceCounters() const {
    return FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP);
}

void CServiceBase::CloseHostLink() {
    // Blocks until the driver calls in flight have returned, so it must not run inside one. There
    // is no link before CreateIntaTools, and closing again only finds the owner already gone.
    if (m_tools) m_tools->link.Close();
}

void CServiceBase::SetTrace(std::unique_ptr<CTrace> trace) { m_trace = std::move(trace); }

// CreateIntaTools hands the section to the host objects once; one set after that does not reach
// them.
void CServiceBase::SetServiceSection(std::string_view section) { m_serviceSection = section; }

// Reads the level from the settings, checks it against 0 to 5, puts it in force and returns it,
// also when there is no trace. The key chooses at which of three points the read line is traced.
int CServiceBase::LoadTraceLevel(const CIniFile& settings, const TraceLevelKey& key) {
    using When = TraceLevelKey::ReadLine;
    constexpr int kDefaultLevel = 5;
    int level = kDefaultLevel;
    settings.GetIntKey(key.section, "TraceLevel", level, kDefaultLevel);
    // Captures the level by reference, so each point shows the value of that moment: with 7 in the
    // settings, BeforeCheck shows 7 and AfterSet shows the corrected 5.
    const auto readLine = [&](When when) {
        if (m_trace && key.readLine && key.readLineWhen == when)
            m_trace->Trace(CTrace::kInfo, 0, kSource, __LINE__, key.readLine, level);
    };
    readLine(When::BeforeCheck);
    // With keepOutOfRange a value such as 7 goes to the trace unchanged and also takes the InRange
    // branch. Without it, -1 and 6 both end as 5.
    if (!key.keepOutOfRange && (level < 0 || level > 5)) {
        if (m_trace && !key.levelName.empty())
            m_trace->Trace(key.outOfRangeLevel, 0, kSource, __LINE__,
                           "From .ini -> %s TRACE LEVEL READ TO %d SO SET TO %d", std::string(key.levelName), level,
                           kDefaultLevel);
        level = kDefaultLevel;
    } else {
        readLine(When::InRange);
    }
    if (m_trace) m_trace->SetTraceLevel(level);
    // Comes after SetTraceLevel, so this line is already subject to the new level.
    readLine(When::AfterSet);
    return level;
}

// --- Alarms by the service's table.

const CServiceBase::AlarmKey* CServiceBase::FindAlarmKey(std::string_view entry, const std::string& package,
                                                         const std::string& component, const std::string& key) const {
    // Only the key is compared, and exactly; package and component just go into the texts. If a
    // key is listed twice, the first row wins.
    for (const AlarmKey& row : m_alarmTable.keys)
        if (row.key == key) return &row;
    std::string keyText;
    AppendIntaKey(package, component, key, keyText);
    if (m_trace && !m_alarmTable.unknownText.empty()) {
        const std::string text = m_alarmTable.unknownText + keyText;
        if (m_alarmTable.unknownLevel == CTrace::kWarning)
            m_trace->Warning(text, kNotImplemented, kSource, __LINE__);
        else
            m_trace->Error(text, kNotImplemented, kSource, __LINE__);
    }
    // Gives the service its own reaction to an unknown key, whether or not a line was traced. The
    // null returned below makes the Inta operations answer kNotImplemented without asking the
    // alarm manager.
    if (m_alarmTable.onUnknown) m_alarmTable.onUnknown(entry, keyText);
    return nullptr;
}

// Passes the alarm manager's result through unchanged and tells the service's onFailed of any
// result but kDone. The key text is built only when there is a hook to receive it.
int CServiceBase::AlarmManagerAnswer(std::string_view entry, int result, const std::string& package,
                                     const std::string& component, const std::string& key) const {
    if (result != kDone && m_alarmTable.onFailed) {
        std::string keyText;
        AppendIntaKey(package, component, key, keyText);
        m_alarmTable.onFailed(entry, result, keyText);
    }
    return result;
}

int CServiceBase::IntaSetAlarm(const std::string& package, const std::string& component, const std::string& key) {
    constexpr std::string_view kEntry = "IntaSetAlarm";
    const AlarmKey* row = FindAlarmKey(kEntry, package, component, key);
    if (!row) return kNotImplemented;
    // Runs before the alarm is raised and whatever the alarm manager answers, so it must not
    // assume that the alarm is set.
    if (row->onSet) row->onSet();
    return AlarmManagerAnswer(kEntry, InternalIntaSetAlarm(package, component, key, row->id, 1), package, component,
                              key);
}

int CServiceBase::IntaClearAlarm(const std::string& package, const std::string& component, const std::string& key) {
    constexpr std::string_view kEntry = "IntaClearAlarm";
    const AlarmKey* row = FindAlarmKey(kEntry, package, component, key);
    if (!row) return kNotImplemented;
    if (row->onClear) row->onClear();
    const int result =
        AlarmManagerAnswer(kEntry, InternalIntaSetAlarm(package, component, key, row->id, 0), package, component, key);
    // onClear above runs before the alarm manager is asked, this one only after it has cleared the
    // alarm. Work that relies on the cleared alarm belongs here.
    if (result == kDone && row->afterClear) row->afterClear();
    return result;
}

int CServiceBase::IntaGetAlarmState(const std::string& package, const std::string& component, const std::string& key,
                                    std::int32_t* state) {
    constexpr std::string_view kEntry = "IntaGetAlarmState";
    const AlarmKey* row = FindAlarmKey(kEntry, package, component, key);
    if (!row) return kNotImplemented;
    // *state is written only if the alarm manager knows the alarm's state; otherwise the caller's
    // value stays.
    return AlarmManagerAnswer(kEntry, InternalIntaGetAlarm(package, component, key, row->id, state), package, component,
                              key);
}

// --- Host objects and the driver library.

void CServiceBase::CreateIntaTools() {
    // A second attach keeps the first set, because the library may still hold pointers into it. If
    // one of these pointers was set in another way, no set is created and m_tools stays null,
    // hence the tests of m_tools elsewhere.
    if (m_pDmLog || m_pDmVariableFwd || m_pDmConfig || m_pDmAlarmFwd || m_pFakeDataManager) return;
    // The process owns the set from here on; the service keeps plain pointers and never deletes
    // them.
    m_tools = CIntaTools::KeepForProcess(std::make_unique<CIntaTools>(m_componentName, m_serviceSection));
    // Only the owner is set here. Until AttachServiceToDll binds the link, a driver call is traced
    // as dropped and not carried out.
    m_tools->link.SetOwner(this);
    m_pDmLog = &m_tools->log;
    m_pDmVariableFwd = &m_tools->variable;
    m_pDmConfig = &m_tools->config;
    m_pDmAlarmFwd = &m_tools->alarm;
    m_pDmEventFwd = &m_tools->events;
    m_pFakeDataManager = &m_tools->dataManager;
    if (m_trace) m_trace->Debug(m_componentName + " - End of CreateIntaTools()", 0, kSource, __LINE__);
}

int CServiceBase::AttachServiceToDll(std::string_view dllPath, const std::string* peripheralName) {
    // Counts as failed until the mapper reports 0, which covers the case that there is no data
    // manager to hand over.
    int result = 1;
    // Looked up once and kept; the InternalInta counter operations answer kNotImplemented while it
    // is null.
    if (!m_pMaintenanceCounter) m_pMaintenanceCounter = FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP);
    CreateIntaTools();
    if (m_trace)
        m_trace->Debug(m_componentName + " - Entering in AttachServiceToDll()", m_componentId, kSource, __LINE__);

    // Asked before the creation, which would make the answer true in any case. It only decides
    // whether the two lines below are traced; the attach goes on either way.
    const bool existed = platform::NamedMutexExists(m_componentName);
    m_mutex = platform::NamedMutex::Create(m_componentName);
    if (!existed && m_mutex && m_trace) {
        m_trace->Debug("Creating Mutex done for ", m_componentId, kSource, __LINE__);
        m_trace->Debug("hanlde id ", 1, kSource, __LINE__);
    }

    std::string failure;
    if (m_pFakeDataManager) {
        // The library may call back from its agent already. The mapper is the process's (its header says why).
        m_tools->link.SetBound(true);
        // Fills m_agentName, m_peripherals and m_typeCodes, on which FindPeripheral relies, and
        // explains a failure in `failure`.
        result = ServiceDllMapper::GetInstance().AttachComponent(m_componentId, m_componentName, dllPath, &m_agentName,
                                                                 kAgentNameSize, m_peripherals, m_typeCodes,
                                                                 m_pFakeDataManager, peripheralName, &failure);
    }
    const std::string path(dllPath);
    if (result == 0) {
        if (m_trace)
            m_trace->Debug(m_componentName + " - Component successfuly attached to the DLL : '" + path + "'", 0,
                           kSource, __LINE__);
        return result;
    }
    // Takes back the binding and the mutex, so that a later attach starts anew. The owner stays
    // set: calls from a library that was partly attached are traced and dropped.
    if (m_tools) m_tools->link.SetBound(false);
    m_mutex.reset();
    if (m_trace) {
        m_trace->Error(m_componentName + " - Component couldn't be attached to the DLL : '" + path + "'", m_componentId,
                       kSource, __LINE__);
        if (!failure.empty()) m_trace->Error(m_componentName + " - " + failure, m_componentId, kSource, __LINE__);
    }
    SignalSoftwareError(m_componentId);
    return result;
}

// Ends the service's side only: driver calls are dropped from here on and the named mutex is
// released. The peripherals stay known until DeleteDllInstance. Unlike Close, SetBound does not
// wait, so calls that have already entered may still be running when this returns.
int CServiceBase::DetachServiceFromDll() {
    if (m_trace) m_trace->Debug(m_componentName + " - Entering in DetachServiceFromDll()", 0, kSource, __LINE__);
    if (m_tools) m_tools->link.SetBound(false);
    m_mutex.reset();
    if (m_trace) {
        m_trace->Debug("Close Mutex done for ", m_componentId, kSource, __LINE__);
        m_trace->Debug("hanlde id ", 0, kSource, __LINE__);
        m_trace->Debug(m_componentName + " - End of DetachServiceFromDll()", 0, kSource, __LINE__);
    }
    return 0;
}

int CServiceBase::DeleteDllInstance() {
    // The pointers go before the mapper deletes the instance, so none is left pointing into it.
    // After this StopMasterSubService has no master to stop, so it has to be called earlier.
    m_master = nullptr;
    m_peripherals.clear();
    m_typeCodes.clear();
    // The process's mapper, as in AttachServiceToDll.
    const int result = ServiceDllMapper::GetInstance().DeleteComponentInstance(m_componentId);
    if (m_trace) m_trace->Debug(m_componentName + " - End of DeleteDllInstance()", result, kSource, __LINE__);
    return result;
}

// m_peripherals and m_typeCodes belong together by index. The loop ends with the shorter one, and
// the first match wins: for types {A, B, B} a search for B gives the peripheral at index 1.
ICmdPeripheral* CServiceBase::FindPeripheral(ECmdType typeCode) const {
    for (std::size_t i = 0; i < m_peripherals.size() && i < m_typeCodes.size(); ++i)
        if (m_typeCodes[i] == typeCode) return m_peripherals[i];
    return nullptr;
}

// Sets the simulation mode, then starts, then locks; the first step that returns something other
// than 0 ends the sequence and its code goes into the trace. Done means that the driver took the
// lock call, not that it has reported the lock: that comes through AcceptLockReport, and
// WaitForLockReport waits for it.
ServiceResult CServiceBase::StartMasterSubService(ECmdType typeCode, bool simulation) {
    ServiceResult result = ServiceResult::StartStopFailed;
    if (m_trace)
        m_trace->Debug(m_componentName + " - Entering in StartMasterSubService()", m_componentId, kSource, __LINE__);
    ICmdPeripheral* master = FindPeripheral(typeCode);
    // Remembered before the start is tried, so StopMasterSubService can still reach a master whose
    // start failed. If none is found, an earlier master is kept.
    if (master) m_master = master;
    if (!master) {
        if (m_trace)
            m_trace->Error(m_componentName + " Master of sub peripheral hasn't been found !", m_componentId, kSource,
                           __LINE__);
    } else {
        std::uint32_t driver = master->SetSimulationMode(simulation);
        const char* failure = driver ? "Could not set simulation mode" : nullptr;
        if (!failure) {
            // One object is passed twice because CDmEventFwd is both the automatic and the return
            // event sink.
            driver = master->Start(m_pDmEventFwd, m_pDmEventFwd);
            if (driver) failure = "Could not start MasterSubService";
        }
        if (!failure) {
            // The report may arrive during this very call, so ArmLockReport has to come before
            // StartMasterSubService.
            driver = master->Lock(0, kLockTimeoutArgument, 0, 0);
            if (driver) failure = "Could not lock MasterSubService";
        }
        if (failure) {
            if (m_trace) m_trace->Error(m_componentName + failure, static_cast<int>(driver), kSource, __LINE__);
        } else {
            result = ServiceResult::Done;
        }
    }
    if (m_trace) m_trace->Debug(m_componentName + " - End of StartMasterSubService()", Code(result), kSource, __LINE__);
    // Also reached when no peripheral has the type code, not only after a driver error.
    if (result != ServiceResult::Done) SignalStartFailure();
    return result;
}

void CServiceBase::SignalStartFailure() {
    if (m_trace)
        m_trace->Error("CServiceBase::StartMasterSubService - failed to start sub service - signaling software error",
                       kStartStopFailed, kSource, __LINE__);
    // Keeps its default value if the component has no such alarm or there is no alarm manager. For
    // RECEIPT_COMP, alarm 6 is asked; if it is set, the failure is only traced.
    SAlarmRecord record;
    if (const std::int16_t alarm = DisconnectionAlarm(m_componentId)) {
        if (auto* alarms = FindComponent<IAlarmManager>(ALARM_COMP))
            alarms->GetAlarmState(m_componentId, alarm, record);
    }
    // A peripheral already known to be disconnected does not reboot the machine.
    if (record.value == 0) SignalSoftwareError(m_componentId);
}

// Unlocks first and stops only after a successful unlock. The master is kept afterwards, so
// GetVersion can still ask it; DeleteDllInstance is what forgets it.
ServiceResult CServiceBase::StopMasterSubService() {
    ServiceResult result = ServiceResult::StartStopFailed;
    if (m_trace) m_trace->Debug(m_componentName + " - Entering in StopMasterSubService()", 0, kSource, __LINE__);
    if (!m_master) {
        if (m_trace) {
            m_trace->Error(m_componentName + "Could not unlock MasterSubService", m_componentId, kSource, __LINE__);
            m_trace->Error(m_componentName + "master is NULL", m_componentId, kSource, __LINE__);
        }
    } else {
        try {
            if (const std::uint32_t unlock = m_master->Unlock(0, 0); unlock != 0) {
                if (m_trace)
                    m_trace->Error(m_componentName + "Could not unlock MasterSubService", static_cast<int>(unlock),
                                   kSource, __LINE__);
            } else {
                std::uint32_t driver = m_master->Stop();
                // The counter starts at 1 for the call just made, so kMaxStopCalls is the total: a
                // limit of 3 would allow two repeats. The driver's last answer decides.
                for (int calls = 1; driver != 0 && calls < kMaxStopCalls; ++calls) driver = m_master->Stop();
                if (driver == 0)
                    result = ServiceResult::Done;
                else if (m_trace)
                    m_trace->Error(m_componentName + "Could not stop MasterSubService", static_cast<int>(driver),
                                   kSource, __LINE__);
            }
        } catch (...) {
            if (m_trace)
                m_trace->Error(m_componentName + " - Error Raise Exception in StopMasterSubService()", Code(result),
                               kSource, __LINE__);
        }
    }
    if (m_trace) m_trace->Debug(m_componentName + " - End of StopMasterSubService()", Code(result), kSource, __LINE__);
    return result;
}

int CServiceBase::GetVersion(std::vector<std::string>& versions) {
    if (m_trace) m_trace->Debug("CServiceBase - Beginning of GetVersion()", 0, kSource, __LINE__);
    // Cleared first, so the caller gets an empty list and not old entries when there is no master.
    versions.clear();
    int result = kDone;
    if (m_master) {
        if (m_trace) m_trace->Debug(m_componentName + " - Call to Drivers GetVersions()", 0, kSource, __LINE__);
        // The driver's own answer is not looked at: kDone says that a master was there to ask, and
        // the list may still be empty.
        m_master->GetVersions(&versions);
    } else {
        if (m_trace) m_trace->Error("In GetVersion() - COMPONENT_NOT_STARTED_ERROR !", 0, kSource, __LINE__);
        result = kNotStarted;
    }
    if (m_trace) m_trace->Debug("CServiceBase - End of GetVersion()", 0, kSource, __LINE__);
    return result;
}

// --- Default INTA operations.

namespace {
constexpr const char* kIncText =
    " - IntaIncCounter function called by INTA but not implemented in the derived component !: ";
constexpr const char* kDecText =
    " - IntaDecCounter function called by INTA but not implemented in the derived component !: ";
constexpr const char* kResetText =
    " - IntaResetCounter function called by INTA but not implemented in the derived component !: ";
constexpr const char* kSetVarText =
    " - IntaSetVariable() called by INTA but not implemented in the derived component !: ";
constexpr const char* kGetVarText =
    " - IntaGetVariable() called by INTA but not implemented in the derived component !: ";
}  // namespace

// The shared answer of the default operations: a derived class overrides those it supports, and
// the others leave one error line and return kNotImplemented. The suffix follows the key and is
// not cut.
int CServiceBase::NotImplemented(const char* text, const std::string& package, const std::string& component,
                                 const std::string& key, std::string_view suffix) {
    if (m_trace) {
        std::string line = m_componentName + text;
        AppendIntaKey(package, component, key, line);
        line += suffix;
        m_trace->Error(line, 1, kSource, __LINE__);
    }
    return kNotImplemented;
}

int CServiceBase::IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) {
    return NotImplemented(kIncText, package, component, key, {});
}

int CServiceBase::IntaDecCounter(const std::string& package, const std::string& component, const std::string& key) {
    return NotImplemented(kDecText, package, component, key, {});
}

int CServiceBase::IntaResetCounter(const std::string& package, const std::string& component, const std::string& key) {
    return NotImplemented(kResetText, package, component, key, {});
}

int CServiceBase::IntaSetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                      const std::string& value) {
    // The value is appended to the key and so shares its limit of 1023 characters: key "A" with
    // value "B" gives "Var=A value=B ", and a long value is cut off in the trace.
    return NotImplemented(kSetVarText, package, component, key + " value=" + value, {});
}

int CServiceBase::IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                                  std::int32_t value) {
    // A number is short, so it goes into the suffix, where a long key cannot cut it off.
    return NotImplemented(kSetVarText, package, component, key, intatext::Decimal(value));
}

int CServiceBase::IntaGetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                      std::string* value) {
    // Shows what the caller's string held on entry and does not change it.
    return NotImplemented(kGetVarText, package, component, key + " value=" + (value ? *value : std::string()), {});
}

int CServiceBase::IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                                  std::int32_t* value) {
    // *value stays as it was; a null pointer is traced as 0.
    return NotImplemented(kGetVarText, package, component, key, intatext::Decimal(value ? *value : 0));
}

// --- Alarms and counters.

int CServiceBase::InternalIntaSetAlarm(const std::string& package, const std::string& component, const std::string& key,
                                       std::int16_t alarmId, std::int32_t state) {
    // Stays the answer if there is no alarm manager. The state is 1 from IntaSetAlarm and 0 from
    // IntaClearAlarm, narrowed to 16 bits for the manager.
    int result = kNotImplemented;
    if (auto* alarms = FindComponent<IAlarmManager>(ALARM_COMP)) {
        result =
            alarms->SignalAlarm(static_cast<std::int16_t>(m_componentId), alarmId, static_cast<std::int16_t>(state));
    } else if (m_trace) {
        m_trace->Error(m_componentName + " - In InternalIntaSetAlarm(), Could not resolve alarm manager component", 0,
                       kSource, __LINE__);
    }
    // Traced for success and failure alike; the manager's result is the code of the line.
    if (m_trace) {
        std::string line = "InternalIntaSetAlarm";
        AppendAlarmIdentity(m_componentId, alarmId, state, line);
        AppendIntaKey(package, component, key, line);
        m_trace->Printf(line + " - " + m_componentName, result, kSource, __LINE__);
    }
    return result;
}

int CServiceBase::InternalIntaGetAlarm(const std::string& package, const std::string& component, const std::string& key,
                                       std::int16_t alarmId, std::int32_t* state) {
    // Also the answer when there is no alarm manager; the caller's state is then left alone.
    int result = kNotImplemented;
    if (auto* alarms = FindComponent<IAlarmManager>(ALARM_COMP)) {
        SAlarmRecord record;
        result = alarms->GetAlarmState(static_cast<std::int16_t>(m_componentId), alarmId, record);
        // Only a result of 0 makes the record valid. A null `state` is accepted and turns the call
        // into a mere check that the alarm can be read.
        if (result == 0) {
            if (state) *state = record.value;
        } else if (m_trace) {
            m_trace->Warning(m_componentName + " - InternalIntaGetAlarm(), Could not raise INTA alarm", result, kSource,
                             __LINE__);
        }
    } else if (m_trace) {
        m_trace->Printf(m_componentName + " - In InternalIntaGetAlarm(), Could not resolve alarm manager component", 0,
                        kSource, __LINE__);
    }
    if (m_trace) {
        std::string line = "InternalIntaGetAlarm";
        // After a failure this shows what the caller's variable held before, or 0 for null, and
        // not a state that was read.
        AppendAlarmIdentity(m_componentId, alarmId, state ? *state : 0, line);
        AppendIntaKey(package, component, key, line);
        m_trace->Printf(line + " - " + m_componentName, result, kSource, __LINE__);
    }
    return result;
}

int CServiceBase::InternalIntaIncCounter(const std::string& package, const std::string& component,
                                         const std::string& key, int counterIndex, std::int64_t delta) {
    // Set by AttachServiceToDll, so counter calls before the attach end here, as do those of a
    // process without the maintenance counter component.
    if (!m_pMaintenanceCounter) {
        if (m_trace) m_trace->Error("Could not retrieve Maintenance Counter interface !", 0, kSource, __LINE__);
        return kNotImplemented;
    }
    const int result = m_pMaintenanceCounter->Add64(counterIndex, delta, true);
    if (m_trace) {
        std::string line = m_componentName + " - InternalIntaIncCounter() - ";
        AppendIntaKey(package, component, key, line);
        line += "+" + intatext::Decimal(delta);
        m_trace->Printf(line, result, kSource, __LINE__);
    }
    return result;
}

int CServiceBase::InternalIntaCounterSet(const std::string& package, const std::string& component,
                                         const std::string& key, int counterIndex, std::uint64_t value) {
    if (!m_pMaintenanceCounter) {
        if (m_trace) m_trace->Error("Could not retrieve Maintenance Counter interface !", 0, kSource, __LINE__);
        return kNotImplemented;
    }
    // The counter store is signed: a value above 9223372036854775807 is stored as a negative
    // number, while the trace line below shows the unsigned one.
    const int result = m_pMaintenanceCounter->SetValue64(counterIndex, static_cast<std::int64_t>(value), true);
    if (m_trace) {
        std::string line = m_componentName + " - InternalIntaCounterSet() - ";
        AppendIntaKey(package, component, key, line);
        line += std::to_string(value);
        m_trace->Printf(line, 0, kSource, __LINE__);
    }
    return result;
}

int CServiceBase::InternalIntaCounterGet(const std::string& package, const std::string& component,
                                         const std::string& key, int counterIndex, std::uint64_t* value) {
    if (!m_pMaintenanceCounter) {
        if (m_trace) m_trace->Error("Could not retrieve Maintenance Counter interface !", 0, kSource, __LINE__);
        return kNotImplemented;
    }
    std::int64_t read = 0;
    const int result = m_pMaintenanceCounter->GetValue64(counterIndex, read);
    // Written only on success. A negative count wraps, so -1 reaches the caller as
    // 18446744073709551615, while the trace shows -1.
    if (result == 0 && value) *value = static_cast<std::uint64_t>(read);
    if (m_trace) {
        std::string line = m_componentName + " - InternalIntaCounterGet() - ";
        AppendIntaKey(package, component, key, line);
        line += intatext::Decimal(read);
        m_trace->Printf(line, 0, kSource, __LINE__);
    }
    return result;
}

// Appends to `text`, so callers put their own beginning in first. P, C and K give " Package=P
// Comp=C Var=K ", with a space at both ends so that neighbouring parts do not run together.
void CServiceBase::AppendIntaKey(const std::string& package, const std::string& component, const std::string& key,
                                 std::string& text) {
    text += " Package=" + intatext::Cut(package, kMaxName) + " Comp=" + intatext::Cut(component, kMaxName) +
            " Var=" + intatext::Cut(key, kMaxName) + " ";
}

void CServiceBase::AppendAlarmIdentity(int componentId, int alarmId, int state, std::string& text) {
    // Pads component and alarm to two places: 12, 3 and 1 give "( 12: 3, 1 )".
    text += platform::Format("( %2d:%2d, %d )", componentId, alarmId, state);
}

// --- Results, retries, the lock handshake and events.

ServiceResult CServiceBase::ToServiceResult(std::uint32_t driverResult, std::string_view operation) {
    // Stands for every code that the switch does not name. INTA_RESULT_OK passes through with it
    // too, but the overload below ignores the reason on success.
    const char* reason = "- INTA result unknown";
    switch (driverResult) {
        case INTA_RESULT_NOT_STARTED:
            reason = "- Peripheral not started";
            break;
        case INTA_RESULT_NOT_LOCKED:
            reason = "- Peripheral not locked";
            break;
        case INTA_RESULT_BUSY:
            reason = "- Peripheral busy";
            break;
        case INTA_RESULT_PERIPHERAL_FAILURE:
            reason = "- Peripheral failure";
            break;
        default:
            break;
    }
    return ToServiceResult(driverResult, operation, reason, kSource, __LINE__);
}

// Reduces the driver's codes to Done or DriverFailed; the code itself survives only in the trace.
// The reason is appended as it is, so "Eject" with the busy reason reads "Eject- Peripheral busy".
ServiceResult CServiceBase::ToServiceResult(std::uint32_t driverResult, std::string_view operation, const char* reason,
                                            const char* sourceFile, int line) {
    if (driverResult == INTA_RESULT_OK) {
        if (m_trace) m_trace->Debug(operation, 0, sourceFile, line);
        return ServiceResult::Done;
    }
    if (m_trace) m_trace->Error(std::string(operation) + reason, static_cast<int>(driverResult), sourceFile, line);
    return ServiceResult::DriverFailed;
}

bool CServiceBase::IsBusy(std::uint32_t result) { return result == INTA_RESULT_BUSY; }

void CServiceBase::PauseBeforeRetry() const { platform::Pause(m_busyRetryPause, "service busy retry"); }

// Must run before the driver is asked to lock: arming later would erase a report that came during
// the lock call, and the wait would run into its timeout.
void CServiceBase::ArmLockReport() { m_lockHandshake.Arm(); }

bool CServiceBase::AcceptLockReport(const std::string& component, std::int16_t status) {
    // Compared without regard to case. A report for another component must not end this service's
    // wait, so it posts no event and changes nothing.
    if (!platform::EqualsNoCase(component, m_componentName)) {
        if (m_trace)
            m_trace->Warning(m_componentName + " ignoring EXEC_LOCK for comp:'" + component + "'", 0, kSource,
                             __LINE__);
        return false;
    }
    // The status is only passed on in the event; a report with any status counts as the lock
    // report.
    PostServiceEvent(START_EVENT, 0, status);
    m_started.store(true);
    // Comes last, so that a start woken by it finds m_started already true and the event posted.
    m_lockHandshake.Signal();
    return true;
}

ServiceResult CServiceBase::WaitForLockReport() {
    // NotStarted means that no report came in time, 6000 ms unless changed. A later report is
    // still accepted and sets m_started.
    return m_lockHandshake.Wait() ? ServiceResult::Done : ServiceResult::NotStarted;
}

int CServiceBase::TraceReceivedEvent(std::string_view className, const CKIVEvent& event, const char* sourceFile,
                                     int line) const {
    if (m_trace)
        m_trace->Trace(CTrace::kDebug, 0, sourceFile, line,
                       "- %s::OnEvent for the event:\n\t-SourceID = %d\n\t-Type = %d\n\t-UserType = %d\n\t-Status = "
                       "%d\nEnd.",
                       className, static_cast<int>(event.GetSource()), static_cast<int>(event.GetType()),
                       static_cast<int>(event.GetUserType()), static_cast<int>(event.GetStatus()));
    return 0;
}

// Posts an event with this component as its source, so receivers can tell which service it is
// from.
void CServiceBase::PostServiceEvent(EEventType type, std::int16_t userType, std::int16_t status) const {
    CKIVEvent event(m_componentId, type);
    event.SetUserType(userType);
    event.SetStatus(status);
    Events().Post(event);
}

int CServiceBase::PostCallbackEvent(const CKIVEvent& event, bool succeeded, std::string_view text,
                                    const char* sourceFile, int line) const {
    // Posted first and in both cases: `succeeded` only chooses between an info and an error line,
    // and the callback counts as handled either way.
    Events().Post(event);
    if (m_trace) {
        if (succeeded)
            m_trace->Info(text, 0, sourceFile, line);
        else
            m_trace->Error(text, 0, sourceFile, line);
    }
    return kDone;
}

// Counterpart of PostCallbackEvent for a callback the service does not understand: no event is
// posted, and the command, event type and length go into the error line.
int CServiceBase::RejectCallback(std::string_view text, std::uint32_t xfsCommand, std::uint32_t eventType,
                                 std::uint32_t dataLength, const char* sourceFile, int line) const {
    if (m_trace)
        m_trace->Error(std::string(text) + servicesteps::NotUnderstood(xfsCommand, eventType, dataLength),
                       kNotImplemented, sourceFile, line);
    return kNotImplemented;
}

// Called by CIntaOwnerLink::Enter while the owner is set but the link is not bound, which is also
// the case before the attach and after a failed one. Enter has counted the call and released its
// lock, so the service cannot finish closing the link while this runs.
void CServiceBase::TraceDroppedCall(const char* what) {
    if (m_trace)
        m_trace->Warning(m_componentName + " - driver call " + what + " after the stop, dropped", 0, kSource, __LINE__);
}
