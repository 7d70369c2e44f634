/*
 * Runs the bank-card terminal's driver: Start loads the settings, attaches the library and starts
 * the driver, and Stop undoes this. Each terminal command passes through Command, which refuses it
 * unless UsableTerminal finds a started terminal, then has Interpret turn the driver's answer into
 * a service result. m_pCreditCard and m_startState are shared by all these paths, so both must
 * agree before a command goes out. The terminal test works on the driver directly and blocks its
 * caller, waiting on a flag that SignalTest raises.
 */
#include "Services/bankcard/CBankCardReader.h"

#include <memory>
#include <thread>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "Services/framework/CDmEventFwd.h"
#include "Services/framework/IntaResultWords.h"
#include "Services/framework/ServiceSteps.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdCreditCard.h"
#include "Services/Inta/ReaderCodes.h"

namespace {

constexpr std::size_t kBankCardDllPathSize = 1024;
constexpr int kBankCardTraceLevel = 5;
constexpr std::int16_t kBankCardDisconnectedAlarm = 1;
// Interpret adds 1 to this counter for a driver answer other than INTA_RESULT_OK. A command that
// UsableTerminal stops never reaches the driver and is not counted.
constexpr int kRefusedCommands = 598;

// Interpret looks up the driver's answer here and hands the words to ToServiceResult together with
// the raw code, so a new driver code needs a row to get its own text.
constexpr ResultWordsRow kBankCardResultWords[] = {
    kTimeoutWords,
    {INTA_RESULT_NOT_PRESENT, "- Peripheral not present"},
    kNotStartedWords,
    kNotLockedWords,
    {CC_RESULT_BUSY, "- Peripheral busy"},
    {INTA_RESULT_NO_SUCH_KEY, "- Bad Parameter"},
    {CC_RESULT_ALREADY_SIGNED_ON, "- Peripheral already signed on"},
    {CC_RESULT_ALREADY_ENDED, "- Peripheral already ended"},
    kFailureWords,
};

}  // namespace

// The alarm callbacks capture this, so they are valid only as long as the object stays at its
// address. They look up the maintenance counters when they run, not at construction.
CBankCardReader::CBankCardReader(EComponentId id, SServiceLinks links) : CServiceBase(id, kComponentName, links) {
    SetTrace(std::make_unique<CTrace>(kComponentName, kBankCardTraceLevel));
    SetServiceSection(kSection);
    // The disconnection closes the connected-time period, the reconnection opens the next.
    SetAlarmTable({{{"ALARM_DISCONNECTED", kBankCardDisconnectedAlarm,
                     [this] { m_connectedTime.Close(FindMaintenanceCounters(), true); },
                     [this] {
                         m_connectedTime.Open(FindMaintenanceCounters(), false,
                                              static_cast<std::int64_t>(platform::NowSeconds()));
                     }}},
                   " -In FindAlarm(), Could not find corresponding internal alarm : ",
                   CTrace::kWarning});
}

CBankCardReader::~CBankCardReader() = default;

// Opens the settings anew at each call, so a reload sees the current values. The library path and
// the simulation flag are only stored here; Start is what uses them.
void CBankCardReader::LoadConfig() {
    CTrace& trace = *GetTrace();
    const CIniFile settings(kComponentName);
    settings.GetKey(kSection, "DllPath", m_dllPath, "", kBankCardDllPathSize);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Bank Card Reader Dll Path set to %s", m_dllPath);
    settings.GetBoolKey(kSection, "EnableSimulationMode", m_simulation, false);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Simulation = %d", m_simulation ? 1 : 0);
    LoadTraceLevel(settings,
                   {.section = kSection, .levelName = "BANKCARD READER", .outOfRangeLevel = CTrace::kWarning});
}

// A repeated call skips the whole start and returns the state already held. A failure posts
// START_EVENT with status 0 from here; a success posts no start event in this method, only alarm
// status 0, and opens the connected-time period.
int CBankCardReader::Start() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Starting BankCardReader Component - function Start( void )", 0, __FILE__, __LINE__);
    if (m_pCreditCard.load() || m_startState.load() == kDone) {
        trace.Warning(" - Component already started !'", m_startState.load(), __FILE__, __LINE__);
    } else {
        LoadConfig();
        int state = AttachServiceToDll(m_dllPath);
        if (state == kDone) {
            m_pCreditCard = FindDevice<ICmdCreditCard>(ECMDTYPE_CREDITCARD);
            // Armed before the driver starts, so that a lock report arriving during the start
            // finds it ready.
            ArmLockReport();
            state = Code(StartMasterSubService(ECMDTYPE_CREDITCARD, m_simulation));
            if (state != kDone) {
                // Undoes the attach in full: with the pointer back to null and a state other than
                // kDone, the guard at the top lets a later Start try again.
                DetachServiceFromDll();
                m_pCreditCard = nullptr;
                PostAlarmEvent(1);
            } else {
                PostAlarmEvent(0);
            }
        }
        // Stored only after the driver's start has ended. Until then m_pCreditCard may already be
        // set, and this state is what makes UsableTerminal refuse commands.
        m_startState = state;
    }
    const int state = m_startState.load();
    if (state != kDone) {
        trace.Info("CMode::Start - component start failed, sending start event", state, __FILE__, __LINE__);
        PostServiceEvent(START_EVENT, 0, 0);
    } else {
        m_connectedTime.Open(FindMaintenanceCounters(), false, static_cast<std::int64_t>(platform::NowSeconds()));
    }
    trace.Debug(" - End of Start( void )", state, __FILE__, __LINE__);
    return state;
}

// The pointer and the state are reset even when the driver's stop fails, so a new Start is
// possible afterwards. STOP_EVENT carries 1 for success and 0 for failure; stopping a service that
// is not bound keeps result at kDone and therefore also reports 1.
int CBankCardReader::Stop() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Entering in Stop( void )", 0, __FILE__, __LINE__);
    int result = kDone;
    const bool bound = m_pCreditCard.load() != nullptr;
    if (bound) {
        result = servicesteps::StopAndDetach(*this);
        m_pCreditCard = nullptr;
        m_startState = kNotStarted;
        // Only a terminal that was started has a connected period to count.
        m_connectedTime.Close(FindMaintenanceCounters(), false);
    } else {
        trace.Warning(" - Component aleady Stopped !", 0, __FILE__, __LINE__);
    }
    PostServiceEvent(STOP_EVENT, 0, result == kDone ? 1 : 0);
    trace.Debug(" - End of Stop( void )", result, __FILE__, __LINE__);
    return result;
}

int CBankCardReader::OnEvent(const CKIVEvent&) {
    GetTrace()->Debug(" - CBankCardReader::OnEvent end", 0, __FILE__, __LINE__);
    return 0;
}

// A changed library path or simulation flag has no effect on a running terminal; it counts from
// the next Start.
int CBankCardReader::ReloadConfig() {
    LoadConfig();
    GetTrace()->Debug(" - ReloadConfig end", 0, __FILE__, __LINE__);
    return 0;
}

// Status 1 raises the disconnection alarm and 0 clears it, as Start does after a failed and a
// successful driver start.
void CBankCardReader::PostAlarmEvent(std::int16_t status) const {
    PostServiceEvent(ALARM_EVENT, kBankCardDisconnectedAlarm, status);
}

// The pointer is loaded once, so the value checked is the value returned. Both checks are needed
// because Start sets the pointer before the driver is running.
ICmdCreditCard* CBankCardReader::UsableTerminal(const char* operation) {
    ICmdCreditCard* terminal = m_pCreditCard.load();
    if (!terminal) {
        GetTrace()->Trace(CTrace::kError, kNotStarted, __FILE__, __LINE__,
                          "In %s(), Can't execute command, m_pCreditCard is NULL ", operation);
        return nullptr;
    }
    if (m_startState.load() != kDone) {
        GetTrace()->Trace(CTrace::kError, kNotStarted, __FILE__, __LINE__, "In %s(), Component not yet started !",
                          operation);
        return nullptr;
    }
    return terminal;
}

// Counting is optional: without a counter service the refusal is still translated and returned.
// TestPeripheral also calls this for its unlock, so an INTA_RESULT_NOT_LOCKED answer there adds 1
// to the counter although the test goes on.
int CBankCardReader::Interpret(std::uint32_t driverResult, std::string_view text) {
    if (driverResult != INTA_RESULT_OK) {
        if (IMaintenanceCounter* counters = FindMaintenanceCounters()) counters->Add64(kRefusedCommands, 1, true);
    }
    return Code(
        ToServiceResult(driverResult, text, ResultWordsOf(kBankCardResultWords, driverResult), __FILE__, __LINE__));
}

// Shared path of the terminal commands: the driver call runs at once on the caller's thread, and
// only when the terminal is usable; otherwise the result is 7. The template is defined here, so
// its callers must stay in this source.
template <class Call>
int CBankCardReader::Command(const char* operation, std::string_view text, Call&& call) {
    ICmdCreditCard* terminal = UsableTerminal(operation);
    return terminal ? Interpret(call(*terminal), text) : kNotStarted;
}

int CBankCardReader::StartTransaction(std::int32_t) {
    return Command("StartTransaction", "StartTransaction Command",
                   [](ICmdCreditCard&) { return std::uint32_t{INTA_RESULT_PERIPHERAL_FAILURE}; });
}

int CBankCardReader::ConfirmTransaction(std::int32_t, std::int32_t) {
    return Command("ConfirmTransaction", "ConfirmTransaction Command",
                   [](ICmdCreditCard&) { return std::uint32_t{INTA_RESULT_PERIPHERAL_FAILURE}; });
}

int CBankCardReader::AbortTransaction() {
    return Command("AbortTransaction", "AbortTransaction Command",
                   [](ICmdCreditCard& t) { return t.AbortTransaction(); });
}

int CBankCardReader::PrintResult(std::uint8_t value1, std::uint16_t value2) {
    return Command("PrintResult", "PrintResult Command",
                   [=](ICmdCreditCard& t) { return t.PrintResult(value1, value2); });
}

int CBankCardReader::ReprintLastReceipt() {
    return Command("ReprintLastReceipt", "ReprintLastReceipt Command",
                   [](ICmdCreditCard& t) { return t.ReprintLastReceipt(); });
}

int CBankCardReader::DisplayWindowCommand(std::uint8_t value) {
    return Command("DisplayWindowCommand", "DisplayWindowCommand Command",
                   [=](ICmdCreditCard& t) { return t.DisplayWindowCommand(value); });
}

int CBankCardReader::EchoSignals(std::uint8_t value) {
    return Command("EchoSignals", "EchoSignals Command", [=](ICmdCreditCard& t) { return t.EchoSignals(value); });
}

int CBankCardReader::StartOfBusinessDay() {
    return Command("StartOfBusinessDay", "StartOfBusinessDay Command",
                   [](ICmdCreditCard& t) { return t.StartOfBusinessDay(); });
}

int CBankCardReader::EndOfBusinessDay() {
    return Command("EndOfBusinessDay", "EndOfBusinessDay Command",
                   [](ICmdCreditCard& t) { return t.EndOfBusinessDay(); });
}

// --- The terminal test.

void CBankCardReader::SignalTest() {
    {
        std::lock_guard lock(m_testMutex);
        m_testEvent = true;
    }
    m_testSignalled.notify_all();
}

// The predicate covers a signal that came before the wait began, as well as spurious wake-ups.
// Clearing the flag consumes the signal, so the unlock report cannot also satisfy the later wait
// for the lock.
bool CBankCardReader::WaitTest() {
    std::unique_lock lock(m_testMutex);
    const bool signalled = m_testSignalled.wait_for(lock, m_testWait, [this] { return m_testEvent; });
    m_testEvent = false;
    return signalled;
}

void CBankCardReader::ResetTest() {
    std::lock_guard lock(m_testMutex);
    m_testEvent = false;
}

// Returns the raw driver code, not a service result, so callers compare it with INTA_RESULT_OK;
// these answers bypass Interpret and its counter.
std::uint32_t CBankCardReader::Retried(const std::function<std::uint32_t()>& call) {
    return CallWhileBusy(call, GetBusyRetryLimit());
}

// Blocks the caller for up to two waits, 12 seconds with the default of 6000 ms each, plus the
// driver calls and their retries. An unusable terminal gives 5 here, not the 7 of the commands.
int CBankCardReader::TestPeripheral() {
    CTrace& trace = *GetTrace();
    ICmdCreditCard* terminal = UsableTerminal("TestPeripheral");
    if (!terminal) return kStartStopFailed;
    // Leftovers of an earlier test are cleared before m_testing is set, so an old signal cannot
    // pass for this test's unlock.
    ResetTest();
    m_lockResult = false;
    m_testing = true;
    int result = kStartStopFailed;
    // The steps sit in a lambda so that a return at any failed step still reaches the cleanup
    // below.
    [&] {
        const std::uint32_t unlock = terminal->Unlock(0, 0);
        Interpret(unlock, "Unlock command");
        // A terminal that was not locked is as good a starting point as one just unlocked, so both
        // answers continue.
        if (unlock != INTA_RESULT_OK && unlock != INTA_RESULT_NOT_LOCKED) return;
        // Each wait ends after the test's time limit.
        if (!WaitTest()) {
            trace.Error("TestPeripheral: Unlock failed", kStartStopFailed, __FILE__, __LINE__);
            return;
        }
        trace.Info("TestPeripheral: Unlock ok", 0, __FILE__, __LINE__);
        trace.Info("TestPeripheral: calling Stop method", 0, __FILE__, __LINE__);
        // Stops the driver itself, not this service: the library stays attached and m_pCreditCard
        // and m_startState keep their values.
        if (Retried([terminal] { return terminal->Stop(); }) != INTA_RESULT_OK) return;
        trace.Info("TestPeripheral: Stop OK, calling Start method", 0, __FILE__, __LINE__);
        CDmEventFwd* sink = GetEventForwarder();
        if (Retried([terminal, sink] { return terminal->Start(sink, sink); }) != INTA_RESULT_OK) {
            trace.Error("TestPeripheral: Start method failed", kStartStopFailed, __FILE__, __LINE__);
            return;
        }
        if (Retried([terminal] { return terminal->Lock(0, kLockTimeoutArgument, 0, 0); }) != INTA_RESULT_OK) {
            trace.Error("TestPeripheral: Lock method failed", kStartStopFailed, __FILE__, __LINE__);
            return;
        }
        if (!WaitTest()) {
            trace.Error("TestPeripheral: Lock failed", kStartStopFailed, __FILE__, __LINE__);
            return;
        }
        trace.Info("TestPeripheral: Lock ok", 0, __FILE__, __LINE__);
        result = kDone;
    }();
    // Reaching the last step is not enough: if both waits were signalled but m_lockResult is still
    // false, the kDone set above becomes 5. The check must come before the reset of m_lockResult
    // below.
    if (!m_lockResult.load()) result = kStartStopFailed;
    m_testing = false;
    m_lockResult = false;
    ResetTest();
    return result;
}
