// The version handler: its label table, module files, driver versions of the
// peripheral services and the readers' views.
#include "Appli/src/versions/CVersionHandler.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileVersion.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/TestRoot.h"
#include "tests/support/TestService.h"

namespace fs = std::filesystem;

namespace {

// A service whose driver reports a chosen list of versions, or fails.
class VersionedService : public testsupport::TestService {
public:
    VersionedService(EComponentId id, std::vector<std::string> versions, int result = 0)
        : TestService(id, "VersionedService", ECMDTYPE_DISPLAY, ""),
          m_versions(std::move(versions)),
          m_result(result) {}
    int GetVersion(std::vector<std::string>& versions) override {
        versions = m_result == 0 ? m_versions : std::vector<std::string>{};
        return m_result;
    }

private:
    std::vector<std::string> m_versions;
    int m_result;
};

std::string ProgramVersion() {
    const auto note = platform::ReadFileVersion(KIV_BINARY);
    return note ? note->version : std::string();
}

class CVersionHandlerTest : public ::testing::Test {
protected:
    void WriteTable(const std::string& lines) {
        m_root.WriteFile("Data/Parameters/VersionHandler.ini", "[VERSION_HANDLER]\n" + lines);
    }
    VersionMap Gather(bool second = false) {
        CVersionHandler handler(m_options);
        EXPECT_EQ(handler.Init(&m_mode), 0);
        VersionMap map;
        m_result = handler.GetVersionMap(map, second);
        return map;
    }
    // A copy of a built program, which carries a version note.
    std::string PlaceModule(const std::string& name) {
        fs::copy_file(KIV_BINARY, m_root.Bin() / name, fs::copy_options::overwrite_existing);
        return "..\\bin\\" + name;
    }

    testsupport::TestRoot m_root;
    testsupport::FakeModeAccess m_mode;
    SVersionHandlerOptions m_options{(m_root.Path() / "product_name").string(), KIV_BINARY};
    int m_result = -1;
};

TEST_F(CVersionHandlerTest, WithoutTheLabelTableOnlyTheProgramIsGathered) {
    VersionedService ct(CT_DISPENSER_COMP, {"a", "b"});
    m_mode.components[CT_DISPENSER_COMP] = &ct;
    const VersionMap map = Gather();
    EXPECT_EQ(m_result, 0);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(1), (std::pair<std::string, std::string>{ProgramVersion(), "KIV"}));
    EXPECT_FALSE(ProgramVersion().empty());
}

TEST_F(CVersionHandlerTest, LabelTableFieldsAreTakenAsTheyStand) {
    const std::string longField(300, 'x');
    struct Case {
        const char* line;
        int key;
        VersionEntry expected;  // label, second label, module file
    } cases[] = {
        {"5=Alone", 5, {"Alone", "", ""}},
        {"6=One,Two", 6, {"One", "Two", ""}},
        {"7=One, Two,path", 7, {"One", " Two", "path"}},
        {"8=,,", 8, {"", "", ""}},
        {"9=a,b,c,d", 9, {"a", "b", "c"}},
        {"abc=NotANumber", 0, {"NotANumber", "", ""}},
    };
    std::string lines;
    for (const Case& c : cases) lines += std::string(c.line) + "\n";
    lines += "10=" + longField + "," + longField + "\n11=\n";
    WriteTable(lines);
    VersionTable table;
    ASSERT_EQ(CVersionHandler::LoadVersionTable(table), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(table.count(c.key), 1u);
        EXPECT_EQ(table.at(c.key).version, c.expected.version);
        EXPECT_EQ(table.at(c.key).label, c.expected.label);
        EXPECT_EQ(table.at(c.key).secondLabel, c.expected.secondLabel);
    }
    EXPECT_EQ(table.at(10).version, std::string(259, 'x'));
    EXPECT_EQ(table.at(10).label, std::string(259, 'x'));
    EXPECT_EQ(table.count(11), 0u) << "an empty value is skipped";
}

TEST_F(CVersionHandlerTest, AnEmptySectionIsNoTable) {
    WriteTable("");
    VersionTable table;
    EXPECT_EQ(CVersionHandler::LoadVersionTable(table), CVersionHandler::kNoTable);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at(1).version, "KIV");
}

TEST_F(CVersionHandlerTest, ModuleFilesGiveTheirVersionAndMissingOnesNothing) {
    const std::string module = PlaceModule("Module.exe");
    m_root.WriteFile("bin/Plain.dll", "no version note here");
    WriteTable("1=Main,MainTwo\n121=Tool,ToolTwo," + module + "\n120=NoFile,Two\n122=Gone,Two,..\\bin\\Gone.dll\n" +
               "114=Plain,Two,..\\bin\\Plain.dll\n");
    CVersionHandler handler(m_options);
    VersionTable table;
    ASSERT_EQ(CVersionHandler::LoadVersionTable(table), 0);
    EXPECT_EQ(handler.GetSoftVer(121, table), 0);
    EXPECT_EQ(handler.GetSoftVer(120, table), 5);
    EXPECT_EQ(handler.GetSoftVer(122, table), 5);
    EXPECT_EQ(handler.GetSoftVer(114, table), 5);
    EXPECT_EQ(handler.GetSoftVer(999, table), 5);

    const VersionMap map = Gather();
    const auto note = platform::ReadFileVersion(m_root.Bin() / "Module.exe");
    ASSERT_TRUE(note);
    EXPECT_EQ(map.at(121), (std::pair<std::string, std::string>{note->version, "Tool"}));
    EXPECT_EQ(map.at(1), (std::pair<std::string, std::string>{ProgramVersion(), "Main"}));
    for (const int absent : {120, 122, 114}) EXPECT_EQ(map.count(absent), 0u) << absent;
}

TEST_F(CVersionHandlerTest, DriverVersionsFillTheServicesEntriesByIndex) {
    WriteTable("31=CT0,CT0b\n107=Serv,ServB\n");
    std::vector<std::string> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back("ct" + std::to_string(i));
    VersionedService ct(CT_DISPENSER_COMP, twenty);
    VersionedService csc(CSC_DISPENSER_COMP, {"c0", "c1", "c2"});
    VersionedService servitude(SERVITUDE_COMP, {"s0", "s1"});
    VersionedService stopped(FRONT_READER_COMP, {"f0"}, CServiceBase::kNotStarted);
    m_mode.components = {{CT_DISPENSER_COMP, &ct},
                         {CSC_DISPENSER_COMP, &csc},
                         {SERVITUDE_COMP, &servitude},
                         {FRONT_READER_COMP, &stopped}};
    const VersionMap map = Gather();
    for (int id = 31; id <= 41; ++id) EXPECT_EQ(map.at(id).first, "ct" + std::to_string(id - 31)) << id;
    EXPECT_EQ(map.count(42), 0u);
    EXPECT_EQ(map.at(31).second, "CT0");
    EXPECT_EQ(map.at(32).second, "");
    for (int id = 61; id <= 63; ++id) EXPECT_EQ(map.at(id).first, "c" + std::to_string(id - 61));
    EXPECT_EQ(map.count(64), 0u);
    EXPECT_EQ(map.at(107), (std::pair<std::string, std::string>{"s0", "Serv"}));
    EXPECT_EQ(map.count(81), 0u) << "the front reader's driver failed";
    EXPECT_EQ(map.count(11), 0u) << "an absent service has no entries";
    const VersionMap second = Gather(true);
    EXPECT_EQ(second.at(107).second, "ServB");
    EXPECT_EQ(second.at(33).second, "") << "an entry without a table line has empty labels";
}

TEST_F(CVersionHandlerTest, PlatformEntriesComeFromTheKernelAndTheProductName) {
    WriteTable("110=Os,OsTwo\n");
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    int major = 0;
    int minor = 0;
    ASSERT_EQ(std::sscanf(system.release, "%d.%d", &major, &minor), 2);
    VersionMap map = Gather();
    EXPECT_EQ(map.at(110), (std::pair<std::string, std::string>{"Linux", "Os"}));
    EXPECT_EQ(map.at(111).first, std::to_string(major) + "." + std::to_string(minor));
    EXPECT_EQ(map.count(108), 0u) << "an unreadable product name skips 108 and 109";
    EXPECT_EQ(map.count(109), 0u);

    m_root.WriteFile("product_name", "Test Machine 42\n");
    map = Gather();
    EXPECT_EQ(map.at(108).first, "Test Machine 42");
    EXPECT_EQ(map.at(109).first, "no info");
}

TEST_F(CVersionHandlerTest, ReadersSeeTheStoreOnlyOnceGathered) {
    CVersionHandler handler(m_options);
    VersionMap map{{500, {"kept", "kept"}}};
    EXPECT_EQ(handler.GetVersionMap(map, false), 5);
    std::string text = "unchanged";
    EXPECT_EQ(handler.GetVersionText(1, text), 5);
    EXPECT_FALSE(handler.ModuleVersions().GetVersionText(1, text));

    ASSERT_EQ(handler.Init(&m_mode), 0);
    EXPECT_EQ(handler.GetVersionMap(map, false), 0);
    EXPECT_EQ(map.at(500).first, "kept") << "the caller's other entries stay";
    EXPECT_EQ(handler.GetVersionText(999, text), 5);
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(handler.ModuleVersions().GetVersionText(1, text));
    EXPECT_EQ(text, ProgramVersion());
}

}  // namespace
