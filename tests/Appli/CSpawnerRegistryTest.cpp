#include "Appli/CSpawnerRegistry.h"

#include "kivtools/CTrace.h"
#include "platform/Registry.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace reg = platform::registry;

namespace {

class SpawnerRegistryTest : public ::testing::Test {
protected:
    SpawnerRegistryTest() {
        m_trace = std::make_unique<CTrace>("Spawner", CTrace::kPrintf);
        // The trace moved to the test program's folder; the relative paths live under the root.
        std::filesystem::current_path(m_root.Bin());
    }
    ~SpawnerRegistryTest() override { m_trace.reset(); }

    const std::string m_key = CSpawnerRegistry::KeyPath();
    testsupport::TestRoot m_root;
    std::unique_ptr<CTrace> m_trace;

    std::string TraceText() const { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/Spawner.txt"); }
    std::optional<std::uint32_t> Dword(std::string_view name) const { return reg::GetDword(m_key, name); }
};

TEST_F(SpawnerRegistryTest, KeyPathIsTheSpawnerKey) {
    EXPECT_EQ(CSpawnerRegistry::KeyPath(), "SOFTWARE\\VORDANE_OZK\\VOG\\SPAWN\\");
}

TEST_F(SpawnerRegistryTest, FirstStartWithoutKeyWritesOnlyOnceTheMainLoopCreatedIt) {
    CSpawnerRegistry spawner(*m_trace);
    spawner.GetSpawnerResult();
    spawner.WriteStartupDateTime();
    spawner.SetExitProperly(false);
    EXPECT_FALSE(reg::KeyExists(m_key));
    EXPECT_EQ(spawner.GetVGLanguage(), 0u);
    EXPECT_EQ(spawner.GetLastResetARTime(), 0u);
    EXPECT_EQ(spawner.SoftwareChanged(), 0u);

    spawner.ClearSoftwareError();  // creates the key, writes nothing that time
    ASSERT_TRUE(reg::KeyExists(m_key));
    EXPECT_TRUE(reg::EnumValues(m_key).empty());

    spawner.SetSpawnerCommand(false, 0);
    const auto values = reg::EnumValues(m_key);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].name, "SoftwareError");
    EXPECT_EQ(values[1].name, "SoftwareChange");
    EXPECT_EQ(values[2].name, "SoftwareOldRestored");
    EXPECT_EQ(values[3].name, "SoftwareChanged");

    spawner.SetExitProperly(true);
    EXPECT_EQ(Dword("KivExitProperly"), 1u);
    spawner.WriteStartupDateTime();
    EXPECT_TRUE(reg::GetString(m_key, "StartupDateTime").has_value());
    EXPECT_NE(TraceText().find("StartupDateTime sucessfully writtten in registry"), std::string::npos);
}

TEST_F(SpawnerRegistryTest, SoftwareChangedIsReadAndAcknowledgedAtShutdown) {
    ASSERT_TRUE(reg::CreateKey(m_key));
    reg::SetDword(m_key, "SoftwareChanged", 1);
    reg::SetDword(m_key, "SoftwareOldRestored", 0);
    reg::SetDword(m_key, "SoftwareError", 1);
    CSpawnerRegistry spawner(*m_trace);
    spawner.GetSpawnerResult();
    EXPECT_EQ(spawner.SoftwareChanged(), 1u);
    EXPECT_EQ(spawner.SoftwareOldRestored(), 0u);
    EXPECT_NE(TraceText().find("CMode::GetSpawnerResult - Software Updated (cf arg):"), std::string::npos);

    spawner.ClearSoftwareError();
    EXPECT_EQ(Dword("SoftwareError"), 0u);

    spawner.SetSpawnerCommand(true, 1);
    EXPECT_EQ(Dword("SoftwareError"), 1u);
    EXPECT_EQ(Dword("SoftwareChange"), 1u);
    EXPECT_EQ(Dword("SoftwareChanged"), 0u);
    EXPECT_EQ(Dword("SoftwareOldRestored"), 0u);
}

TEST_F(SpawnerRegistryTest, MissingValueLeavesItsMirrorUnchanged) {
    ASSERT_TRUE(reg::CreateKey(m_key));
    reg::SetDword(m_key, "SoftwareChanged", 3);
    CSpawnerRegistry spawner(*m_trace);
    spawner.GetSpawnerResult();
    reg::DeleteValue(m_key, "SoftwareChanged");
    spawner.GetSpawnerResult();
    EXPECT_EQ(spawner.SoftwareChanged(), 3u);
}

TEST_F(SpawnerRegistryTest, LanguageAndResetTimeMirrorsFollowTheKey) {
    ASSERT_TRUE(reg::CreateKey(m_key));
    CSpawnerRegistry spawner(*m_trace);
    spawner.WriteVGLanguage(2);
    EXPECT_EQ(spawner.VGLanguage(), 0u);  // writing leaves the mirror alone
    EXPECT_EQ(spawner.GetVGLanguage(), 2u);
    reg::DeleteValue(m_key, "VoiceGuidanceLanguage");
    EXPECT_EQ(spawner.GetVGLanguage(), 0u);

    reg::SetDword(m_key, "LastResetARTime", 1400000000u);
    EXPECT_EQ(spawner.GetLastResetARTime(), 1400000000u);
    reg::DeleteValue(m_key, "LastResetARTime");
    EXPECT_EQ(spawner.GetLastResetARTime(), 0u);
}

TEST_F(SpawnerRegistryTest, ExBoxIndexesMapToTheirNamesAndOthersAreIgnored) {
    ASSERT_TRUE(reg::CreateKey(m_key));
    CSpawnerRegistry spawner(*m_trace);
    const char* names[] = {"exCashBox", "exCoinBox", "exHopper0", "exHopper1", "exHopper2"};
    for (int i = 0; i < 5; ++i) spawner.WriteExBox(i, 100u + static_cast<unsigned>(i));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Dword(names[i]), 100u + static_cast<unsigned>(i)) << names[i];
        EXPECT_EQ(spawner.GetExBox(i), 100u + static_cast<unsigned>(i));
    }
    spawner.WriteExBox(5, 7);
    spawner.WriteExBox(-1, 7);
    EXPECT_EQ(reg::EnumValues(m_key).size(), 5u);
    EXPECT_EQ(spawner.GetExBox(5), 0u);
    EXPECT_EQ(spawner.GetExBox(-1), 0u);
}

TEST_F(SpawnerRegistryTest, StartupDateTimeFormat) {
    std::tm local{};
    local.tm_year = 2014 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 7;
    local.tm_hour = 6;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    EXPECT_EQ(CSpawnerRegistry::FormatStartupDateTime(std::mktime(&local)), "2014-03-07@06h05m09s");
}

TEST_F(SpawnerRegistryTest, RestoreOldSpawnerMovesEachBackupIndependently) {
    // Program folder <root>/out/bin, so "..\..\out_backup\" is <root>/out_backup.
    const std::filesystem::path bin = m_root.Path() / "out" / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(m_root.Path() / "out" / "Data" / "Parameters");
    std::filesystem::current_path(bin);
    m_root.WriteFile("out_backup/bin/spawner.exe.bak", "new spawner");
    m_root.WriteFile("out/bin/Spawner", "old spawner");
    m_root.WriteFile("out_backup/bin/ini_kiv.exe.bak", "screen");

    CSpawnerRegistry spawner(*m_trace);
    spawner.RestoreOldSpawner();
    // Where the software update installs the programs: "X.exe" is the file X.
    EXPECT_EQ(m_root.ReadFile("out/bin/Spawner"), "new spawner");
    EXPECT_FALSE(std::filesystem::exists(m_root.Path() / "out_backup/bin/spawner.exe.bak"));
    EXPECT_EQ(m_root.ReadFile("out/bin/ini_kiv"), "screen");
    EXPECT_FALSE(std::filesystem::exists(bin / "Spawner.exe"));
    EXPECT_FALSE(std::filesystem::exists(bin / "ini_kiv.exe"));
    EXPECT_FALSE(std::filesystem::exists(m_root.Path() / "out/Data/Parameters/Spawner.ini"));
    const std::string text = TraceText();
    EXPECT_NE(text.find("CMode::RestoreOldSpawner - Spawner.exe sucessfully restored"), std::string::npos);
    EXPECT_NE(text.find("CMode::RestoreOldSpawner - Failed to restore Spawner.ini"), std::string::npos);
    EXPECT_NE(text.find("CMode::RestoreOldSpawner - ini_kiv.exe sucessfully restored"), std::string::npos);

    spawner.RestoreOldSpawner();  // nothing left to restore
    const std::string again = TraceText().substr(text.size());
    EXPECT_NE(again.find("Failed to restore Spawner.exe"), std::string::npos);
    EXPECT_NE(again.find("Failed to restore Spawner.ini"), std::string::npos);
    EXPECT_NE(again.find("Failed to restore ini_kiv.exe"), std::string::npos);
}

}  // namespace
