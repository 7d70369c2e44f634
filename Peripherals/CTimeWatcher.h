#pragma once
// The time watcher (TIMEWATCHER_COMP): once at start and then each period it
// runs one SNTP exchange on a short-lived thread, sets the programs' clock and
// moves the armed timers when the server's time is within the maximum
// deviation, and reports each outcome as the TIMDIS event and the time-shift
// alarm (0). With an external synchronisation program configured it only
// watches that the program runs (alarm 2).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "KivCore/ComponentIds.h"
#include "KivCore/IComponent.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CWaitableTimer.h"
#include "kivtools/UniqueFd.h"
#include "platform/RecursiveLock.h"

class CTrace;
class IAlarmManager;
class CKIVEvent;

inline constexpr std::size_t kTimeWatcherNameChars = 128;

#pragma pack(push, 1)
// The persistent context "TimeWatcher" "01.00".
struct STimeWatcherContext {
    std::int32_t serial = 0;
    char16_t server[kTimeWatcherNameChars] = {};
};
#pragma pack(pop)
static_assert(sizeof(STimeWatcherContext) == 260);

// TIMDIS values.
enum ETimdis : std::int16_t {
    TIMDIS_SET = 0,        // within the maximum deviation (or equal): the clock was set
    TIMDIS_REFUSED = 1,    // beyond it on a later synchronisation: the clock was left alone
    TIMDIS_SET_FIRST = 2,  // beyond it on the first synchronisation: the clock was set all the same
};
inline constexpr std::int16_t kTimeShiftAlarm = 0;
inline constexpr std::int16_t kExternalProgramAlarm = 2;
inline constexpr std::uint16_t kTimdisDifferenceTag = 1;

struct STimeWatcherOptions {
    // The wait for the server's reply.
    std::chrono::milliseconds replyWait{300000};
    // Moves every armed component timer (CTimerManager::ShiftAllTimers unless a test records it).
    std::function<void(std::int32_t shiftMs)> shiftTimers;
};

class CTimeWatcher : public IComponent {
public:
    explicit CTimeWatcher(EComponentId id = TIMEWATCHER_COMP, STimeWatcherOptions options = {});
    ~CTimeWatcher() override;
    CTimeWatcher(const CTimeWatcher&) = delete;
    CTimeWatcher& operator=(const CTimeWatcher&) = delete;

    // 0 when the periodic timer was armed, else the result of opening the context.
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    // The period's routine (argument: the time watcher); Start also calls it once.
    static void CheckSyncCallback(void* watcher, std::uint32_t timerLow, std::uint32_t timerHigh);
    bool IsExternalProcessRunning() const;
    int TreatStartShift(std::int32_t difference);
    int TreatNormalShift(std::int32_t difference);

    // True while an exchange thread runs.
    bool IsExchanging() const { return m_exchanging.load(); }

private:
    void ReadSettings();
    bool LoadMaxDeviation();
    void TimeWatcherMain();
    // The server's transmit time in seconds since 1970, or none (traced) when the exchange failed.
    std::optional<std::int64_t> Exchange();
    void UseServerTime(std::int64_t serverSeconds);
    void SetClock(std::int32_t difference);
    void SendTimeShiftAlarm(int state);
    void SendTimdisEvent(std::int16_t value, std::int32_t difference);
    void Post(const CKIVEvent& event);
    void JoinEndedExchange();

    const EComponentId m_id;
    const STimeWatcherOptions m_options;
    std::unique_ptr<CTrace> m_trace;

    // Settings.
    int m_settingsSerial = 0;
    int m_periodMs = 0;
    std::atomic<int> m_maxDeviation{0};
    std::string m_settingsServer;
    std::string m_externalProgram;

    mutable platform::RecursiveLock m_lock{platform::locks::kTimeWatcher};  // the context and the maximum deviation
    STimeWatcherContext m_context;
    CContextFile m_contextFile;
    std::atomic<bool> m_firstSync{true};

    UniqueFd m_stopEvent;  // an eventfd, readable once Stop asks the exchange to end
    std::thread m_exchange;
    std::atomic<bool> m_exchanging{false};
    CWaitableTimer m_timer;
    std::atomic<IAlarmManager*> m_alarms{nullptr};
};
