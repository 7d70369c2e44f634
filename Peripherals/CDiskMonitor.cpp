/*
 * Checks how full the configured disks are and reports alarms to the dispatcher, along with the
 * results of backups and changes in watched directories. The constructor reads the settings; Start
 * takes over the known alarm states, checks once and starts the timer, whose AnalyseCallback
 * repeats AnalyseDisk. m_flags holds the last state of the alarms, so that a fill or backup alarm
 * is sent only when it changes. m_lock covers the timer, the disk check and the table of watches,
 * while the handlers for backup results and directory changes work without it.
 */
#include "Peripherals/CDiskMonitor.h"

#include <cstring>

#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/BackupCallBack.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "kivtools/CWaitableTimer.h"
#include "Monitoring/IAlarmManager.h"
#include "Peripherals/CCallBack.h"
#include "Peripherals/CDirChangeNotifier.h"
#include "Peripherals/CStatvfsSpaceProvider.h"
#include "Peripherals/SDirChangeRecord.h"
#include "platform/Utf16.h"

namespace {

constexpr const char* kSection = "DiskMonitor Component";
constexpr int kDefaultTraceLevel = 4;
constexpr int kDefaultPeriodMinutes = 5;
constexpr int kDefaultFullLevel = 90;
constexpr int kDefaultAlmostFullLevel = 70;
constexpr std::uint32_t kMinuteMs = 60000;

// 0 is refused as well, so a level set to 0 falls back to its default.
bool IsPercent(int value) { return value >= 1 && value <= 100; }

// Since a space separates disks, a path containing one cannot be listed.
bool IsDiskSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

}  // namespace

// Without a provider the disks are measured through CStatvfsSpaceProvider. The settings are read
// only here, so a changed .ini file takes effect with the next object.
CDiskMonitor::CDiskMonitor(std::unique_ptr<IDiskSpaceProvider> provider)
    : m_pTrace(std::make_unique<CTrace>("DiskMonitor", kDefaultTraceLevel)),
      m_timer(std::make_unique<CWaitableTimer>()),
      m_provider(provider ? std::move(provider) : std::make_unique<CStatvfsSpaceProvider>()) {
    ReadSettings();
}

CDiskMonitor::~CDiskMonitor() {
    // Needed when Stop was not called: the call-back holds a pointer to this object. The flag is
    // false if Start never registered it or Stop has already withdrawn it.
    if (m_callBackRegistered) SetBackupCallBack(nullptr);
    platform::RecursiveGuard guard(m_lock);
    // Destroying the notifiers waits for their threads, so no directory change can arrive after
    // this.
    m_watches.clear();
    m_timer->Cancel();
}

// Reads the trace level, the period, the common levels and then the disks, in that order, because
// the common levels serve as defaults for each disk. Values out of range are replaced by defaults.
void CDiskMonitor::ReadSettings() {
    const CIniFile settings("DiskMonitor");
    int level = kDefaultTraceLevel;
    settings.GetIntKey(kSection, "DiskMonitor Trace Level", level, kDefaultTraceLevel);
    if (level < 0 || level > 5) {
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                        "From .ini -> DISKMONITOR TRACE LEVEL READ TO %i BUT SET TO %d", level, kDefaultTraceLevel);
        level = kDefaultTraceLevel;
    } else {
        TraceIniValue(*m_pTrace, "DiskMonitor Trace Level", level, __FILE__, __LINE__);
    }
    m_pTrace->SetTraceLevel(level);

    int period = kDefaultPeriodMinutes;
    settings.GetIntKey(kSection, "DiskMonitor Monitoring Period", period, kDefaultPeriodMinutes);
    if (period <= 0) {
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                        "From .ini -> DiskMonitor freespace check Period READ TO %d mins BUT SET TO %d mins", period,
                        kDefaultPeriodMinutes);
        period = kDefaultPeriodMinutes;
    } else {
        TraceIniValue(*m_pTrace, "DiskMonitor Monitoring Period", period, __FILE__, __LINE__);
    }
    // The timer takes milliseconds: the default of 5 minutes becomes 300000.
    m_checkPeriodMs = static_cast<std::uint32_t>(period) * kMinuteMs;

    int fullDefault = kDefaultFullLevel;
    settings.GetIntKey(kSection, "Full Level", fullDefault, kDefaultFullLevel);
    if (!IsPercent(fullDefault)) fullDefault = kDefaultFullLevel;
    int almostDefault = kDefaultAlmostFullLevel;
    settings.GetIntKey(kSection, "Almost Full Level", almostDefault, kDefaultAlmostFullLevel);
    if (!IsPercent(almostDefault)) {
        almostDefault = kDefaultAlmostFullLevel;
    } else if (almostDefault >= fullDefault) {
        m_pTrace->Info("From .ini -> DiskMonitor ALMOST FULL DEFAULT LEVEL HIGHER THAN FULL LEVEL", 0, __FILE__,
                       __LINE__);
        // Two valid levels in the wrong order are replaced as a pair: a Full Level of 80 with an
        // Almost Full Level of 85 gives 90 and 70.
        fullDefault = kDefaultFullLevel;
        almostDefault = kDefaultAlmostFullLevel;
    }
    TraceIniValue(*m_pTrace, "Full Level", fullDefault, __FILE__, __LINE__);
    TraceIniValue(*m_pTrace, "Almost Full Level", almostDefault, __FILE__, __LINE__);

    std::string list;
    settings.GetKey(kSection, "Disk List", list, "", 260);
    if (list.empty()) {
        m_pTrace->Info("From .ini -> Couldn't Get DiskMonitor Disks' List ", 0, __FILE__, __LINE__);
        return;
    }
    TraceIniValue(*m_pTrace, "Disk List", list, __FILE__, __LINE__);
    // Splits the list at separators, several in a row counting as one: "/, /data" gives "/" and
    // "/data". Disks beyond kMaxDisks are ignored.
    std::size_t i = 0;
    while (i < list.size() && m_diskCount < kMaxDisks) {
        while (i < list.size() && IsDiskSeparator(list[i])) ++i;
        const std::size_t start = i;
        while (i < list.size() && !IsDiskSeparator(list[i])) ++i;
        // Only separators were left at the end of the list.
        if (i == start) break;
        SDisk& disk = m_disks[m_diskCount++];
        disk.path = list.substr(start, std::min<std::size_t>(i - start, 259));

        // A disk's own levels have its path directly in front of the key, so "/data" reads
        // "/dataFull Level".
        int full = fullDefault;
        settings.GetIntKey(kSection, disk.path + "Full Level", full, fullDefault);
        if (!IsPercent(full)) {
            m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> DISK %s READ TO %d BUT SET TO %d",
                            disk.path, full, fullDefault);
            full = fullDefault;
        }
        int almost = almostDefault;
        settings.GetIntKey(kSection, disk.path + "Almost Full Level", almost, almostDefault);
        if (!IsPercent(almost)) {
            m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> DISK %s READ TO %d BUT SET TO %d",
                            disk.path, almost, almostDefault);
            almost = almostDefault;
        } else if (almost >= full) {
            // As with the common levels, a pair in the wrong order is replaced as a whole.
            full = fullDefault;
            almost = almostDefault;
            m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                            "From .ini -> Full Level set to %d, Almost Full Level set to %d", full, almost);
        }
        disk.fullLevel = full;
        disk.almostFullLevel = almost;
    }
}

// Works out the used share in whole per cent, rounded down, and a level must be exceeded, not just
// reached. With 1,000,000,000 bytes in total and 95,500,000 free, 904500 * 100 / 1000000 gives 90,
// which at the default levels is almost full; full begins at 91.
int CDiskMonitor::CalculState(const SDisk& disk) {
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
    // The second test keeps the division below from dividing by zero: a disk of less than 1000
    // bytes counts as inaccessible.
    if (!m_provider->GetDiskFreeSpace(disk.path, freeBytes, totalBytes) || totalBytes / 1000 == 0) {
        m_pTrace->Warning("CDiskMonitor::CalculState DISK INACCESSIBLE", 0, __FILE__, __LINE__);
        return kStateInaccessible;
    }
    const auto freeUnits = static_cast<std::int64_t>(freeBytes / 1000);
    const auto totalUnits = static_cast<std::int64_t>(totalBytes / 1000);
    const std::int64_t used = (totalUnits - freeUnits) * 100 / totalUnits;
    int state = kStateOk;
    if (used > disk.fullLevel) {
        m_pTrace->Warning("CDiskMonitor::CalculState DISK FULL", static_cast<int>(used), __FILE__, __LINE__);
        state = kStateFull;
    } else if (used > disk.almostFullLevel) {
        m_pTrace->Warning("CDiskMonitor::CalculState DISK ALMOST FULL", static_cast<int>(used), __FILE__, __LINE__);
        state = kStateAlmostFull;
    }
    // The units are 1000 bytes, so dividing by 1000 again gives millions of bytes.
    m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "CDiskMonitor::CalculState end - FreeSpace on %s is %i Mo",
                    disk.path, freeUnits / 1000);
    return state;
}

// The alarm's number travels as the user type and its value as the status, 0 meaning cleared.
// Before Start there is no dispatcher, and the alarm is dropped.
void CDiskMonitor::SendAlarm(int alarm, std::uint8_t value) {
    CDispatcher* dispatcher = m_pDispatcher.load();
    if (!dispatcher) return;
    CKIVEvent event(m_componentId, ALARM_EVENT);
    event.SetUserType(static_cast<std::int16_t>(alarm));
    event.SetStatus(value);
    dispatcher->OnEvent(event);
}

// All disks share one set of alarms, set by the highest state value found, so the numeric order of
// the kState constants is their ranking. With no disks the state is kStateOk. At the default
// levels, one disk going through 60, 75, 92, 75 and 60 per cent raises almost full, raises full,
// clears full and finally clears almost full.
void CDiskMonitor::AnalyseDisk() {
    platform::RecursiveGuard guard(m_lock);
    int worst = kStateOk;
    for (int i = 0; i < m_diskCount; ++i) worst = std::max(worst, CalculState(m_disks[i]));
    auto trace = [this](const char* text) { m_pTrace->Printf(text, 0, __FILE__, __LINE__); };
    switch (worst) {
        case kStateOk:
            if (m_flags[kAlarmAlmostFull]) {
                m_flags[kAlarmAlmostFull] = 0;
                trace("CDiskMonitor::AnalyseCallback sending almost full disabled alarm");
                SendAlarm(kAlarmAlmostFull, 0);
            }
            if (m_flags[kAlarmFull]) {
                m_flags[kAlarmFull] = 0;
                trace("CDiskMonitor::AnalyseCallback sending full disabled alarm");
                SendAlarm(kAlarmFull, 0);
            }
            break;
        // No flag is tested here, so the alarm is sent again at each check that ends in this
        // state. The two fill alarms keep their last state.
        case kStateInaccessible:
            m_flags[kAlarmDiskFailure] = 1;
            trace("CDiskMonitor::AnalyseCallback sending second disk failure alarm");
            SendAlarm(kAlarmDiskFailure, 1);
            break;
        // On the way down from full, almost full is raised, if it is not already, before full is
        // cleared, so there is no moment without an alarm.
        case kStateAlmostFull:
            if (!m_flags[kAlarmAlmostFull]) {
                m_flags[kAlarmAlmostFull] = 1;
                trace("CDiskMonitor::AnalyseCallback sending almost full enabled alarm");
                SendAlarm(kAlarmAlmostFull, 1);
            }
            if (m_flags[kAlarmFull]) {
                m_flags[kAlarmFull] = 0;
                trace("CDiskMonitor::AnalyseCallback sending full disabled alarm");
                SendAlarm(kAlarmFull, 0);
            }
            break;
        // Almost full is left as it is: a jump from below both levels straight to full raises only
        // the full alarm.
        default:  // full
            if (!m_flags[kAlarmFull]) {
                m_flags[kAlarmFull] = 1;
                trace("CDiskMonitor::AnalyseCallback sending full enabled alarm");
                SendAlarm(kAlarmFull, 1);
            }
            break;
    }
}

// Static because the timer takes a plain function; `argument` is the monitor that Start passed
// along.
void CDiskMonitor::AnalyseCallback(void* argument, std::uint32_t, std::uint32_t) {
    auto* self = static_cast<CDiskMonitor*>(argument);
    self->m_pTrace->Printf("CDiskMonitor::AnalyseCallback begin", 0, __FILE__, __LINE__);
    self->AnalyseDisk();
    platform::RecursiveGuard guard(self->m_lock);
    // The first expiry comes from the 1 ms start in Start. It restarts the timer with the period
    // from the settings, and clearing the flag keeps later expiries from doing so again.
    if (self->m_firstExpiry) {
        self->m_firstExpiry = false;
        self->m_timer->Start(self->m_checkPeriodMs, &CDiskMonitor::AnalyseCallback, self, true);
    }
    self->m_pTrace->Printf("CDiskMonitor::AnalyseCallback end", 0, __FILE__, __LINE__);
}

// The dispatcher is stored first, as alarms sent before that would be lost. Without an alarm
// manager the disks are still checked, but the flags keep their values and saved-memory backup
// results are not received. The answer is 0 in either case.
int CDiskMonitor::Start() {
    m_pDispatcher.store(&CDispatcher::GetInstance());
    auto* const alarmManager = FindComponent<IAlarmManager>(ALARM_COMP);
    {
        platform::RecursiveGuard guard(m_lock);
        if (alarmManager) {
            // Takes over what the alarm manager already knows, so an alarm still active is not
            // raised twice and one that no longer applies can be cleared by the next check. An
            // unknown alarm counts as cleared.
            for (int alarm = 0; alarm < static_cast<int>(m_flags.size()); ++alarm) {
                SAlarmRecord record;
                const bool known = alarmManager->GetAlarmState(static_cast<std::int16_t>(m_componentId),
                                                               static_cast<std::int16_t>(alarm), record) == 0;
                m_flags[alarm] = known && record.value != 0 ? 1 : 0;
            }
            SetBackupCallBack(std::make_unique<CCallBack<CDiskMonitor>>(this, &CDiskMonitor::OnSavedMemBackupResult));
            m_callBackRegistered = true;
        } else {
            m_pTrace->Warning("CDiskMonitor::Start - unable to get Alarm Manager interface", 0, __FILE__, __LINE__);
        }
    }
    // Runs in the caller's thread, after the flags are filled, so the fill alarms are up to date
    // before the timer starts.
    AnalyseDisk();
    {
        platform::RecursiveGuard guard(m_lock);
        m_firstExpiry = true;
        m_timer->Start(1, &CDiskMonitor::AnalyseCallback, this, false);
    }
    m_pTrace->Printf("CDiskMonitor::Start end", 0, __FILE__, __LINE__);
    return 0;
}

// Ends the sources of events one after another: directory watches, backup results, timer. Disks,
// levels and flags are kept.
int CDiskMonitor::Stop() {
    {
        platform::RecursiveGuard guard(m_lock);
        // Waits for the notifiers' threads with the lock held, which works only because
        // OnDirectoryChange does not take it.
        m_watches.clear();
    }
    SetBackupCallBack(nullptr);
    m_callBackRegistered = false;
    {
        platform::RecursiveGuard guard(m_lock);
        m_timer->Cancel();
    }
    m_pTrace->Printf("CDiskMonitor::Stop end", 0, __FILE__, __LINE__);
    return 0;
}

// The disk failure alarm sums up both backups: it is raised while either has failed and cleared
// once both are good. The caller must therefore update its own flag first. The flag of
// kAlarmDiskFailure is not changed here.
void CDiskMonitor::SendDiskFailureFromBackups() {
    SendAlarm(kAlarmDiskFailure, m_flags[kAlarmContextBackup] || m_flags[kAlarmLogBackup] ? 1 : 0);
}

// Expects code 1 and a pointer to one byte that is non-zero for a failure. The atomic exchange
// stores the new value and returns the old one in a single step, so a repeated result sends
// nothing, even if two arrive together.
void CDiskMonitor::OnSavedMemBackupResult(std::int32_t code, void* data) {
    if (code != 1 || data == nullptr) return;
    const std::uint8_t failed = *static_cast<const std::uint8_t*>(data);
    // Without the lock: the saver may hold a lock ranked below it.
    if (m_flags[kAlarmContextBackup].exchange(failed) == failed) return;
    SendAlarm(kAlarmContextBackup, failed);
    SendDiskFailureFromBackups();
    if (failed) {
        m_pTrace->Error("SavedMemBackup => F A I L U R E !!!", 0, __FILE__, __LINE__);
    } else {
        m_pTrace->Info("SavedMemBackup => C L E A R  !!!", 0, __FILE__, __LINE__);
    }
}

// The log's counterpart of OnSavedMemBackupResult, called with the result itself. Here too an
// unchanged result ends at the exchange, after the trace.
void CDiskMonitor::OnLogBackupResult(bool failed) {
    m_pTrace->Info("DiskLogBackupFailed please don't crash..", failed ? 1 : 0, __FILE__, __LINE__);
    const std::uint8_t value = failed ? 1 : 0;
    if (m_flags[kAlarmLogBackup].exchange(value) == value) return;
    SendAlarm(kAlarmLogBackup, value);
    SendDiskFailureFromBackups();
    if (value) {
        m_pTrace->Error("Log Backup  => F A I L U R E !!!", 0, __FILE__, __LINE__);
    } else {
        m_pTrace->Info("Log Backup  => C L E A R  !!!", 0, __FILE__, __LINE__);
    }
}

// Runs on the thread of the notifier that saw the change. The event carries only the path, not the
// kind of change or the client.
void CDiskMonitor::OnDirectoryChange(std::int32_t code, void* data) {
    // No lock here: a notifier being stopped under the lock waits for this thread.
    if (code != kDirChangeCode || data == nullptr) return;
    CDispatcher* dispatcher = m_pDispatcher.load();
    if (!dispatcher) return;
    const auto* record = static_cast<const SDirChangeRecord*>(data);
    // The search for the terminating zero stops at the end of the array, so a path that fills it
    // completely is still read within bounds.
    std::size_t length = 0;
    while (length < std::size(record->path) && record->path[length] != 0) ++length;
    CKIVEvent event(m_componentId, AUTO_EVENT);
    // The path is copied into a string of its own, because the record is gone once this call
    // returns.
    event.AddStdWString(0, std::u16string(record->path, length));
    dispatcher->OnEvent(event);
}

// Each pair of directory and client has its own notifier, so a directory watched for two clients
// gives two events per change. Directories are compared as written: two spellings of the same
// folder are separate entries.
IDiskMonitor::EResult CDiskMonitor::AddDirectoryWatch(std::string_view directory, std::int32_t clientId) {
    if (directory.empty()) return kNotFound;
    platform::RecursiveGuard guard(m_lock);
    auto& list = m_watches[std::string(directory)];
    for (const auto& [client, notifier] : list) {
        // A repeated request starts nothing new and answers with the outcome of the first start.
        if (client == clientId) return notifier->Started() ? kOk : kNotFound;
    }
    auto callBack = std::make_unique<CCallBack<CDiskMonitor>>(this, &CDiskMonitor::OnDirectoryChange);
    auto notifier = std::make_unique<CDirChangeNotifier>(directory, std::move(callBack), m_pTrace.get());
    const bool started = notifier->Started();
    // A notifier that could not start is kept too, so the client stays listed until
    // RemoveDirectoryWatch.
    list.emplace_back(clientId, std::move(notifier));
    return started ? kOk : kNotFound;
}

// Ends the watch of one client and leaves those of others on the same directory running. An
// unknown directory or client gives kNotFound.
IDiskMonitor::EResult CDiskMonitor::RemoveDirectoryWatch(std::string_view directory, std::int32_t clientId) {
    if (directory.empty()) return kNotFound;
    platform::RecursiveGuard guard(m_lock);
    const auto entry = m_watches.find(std::string(directory));
    if (entry == m_watches.end()) return kNotFound;
    auto& list = entry->second;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->first != clientId) continue;
        // Destroys the notifier, which waits for its thread to end before this returns.
        list.erase(it);
        // `list` is part of the entry and must not be used after this.
        if (list.empty()) m_watches.erase(entry);
        return kOk;
    }
    return kNotFound;
}
