#pragma once
// The disk monitor (DISK_COMP): checks the free space of the configured disks
// periodically and raises its alarms 0 almost full, 1 full and 2 second disk
// failure; turns the backup reports of the context files (3) and of the log
// archive (4) into alarms; and offers watches of directories whose changes it
// posts as AUTO_EVENTs. Settings: "DiskMonitor.ini", section "DiskMonitor Component".
#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "KivCore/IComponent.h"
#include "Peripherals/IDiskMonitor.h"
#include "Peripherals/IDiskSpaceProvider.h"
#include "platform/RecursiveLock.h"

class CDirChangeNotifier;
class CDispatcher;
class CTrace;
class CWaitableTimer;

class CDiskMonitor : public IComponent, public IDiskMonitor {
public:
    static constexpr int kMaxDisks = 10;
    // Disk states, ordered so that the worst is the greatest.
    static constexpr int kStateOk = 0;
    static constexpr int kStateInaccessible = 5;
    static constexpr int kStateAlmostFull = 32;
    static constexpr int kStateFull = 33;

    enum EAlarm {
        kAlarmAlmostFull = 0,
        kAlarmFull = 1,
        kAlarmDiskFailure = 2,
        kAlarmContextBackup = 3,
        kAlarmLogBackup = 4
    };

    struct SDisk {
        std::string path;
        std::int32_t almostFullLevel = 70;
        std::int32_t fullLevel = 90;
    };

    // Reads the settings; without a provider the disks are asked through statvfs.
    explicit CDiskMonitor(std::unique_ptr<IDiskSpaceProvider> provider = nullptr);
    ~CDiskMonitor() override;
    CDiskMonitor(const CDiskMonitor&) = delete;
    CDiskMonitor& operator=(const CDiskMonitor&) = delete;

    // Takes the alarm states, registers the backup call-back, checks at once and arms the checks.
    // Their timer runs on the thread that called Start, in its alertable waits.
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }

    void OnLogBackupResult(bool failed) override;
    EResult RemoveDirectoryWatch(std::string_view directory, std::int32_t clientId) override;
    EResult AddDirectoryWatch(std::string_view directory, std::int32_t clientId) override;

    // Call-back handlers.
    void OnSavedMemBackupResult(std::int32_t code, void* data);
    void OnDirectoryChange(std::int32_t code, void* data);

    // One check of every disk.
    void AnalyseDisk();
    int CalculState(const SDisk& disk);

    const std::array<SDisk, kMaxDisks>& Disks() const { return m_disks; }
    int DiskCount() const { return m_diskCount; }
    std::uint32_t CheckPeriodMs() const { return m_checkPeriodMs; }

private:
    static void AnalyseCallback(void* argument, std::uint32_t low, std::uint32_t high);
    void ReadSettings();
    void SendAlarm(int alarm, std::uint8_t value);
    void SendDiskFailureFromBackups();

    const std::uint16_t m_componentId = 11;
    std::atomic<CDispatcher*> m_pDispatcher{nullptr};
    std::unique_ptr<CTrace> m_pTrace;
    std::unique_ptr<CWaitableTimer> m_timer;
    std::uint32_t m_checkPeriodMs = 5 * 60000;
    std::array<SDisk, kMaxDisks> m_disks;
    int m_diskCount = 0;
    // Atomic: the backup results come from whichever thread saves, often under a lock of its own.
    std::array<std::atomic<std::uint8_t>, 5> m_flags{};
    bool m_firstExpiry = true;
    bool m_callBackRegistered = false;
    std::map<std::string, std::list<std::pair<std::int32_t, std::unique_ptr<CDirChangeNotifier>>>> m_watches;
    std::unique_ptr<IDiskSpaceProvider> m_provider;
    platform::RecursiveLock m_lock{platform::locks::kDiskMonitor};
};
