/*
 * Manages the life of the cash service: stored box records, settings, the attached cash library,
 * and start and stop. The constructor restores the box records from a context file. Start loads
 * the settings, attaches the library, binds its devices to the service's own box ids, starts the
 * acceptor and then waits for two answers in turn, the lock report and the door status. Stop
 * clears the bindings before the library instance goes away. Door states and box records are
 * shared under m_lock, and the accessors hand out copies.
 */
#include "Services/cash/CRororoduz.h"

#include <cstring>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/IModePeripherals.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Services/Inta/CashSettingsFile.h"
#include "Services/Inta/ECmdType.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "Services/Inta/ICmdBoxSecurity.h"
#include "Services/Inta/ICmdHopper.h"

std::atomic<std::uint8_t> g_bQrCodePayment{0};

namespace {

constexpr const char* kComponentName = "Rororoduz";
// Name and version under which the box records are kept between runs; both are handed to
// CContextFile.
constexpr const char* kContextName = "Rororoduz_Hopper";
constexpr const char* kContextVersion = "01.00";
constexpr const char* kModuleSection = "RORORODUZ_MODULE";
constexpr const char* kCashSection = cash::kSettingsSection;
constexpr const char* kFakeMoneySection = "Fake_Money_List";
constexpr int kDefaultTraceLevel = 5;
// Longest library path that GetKey is asked for; the forced variable file has its own, shorter
// limit.
constexpr std::size_t kDllPathCapacity = 1024;
constexpr std::size_t kForcedPathCapacity = 260;

// Posted with 1 when the acceptor cannot be started and with 0 once it has been.
constexpr std::int16_t ALARM_DISCONNECTED = 1;
// Only ever posted with 0 here, right after a successful start.
constexpr std::int16_t ALARM_START_CLEARED = 70;

// Box ids in the order the library lists its boxes; a thirteenth box gets none.
constexpr int kBoxIdSequence[] = {0, 1, 2, 3, 5, 6, 11, 12, 9, 10, 13, 14};

}  // namespace

CRororoduz::CRororoduz(EComponentId componentId, SServiceLinks links)
    : CServiceBase(componentId, kComponentName, links) {
    SetTrace(std::make_unique<CTrace>(kComponentName, kDefaultTraceLevel));
    SetServiceSection(kModuleSection);
    TraceInfo(std::string(kComponentName) + " - End of CRororoduz(long componentId)", 0);

    m_context = RororoduzHopperContext{};
    // Each record carries its own index as box id. This has to be done before the file is opened,
    // so that a new image starts with numbered boxes and not with zeros throughout.
    for (int id = 0; id < kBoxes; ++id) m_context.boxes[id].boxId = id;
    // The context file works on m_context by address and size. A change to the layout of
    // RororoduzHopperContext therefore also changes the stored image.
    m_pContext = std::make_unique<CContextFile>(kContextName, kContextVersion, &m_context,
                                                static_cast<std::uint32_t>(sizeof(m_context)));
    if (m_pContext->Open(false) != 0) {
        TraceError("In Rororoduz() - Invalid Context", 0);
        // A torn or missing image starts over from zeroed records.
        m_context = RororoduzHopperContext{};
        for (int id = 0; id < kBoxes; ++id) m_context.boxes[id].boxId = id;
        m_pContext->Open(true);
    }
    // Set again after the file is open, so the kind always follows from the box id and replaces
    // whatever the image held.
    for (int id = 0; id < kBoxes; ++id) m_context.boxes[id].itemKind = GetBoxItemKind(id);
    m_fakeMoneyMinValue = 0;
    m_fakeMoneyMaxValue = 0;
    m_fakeMoneyAcceptTypes = 0;
}

CRororoduz::~CRororoduz() { TraceDebug(std::string(kComponentName) + " - End of ~CRororoduz()", 0); }

// Always returns 0: a missing key is traced or replaced by its default, and the start goes on. It
// must run before the attach, which uses m_dllPath.
int CRororoduz::LoadConfig() {
    CTrace* trace = GetTrace();
    // Back to the default first, so that a level set by an earlier load is not the starting point
    // for this one.
    if (trace != nullptr) trace->SetTraceLevel(kDefaultTraceLevel);
    const CIniFile ini(cash::kSettingsName);

    LoadTraceLevel(ini, {.section = kModuleSection,
                         .levelName = "RORORODUZ",
                         .outOfRangeLevel = CTrace::kInfo,
                         .readLine = "From .ini -> Rororoduz Trace level set to %d",
                         .readLineWhen = TraceLevelKey::ReadLine::BeforeCheck});

    std::string text;
    // The member changes only when the key is read. After a failed read it keeps the path from an
    // earlier load, or stays empty if there was none. The forced variable path below behaves the
    // same way.
    if (ini.GetKey(kModuleSection, "DllPath", text, "", kDllPathCapacity)) {
        m_dllPath = text;
        TraceInfo(platform::Format("From .ini -> Rororoduz Dll Path set to %s", m_dllPath.c_str()), 0);
    } else {
        TraceInfo("Load key dll path From .ini is failed", 0);
    }
    ini.GetBoolKey(kModuleSection, "EnableSimulationMode", m_bSimulation, false);
    TraceInfo(platform::Format("From .ini -> Simulation = %d", m_bSimulation ? 1 : 0), 0);
    ini.GetBoolKey(kModuleSection, "ForceRororoduzVariable", m_bForceVariable, false);
    TraceInfo(platform::Format("From .ini -> Force variables = %d ", m_bForceVariable ? 1 : 0), 0);
    if (ini.GetKey(kModuleSection, "RororoduzVariableForcedFilePath", text, "", kForcedPathCapacity)) {
        m_forcedVariableFile = text;
        TraceInfo(platform::Format("From .ini -> Variable path = %s", m_forcedVariableFile.c_str()), 0);
    } else {
        TraceInfo("Load key variable forced file path From .ini is failed", 0);
    }
    if (m_bForceVariable) {
        TraceWarning(
            "Forced variables: alarms, counters and variables of the cash library go to " + m_forcedVariableFile, 0);
    }
    ini.GetBoolKey(kCashSection, "BNA_Available", m_bBnaAvailable, false);
    TraceInfo(platform::Format("From .ini -> BNA is %s", m_bBnaAvailable ? "available" : "NOT AVAILABLE"), 0);
    ini.GetIntKey(kCashSection, "MaxCHSAutoReset", m_maxChsAutoReset, 2);
    TraceInfo(platform::Format("From .ini -> MAX_CHS_AUTORESET is %d", m_maxChsAutoReset), 0);
    // The settings number the hoppers from 0, while the array uses box ids that start two higher:
    // Cnf_Number_Of_Coins_In_Hopper_0 goes to index 2 and hopper 2 to index 4. The count is set to
    // 1000 afresh in each round, so no hopper inherits the value of the one before.
    for (int hopper = 0; hopper < 3; ++hopper) {
        int count = 1000;
        ini.GetIntKey(kModuleSection, platform::Format("Cnf_Number_Of_Coins_In_Hopper_%d", hopper), count, 1000);
        m_defaultCoinCount[hopper + 2] = count;
        TraceInfo(platform::Format("From .ini -> Default number of coins in hopper %d : %d", hopper, count), 0);
    }
    ini.GetIntKey(kFakeMoneySection, "MinValue", m_fakeMoneyMinValue, 15);
    TraceInfo(platform::Format("From .ini -> Default number of minValue of fake money list : %d", m_fakeMoneyMinValue),
              0);
    ini.GetIntKey(kFakeMoneySection, "MaxValue", m_fakeMoneyMaxValue, 2000);
    TraceInfo(platform::Format("From .ini -> Default number of maxValue of fake money list : %d", m_fakeMoneyMaxValue),
              0);
    // The key is spelled this way in the settings as well; correcting it here alone would make the
    // lookup fall back to 5.
    ini.GetIntKey(kFakeMoneySection, "Aceppt_Nb_Money_Type", m_fakeMoneyAcceptTypes, 5);
    TraceInfo(platform::Format("From .ini -> Default number of maxAcceptNbTypeMoney of fake money list : %d",
                               m_fakeMoneyAcceptTypes),
              0);
    // A missing counter component is no reason to stop: Counters does not remember a failed
    // search, so a later call tries again.
    if (Counters() == nullptr) {
        TraceWarning(
            "CRororoduz::ComputeCorrelatedCounters: non recoverable error in GetInterface of CMaintenanceCounter", 0);
    }
    ini.GetIntKey(kCashSection, "Global_Insertion_Timeout", m_insertionTimeout, 60);
    TraceInfo(platform::Format("From .ini -> Default timeout insertion of coins  : %d", m_insertionTimeout), 0);
    TraceDebug(std::string(kComponentName) + " - End of LoadConfig(void)", 0);
    return 0;
}

// Walks the library's device list and its type list side by side. The order of the hoppers in that
// list decides which box id each one gets, so Start empties both id maps beforehand.
void CRororoduz::BindPeripherals() {
    std::size_t nextBox = 0;
    const auto& peripherals = GetPeripherals();
    const auto& types = GetTypeCodes();
    for (std::size_t i = 0; i < peripherals.size() && i < types.size(); ++i) {
        ICmdPeripheral* peripheral = peripherals[i];
        switch (types[i]) {
            case ECMDTYPE_ACCEPTOR:
                m_pAcceptor = AsDevice<ICmdAcceptor>(peripheral);
                break;
            case ECMDTYPE_HOPPER: {
                if (nextBox >= std::size(kBoxIdSequence)) break;  // a thirteenth box is not bound
                // The ids are not consecutive: the first hopper gets 0, the fifth gets 5, the
                // seventh 11 and the ninth 9. Ids 4, 7 and 8 are never given out here.
                const int id = kBoxIdSequence[nextBox++];
                auto* hopper = AsDevice<ICmdHopper>(peripheral);
                m_pHopper[id] = hopper;
                m_hopperIdByInterface[hopper] = id;
                // The key is the position in the whole device list, not among the hoppers. With
                // the acceptor at 0 and the first hopper at 1, entry 1 holds box id 0.
                m_boxIdByIndex[static_cast<std::uint32_t>(i)] = id;
                break;
            }
            case ECMDTYPE_BOXSECURITY:
                m_pBoxSecurity = AsDevice<ICmdBoxSecurity>(peripheral);
                break;
            case ECMDTYPE_INDICATOR:
                m_pIndicator = AsDevice<ICmdIndicator>(peripheral);
                break;
            default:
                break;
        }
    }
}

// Clears only the interface pointers. The two id maps keep their entries until the next full
// Start.
void CRororoduz::UnbindPeripherals() {
    m_pAcceptor = nullptr;
    for (auto& hopper : m_pHopper) hopper = nullptr;
    m_pBoxSecurity = nullptr;
    m_pIndicator = nullptr;
}

// Has three outcomes: a failed attach or start returns its error at once, a missing lock report
// gives kNotStarted, and otherwise the door check decides. A repeated call skips the setup but
// still goes through both waits.
int CRororoduz::Start() {
    const std::string name = kComponentName;
    TraceDebug(name + " - Starting Rororoduz Component - function Start(void)", 0);
    int result = 0;
    bool waitForLock = true;
    if (m_pAcceptor.load() != nullptr || m_startState.load() == 0) {
        TraceWarning(name + " - Component already started !'", m_startState.load());
        // A started service gets no second lock report.
        ArmLockReport();
    } else {
        LoadConfig();
        // Entries from an earlier attach would refer to interfaces that no longer exist.
        m_hopperIdByInterface.clear();
        m_boxIdByIndex.clear();
        result = AttachServiceToDll(m_dllPath);
        if (result != 0) {
            TraceError(name + " - AttachDll failed", result);
            waitForLock = false;
        } else {
            TraceDebug(name + " - UpdateFacialValuesAuditRegister() - begin", 0);
            UpdateFacialValuesAuditRegister();
            TraceDebug(name + " - UpdateFacialValuesAuditRegister() - end", 0);
            BindPeripherals();
            // Armed before the acceptor is started, because the report may arrive while that call
            // is still running and would otherwise be missed.
            ArmLockReport();
            result = Code(StartMasterSubService(ECMDTYPE_ACCEPTOR, m_bSimulation));
            if (result != 0) {
                TraceError(name + " - Start failed", result);
                PostServiceEvent(ALARM_EVENT, ALARM_DISCONNECTED, 1);
                waitForLock = false;
            } else {
                PostServiceEvent(ALARM_EVENT, ALARM_DISCONNECTED, 0);
                PostServiceEvent(ALARM_EVENT, ALARM_START_CLEARED, 0);
            }
        }
    }
    // After a failed attach or start no lock report is to be expected, so the START_EVENT with the
    // error is posted here. The waiting paths do not post one from this function.
    if (!waitForLock) {
        PostServiceEvent(START_EVENT, 0, static_cast<std::int16_t>(result));
    } else if (WaitForLockReport() != ServiceResult::Done) {
        result = CServiceBase::kNotStarted;
    } else {
        result = WaitForDoorsAndIndicate();
    }
    TraceDebug(name + " - End of Start(void)", result);
    return result;
}

int CRororoduz::WaitForDoorsAndIndicate() {
    // Reset before the request, not after it: an old signal must not end the wait, and an answer
    // that comes quickly must not be wiped out.
    m_hDoorsStatusEvent.Reset();
    int result = BoxSecuGetDoorsStatus();
    if (result != 0) return result;
    // Set once the request has been accepted and before the wait, so the service already counts as
    // started while the door answer is on its way.
    m_startState = 0;
    if (m_hDoorsStatusEvent.Wait(m_timing.answerWait) != platform::WaitStatus::Signalled) {
        TraceDebug("The GetDoorsStatus event has not received", CServiceBase::kNotStarted);
        return CServiceBase::kNotStarted;
    }
    IModeServitude* servitude = Servitude();
    // Without the servitude component there is nothing to indicate, and the start still succeeds.
    // If only the mode component is missing, mode 0 is used.
    if (servitude == nullptr) return result;
    IModeAccess* access = ModeAccess();
    return servitude->IndicUseMode(access != nullptr ? access->GetCurrentMode() : 0);
}

int CRororoduz::Stop() {
    const std::string name = kComponentName;
    TraceDebug(name + " - Entering in Stop(void)", 0);
    int result = 0;
    // The acceptor pointer decides whether there is something to stop. Each step is tried even if
    // the one before failed, and only the detach result is returned.
    if (m_pAcceptor.load() != nullptr) {
        if (StopMasterSubService() != ServiceResult::Done) TraceError("StopMasterSubService failed", 0);
        // The cash library's threads end with its instance, before kiv goes on to free what they use.
        UnbindPeripherals();
        if (DeleteDllInstance() != 0) TraceError("DeleteDllInstance failed", 0);
        result = DetachServiceFromDll();
        if (result != 0) TraceError("DetachServiceFromDll failed", result);
        m_startState = CServiceBase::kNotStarted;
    } else {
        TraceWarning(name + " - Component aleady Stopped !", 0);
    }
    // The status is turned round: 1 means stopped and 0 means the detach failed, whereas the
    // START_EVENT carries the result code itself. Stopping a stopped component also reports 1.
    PostServiceEvent(STOP_EVENT, 0, result == 0 ? 1 : 0);
    TraceDebug(name + " - End of Stop(void)", result);
    return result;
}

int CRororoduz::OnEvent(const CKIVEvent& event) { return TraceReceivedEvent("CRororoduz", event, __FILE__, __LINE__); }

// Changes nothing; new settings are read at the next full Start.
int CRororoduz::ReloadConfig() {
    TraceDebug(std::string(kComponentName) + " - ReloadConfig end", 0);
    return 0;
}

// The one answerWait value limits both waits of Start, the lock report and the door status.
void CRororoduz::SetTiming(const Timing& timing) {
    m_timing = timing;
    SetLockWaitTimeout(timing.answerWait);
}

// Only a successful search is remembered, so a component that registers later is still found.
// Servitude works the same way.
IMaintenanceCounter* CRororoduz::Counters() {
    if (IMaintenanceCounter* known = m_pCounters.load()) return known;
    IMaintenanceCounter* const counters = FindMaintenanceCounters();
    if (counters != nullptr) m_pCounters = counters;
    return counters;
}

IModeServitude* CRororoduz::Servitude() {
    if (IModeServitude* known = m_pServitude.load()) return known;
    auto* servitude = FindComponent<IModeServitude>(SERVITUDE_COMP);
    if (servitude != nullptr) m_pServitude = servitude;
    return servitude;
}

IServiceAlarms* CRororoduz::ServiceOf(EComponentId id) { return FindComponent<IServiceAlarms>(id); }

// The count is in bytes. A null buffer or a count above kDoors leaves the buffer untouched, and
// the result is 0 in that case too.
int CRororoduz::GetDoorsState(std::uint8_t* buffer, std::size_t count) const {
    if (buffer == nullptr || count > static_cast<std::size_t>(kDoors)) return 0;
    std::lock_guard lock(m_lock);
    std::memcpy(buffer, m_doorState.data(), count);
    return 0;
}

// Returns a copy made under the lock, so later changes do not show in it. An id outside 0 to
// kBoxes - 1 gives a default record.
RororoduzHopperInfo CRororoduz::GetHopperInfo(int boxId) const {
    if (boxId < 0 || boxId >= kBoxes) return {};
    std::lock_guard lock(m_lock);
    return m_context.boxes[boxId];
}

// Does nothing without a trace object. File and line are those of this helper, in this and the
// three below, so the text has to say where the message comes from.
void CRororoduz::TraceError(std::string_view text, int value) {
    if (CTrace* trace = GetTrace()) trace->Error(text, value, __FILE__, __LINE__);
}
void CRororoduz::TraceWarning(std::string_view text, int value) {
    if (CTrace* trace = GetTrace()) trace->Warning(text, value, __FILE__, __LINE__);
}
void CRororoduz::TraceInfo(std::string_view text, int value) {
    if (CTrace* trace = GetTrace()) trace->Info(text, value, __FILE__, __LINE__);
}
void CRororoduz::TraceDebug(std::string_view text, int value) {
    if (CTrace* trace = GetTrace()) trace->Debug(text, value, __FILE__, __LINE__);
}
