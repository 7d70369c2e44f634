/*
 * Drives the service framework with a small service whose behaviour a test can follow. Start
 * attaches the driver library and starts the master, then waits for a lock report, which
 * IntaOnReturnEvent passes on when an EXEC_LOCK answer comes in. Driver events of both kinds go
 * through Record into one list under a mutex, where WaitForEvents and Events pick them up. The
 * alarm, counter and variable callbacks turn the number at the end of a key into the number that
 * the base class's internal methods take.
 */
#include "tests/support/TestService.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>

#include "kivtools/CTrace.h"
#include "Services/Inta/ExecCommands.h"

// POSIX leaves this declaration to the program; passing it on gives simctl the test's environment,
// with KIV_ROOT when it is set.
extern char** environ;

namespace testsupport {

const char* SimPeripheralsPath() { return KIV_SIM_PERIPHERALS_PATH; }
const char* SimctlPath() { return KIV_SIMCTL_PATH; }

int RunSimctl(std::vector<std::string> args) {
    args.insert(args.begin(), SimctlPath());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit status and also counts as -1.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

namespace {

// The number after `prefix` in `key`, or nothing.
std::optional<int> Numbered(const std::string& key, const std::string& prefix) {
    // A bare prefix is refused, and so is a non-digit after it: with prefix "ALARM_" the key
    // "ALARM_12" gives 1, then 1 * 10 + 2 = 12, while "ALARM_" and "ALARM_1x" give nothing.
    if (key.rfind(prefix, 0) != 0 || key.size() == prefix.size()) return std::nullopt;
    int n = 0;
    for (char c : key.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

TestService::TestService(EComponentId id, std::string_view name, ECmdType master, std::string dllPath)
    : CServiceBase(id, name), m_masterType(master), m_dllPath(std::move(dllPath)) {
    SetTrace(std::make_unique<CTrace>(name, 5));
}

TestService::~TestService() = default;

int TestService::Start() {
    // Armed before the master starts, because the lock answer can come in on IntaOnReturnEvent
    // before the wait below begins.
    ArmLockReport();
    SetStarted(false);
    int result = AttachServiceToDll(m_dllPath);
    // Skipped when the attach failed, so result keeps the code of the first step that went wrong.
    if (result == 0) result = Code(StartMasterSubService(m_masterType, false));
    if (result != 0) {
        PostServiceEvent(START_EVENT, 0, static_cast<std::int16_t>(result));
        return result;
    }
    return Code(WaitForLockReport());
}

int TestService::Stop() {
    // The master is stopped while the library is still attached. Its result is kept for the event
    // and the return value, and the detach runs even when the stop failed.
    const int result = Code(StopMasterSubService());
    DetachServiceFromDll();
    SetStarted(false);
    PostServiceEvent(STOP_EVENT, 0, static_cast<std::int16_t>(result));
    return result;
}

int TestService::IntaSetAlarm(const std::string& package, const std::string& component, const std::string& key) {
    const auto alarm = Numbered(key, "ALARM_");
    // A key without a number is refused here, whereas the counter and variable methods hand such a
    // key to CServiceBase.
    if (!alarm) return kNotImplemented;
    return InternalIntaSetAlarm(package, component, key, static_cast<std::int16_t>(*alarm), 1);
}

int TestService::IntaClearAlarm(const std::string& package, const std::string& component, const std::string& key) {
    const auto alarm = Numbered(key, "ALARM_");
    if (!alarm) return kNotImplemented;
    return InternalIntaSetAlarm(package, component, key, static_cast<std::int16_t>(*alarm), 0);
}

int TestService::IntaGetAlarmState(const std::string& package, const std::string& component, const std::string& key,
                                   std::int32_t* state) {
    const auto alarm = Numbered(key, "ALARM_");
    if (!alarm) return kNotImplemented;
    return InternalIntaGetAlarm(package, component, key, static_cast<std::int16_t>(*alarm), state);
}

int TestService::IntaOnAutoEvent(const std::string& package, const std::string& component, const std::string& key,
                                 std::uint32_t xfsCommand, std::uint32_t, std::uint32_t typeCode,
                                 std::uint32_t eventType, const void* data, std::uint32_t dataLength) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The bytes are copied, so the record doesn't depend on the caller's buffer after the return;
    // null data gives an empty list whatever dataLength says.
    Record({true, package, component, key, xfsCommand, typeCode, eventType,
            bytes ? std::vector<std::uint8_t>(bytes, bytes + dataLength) : std::vector<std::uint8_t>()});
    PostServiceEvent(AUTO_EVENT, static_cast<std::int16_t>(xfsCommand), static_cast<std::int16_t>(eventType));
    return 0;
}

int TestService::IntaOnReturnEvent(const std::string& package, const std::string& component, const std::string& key,
                                   std::uint32_t xfsCommand, std::uint32_t, std::uint32_t typeCode,
                                   std::uint32_t eventType, const void* data, std::uint32_t dataLength) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    Record({false, package, component, key, xfsCommand, typeCode, eventType,
            bytes ? std::vector<std::uint8_t>(bytes, bytes + dataLength) : std::vector<std::uint8_t>()});
    // The event is recorded first, so it is already in the list when the lock report is accepted.
    // Success reports 0, any other event type 1.
    if (xfsCommand == EXEC_LOCK) AcceptLockReport(component, eventType == INTA_EVENT_SUCCESS ? 0 : 1);
    return 0;
}

int TestService::IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) {
    const auto counter = Numbered(key, "CNT_");
    if (!counter) return CServiceBase::IntaIncCounter(package, component, key);
    return InternalIntaIncCounter(package, component, key, *counter, 1);
}

int TestService::IntaDecCounter(const std::string& package, const std::string& component, const std::string& key) {
    const auto counter = Numbered(key, "CNT_");
    if (!counter) return CServiceBase::IntaDecCounter(package, component, key);
    return InternalIntaIncCounter(package, component, key, *counter, -1);
}

int TestService::IntaResetCounter(const std::string& package, const std::string& component, const std::string& key) {
    const auto counter = Numbered(key, "CNT_");
    if (!counter) return CServiceBase::IntaResetCounter(package, component, key);
    return InternalIntaCounterSet(package, component, key, *counter, 0);
}

int TestService::IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                                 std::int32_t value) {
    const auto counter = Numbered(key, "VAR_");
    if (!counter) return CServiceBase::IntaSetVariable(package, component, key, value);
    // Sign-extends to 64 bits: -1 is stored as 0xFFFFFFFFFFFFFFFF, and IntaGetVariable's cast back
    // to 32 bits yields -1 again.
    return InternalIntaCounterSet(package, component, key, *counter,
                                  static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

int TestService::IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                                 std::int32_t* value) {
    const auto counter = Numbered(key, "VAR_");
    if (!counter) return CServiceBase::IntaGetVariable(package, component, key, value);
    std::uint64_t read = 0;
    const int result = InternalIntaCounterGet(package, component, key, *counter, &read);
    if (result == 0) *value = static_cast<std::int32_t>(read);
    return result;
}

void TestService::Record(SDriverEvent event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    m_arrived.notify_all();
}

std::vector<SDriverEvent> TestService::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

bool TestService::WaitForEvents(std::size_t count) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts events since construction, as the list is never cleared; a second wait needs the new
    // total, not the increase.
    return m_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return m_events.size() >= count; });
}

}  // namespace testsupport
