/*
 * Drives the disk monitor with invented disk levels and checks the alarms, settings and directory
 * posts that follow. The fixture starts the dispatcher, subscribes a recorder to the monitor's
 * events and supplies a mode access through which the monitor finds a fake alarm manager.
 * StartMonitor writes the settings, then builds and starts the monitor. DrainedAlarms pushes a
 * marker through the dispatcher and hands back the alarms recorded since its previous call, so
 * each expectation covers just the steps before it.
 */
#include "Peripherals/CDiskMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "KivBase/CDispatcher.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CContextFile.h"
#include "Peripherals/CDiskMonitorFactory.h"
#include "platform/Event.h"
#include "tests/Peripherals/DiskTestSupport.h"
#include "tests/support/TestRoot.h"

using namespace disktest;
namespace fs = std::filesystem;

namespace {

// DrainedAlarms recognises its own events by this user type, so it must differ from those the
// monitor sends.
constexpr std::int16_t kDrainMarker = 999;

// Alarms are pairs of number and state, with 1 for raised and 0 for cleared. In these tests 0 is
// almost full, 1 full, 2 an inaccessible or failed second disk, 3 a failed saved-memory backup and
// 4 a failed log backup.
class DiskMonitorTest : public ::testing::Test {
protected:
    struct SMode : IModeAccess {
        DiskMonitorTest* test;
        explicit SMode(DiskMonitorTest* t) : test(t) {}
        IComponent* GetComponent(EComponentId id) override {
            // The flag is read at each call, so a test can hide the alarm manager by clearing it
            // before StartMonitor.
            return id == ALARM_COMP && test->m_withAlarmManager ? &test->m_alarmManager : nullptr;
        }
        int GetCurrentMode() override { return 0; }
        int GetStationId() override { return 0; }
        int GetVGLanguage() override { return 0; }
        void WriteVGLanguageInRegistry(int) override {}
    };

    void SetUp() override {
        CDispatcher& dispatcher = CDispatcher::GetInstance();
        ASSERT_EQ(dispatcher.Start(), 0);
        // The recorder subscribes before any monitor exists, so alarms sent during Start are
        // recorded too.
        dispatcher.Subscribe(DISK_COMP, ALARM_EVENT, &m_recorder);
        dispatcher.Subscribe(DISK_COMP, AUTO_EVENT, &m_recorder);
        SetModeAccess(&m_mode);
    }
    void TearDown() override {
        // The monitor goes first, while the dispatcher and the mode access it may use are still
        // there. A test may have stopped it already, so Stop must bear a second call.
        if (m_monitor) m_monitor->Stop();
        m_monitor.reset();
        SetModeAccess(nullptr);
        CDispatcher::GetInstance().Stop();
    }

    CDiskMonitor& StartMonitor(const std::string& settings) {
        // The file must be there first, because the monitor's constructor reads it.
        m_root.WriteFile("Data/Parameters/DiskMonitor.ini", "[DiskMonitor Component]\n" + settings);
        // The provider shares m_space with the test, so a later Set changes what the next check
        // finds.
        m_monitor = std::make_unique<CDiskMonitor>(std::make_unique<FakeSpaceProvider>(m_space));
        EXPECT_EQ(m_monitor->Start(), 0);
        return *m_monitor;
    }

    // Every event sent before this call has been delivered when it returns.
    std::vector<std::pair<int, int>> DrainedAlarms() {
        // The marker takes the same way as the alarms and arrives behind them, so its arrival
        // proves that they were recorded.
        CKIVEvent marker(DISK_COMP, AUTO_EVENT);
        marker.SetUserType(kDrainMarker);
        CDispatcher::GetInstance().OnEvent(marker);
        // Markers of earlier calls stay in the recorder, so the count must pass the last one seen,
        // not merely zero.
        EXPECT_TRUE(testsupport::WaitFor([&] { return CountMarkers() > m_seenMarkers; }));
        m_seenMarkers = CountMarkers();
        auto all = m_recorder.Alarms();
        // With three alarms recorded and two already handed out, only the one at index 2 is
        // returned.
        std::vector<std::pair<int, int>> fresh(all.begin() + static_cast<long>(m_seenAlarms), all.end());
        m_seenAlarms = all.size();
        return fresh;
    }
    std::size_t CountMarkers() const {
        std::size_t n = 0;
        for (const SSent& s : m_recorder.Sent()) n += s.userType == kDrainMarker;
        return n;
    }

    // Declared first and so destroyed last, after the monitor that works in its folders.
    testsupport::TestRoot m_root;
    Recorder m_recorder;
    FakeAlarmManager m_alarmManager;
    bool m_withAlarmManager = true;
    std::shared_ptr<SSpace> m_space = std::make_shared<SSpace>();
    std::unique_ptr<CDiskMonitor> m_monitor;
    SMode m_mode{this};
    std::size_t m_seenMarkers = 0;
    std::size_t m_seenAlarms = 0;
};

using Alarms = std::vector<std::pair<int, int>>;

TEST_F(DiskMonitorTest, FreeSpaceLevelsRaiseAndClearTheirAlarms) {
    // Set before the start, because Start makes a first check of its own. A higher number means a
    // fuller disk.
    m_space->Set("C:\\", 95);
    CDiskMonitor& monitor = StartMonitor("Disk List=C:\\\nFull Level=90\nAlmost Full Level=70\n");
    EXPECT_EQ(DrainedAlarms(), (Alarms{{1, 1}}));  // full; almost full untouched
    monitor.AnalyseDisk();
    EXPECT_EQ(DrainedAlarms(), Alarms{});  // raised once
    // 80 lies between the levels 70 and 90, so almost full is raised and full is cleared, in the
    // order of their numbers.
    m_space->Set("C:\\", 80);
    monitor.AnalyseDisk();
    EXPECT_EQ(DrainedAlarms(), (Alarms{{0, 1}, {1, 0}}));
    m_space->Set("C:\\", 90);  // exactly at the full level: almost full, not full
    monitor.AnalyseDisk();
    EXPECT_EQ(DrainedAlarms(), Alarms{});
    m_space->Set("C:\\", 50);
    monitor.AnalyseDisk();
    EXPECT_EQ(DrainedAlarms(), (Alarms{{0, 0}}));
}

TEST_F(DiskMonitorTest, AnInaccessibleDiskAlarmsAtEveryCheckUnlessAnotherIsFull) {
    // C: gets no value at all, which makes it the inaccessible disk; D: at 95 is above the default
    // full level of 90.
    m_space->Set("D:\\", 95);
    CDiskMonitor& monitor = StartMonitor("Disk List=C:\\, D:\\\n");
    EXPECT_EQ(DrainedAlarms(), (Alarms{{1, 1}}));  // a full disk hides the inaccessible one
    m_space->Set("D:\\", 10);
    monitor.AnalyseDisk();
    monitor.AnalyseDisk();
    // Two checks give two alarms, unlike the full alarm, which is raised once. Alarm 1 is not
    // cleared here although D: has dropped to 10.
    EXPECT_EQ(DrainedAlarms(), (Alarms{{2, 1}, {2, 1}}));
    EXPECT_EQ(monitor.CalculState(monitor.Disks()[0]), CDiskMonitor::kStateInaccessible);
}

TEST_F(DiskMonitorTest, StartsFromTheAlarmManagersStatesAndClearsThemWithoutDisks) {
    // The manager reports alarms 0 and 1 as raised. With no disk to justify them, the start clears
    // both.
    m_alarmManager.values = {{{11, 0}, 1}, {{11, 1}, 1}};
    StartMonitor("");
    EXPECT_EQ(DrainedAlarms(), (Alarms{{0, 0}, {1, 0}}));
}

TEST_F(DiskMonitorTest, WithoutAlarmManagerFlagsStartClear) {
    m_withAlarmManager = false;
    // The raised state is still stored, but the monitor cannot reach it, so it has nothing to
    // clear.
    m_alarmManager.values = {{{11, 0}, 1}};
    StartMonitor("");
    EXPECT_EQ(DrainedAlarms(), Alarms{});
}

TEST_F(DiskMonitorTest, SettingsOutOfRangeFallBackToTheirDefaults) {
    struct SCase {
        std::string settings;
        std::uint32_t periodMs;
        int disks;
        int full;
        int almost;
    };
    // The period is given in minutes: 2 becomes 2 * 60 * 1000 = 120000 ms, and the default 300000
    // ms is five. The two levels fall back together: 80 with 85 gives 90 and 70, because almost
    // full must not lie above full. Levels under a disk's own name override the common ones.
    // Spaces, tabs and commas separate disks, and of the eleven listed the first ten are kept,
    // ending with L:.
    const SCase cases[] = {
        {"DiskMonitor Monitoring Period=0\nDisk List=C:\\\n", 300000, 1, 90, 70},
        {"DiskMonitor Monitoring Period=-3\nDisk List=C:\\\n", 300000, 1, 90, 70},
        {"DiskMonitor Monitoring Period=2\nDisk List=C:\\\nFull Level=95\nAlmost Full Level=80\n", 120000, 1, 95, 80},
        {"Disk List=C:\\\nFull Level=90\nAlmost Full Level=95\n", 300000, 1, 90, 70},
        {"Disk List=C:\\\nFull Level=0\nAlmost Full Level=101\n", 300000, 1, 90, 70},
        {"Disk List=C:\\\nC:\\Full Level=80\nC:\\Almost Full Level=60\n", 300000, 1, 80, 60},
        {"Disk List=C:\\\nC:\\Full Level=80\nC:\\Almost Full Level=85\n", 300000, 1, 90, 70},
        {"Disk List=C:\\\nC:\\Full Level=200\n", 300000, 1, 90, 70},
        {"Disk List=C:\\ D:\\\tE:\\,F:\\ G:\\ H:\\ I:\\ J:\\ K:\\ L:\\ M:\\\n", 300000, 10, 90, 70},
        {"DiskMonitor Trace Level=9\n", 300000, 0, 90, 70},
    };
    for (const SCase& c : cases) {
        m_root.WriteFile("Data/Parameters/DiskMonitor.ini", "[DiskMonitor Component]\n" + c.settings);
        // Building the monitor is enough to see the settings; it is never started here.
        const CDiskMonitor monitor(std::make_unique<FakeSpaceProvider>(m_space));
        EXPECT_EQ(monitor.CheckPeriodMs(), c.periodMs) << c.settings;
        ASSERT_EQ(monitor.DiskCount(), c.disks) << c.settings;
        // Without disks there is no first entry to look at.
        if (c.disks == 0) continue;
        EXPECT_EQ(monitor.Disks()[0].path, "C:\\");
        EXPECT_EQ(monitor.Disks()[0].fullLevel, c.full) << c.settings;
        EXPECT_EQ(monitor.Disks()[0].almostFullLevel, c.almost) << c.settings;
        EXPECT_EQ(monitor.Disks()[c.disks - 1].path, c.disks == 10 ? "L:\\" : "C:\\");
    }
}

TEST_F(DiskMonitorTest, BackupReportsKeepTheSecondDiskFailureInStep) {
    CDiskMonitor& monitor = StartMonitor("");
    const std::uint8_t failed = 1;
    const std::uint8_t clear = 0;
    monitor.OnSavedMemBackupResult(2, const_cast<std::uint8_t*>(&failed));  // not a backup report
    monitor.OnSavedMemBackupResult(1, nullptr);
    EXPECT_EQ(DrainedAlarms(), Alarms{});
    monitor.OnSavedMemBackupResult(1, const_cast<std::uint8_t*>(&failed));
    monitor.OnSavedMemBackupResult(1, const_cast<std::uint8_t*>(&failed));  // same state: nothing
    // Each change sends two alarms: the backup's own number, then alarm 2 for both backups
    // together.
    monitor.OnLogBackupResult(true);
    EXPECT_EQ(DrainedAlarms(), (Alarms{{3, 1}, {2, 1}, {4, 1}, {2, 1}}));
    monitor.OnLogBackupResult(false);
    // The log backup has recovered, but saved memory is still failing, so alarm 2 stays at 1. It
    // drops to 0 only when the second one clears below.
    EXPECT_EQ(DrainedAlarms(), (Alarms{{4, 0}, {2, 1}}));
    monitor.OnSavedMemBackupResult(1, const_cast<std::uint8_t*>(&clear));
    EXPECT_EQ(DrainedAlarms(), (Alarms{{3, 0}, {2, 0}}));
}

TEST_F(DiskMonitorTest, AFailedContextBackupReachesTheMonitorThroughTheCallBack) {
    ASSERT_EQ(CContextFile::SetNormalPath("..\\Data\\Context"), 0);
    // In the test installation this is the folder D/KIV/Data under the root, which is removed
    // further down to make the backup fail.
    ASSERT_EQ(CContextFile::SetBackupPath("D:\\KIV\\Data"), 0);
    StartMonitor("");
    std::int32_t state = 7;
    CContextFile context("Probe", "1.00", &state, sizeof state);
    ASSERT_EQ(context.Open(true), 0);
    ASSERT_EQ(context.Save(), 0);
    EXPECT_EQ(DrainedAlarms(), Alarms{});  // the backup copy was written

    fs::remove_all(m_root.Path() / "D" / "KIV" / "Data");
    EXPECT_NE(context.Save(), 0);
    EXPECT_EQ(DrainedAlarms(), (Alarms{{3, 1}, {2, 1}}));

    m_monitor->Stop();  // the call-back is withdrawn
    // With the folder back the backup can succeed again. A call-back still in place would now
    // report alarm 3 as cleared, so the empty list shows that it is gone.
    fs::create_directories(m_root.Path() / "D" / "KIV" / "Data");
    context.Save();
    EXPECT_EQ(DrainedAlarms(), Alarms{});
}

TEST_F(DiskMonitorTest, TheCheckTimerRunsInTheStartingThreadsAlertableWaits) {
    StartMonitor("Disk List=Z:\\\n");  // inaccessible: alarm 2 at every check
    platform::Event never;
    ASSERT_TRUE(testsupport::WaitFor([&] {
        // The event is never set; the wait is there to let the timer's function run on this
        // thread. The start's own check gives the first alarm, the timer the second.
        never.WaitAlertable(std::chrono::milliseconds(20));
        return m_recorder.Alarms().size() >= 2;
    }));
    EXPECT_EQ(m_recorder.Alarms()[1], (std::pair<int, int>{2, 1}));
}

TEST_F(DiskMonitorTest, DirectoryWatchesPostTheChangedPathsUntilRemoved) {
    CDiskMonitor& monitor = StartMonitor("");
    fs::create_directories(m_root.Path() / "Data" / "Export");
    // A folder that does not exist and an empty name are both refused with 5.
    EXPECT_EQ(monitor.AddDirectoryWatch("..\\Data\\Absent", 26), 5);
    EXPECT_EQ(monitor.AddDirectoryWatch("", 26), 5);
    EXPECT_EQ(monitor.AddDirectoryWatch("..\\Data\\Export", 26), 0);
    EXPECT_EQ(monitor.AddDirectoryWatch("..\\Data\\Export", 26), 0);  // already watched by that client
    { std::ofstream(m_root.Path() / "Data" / "Export" / "a.txt") << "x"; }
    ASSERT_TRUE(testsupport::WaitFor([&] {
        for (const auto& p : m_recorder.Paths()) {
            if (p == u"..\\Data\\Export\\a.txt") return true;
        }
        return false;
    }));
    // A watch belongs to the client number that added it, so 27 cannot remove the watch of 26.
    EXPECT_EQ(monitor.RemoveDirectoryWatch("..\\Data\\Export", 27), 5);
    EXPECT_EQ(monitor.RemoveDirectoryWatch("", 26), 5);
    EXPECT_EQ(monitor.RemoveDirectoryWatch("..\\Data\\Export", 26), 0);
    // The repeated add was not counted: one removal ended the watch, so the next finds nothing.
    EXPECT_EQ(monitor.RemoveDirectoryWatch("..\\Data\\Export", 26), 5);

    // Lets late posts about a.txt arrive before the count is taken; otherwise they could pass for
    // posts about b.txt.
    DrainedAlarms();
    const std::size_t before = m_recorder.Paths().size();
    { std::ofstream(m_root.Path() / "Data" / "Export" / "b.txt") << "y"; }
    DrainedAlarms();
    EXPECT_EQ(m_recorder.Paths().size(), before);
}

TEST(DiskMonitorFactory, CreatesTheDiskMonitor) {
    testsupport::TestRoot root;
    CDiskMonitorFactory factory;
    // The factory returns a general component pointer, so the cast below checks the real type.
    const ComponentPtr component = factory.Create(DISK_COMP);
    EXPECT_NE(dynamic_cast<CDiskMonitor*>(component.get()), nullptr);
}

}  // namespace
