/*
 * Reads and writes .ini files through CIniFile and pins what callers get at the edges: missing
 * keys, empty values, small capacities, duplicate keys and wrong block sizes. Each fixture test
 * works below its own TestRoot, where paths such as "..\\Data" end up, so it can plant a file with
 * WriteFile, call CIniFile and inspect the file on disk. SplitCommaList is tested on its own, and
 * TraceIniValue through the log file that CTrace leaves.
 */
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    testsupport::TestRoot m_root;
};

}  // namespace

TEST_F(IniFileTest, ReadsNamedFileInParametersOrGivenFolder) {
    m_root.WriteFile("Data/Parameters/SecurityAgent.ini", "[General]\r\nLevel=4\r\n");
    const CIniFile ini("SecurityAgent");
    EXPECT_EQ(ini.Path(), "..\\Data\\Parameters\\SecurityAgent.ini");
    int level = 0;
    // Section and key are found although their case differs from the file. The default 1 differs
    // from the stored 4, so a failed lookup would show.
    EXPECT_TRUE(ini.GetIntKey("general", "LEVEL", level, 1));
    EXPECT_EQ(level, 4);

    const CIniFile agent("Screens", "..\\Data\\MMI\\MMI Agent\\");
    // Nothing has been written yet, so the folder has to be there as soon as the object is
    // constructed.
    EXPECT_TRUE(fs::is_directory(m_root.Path() / "Data/MMI/MMI Agent"));
    EXPECT_TRUE(agent.SetKey("Panel", "Title", "Agent menu"));
    // The exact bytes matter: lines end in CR LF, and there are no blanks around the equals sign.
    EXPECT_EQ(m_root.ReadFile("Data/MMI/MMI Agent/Screens.ini"), "[Panel]\r\nTitle=Agent menu\r\n");
}

TEST_F(IniFileTest, ParametersFolderComesBack) {
    // With Data gone, the folder found below can come from the constructor alone.
    fs::remove_all(m_root.Path() / "Data");
    const CIniFile ini("Mode");
    EXPECT_TRUE(fs::is_directory(m_root.Path() / "Data/Parameters"));
    EXPECT_TRUE(ini.SetIntKey("MODE", "Trace Level", 3));
}

TEST_F(IniFileTest, LongNameKeepsWholePath) {
    // With 19 characters of folder before it and ".ini" after it, the name makes a path of 173
    // characters, which must not be cut.
    const std::string name(150, 'n');
    const CIniFile ini(name);
    EXPECT_TRUE(ini.SetIntKey("S", "K", 9));
    EXPECT_TRUE(fs::exists(m_root.Path() / "Data/Parameters" / (name + ".ini")));
    int value = 0;
    // A second object reads the value, so nothing held in the first one can supply it.
    CIniFile(name).GetIntKey("S", "K", value, 0);
    EXPECT_EQ(value, 9);
}

TEST_F(IniFileTest, EmptyNameGivesDefaultsAndRefusesWrites) {
    const CIniFile ini("");
    int value = 0;
    ini.GetIntKey("S", "K", value, 17);
    EXPECT_EQ(value, 17);
    EXPECT_FALSE(ini.SetKey("S", "K", "v"));
}

TEST_F(IniFileTest, GetKeyDefaultsAndCapacity) {
    m_root.WriteFile("Data/Parameters/Keys.ini", "[S]\nName=Central station\nEmpty=\n");
    const CIniFile ini("Keys");
    std::string value = "stale";
    // The result tells whether the returned text is non-empty, not whether the key exists: a
    // missing key gives false here and true below with the default "x". The old "stale" is
    // overwritten either way.
    EXPECT_FALSE(ini.GetKey("S", "Missing", value, ""));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(ini.GetKey("S", "Missing", value, "x"));
    EXPECT_EQ(value, "x");
    // A key that is present but empty does not fall back to the default, so the result is false
    // despite "x".
    EXPECT_FALSE(ini.GetKey("S", "Empty", value, "x"));
    // The capacity counts a terminator: 8 leaves room for the 7 characters of "Central".
    EXPECT_TRUE(ini.GetKey("S", "Name", value, "", 8));
    EXPECT_EQ(value, "Central");
    // A capacity of 1 leaves no room for text, which counts as empty.
    EXPECT_FALSE(ini.GetKey("S", "Name", value, "", 1));
    EXPECT_TRUE(ini.GetKey("S", "Name", value));
    EXPECT_EQ(value, "Central station");
}

TEST_F(IniFileTest, BoolKeysReadAsIntegers) {
    m_root.WriteFile("Data/Parameters/Flags.ini", "[S]\nTwo=2\nZero=0\n");
    const CIniFile ini("Flags");
    bool value = false;
    // Defaults are the opposite of the stored values, so a failed lookup cannot pass. The 2 reads
    // as true, which a comparison with 1 would miss.
    ini.GetBoolKey("S", "Two", value, false);
    EXPECT_TRUE(value);
    ini.GetBoolKey("S", "Zero", value, true);
    EXPECT_FALSE(value);
    ini.GetBoolKey("S", "Missing", value, true);
    EXPECT_TRUE(value);

    EXPECT_TRUE(ini.SetBoolKey("S", "New", true));
    int number = 0;
    ini.GetIntKey("S", "New", number, 0);
    EXPECT_EQ(number, 1);
}

TEST_F(IniFileTest, SectionsAsMapAndAsList) {
    m_root.WriteFile("Data/Parameters/Sec.ini", "[List]\na=1\nb=2\nno equals sign\na=3\n[Empty]\n");
    const CIniFile ini("Sec");
    std::map<std::string, std::string> map;
    EXPECT_TRUE(ini.GetSection("list", map));
    // A map holds one value per key, so the later a=3 replaces a=1. The line without an equals
    // sign is skipped.
    EXPECT_THAT(map, ElementsAre(Pair("a", "3"), Pair("b", "2")));
    // The list form appends to what is already there and keeps file order and duplicates, so both
    // values of a appear.
    std::vector<std::pair<std::string, std::string>> list{{"kept", "0"}};
    EXPECT_TRUE(ini.GetSectionEntries("LIST", list));
    EXPECT_THAT(list, ElementsAre(Pair("kept", "0"), Pair("a", "1"), Pair("b", "2"), Pair("a", "3")));
    // A section that exists but has no entries gives false, the same as a missing one.
    EXPECT_FALSE(ini.GetSection("Empty", map));
    EXPECT_FALSE(ini.GetSectionEntries("Missing", list));
}

TEST_F(IniFileTest, StructKeysRoundTripAndCheckSize) {
    const CIniFile ini("Blocks");
    // The zero in the middle and the bytes above 0x7F would be lost or changed if the block were
    // treated as plain text.
    const std::array<std::uint8_t, 4> block{0x01, 0xAB, 0x00, 0xFF};
    EXPECT_TRUE(ini.SetStructKey("S", "Block", block.data(), block.size()));
    std::array<std::uint8_t, 4> read{};
    EXPECT_TRUE(ini.GetStructKey("S", "Block", read.data(), read.size()));
    EXPECT_EQ(read, block);
    std::array<std::uint8_t, 3> shorter{};
    // A stored block of 4 bytes is refused for a request of 3, not cut to fit.
    EXPECT_FALSE(ini.GetStructKey("S", "Block", shorter.data(), shorter.size()));
    EXPECT_FALSE(ini.GetStructKey("S", "Block", nullptr, 4));
}

TEST_F(IniFileTest, DeleteKeyRemovesOnlyThatKey) {
    const CIniFile ini("Del");
    ini.SetKey("S", "A", "1");
    ini.SetKey("S", "B", "2");
    EXPECT_TRUE(ini.DeleteKey("S", "A"));
    std::string value;
    EXPECT_FALSE(ini.GetKey("S", "A", value));
    EXPECT_TRUE(ini.GetKey("S", "B", value));
}

TEST(SplitCommaList, TrimsBlanksAndKeepsEmptyItems) {
    struct Case {
        const char* text;
        std::vector<std::string> items;
    };
    // Blanks around an item go but a tab stays, and a comma at the end yields one more, empty
    // item.
    const Case cases[] = {
        {"A, B ,C", {"A", "B", "C"}}, {"A,,B", {"A", "", "B"}}, {"A,", {"A", ""}}, {"   ", {""}},
        {"\tA ,", {"\tA", ""}},
    };
    for (const Case& c : cases) {
        // The old entry shows that the list is replaced, not extended.
        std::vector<std::string> items{"old"};
        SplitCommaList(c.text, items);
        EXPECT_EQ(items, c.items) << c.text;
    }
    std::vector<std::string> items{"old"};
    // Here the list is left as it was, unlike in the cases above.
    SplitCommaList("", items);
    EXPECT_THAT(items, ElementsAre("old"));
}

TEST_F(IniFileTest, EchoOfValuesReadAtStart) {
    {
        // The inner scope ends the trace before its file is read.
        CTrace trace("Echo", 3);
        TraceIniValue(trace, "Max Log file storage duration (in days)", 30, __FILE__, __LINE__);
        TraceIniValue(trace, "Context Normal Path", "..\\Data\\Context", __FILE__, __LINE__);
    }
    const auto lines = tracetest::TraceLines(tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/Echo.txt"));
    ASSERT_EQ(lines.size(), 2u);
    // The blank after 30 is part of the match, so a longer number would not pass.
    EXPECT_THAT(lines[0], ::testing::HasSubstr("<INFO    0> From .ini -> Max Log file storage duration (in days)=30 "));
    EXPECT_THAT(lines[1], ::testing::HasSubstr("<INFO    0> From .ini -> Context Normal Path=..\\Data\\Context "));
}
