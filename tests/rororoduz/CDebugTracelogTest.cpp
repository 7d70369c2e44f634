/*
 * Checks the trace log files: their names, header, line format, renewal when full and the removal
 * of old ones. The fixture supplies a temporary root with the log folder and a clock that the
 * tests move by hand, so file names and time stamps can be compared exactly. A log is built on a
 * path prefix, lines are written to it, and the tests then read the resulting files back from
 * disk. The last fixture test of the first group goes through the traced copy, which opens a log
 * of its own.
 */
#include "rororoduz/src/CDebugTracelog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/src/TracedCopy.h"
#include "tests/support/TestRoot.h"

namespace {

namespace fs = std::filesystem;

constexpr char kHeader[] =
    "\t\t\t\tQuorl Driver Solution\n"
    "Debug Tracelog tools from the Common Driver package:\n"
    "\n"
    "This file has been created: 20260304050607\n";

class TracelogTest : public ::testing::Test {
protected:
    // The folder has to be made here because the log does not create it: a trace whose folder is
    // missing writes nothing, as a later test shows.
    TracelogTest() { fs::create_directories(m_root.Path() / "D" / "KIV" / "log"); }

    CDebugTracelog::Clock Clock() {
        // The clock reads the fixture's member at each call, so changing m_now also affects a log
        // that is already open.
        return [this] { return m_now; };
    }
    std::vector<fs::path> LogFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(m_root.Path() / "D" / "KIV" / "log")) files.push_back(entry);
        // Directory iteration has no fixed order. The names end in a time stamp, so sorting them
        // puts the files of one prefix in order of age.
        std::sort(files.begin(), files.end());
        return files;
    }
    std::string Read(const fs::path& relative) const { return m_root.ReadFile(relative); }

    testsupport::TestRoot m_root;
    // The fields follow the order of SYSTEMTIME, where the third is the day of the week. The date
    // is therefore 4 March 2026, 05:06:07 and 89 ms, which gives 20260304050607 in the file name.
    platform::SystemTime m_now{2026, 3, 3, 4, 5, 6, 7, 89};
};

TEST_F(TracelogTest, NamesTheFileByItsOpeningSecondAndWritesHeaderAndLines) {
    CDebugTracelog log("D://KIV//log//RororoduzAutomaton", true, Clock());
    const fs::path file = "D/KIV/log/RororoduzAutomaton_20260304050607.txt";
    EXPECT_EQ(Read(file), kHeader);

    log.Write("SendRefund - Begin", "C:\\src\\rororoduz\\fiduciaryautomaton.cpp", 120);
    EXPECT_EQ(Read(file),
              std::string(kHeader) + "2026/03/04, 05h06m07s,089ms [FIDUCIARYAUTOMATON   , 120]\tSendRefund - Begin\n");
    EXPECT_EQ(LogFiles().size(), 1u);
}

TEST_F(TracelogTest, KeepsLine30001InTheFileAndRollsAtLine30002) {
    CDebugTracelog log("D://KIV//log//F56", true, Clock());
    for (int i = 0; i < 30001; ++i) log.Write("x", "f56.cpp", i);
    ASSERT_EQ(LogFiles().size(), 1u);

    // The name is built from the second of opening, so the clock must move on for the renewed file
    // to get a name of its own.
    m_now.wSecond = 8;
    log.Write("last", "f56.cpp", 1);
    const auto files = LogFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].filename(), "F56_20260304050608.txt");

    std::ifstream first(files[0]);
    int lines = 0;
    for (std::string line; std::getline(first, line);) ++lines;
    // The four header lines do not count towards the limit of 30001.
    EXPECT_EQ(lines, 4 + 30001);
    const std::string second = Read("D/KIV/log/F56_20260304050608.txt");
    EXPECT_EQ(second.find("\t\t\t\tQuorl Driver Solution\n"), 0u);
    EXPECT_NE(second.find("[F56                  , 1]\tlast\n"), std::string::npos);
}

TEST(TracelogSourceField, TakesTheBaseNamePadsAndUpperCases) {
    struct Case {
        const char* path;
        std::string field;
    };
    // The field is padded to 21 characters, but a longer name is not cut to that width. Just the
    // last extension is dropped, so "no.separator.cpp" keeps its first dot.
    const Case cases[] = {
        {"C:\\kiv\\src\\bna6.cpp", "BNA6                 "},
        {"rororoduz/src/esm2500.cpp", "ESM2500              "},
        {"no.separator.cpp", "NO.SEPARATOR         "},
        {"C:\\kiv\\nodot", "NODOT                "},
        {"a_name_longer_than_twenty_one.cpp", "A_NAME_LONGER_THAN_TWENTY_ONE"},
        {"", std::string(21, ' ')},
    };
    for (const Case& c : cases) EXPECT_EQ(CDebugTracelog::SourceField(c.path), c.field) << c.path;
    // The upper bound is 63 characters: a base name of 70 letters loses the last seven.
    EXPECT_EQ(CDebugTracelog::SourceField(std::string(70, 'a') + ".cpp"), std::string(63, 'A'));
}

TEST_F(TracelogTest, DisabledOrUnopenableTraceWritesNothing) {
    {
        CDebugTracelog disabled("D://KIV//log//Disabled", false, Clock());
        disabled.Write("dropped", "x.cpp", 1);
    }
    {
        CDebugTracelog missingFolder("D://KIV//nofolder//Lost", true, Clock());
        missingFolder.Write("dropped", "x.cpp", 1);
    }
    EXPECT_TRUE(LogFiles().empty());
    EXPECT_FALSE(fs::exists(m_root.Path() / "D" / "KIV" / "nofolder"));
}

TEST_F(TracelogTest, TracedCopyCopiesAndFramesTheCopyInItsTrace) {
    const unsigned char source[5] = {1, 2, 3, 4, 5};
    unsigned char destination[5] = {};
    TracedCopy(destination, source, 5, "x.cpp", 7);
    EXPECT_EQ(std::vector<unsigned char>(destination, destination + 5), std::vector<unsigned char>(source, source + 5));
    // Lengths of zero and below must copy nothing; otherwise the first byte would become 'z'
    // instead of staying 1.
    TracedCopy(destination, "zz", 0, "x.cpp", 8);
    TracedCopy(destination, "zz", -3, "x.cpp", 9);
    EXPECT_EQ(destination[0], 1);

    const auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    // The traced copy takes no clock from the test, so the time stamp in the name is unknown and
    // just the prefix is compared.
    EXPECT_EQ(files[0].filename().string().rfind("DebugTrace_", 0), 0u);
    std::ifstream in(files[0]);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("[X                    , 7]\tStart - memcpy - Debug log\n"), std::string::npos);
    EXPECT_NE(all.find("[X                    , 7]\tEnd - memcpy - Debug log\n"), std::string::npos);
}

}  // namespace

namespace {

// A device that fills its trace renews the file again and again: only the newest files of the
// prefix stay, and another prefix's files are left alone.
TEST_F(TracelogTest, KeepsOnlyTheNewestFilesOfItsPrefix) {
    m_root.WriteFile("D/KIV/log/F56Other_20200101000000.txt", "x");
    m_root.WriteFile("D/KIV/log/F56_20200101000000.txt", "old");
    // The limits are 10 and 4: a file takes 11 lines before the next write renews it, and four
    // files of the prefix are kept. Of the renewals at writes 11, 22, ... 99, those at 66, 77, 88
    // and 99 survive, and write 66 falls at 05:11:06.
    CDebugTracelog log("D://KIV//log//F56", true, Clock(), DebugTracelogLimits{10, 4});
    for (int i = 0; i < 100; ++i) {
        m_now.wMinute = static_cast<std::uint16_t>(10 + i / 60);
        m_now.wSecond = static_cast<std::uint16_t>(i % 60);
        log.Write("line", "f56.cpp", i);
    }
    std::vector<std::string> names;
    for (const auto& file : LogFiles()) names.push_back(file.filename().string());
    // Renewed after each 11 lines: at 05:10:11, 05:10:22, ... 05:11:39.
    EXPECT_EQ(names,
              (std::vector<std::string>{"F56Other_20200101000000.txt", "F56_20260304051106.txt",
                                        "F56_20260304051117.txt", "F56_20260304051128.txt", "F56_20260304051139.txt"}));
}

}  // namespace
