// The version manager on temporary installations: start without and with a
// catalogue, the version check applying due futures, the software update
// with its package, backups and confirmation or roll-back at the next start.
#include "Appli/src/versions/CVersion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "EodFixtureWriter.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CentralEvents.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IVersionCentralLink.h"
#include "kivtools/CContextFile.h"
#include "mmi/KIVMMIVersion.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Clock.h"
#include "platform/CompletionRoutine.h"
#include "platform/Utf16.h"
#include "Services/maintenancereceipt/COperationalParametersAction.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/FakeReceiptPage.h"
#include "tests/support/FtpTestTools.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/TestRoot.h"

namespace fs = std::filesystem;
using paramgen::Parse;
using testsupport::WaitFor;

namespace {

// Keeps the state of each alarm the version manager posts and answers it back.
class AlarmBoard : public IComponent, public testsupport::NullAlarmManager {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (event.GetType() == ALARM_EVENT) {
            m_states[event.GetUserType()] = event.GetStatus();
            ++m_posts;
        } else if (event.GetType() == RETURN_EVENT) {
            std::uint8_t applied = 0;
            event.GetByte(kVersionCheckedAppliedTag, applied);
            m_checked.push_back(applied);
        }
        return 0;
    }
    int GetAlarmState(std::int16_t, std::int16_t alarm, SAlarmRecord& record) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        record = SAlarmRecord{};
        record.value = m_states.count(alarm) ? m_states[alarm] : 0;
        return 0;
    }
    int State(int alarm) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states.count(alarm) ? m_states[alarm] : 0;
    }
    int Posts() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posts;
    }
    std::vector<int> Checked() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_checked;
    }

private:
    std::mutex m_mutex;
    std::map<int, int> m_states;
    std::vector<int> m_checked;
    int m_posts = 0;
};

class LoadingParameters : public testsupport::FakeParameters {
public:
    int LoadFile(const char16_t* fileName) override {
        const std::string name = platform::ToUtf8(fileName);
        std::lock_guard<std::mutex> lock(m_mutex);
        loaded.push_back(name);
        return failing.count(name) ? 26 : 0;
    }
    std::mutex m_mutex;
    std::vector<std::string> loaded;
    std::set<std::string> failing;
};

constexpr const char* kSignature = "00112233445566778899aabbccddeeff";

class ScriptedCentral : public IComponent, public IVersionCentralLink {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int FileDemand(const std::u16string& localFolder, const std::u16string& remotePath) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        demands.emplace_back(platform::ToUtf8(localFolder), platform::ToUtf8(remotePath));
        return 0;
    }
    int SetCompletionResponse(std::int32_t command, std::int32_t code) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        completions.emplace_back(command, code);
        return 0;
    }
    int SetStatusChangeValue(std::int32_t kind, std::int32_t value) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        statuses.emplace_back(kind, value);
        return 0;
    }
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> demands;
    std::vector<std::pair<int, int>> completions;
    std::vector<std::pair<int, int>> statuses;
};

class CVersionTest : public ::testing::Test {
protected:
    CVersionTest() {
        m_mode.components[ALARM_COMP] = &m_alarms;
        m_mode.components[PARAM_COMP] = &m_parameters;
        m_mode.components[CENTRAL_PROXY_COMP] = &m_central;
        CDispatcher::GetInstance().Start();
        CDispatcher::GetInstance().Subscribe(VERSION_COMP, ALARM_EVENT, &m_alarms);
        CDispatcher::GetInstance().Subscribe(VERSION_COMP, RETURN_EVENT, &m_alarms);
        Settings("");
        ::setenv("KIV_PPU_DATA_PORTS", "0", 1);
        (void)CContextFile::SetNormalPath("..\\Data\\Context\\");
        (void)CContextFile::SetBackupPath("..\\Data\\ContextBackup\\");
    }
    ~CVersionTest() override {
        if (m_version) m_version->Stop();
        m_version.reset();
        CDispatcher::GetInstance().Unsubscribe(&m_alarms);
        CDispatcher::GetInstance().Stop();
        platform::ResetClockOffsets();
        ::unsetenv("KIV_PPU_DATA_PORTS");
    }

    void Settings(const std::string& extra) {
        m_root.WriteFile("Data/Parameters/Version.ini",
                         "[Version Component]\n"
                         "Files Path=..\\Data\\Eod\n"
                         "Backup Software Path=..\\Backup\n"
                         "Autoextract Name=ulmo_zip.exe\n"
                         "Autoextract Args=-y -o out\n" +
                             extra);
    }
    fs::path Data(const std::string& relative) const { return m_root.Path() / "Data" / relative; }
    void Write(const fs::path& path, const std::string& content, bool executable = false) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        if (executable) fs::permissions(path, fs::perms::owner_all);
    }
    void WriteBytes(const fs::path& path, const paramgen::Bytes& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void Catalogue(const std::vector<std::string>& entries) {
        std::vector<paramgen::Description> list;
        for (const std::string& e : entries) list.push_back(Parse(e));
        WriteBytes(Data("Eod/KIV.cnf"), paramgen::EncodeCatalogue(20, list));
    }
    std::unique_ptr<CVersion> Make(SVersionOptions options = {}) {
        if (!options.checkSignedFile) options.checkSignedFile = [](const std::string&) { return true; };
        if (!options.checkPackage)
            options.checkPackage = [](const std::string& path, std::span<const std::uint8_t, 16> signature) {
                std::uint8_t expected[16];
                for (int i = 0; i < 16; ++i)
                    expected[i] = static_cast<std::uint8_t>(std::stoi(std::string(kSignature + 2 * i, 2), nullptr, 16));
                std::error_code error;
                return std::memcmp(signature.data(), expected, 16) == 0 && fs::is_regular_file(path, error);
            };
        return std::make_unique<CVersion>(VERSION_COMP, 0, std::move(options));
    }
    std::unique_ptr<CVersion> Started(SVersionOptions options = {}) {
        auto version = Make(std::move(options));
        version->Start();
        return version;
    }
    std::vector<SVersionRecord> Versions(CVersion& version) {
        std::vector<SVersionRecord> records(89);
        int count = 0;
        version.GetCurrentVersions(std::span<SVersionRecord>(records), count);
        records.resize(static_cast<std::size_t>(count));
        return records;
    }
    static std::string Name(const SVersionRecord& r) { return platform::ToUtf8(r.name); }

    testsupport::TestRoot m_root;
    testsupport::FakeModeAccess m_mode;
    AlarmBoard m_alarms;
    LoadingParameters m_parameters;
    ScriptedCentral m_central;
    std::unique_ptr<CVersion> m_version;
};

TEST_F(CVersionTest, WithoutACatalogueNothingGoesIntoService) {
    Settings("Check Version Period=0\n");
    m_version = Started();
    EXPECT_EQ(m_version->Status(), 0);
    EXPECT_EQ(m_version->CheckPeriodSeconds(), 86400);
    EXPECT_EQ(m_version->DownloadTimeoutMs(), 15000u);
    EXPECT_TRUE(WaitFor([&] { return m_alarms.State(kNoValidCatalogueAlarm) == 1; }));
    EXPECT_EQ(m_version->CheckVersions(), 5);
    EXPECT_TRUE(Versions(*m_version).empty());
    std::int32_t version = -1, date = -1;
    m_version->GetBlackListVersion(version, date);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(date, 0);
    EXPECT_EQ(m_version->CheckFilePresence(u"..\\Data\\Eod\\none"), 25);
    Write(Data("Eod/empty"), "");
    EXPECT_EQ(m_version->CheckFilePresence(u"..\\Data\\Eod\\empty"), 16);
    Write(Data("Eod/full"), "x");
    EXPECT_EQ(m_version->CheckFilePresence(u"..\\Data\\Eod\\full"), 0);
    EXPECT_TRUE(m_alarms.Checked().empty());
}

TEST_F(CVersionTest, WithoutTheCentralProxyTheManagerDoesNotStart) {
    m_mode.components.erase(CENTRAL_PROXY_COMP);
    Catalogue({});
    Settings("Standalone Mode=1\n");
    m_version = Started();
    EXPECT_EQ(m_version->Status(), 1);
    EXPECT_TRUE(WaitFor([&] { return m_alarms.State(kNoValidCatalogueAlarm) == 1; }));
    EXPECT_EQ(m_version->CheckVersions(), 1);
}

TEST_F(CVersionTest, StandaloneLoadThenADueFutureIsAppliedByTheCheck) {
    Settings("Standalone Mode=1\n");
    const long soon = platform::NowSeconds() + 60;
    Catalogue({"vtype=1 type=10 location=/EOD name=BLACK ext=012 version=12 date=100",
               "vtype=2 type=10 location=/EOD name=BLACK ext=013 version=13 date=" + std::to_string(soon),
               "vtype=1 type=30 location=/EOD name=FARES ext=004 version=4 date=100"});
    Write(Data("Eod/BLACK.012"), "old");
    Write(Data("Eod/BLACK.013"), "new");
    Write(Data("Eod/FARES.004"), "fares");
    m_version = Started();
    EXPECT_EQ(m_alarms.State(kNoValidCatalogueAlarm), 0);
    std::vector<SVersionRecord> records = Versions(*m_version);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(Name(records[0]), "KIV.cnf");
    EXPECT_EQ(Name(records[1]), "BLACK.012");
    EXPECT_EQ(records[2].future, 1);
    std::int32_t version = 0, date = 0;
    m_version->GetBlackListVersion(version, date);
    EXPECT_EQ(version, 12);
    EXPECT_EQ(date, 100);

    // Nothing due yet: checked, nothing applied.
    EXPECT_EQ(m_version->CheckVersions(), 0);
    ASSERT_TRUE(WaitFor([&] { return m_alarms.Checked().size() == 1; }));
    EXPECT_EQ(m_alarms.Checked()[0], 0);

    platform::ShiftBy(std::chrono::seconds(61));
    EXPECT_EQ(m_version->CheckVersions(), 0);
    ASSERT_TRUE(WaitFor([&] { return m_alarms.Checked().size() == 2; }));
    EXPECT_EQ(m_alarms.Checked()[1], 1);
    m_version->GetBlackListVersion(version, date);
    EXPECT_EQ(version, 13);
    EXPECT_FALSE(fs::exists(Data("Eod/BLACK.012")));
    EXPECT_EQ(m_parameters.loaded.back(), "BLACK.013");
}

// The operational-data receipt finds the version manager and prints its versions' names as they are.
TEST_F(CVersionTest, TheOperationalDataReceiptPrintsTheManagersVersions) {
    Settings("Standalone Mode=1\n");
    const long later = platform::NowSeconds() + 3600;
    Catalogue({"vtype=1 type=30 location=/EOD name=FARES ext=004 version=4 date=100",
               "vtype=2 type=30 location=/EOD name=FARES ext=005 version=5 date=" + std::to_string(later)});
    Write(Data("Eod/FARES.004"), "fares");
    Write(Data("Eod/FARES.005"), "fares");
    m_version = Started();
    const std::vector<ReceiptVersion> versions = m_version->GetReceiptVersions();
    ASSERT_EQ(versions.size(), Versions(*m_version).size());
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[1].name, "FARES.004");
    EXPECT_EQ(versions[1].version, 4);
    EXPECT_EQ(versions[1].date, 100);
    EXPECT_FALSE(versions[1].future);
    EXPECT_TRUE(versions[2].future);

    m_root.WriteFile("Data/Parameters/MaintenanceReceiptPrinter.ini",
                     "[English]\nVersion=Version %d\nState=State %s\n");
    testsupport::FakeReceiptPage page;
    page.texts.Load();
    m_mode.components[RECEIPT_COMP] = &page;
    m_mode.components[VERSION_COMP] = m_version.get();
    COperationalParametersAction operational;
    operational.Generate();
    std::vector<std::string> lines;
    for (const ReceiptLine& line : operational.GetDocument().GetLines())
        if (!line.GetTexts().empty()) lines.push_back(line.GetTexts().front().text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "KIV.cnf");
    const std::vector<std::string> fares(std::find(lines.begin(), lines.end(), "FARES.004"), lines.end());
    EXPECT_EQ(fares, (std::vector<std::string>{"FARES.004", "Version 4", "State A", " ", "FARES.005", "Version 5",
                                               "State F", " "}));
    m_mode.components.erase(VERSION_COMP);
    m_mode.components.erase(RECEIPT_COMP);
}

TEST_F(CVersionTest, AFailingSecondParameterFileLeavesTheContextAsItWas) {
    Settings("Standalone Mode=1\n");
    const std::string due = "date=" + std::to_string(platform::NowSeconds() + 30);
    Catalogue({"vtype=1 type=10 location=/E name=BLACK ext=012 version=12 date=100",
               "vtype=2 type=10 location=/E name=BLACK ext=013 version=13 " + due,
               "vtype=1 type=30 location=/E name=FARES ext=004 version=4 date=100",
               "vtype=2 type=30 location=/E name=FARES ext=005 version=5 " + due});
    for (const char* f : {"BLACK.012", "BLACK.013", "FARES.004", "FARES.005"}) Write(Data(std::string("Eod/") + f), f);
    m_version = Started();
    m_parameters.failing.insert("FARES.005");
    platform::ShiftBy(std::chrono::seconds(31));
    EXPECT_EQ(m_version->CheckVersions(), 26);
    const SVersionContext& context = m_version->Context();
    EXPECT_EQ(context.m_EODDescriptor[10][VERSION_ACTIVE].version, 12);
    EXPECT_EQ(context.m_EODDescriptor[10][VERSION_FUTURE].version, 13);
    EXPECT_EQ(context.m_EODDescriptor[30][VERSION_ACTIVE].version, 4);
    EXPECT_EQ(context.m_EODDescriptor[30][VERSION_FUTURE].version, 5);
    EXPECT_EQ(m_parameters.loaded.back(), "BLACK.012");  // the replaced file loaded again
    EXPECT_TRUE(fs::exists(Data("Eod/BLACK.012")));
}

TEST_F(CVersionTest, MissingFileAtStartInvalidatesTheCatalogue) {
    Settings("Standalone Mode=1\n");
    Catalogue({"vtype=1 type=10 location=/E name=BLACK ext=012 version=12 date=100"});
    Write(Data("Eod/BLACK.012"), "x");
    m_version = Started();
    ASSERT_EQ(Versions(*m_version).size(), 2u);
    m_version->Stop();
    m_version.reset();
    Settings("");
    fs::remove(Data("Eod/BLACK.012"));
    m_version = Started();
    EXPECT_TRUE(Versions(*m_version).empty());
    EXPECT_TRUE(WaitFor([&] { return m_alarms.State(kNoValidCatalogueAlarm) == 1; }));
}

// A fetched catalogue (BLACK 13 and FARES 5 in place of BLACK 12 and FARES 4) applied by the check.
class CVersionApplyTest : public CVersionTest {
protected:
    void SetUp() override {
        Settings("Standalone Mode=1\n");
        Catalogue({"vtype=1 type=10 location=/E name=BLACK ext=012 version=12 date=100",
                   "vtype=1 type=30 location=/E name=FARES ext=004 version=4 date=100"});
        Write(Data("Eod/BLACK.012"), "b12");
        Write(Data("Eod/FARES.004"), "f4");
        m_version = Started();
        Settings("");
    }
    static EodDescriptor Descriptor(int type, const std::u16string& name, int version) {
        EodDescriptor d;
        d.fileType = type;
        d.category = kCategoryParameter;
        d.version = version;
        d.m_componentApplicationDate = 100;
        d.SetName(name);
        d.SetLocation(u"/E/" + name);
        return d;
    }
    // The fetched files lie in the temporary files folder; `missing` is left out.
    void Fetched(const std::string& missing = "") {
        const fs::path folder = m_root.Path() / "Exchange/Download/EOD";
        for (const char* f : {"BLACK.013", "FARES.005", "KIV.cnf"})
            if (missing != f) Write(folder / f, f);
        SIncomingCatalogue& in = m_version->Incoming();
        in.catalogue = m_version->Context().catalogue;
        in.table[10][VERSION_ACTIVE] = Descriptor(10, u"BLACK.013", 13);
        in.table[30][VERSION_ACTIVE] = Descriptor(30, u"FARES.005", 5);
        m_version->SetCatalogueReady(true);
    }
    void ExpectContextKept() {
        const SVersionContext& context = m_version->Context();
        EXPECT_EQ(context.m_EODDescriptor[10][VERSION_ACTIVE].version, 12);
        EXPECT_EQ(context.m_EODDescriptor[30][VERSION_ACTIVE].version, 4);
        EXPECT_EQ(m_root.ReadFile("Data/Eod/BLACK.012"), "b12");
        EXPECT_FALSE(m_version->CatalogueReady());
        EXPECT_TRUE(m_alarms.Checked().empty());
    }
};

TEST_F(CVersionApplyTest, AReadyCatalogueIsPutInPlace) {
    Fetched();
    EXPECT_EQ(m_version->CheckVersions(), 0);
    const SVersionContext& context = m_version->Context();
    EXPECT_EQ(context.m_EODDescriptor[10][VERSION_ACTIVE].version, 13);
    EXPECT_EQ(context.m_EODDescriptor[30][VERSION_ACTIVE].version, 5);
    EXPECT_FALSE(fs::exists(Data("Eod/BLACK.012")));
    EXPECT_EQ(m_root.ReadFile("Data/Eod/KIV.cnf"), "KIV.cnf");
    ASSERT_TRUE(WaitFor([&] { return m_alarms.Checked().size() == 1; }));
    EXPECT_EQ(m_alarms.Checked()[0], 1);
}

TEST_F(CVersionApplyTest, ASecondFileThatCannotBeLoadedLeavesTheContextAndReloadsTheCatalogue) {
    Fetched();
    m_parameters.failing.insert("FARES.005");
    EXPECT_EQ(m_version->CheckVersions(), 5);
    ExpectContextKept();
    // The catalogue in the files folder was read and its files loaded again.
    EXPECT_EQ(m_parameters.loaded.back(), "FARES.004");
}

TEST_F(CVersionApplyTest, AFileThatCannotBeMovedLeavesTheContext) {
    Fetched("FARES.005");
    EXPECT_EQ(m_version->CheckVersions(), 5);
    ExpectContextKept();
}

// A software version due in the future software folder with its package.
class CVersionSoftwareTest : public CVersionTest {
protected:
    void LaySoftware(const std::string& packageScript) {
        Settings("Standalone Mode=1\n");
        const std::string due = "date=" + std::to_string(platform::NowSeconds() + 30);
        Catalogue({"vtype=1 type=6 location=/SOFT name=PROGS ext=001 version=1 date=100",
                   "vtype=2 type=6 location=/SOFT name=PROGS ext=002 version=2 " + due});
        WriteBytes(Data("Eod/PROGS.001"), paramgen::EncodePrograms({Parse("location=bin name=app ext=v1")}));
        WriteBytes(
            Data("Eod/PROGS.002"),
            paramgen::EncodePrograms({Parse("location=bin name=app ext=v2"),
                                      Parse(std::string("location=bin name=ulmo_zip ext=exe sign=") + kSignature)}));
        Write(Data("FutureSoftwares/app.v2"), "application 2");
        Write(Data("FutureSoftwares/ulmo_zip.exe"), packageScript, true);
        Write(m_root.Bin() / "Spawner", "old spawner");
    }
    static std::string UnpackingScript() {
        // Two escapes: a link as a file, and a folder of the tree that leads outside it.
        return "#!/bin/sh\n"
               "mkdir -p out/bin elsewhere/Parameters\n"
               "echo new spawner > out/bin/Spawner\n"
               "echo \"$@\" > ran\n"
               "ln -s /etc/passwd out/bin/ini_kiv\n"
               "echo escaped > elsewhere/Parameters/Spawner.ini\n"
               "ln -s ../elsewhere out/Data\n";
    }
};

TEST_F(CVersionSoftwareTest, ADueVersionIsUnpackedWithBackupsAndConfirmedAtTheNextStart) {
    LaySoftware(UnpackingScript());
    m_version = Started();
    platform::ShiftBy(std::chrono::seconds(31));
    EXPECT_EQ(m_version->CheckVersions(), 0);
    ASSERT_TRUE(WaitFor([&] { return m_alarms.Checked().size() == 1; }));
    EXPECT_EQ(m_alarms.Checked()[0], 1);
    EXPECT_TRUE(WaitFor([&] { return m_alarms.State(kSoftwareToConfirmAlarm) == 1; }));
    EXPECT_EQ(m_root.ReadFile("Data/Softwares/app.v2"), "application 2");
    EXPECT_EQ(m_root.ReadFile("Data/Softwares/ran"), "-y -o out\n");
    EXPECT_FALSE(fs::exists(Data("Softwares/ulmo_zip.exe")));
    EXPECT_EQ(m_root.ReadFile("bin/Spawner"), "new spawner\n");
    EXPECT_EQ(m_root.ReadFile("Backup/bin/spawner.exe.bak"), "old spawner");
    // Neither the link in the unpacked tree nor a file reached through a folder leading outside it is installed.
    EXPECT_FALSE(fs::exists(m_root.Bin() / "ini_kiv"));
    EXPECT_FALSE(fs::exists(Data("Parameters/Spawner.ini")));
    std::vector<SVersionRecord> records = Versions(*m_version);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(Name(records[1]), "PROGS.001");
    EXPECT_EQ(records[1].future, 0);
    EXPECT_EQ(Name(records[2]), "PROGS.002");
    EXPECT_EQ(records[2].future, 1);

    m_version->Stop();
    m_version = Started();
    records = Versions(*m_version);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Name(records[1]), "PROGS.002");
    EXPECT_EQ(m_version->Context().backupSoftware.version, -1);
}

TEST_F(CVersionSoftwareTest, ARestoredOldSoftwareIsRolledBack) {
    LaySoftware(UnpackingScript());
    m_version = Started();
    platform::ShiftBy(std::chrono::seconds(31));
    ASSERT_EQ(m_version->CheckVersions(), 0);
    m_version->Stop();
    m_mode.oldSoftwareRestored = true;
    m_version = Started();
    std::vector<SVersionRecord> records = Versions(*m_version);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Name(records[1]), "PROGS.001");
}

TEST_F(CVersionSoftwareTest, AWronglySignedOrHungPackageIsNotInstalled) {
    struct Case {
        const char* what;
        std::string script;
        bool badSignature;
        bool link = false;
    };
    const std::vector<Case> cases = {
        {"bad signature", UnpackingScript(), true},
        {"hangs", "#!/bin/sh\nmkdir -p out/bin\necho new spawner > out/bin/Spawner\nexec sleep 60\n", false},
        {"fails", "#!/bin/sh\nmkdir -p out/bin\necho new spawner > out/bin/Spawner\nexit 3\n", false},
        {"a link to a script", UnpackingScript(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LaySoftware(c.script);
        if (c.link) {
            fs::rename(Data("FutureSoftwares/ulmo_zip.exe"), m_root.Path() / "script.sh");
            fs::create_symlink(m_root.Path() / "script.sh", Data("FutureSoftwares/ulmo_zip.exe"));
        }
        SVersionOptions options;
        options.packageTimeout = std::chrono::milliseconds(300);
        if (c.badSignature)
            options.checkPackage = [](const std::string&, std::span<const std::uint8_t, 16>) { return false; };
        m_version = Started(std::move(options));
        platform::ShiftBy(std::chrono::seconds(31));
        EXPECT_EQ(m_version->CheckVersions(), 0);
        EXPECT_FALSE(fs::exists(Data("Softwares/ran")));
        EXPECT_EQ(m_root.ReadFile("bin/Spawner"), "old spawner");
        EXPECT_EQ(m_version->Context().backupSoftware.version, -1);
        // No package ran: the new list is current without a confirmation.
        EXPECT_EQ(m_version->Context().m_EODDescriptor[6][VERSION_ACTIVE].version, 2);
        EXPECT_EQ(m_version->Context().m_EODDescriptor[6][VERSION_ACTIVE].activated, 0);
        m_version->Stop();
        m_version.reset();
        platform::ResetClockOffsets();
        fs::remove_all(Data("Context"));
        fs::remove_all(Data("ContextBackup"));
        fs::remove_all(Data("Softwares"));
    }
}

// The central proxy as the download meets it: it keeps each fetch asked for and the
// reports; the tests deliver the files and the parameters' check answers themselves.
class CVersionDownloadTest : public CVersionTest {
protected:
    CVersionDownloadTest() { CDispatcher::GetInstance().Subscribe(VERSION_COMP, AUTO_EVENT, &m_downloads); }
    ~CVersionDownloadTest() override {
        // Stopped while the central link it reports to still exists.
        if (m_version) m_version->Stop();
        m_version.reset();
        CDispatcher::GetInstance().Unsubscribe(&m_downloads);
    }

    // A current catalogue on disk, loaded at start; downloads compare against it.
    void StartOnCatalogue(const std::string& extraSettings) {
        Settings("Standalone Mode=1\nPeriod Between Two MCF=0\n" + extraSettings);
        Catalogue({"vtype=1 type=10 location=/EOD name=BLACK ext=012 version=12 date=100"});
        Write(Data("Eod/BLACK.012"), "old");
        m_version = Started();
        ASSERT_EQ(Versions(*m_version).size(), 2u);
        // Past the minimum delay after the catalogue's application.
        platform::ShiftBy(std::chrono::seconds(10));
    }
    void Link(std::int16_t status) {
        CKIVEvent event(CENTRAL_PROXY_COMP, STATUS_EVENT);
        event.SetUserType(CENTRAL_EVT_STATUS);
        event.SetStatus(status);
        m_lastResult = m_version->OnEvent(event);
    }
    // The central proxy's received-file event for the file now in `path`.
    int Received(const std::string& path, std::int16_t status = 0) {
        CKIVEvent event(CENTRAL_PROXY_COMP, STATUS_EVENT);
        event.SetUserType(CENTRAL_EVT_RECFILE);
        event.SetStatus(status);
        auto block = std::make_unique<SCentralReceivedFile>();
        const std::u16string wide = platform::ToUtf16(path);
        std::copy(wide.begin(), wide.end(), block->fileName);
        event.AddData(kCentralRecFileBlockTag, block.get(), sizeof(SCentralReceivedFile));
        return m_version->OnEvent(event);
    }
    // The parameters component's answer to the check of `path`.
    int Checked(const std::string& path, std::int16_t status = 0) {
        CKIVEvent event(PARAM_COMP, RETURN_EVENT);
        event.SetUserType(0);
        event.SetStatus(status);
        event.AddStdWString(0, platform::ToUtf16(path));
        return m_version->OnEvent(event);
    }
    std::vector<std::pair<std::string, std::string>> Demands() {
        std::lock_guard<std::mutex> lock(m_central.m_mutex);
        return m_central.demands;
    }
    std::vector<std::pair<int, int>> Statuses() {
        std::lock_guard<std::mutex> lock(m_central.m_mutex);
        return m_central.statuses;
    }
    // The end statuses of the downloads posted so far.
    std::vector<int> Ends() {
        std::vector<int> ends;
        for (const auto& e : m_downloads.Of(AUTO_EVENT))
            if (e.userType == VERSION_EVT_USERTYPE_DOWNLOAD_END) ends.push_back(e.status);
        return ends;
    }
    void WriteCatalogueTo(const std::string& relative, const std::vector<std::string>& entries) {
        std::vector<paramgen::Description> list;
        for (const std::string& e : entries) list.push_back(Parse(e));
        WriteBytes(m_root.Path() / relative, paramgen::EncodeCatalogue(20, list));
    }

    const std::string kTemp = "..\\Exchange\\Download\\EOD\\";
    testsupport::EventRecorder m_downloads;
    int m_lastResult = -1;
};

TEST_F(CVersionDownloadTest, AnIdenticalCatalogueEndsWithNothingReadyAndASecondRequestIsRefused) {
    StartOnCatalogue("");
    Link(0);
    EXPECT_EQ(m_lastResult, 0);
    ASSERT_EQ(Demands().size(), 1u);
    EXPECT_EQ(Demands()[0].second, "KIV.cnf") << "no EOD folder yet";
    EXPECT_TRUE(m_version->DownloadInProgress());
    Link(0);
    EXPECT_EQ(m_lastResult, 3) << "already running";
    EXPECT_EQ(Received(kTemp + "other.cnf"), 2) << "not pending";

    fs::copy_file(Data("Eod/KIV.cnf"), m_root.Path() / "Exchange/Download/EOD/KIV.cnf");
    EXPECT_EQ(Received(kTemp + "KIV.cnf"), 0);
    EXPECT_EQ(Checked(kTemp + "KIV.cnf"), 0);
    EXPECT_FALSE(m_version->DownloadInProgress());
    EXPECT_FALSE(m_version->CatalogueReady());
    EXPECT_FALSE(fs::exists(m_root.Path() / "Exchange/Download/EOD/KIV.cnf")) << "the fetched copy goes";
    ASSERT_TRUE(WaitFor([&] { return !Ends().empty(); }));
    EXPECT_EQ(Ends(), std::vector<int>{1});
    EXPECT_EQ(m_alarms.State(kVersionToCheckAlarm), 0);
    EXPECT_EQ(Statuses().back(), (std::pair<int, int>{20, 0}));
}

TEST_F(CVersionDownloadTest, AChangedParameterFileIsFetchedCheckedAndMakesTheCatalogueReady) {
    StartOnCatalogue("Control Version=0\n");
    Link(0);
    WriteCatalogueTo("Exchange/Download/EOD/KIV.cnf",
                     {"vtype=1 type=10 location=/EOD name=BLACK ext=013 version=13 date=100"});
    EXPECT_EQ(Received(kTemp + "KIV.cnf"), 0);
    EXPECT_EQ(Checked(kTemp + "KIV.cnf"), 0);
    ASSERT_EQ(Demands().size(), 2u);
    EXPECT_EQ(Demands()[1].second, "/EOD/BLACK.013") << "the catalogue's location (no EOD folder yet)";
    EXPECT_TRUE(m_version->CatalogueReady());
    // Delivered empty first: fetched again (16).
    m_root.WriteFile("Exchange/Download/EOD/BLACK.013", "");
    EXPECT_EQ(Received(kTemp + "BLACK.013"), 16);
    EXPECT_EQ(Demands().size(), 3u);
    m_root.WriteFile("Exchange/Download/EOD/BLACK.013", "new");
    EXPECT_EQ(Received(kTemp + "BLACK.013"), 0);
    EXPECT_EQ(Checked(kTemp + "BLACK.013"), 0);
    EXPECT_FALSE(m_version->DownloadInProgress());
    EXPECT_TRUE(WaitFor([&] { return m_alarms.State(kVersionToCheckAlarm) == 1; })) << "the mode manager applies it";
}

TEST_F(CVersionDownloadTest, RefusalsAndFailuresEndTheDownloadWithTheirCodes) {
    StartOnCatalogue("Control Version=0\n");
    // A future version without its current one.
    Link(0);
    WriteCatalogueTo("Exchange/Download/EOD/KIV.cnf",
                     {"vtype=2 type=11 location=/EOD name=AGENT ext=002 version=2 date=100"});
    EXPECT_EQ(Received(kTemp + "KIV.cnf"), 0);
    EXPECT_EQ(Checked(kTemp + "KIV.cnf"), 5) << "the reader refuses it";
    EXPECT_FALSE(m_version->CatalogueReady());

    // Refused by its check until no retry is left: fetched three times in all, then cancelled.
    for (int i = 0; i < 5 && m_version->DownloadInProgress(); ++i) {
        WriteCatalogueTo("Exchange/Download/EOD/KIV.cnf", {});
        ASSERT_EQ(Received(kTemp + "KIV.cnf"), 0);
        (void)Checked(kTemp + "KIV.cnf", 26);
    }
    EXPECT_FALSE(m_version->DownloadInProgress());
    EXPECT_EQ(Demands().size(), 3u);
    EXPECT_EQ(Versions(*m_version).size(), 2u) << "Previous EOD restored";
    const auto statuses = Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), std::pair<int, int>{20, 1}), statuses.end()) << "EODFAI 1";

    // The link lost mid-download cancels with 70.
    Link(0);
    ASSERT_TRUE(m_version->DownloadInProgress());
    Link(39);
    EXPECT_FALSE(m_version->DownloadInProgress());
}

TEST_F(CVersionDownloadTest, ADownloadNobodyAnswersEndsAtItsTimeOut) {
    StartOnCatalogue("Timeout Downloading=1\n");
    Link(0);
    ASSERT_TRUE(m_version->DownloadInProgress());
    // The timer's routine runs on the thread that armed it, here this one, while it waits alertably.
    ASSERT_TRUE(WaitFor([&] {
        (void)platform::SleepAlertable(std::chrono::milliseconds(50));
        return !m_version->DownloadInProgress();
    })) << "Download maximum delay reached";
    const auto statuses = Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), std::pair<int, int>{20, 1}), statuses.end()) << "EODFAI 1";
    EXPECT_EQ(Versions(*m_version).size(), 2u) << "the current catalogue stays";
    // The file arriving late is ignored.
    WriteCatalogueTo("Exchange/Download/EOD/KIV.cnf",
                     {"vtype=1 type=10 location=/EOD name=BLACK ext=013 version=13 date=100"});
    EXPECT_EQ(Received(kTemp + "KIV.cnf"), 0);
    EXPECT_FALSE(m_version->CatalogueReady());
    Link(0);
    EXPECT_EQ(m_lastResult, 0) << "a later download starts again";
}

TEST_F(CVersionDownloadTest, TheCentralSystemsRequestIsAnsweredWithItsCompletion) {
    StartOnCatalogue("");
    // Within the minimum delay: refused, COMEOD 3.
    Settings("Standalone Mode=1\nPeriod Between Two MCF=5\n");
    m_version->Stop();
    m_version = Started();
    CKIVEvent early(CENTRAL_PROXY_COMP, STATUS_EVENT);
    early.SetUserType(CENTRAL_EVT_INIT_DL_EOD);
    EXPECT_EQ(m_version->OnEvent(early), 3);
    {
        std::lock_guard<std::mutex> lock(m_central.m_mutex);
        ASSERT_FALSE(m_central.completions.empty());
        EXPECT_EQ(m_central.completions.back(), (std::pair<int, int>{0, 3}));
    }
    platform::ShiftBy(std::chrono::seconds(301));
    CKIVEvent request(CENTRAL_PROXY_COMP, STATUS_EVENT);
    request.SetUserType(CENTRAL_EVT_INIT_DL_EOD);
    EXPECT_EQ(m_version->OnEvent(request), 0);
    fs::copy_file(Data("Eod/KIV.cnf"), m_root.Path() / "Exchange/Download/EOD/KIV.cnf");
    EXPECT_EQ(Received(kTemp + "KIV.cnf"), 0);
    EXPECT_EQ(Checked(kTemp + "KIV.cnf"), 0);
    std::lock_guard<std::mutex> lock(m_central.m_mutex);
    ASSERT_FALSE(m_central.completions.empty());
    EXPECT_EQ(m_central.completions.back(), (std::pair<int, int>{0, 1})) << "COMEOD 1";
}

class CVersionPortableUnitTest : public CVersionDownloadTest {
protected:
    CVersionPortableUnitTest() {
        // The portable unit's folder; its FTP server is not needed to read it.
        fs::create_directories(m_root.Path() / "PPU");
    }
    void StartWithPortableUnit() { StartOnCatalogue("Control Version=0\n[PPU]\nEnable PPU=1\nPPUPath=..\\PPU\n"); }
    void SessionEnded() {
        CKIVEvent event(DISK_COMP, AUTO_EVENT);
        event.SetUserType(0);
        (void)m_version->OnEvent(event);
    }
    const std::string kPpu = "..\\PPU\\";
};

TEST_F(CVersionPortableUnitTest, AFolderWithoutACatalogueStartsNothing) {
    StartWithPortableUnit();
    SessionEnded();
    EXPECT_FALSE(m_version->DownloadInProgress());
    EXPECT_FALSE(m_version->CheckingPortableUnitFiles());
    EXPECT_FALSE(m_version->PortableUnitReminder());
}

TEST_F(CVersionPortableUnitTest, AnUploadDuringADownloadIsTakenOnceTheDownloadEnds) {
    StartWithPortableUnit();
    Link(0);
    ASSERT_TRUE(m_version->DownloadInProgress());
    fs::copy_file(Data("Eod/KIV.cnf"), m_root.Path() / "PPU/KIV.cnf");
    SessionEnded();
    EXPECT_TRUE(m_version->PortableUnitReminder());
    EXPECT_FALSE(m_version->CheckingPortableUnitFiles());

    Link(39);  // the download is cancelled: the portable unit's files are taken
    EXPECT_TRUE(m_version->DownloadInProgress());
    EXPECT_TRUE(m_version->CheckingPortableUnitFiles());
    EXPECT_FALSE(m_version->PortableUnitReminder());

    // The same catalogue as the current one: nothing is applied and the update ends.
    EXPECT_EQ(Checked(kPpu + "KIV.cnf"), 0);
    EXPECT_FALSE(m_version->DownloadInProgress());
    EXPECT_FALSE(m_version->CheckingPortableUnitFiles());
    EXPECT_FALSE(m_version->CatalogueReady());
}

TEST_F(CVersionPortableUnitTest, ACatalogueNamingFilesTheFolderLacksIsRefused) {
    StartWithPortableUnit();
    WriteCatalogueTo("PPU/KIV.cnf", {"vtype=1 type=10 location=/EOD name=BLACK ext=013 version=13 date=100"});
    SessionEnded();
    ASSERT_TRUE(m_version->CheckingPortableUnitFiles());
    EXPECT_EQ(Checked(kPpu + "KIV.cnf"), 5) << "MCF in PPU folder requests some files that are missing";
    EXPECT_FALSE(m_version->DownloadInProgress());
    EXPECT_FALSE(m_version->CatalogueReady());
    EXPECT_EQ(Versions(*m_version).size(), 2u);
}

TEST_F(CVersionDownloadTest, AnAppliedCatalogueTellsTheUserInterfaceItsThreeParameterFiles) {
    StartOnCatalogue("Control Version=0\n");
    g_KIVMMIVersion.Clear();
    Link(0);
    WriteCatalogueTo("Exchange/Download/EOD/KIV.cnf",
                     {"vtype=1 type=10 location=/EOD name=BLACK ext=012 version=12 date=100",
                      "vtype=1 type=30 location=/EOD name=network ext=042 version=42 date=100"});
    EXPECT_EQ(Received(kTemp + "KIV.cnf"), 0);
    EXPECT_EQ(Checked(kTemp + "KIV.cnf"), 0);
    m_root.WriteFile("Exchange/Download/EOD/network.042", "net");
    EXPECT_EQ(Received(kTemp + "network.042"), 0);
    EXPECT_EQ(Checked(kTemp + "network.042"), 0);
    ASSERT_FALSE(m_version->DownloadInProgress());
    SParameterFileNames names;
    std::uint64_t mark = 0;
    EXPECT_FALSE(g_KIVMMIVersion.Pending(names, mark)) << "not before the application";
    EXPECT_EQ(m_version->CheckVersions(), 0);
    ASSERT_TRUE(g_KIVMMIVersion.Pending(names, mark));
    EXPECT_EQ(platform::ToUtf8(names.network), "network.042");
    EXPECT_TRUE(names.ulmogui.empty());
    g_KIVMMIVersion.Clear();
}

}  // namespace

namespace {

TEST_F(CVersionDownloadTest, TheAgentsDownloadAnswersNotConnectedWhileTheLinkIsDownAndStartsOnceItIsUp) {
    StartOnCatalogue("");
    // Before any link report the download is tried.
    EXPECT_EQ(m_version->DownloadEODbyAgent(), IModeVersion::kDownloadStarted);
    EXPECT_EQ(Demands().size(), 1u);
    EXPECT_EQ(m_version->DownloadEODbyAgent(), 3) << "already running";
    Link(1);  // down: the running download is cancelled
    EXPECT_FALSE(m_version->DownloadInProgress());
    EXPECT_EQ(m_version->DownloadEODbyAgent(), IModeVersion::kDownloadCentralNotConnected);
    EXPECT_EQ(Demands().size(), 1u) << "nothing fetched";
    Link(0);  // up: the link-up download starts
    EXPECT_TRUE(m_version->DownloadInProgress());
    EXPECT_EQ(Demands().size(), 2u);
}

}  // namespace

namespace {

// The software package of a program list fetched by the central system's request: in the slot
// the machine's logical id gives it, or at once.
class CVersionTimeSlotTest : public CVersionDownloadTest {
protected:
    // INIEOD, then a catalogue naming program list PROGS.002 (a program file and the package),
    // fetched and checked; what is asked for next is the list's program files.
    void FetchProgramList(int logicalId, int slotSeconds, const std::string& timeout = "15") {
        m_mode.logicalId = logicalId;
        StartOnCatalogue("Control Version=0\nTimeSlotForDownload=" + std::to_string(slotSeconds) +
                         "\nTimeout Downloading=" + timeout + "\n");
        CKIVEvent request(CENTRAL_PROXY_COMP, STATUS_EVENT);
        request.SetUserType(CENTRAL_EVT_INIT_DL_EOD);
        ASSERT_EQ(m_version->OnEvent(request), 0);
        WriteCatalogueTo("Exchange/Download/EOD/KIV.cnf",
                         {"vtype=1 type=10 location=/EOD name=BLACK ext=012 version=12 date=100",
                          "vtype=1 type=6 location=/SOFT name=PROGS ext=002 version=2 date=100"});
        ASSERT_EQ(Received(kTemp + "KIV.cnf"), 0);
        ASSERT_EQ(Checked(kTemp + "KIV.cnf"), 0);
        WriteBytes(
            m_root.Path() / "Exchange/Download/EOD/PROGS.002",
            paramgen::EncodePrograms({Parse("location=bin name=app ext=v2"),
                                      Parse(std::string("location=bin name=ulmo_zip ext=exe sign=") + kSignature)}));
        ASSERT_EQ(Received(kTemp + "PROGS.002"), 0);
        ASSERT_EQ(Checked(kTemp + "PROGS.002"), 0);
    }
    bool PackageAskedFor() {
        for (const auto& [folder, remote] : Demands())
            if (remote.ends_with("ulmo_zip.exe")) return folder.find("Softwares") != std::string::npos;
        return false;
    }
    bool ProgramFileAskedFor() {
        for (const auto& demand : Demands())
            if (demand.second.ends_with("app.v2")) return true;
        return false;
    }
};

TEST_F(CVersionTimeSlotTest, ThePackageIsFetchedAtOnceWithoutASlot) {
    struct Case {
        const char* what;
        int logicalId;
        int slotSeconds;
    };
    for (const Case& c : {Case{"logical id 20: slot 0 of 10", 20, 5}, Case{"a slot of 0 seconds", 21, 0}}) {
        SCOPED_TRACE(c.what);
        FetchProgramList(c.logicalId, c.slotSeconds);
        EXPECT_TRUE(ProgramFileAskedFor());
        EXPECT_TRUE(PackageAskedFor()) << "asked for with the list's other program files";
        EXPECT_TRUE(m_version->DownloadInProgress());
        m_version->Stop();
        m_version.reset();
        std::lock_guard<std::mutex> lock(m_central.m_mutex);
        m_central.demands.clear();
    }
}

TEST_F(CVersionTimeSlotTest, AnArmedSlotDelaysThePackageAndExtendsTheDownloadTimer) {
    // Logical id 23 with slots of 1 s: the package waits 3 s, longer than the 1 s time-out alone.
    FetchProgramList(23, 1, "1");
    EXPECT_TRUE(ProgramFileAskedFor());
    EXPECT_FALSE(PackageAskedFor()) << "waits for its slot";
    // The timers' routines run on this thread, which armed them, while it waits alertably. A time-out
    // that came first would cancel the slot, and the package would never be asked for.
    ASSERT_TRUE(WaitFor(
        [&] {
            (void)platform::SleepAlertable(std::chrono::milliseconds(50));
            return !m_version->DownloadInProgress();
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(PackageAskedFor()) << "asked for in its slot, before the time-out that covers it";
    const auto statuses = Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), std::pair<int, int>{20, 1}), statuses.end())
        << "then ended by the time-out (EODFAI 1), nothing came";
}

// The package carries no waiver: its check's refusal fetches it again like any other file.
TEST_F(CVersionTimeSlotTest, ARefusedPackageIsFetchedAgain) {
    FetchProgramList(20, 0);
    ASSERT_TRUE(PackageAskedFor());
    const std::string package = "..\\Exchange\\Download\\Softwares\\ulmo_zip.exe";
    m_root.WriteFile("Exchange/Download/Softwares/ulmo_zip.exe", "#!/bin/sh\n");
    ASSERT_EQ(Received(package), 0);
    const std::size_t asked = Demands().size();
    EXPECT_EQ(Checked(package, 26), 26);
    EXPECT_EQ(Demands().size(), asked + 1);
    EXPECT_TRUE(m_version->DownloadInProgress());
}

// A local update whose check is never answered ends at the download time-out.
TEST_F(CVersionPortableUnitTest, AnUnansweredCheckOfTheFolderEndsAtTheTimeOut) {
    StartOnCatalogue("Control Version=0\nTimeout Downloading=1\n[PPU]\nEnable PPU=1\nPPUPath=..\\PPU\n");
    fs::copy_file(Data("Eod/KIV.cnf"), m_root.Path() / "PPU/KIV.cnf");
    SessionEnded();
    ASSERT_TRUE(m_version->CheckingPortableUnitFiles());
    ASSERT_TRUE(WaitFor([&] {
        (void)platform::SleepAlertable(std::chrono::milliseconds(50));
        return !m_version->DownloadInProgress();
    }));
    EXPECT_FALSE(m_version->CheckingPortableUnitFiles());
    Link(0);
    EXPECT_EQ(m_lastResult, 0) << "a later download is not refused with 3";
}

// A portable unit lays a catalogue and its file on the portable-unit FTP service with the curl
// program; its QUIT starts the update, which the next check applies.
TEST_F(CVersionPortableUnitTest, AnUploadByCurlIsCheckedAndAppliedByTheNextCheck) {
    const fs::path home = m_root.Path() / "PPU";
    StartOnCatalogue(
        "Control Version=0\nLocal EOD Update=1\n[PPU]\nEnable PPU=1\nPPUPath=..\\PPU\nFTPport=0\n"
        "User Name=agent\nPassword=s3cret\nStartPath=" +
        home.string() + "\n");
    ASSERT_TRUE(WaitFor([&] { return m_version->PortableUnitPort() != 0; }));
    // The service posts the end of a session while the version manager is there to take it.
    m_mode.PutComponent(VERSION_COMP, m_version.get());
    const std::string url = "ftp://127.0.0.1:" + std::to_string(m_version->PortableUnitPort()) + "/";
    const auto upload = [&](const std::string& name) {
        int exitCode = -1;
        testsupport::RunProgram({"curl", "-sS", "--user", "agent:s3cret", "-T", (m_root.Path() / name).string(), url},
                                &exitCode);
        EXPECT_EQ(exitCode, 0) << name;
    };
    m_root.WriteFile("BLACK.013", "new");
    WriteCatalogueTo("KIV.cnf", {"vtype=1 type=10 location=/EOD name=BLACK ext=013 version=13 date=100"});
    // The file first: that session's end finds no catalogue and starts nothing.
    upload("BLACK.013");
    upload("KIV.cnf");
    ASSERT_TRUE(WaitFor([&] { return m_version->CheckingPortableUnitFiles(); })) << "the second QUIT";
    EXPECT_EQ(Checked(kPpu + "KIV.cnf"), 0);
    EXPECT_TRUE(Demands().size() == 0u) << "nothing fetched from the central system";
    EXPECT_FALSE(m_version->DownloadInProgress());
    ASSERT_TRUE(m_version->CatalogueReady());
    EXPECT_TRUE(WaitFor([&] { return m_alarms.State(kVersionToCheckAlarm) == 1; }));

    EXPECT_EQ(m_version->CheckVersions(), 0);
    EXPECT_EQ(m_root.ReadFile("Data/Eod/BLACK.013"), "new");
    EXPECT_FALSE(fs::exists(Data("Eod/BLACK.012")));
    EXPECT_FALSE(fs::exists(home / "KIV.cnf")) << "the portable unit's folder is cleared";
    EXPECT_FALSE(m_version->CheckingPortableUnitFiles());
    std::int32_t version = 0, date = 0;
    m_version->GetBlackListVersion(version, date);
    EXPECT_EQ(version, 13);
    m_mode.RemoveComponent(VERSION_COMP);
}

}  // namespace
