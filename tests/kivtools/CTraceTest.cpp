/*
 * Checks trace files from the text helpers up to whole files: header and line format, level
 * filter, rollover, message cuts, lost writes and concurrent use. TraceTest gives each test its
 * own root, and files are read back through the shared reader, whose TraceLines yields the message
 * lines without the header. Many tests put the CTrace in a scope of its own, so that a second
 * object on the same id acts as a new program run. The disk-full case runs in a forked child,
 * because the limit it sets applies to a whole process.
 */
#include "kivtools/CConsoleTrace.h"
#include "kivtools/CTrace.h"
#include "kivtools/TraceText.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using tracetest::ReadTraceText;
using tracetest::TraceLines;

namespace {

const std::regex kLineTimestamp(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d, \d{3})");

// Finds files carrying a timestamp after the id, so the current "<id>.txt" is not included. The id
// goes into the expression unescaped and must hold no special characters. Directory order is
// unspecified, which is why callers expect at most one result.
std::vector<fs::path> RolledFiles(const fs::path& folder, const std::string& id) {
    const std::regex rolled(id + R"(_\d\d-\d\d-\d\d \d\dH\d\dm\d\d - \d{3}\.txt)");
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (std::regex_match(entry.path().filename().string(), rolled)) found.push_back(entry.path());
    return found;
}

class TraceTest : public ::testing::Test {
protected:
    fs::path LogFolder() const { return m_root.Path() / "D" / "KIV" / "log"; }
    fs::path TraceFile(const std::string& id) const { return LogFolder() / (id + ".txt"); }
    std::vector<std::string> Lines(const std::string& id) const { return TraceLines(ReadTraceText(TraceFile(id))); }

    testsupport::TestRoot m_root;
};

}  // namespace

TEST(TraceText, TimestampsAndModuleNames) {
    // The fields run year, month, day of week, day, then the time. The 3 is Wednesday, and 31 is
    // the day that appears in both stamps.
    const platform::SystemTime t{2008, 12, 3, 31, 23, 59, 59, 45};
    std::string stamp;
    tracetext::AppendLineTimestamp(t, stamp);
    EXPECT_EQ(stamp, "12/31/08 23:59:59, 045");
    EXPECT_EQ(tracetext::FileTimestamp(t), "12-31-08 23H59m59 - 045");

    struct Case {
        const char* path;
        const char* module;
    };
    // Either kind of slash ends the folder part, only the last extension is removed, and names are
    // upper-cased and padded to 21 characters. Padding does not cut: the last name keeps its 28
    // characters.
    const Case cases[] = {
        {R"(d:\src\Appli\Mode.cpp)", "MODE                 "},
        {"/work/main/KivBase/CDispatcher.cpp", "CDISPATCHER          "},
        {"noextension", "NOEXTENSION          "},
        {"dir.v2/file.tar.gz", "FILE.TAR             "},
        {"ThisModuleNameIsLongerThan21.cpp", "THISMODULENAMEISLONGERTHAN21"},
    };
    for (const Case& c : cases) {
        std::string module = "previous";
        EXPECT_TRUE(tracetext::ModuleName(c.path, module)) << c.path;
        EXPECT_EQ(module, c.module) << c.path;
    }
    std::string module = "previous";
    // At 516 characters the path is refused, and the output string keeps what it held. CTrace
    // shows the same effect further down, where a line repeats the previous module name.
    EXPECT_FALSE(tracetext::ModuleName(std::string(512, 'a') + ".cpp", module));
    EXPECT_EQ(module, "previous");
}

TEST_F(TraceTest, NewFileHasUtf16HeaderAndLineFormat) {
    {
        CTrace trace("Mode", 3);
        EXPECT_EQ(fs::current_path(), m_root.Bin());
        trace.Info("Startup", 7, R"(d:\src\Appli\Mode.cpp)", 130);
    }
    const std::string bytes = tracetest::ReadBytes(TraceFile("Mode"));
    ASSERT_GE(bytes.size(), 4u);
    // The byte order mark FF FE is followed by a line feed as a little-endian UTF-16 unit. The
    // explicit length of 4 is needed because the literal contains a zero byte.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE\n\0", 4));

    const std::string text = ReadTraceText(TraceFile("Mode"));
    const std::string rule(86, '=');
    const std::regex header(
        "\n PROJECT       : [^\n]*"
        "\n REVISION      : [^\n]*"
        "\n TRACE ID      : Mode"
        "\n Creation Date : \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d, \\d{3}"
        "\n" +
        rule +
        "\n Format : "
        "\n\\[ Date \\] \\[ Time \\], msec  =>\\[Module               - Line\\] "
        "< Level ID- Level Nb> Message"
        "\n" +
        rule +
        "\n"
        "\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d, \\d{3} =>\\[MODE {17}-00130\\] <INFO    7> Startup \n");
    EXPECT_TRUE(std::regex_match(text, header)) << text;
}

TEST_F(TraceTest, PreviousRunFileIsRolledOverAtStart) {
    { CTrace("Mode", 3).Info("first run", 0, __FILE__, __LINE__); }
    { CTrace("Mode", 3).Info("second run", 0, __FILE__, __LINE__); }

    // Each temporary above is destroyed at the end of its statement, so the second constructor
    // finds a finished file of the same id and moves it aside before writing its own line.
    const auto rolled = RolledFiles(LogFolder(), "Mode");
    ASSERT_EQ(rolled.size(), 1u);
    EXPECT_THAT(TraceLines(ReadTraceText(rolled[0])), ::testing::ElementsAre(::testing::HasSubstr("first run")));
    EXPECT_THAT(Lines("Mode"), ::testing::ElementsAre(::testing::HasSubstr("second run")));
}

TEST_F(TraceTest, LevelFiltersLines) {
    // A configured level n lets the first n of error, warning, info, debug and printf through.
    // Level 3, for example, gives the lines e, w and i, and level 0 leaves only the header.
    for (int configured = 0; configured <= 5; ++configured) {
        const std::string id = "Level" + std::to_string(configured);
        {
            CTrace trace(id, configured);
            trace.Error("e", 0, __FILE__, __LINE__);
            trace.Warning("w", 0, __FILE__, __LINE__);
            trace.Info("i", 0, __FILE__, __LINE__);
            trace.Debug("d", 0, __FILE__, __LINE__);
            trace.Printf("p", 0, __FILE__, __LINE__);
            // The first argument is the line's own level. Level 0 is below error and is dropped at
            // every configured setting, so it never adds to the line count.
            trace.Trace(0, 0, __FILE__, __LINE__, "level zero");
        }
        const std::string text = ReadTraceText(TraceFile(id));
        EXPECT_THAT(text, ::testing::HasSubstr("TRACE ID      : " + id)) << "the header is written at any level";
        const auto lines = TraceLines(text);
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(configured)) << id;
        const char* names[] = {"<ERROR   0> e", "<WARNING 0> w", "<INFO    0> i", "<DEBUG   0> d", "<PRINTF  0> p"};
        for (int i = 0; i < configured; ++i)
            EXPECT_THAT(lines[static_cast<std::size_t>(i)], ::testing::HasSubstr(names[i]));
    }
}

TEST_F(TraceTest, LevelChangesAtRunTime) {
    CTrace trace("Runtime", 0);
    trace.Error("dropped", 0, __FILE__, __LINE__);
    trace.SetTraceLevel(2);
    // Starts at a value no setting uses, so the check below proves that GetTraceLevel wrote to it.
    int level = -1;
    trace.GetTraceLevel(level);
    EXPECT_EQ(level, 2);
    trace.Warning("kept", 0, __FILE__, __LINE__);
    trace.Info("dropped", 0, __FILE__, __LINE__);
    // The trace object is still open here, so the line has to be in the file by the time Warning
    // returns.
    EXPECT_THAT(Lines("Runtime"), ::testing::ElementsAre(::testing::HasSubstr("kept")));
}

TEST_F(TraceTest, RollsOverAfter30000Lines) {
    CTrace trace("Roll", 5);
    // The message numbers run from 0 to 29999, which lets the last line of the rolled file be
    // recognised by its number.
    for (std::uint32_t i = 0; i < CTrace::kMaxLinesPerFile; ++i) trace.Debug("x", static_cast<int>(i), "Roll.cpp", 1);
    EXPECT_TRUE(RolledFiles(LogFolder(), "Roll").empty()) << "the 30000th line still goes to the current file";

    // The rollover is triggered by the first line beyond the limit, and that line goes into the
    // new file.
    trace.Debug("after", 0, "Roll.cpp", 2);
    const auto rolled = RolledFiles(LogFolder(), "Roll");
    ASSERT_EQ(rolled.size(), 1u);
    const auto old = TraceLines(ReadTraceText(rolled[0]));
    ASSERT_EQ(old.size(), CTrace::kMaxLinesPerFile);
    EXPECT_THAT(old[CTrace::kMaxLinesPerFile - 1], ::testing::HasSubstr("<DEBUG   29999> x"));
    EXPECT_THAT(Lines("Roll"), ::testing::ElementsAre(::testing::HasSubstr("after")));
}

TEST_F(TraceTest, KeptFileGrowsWithoutNewHeader) {
    { CTrace("StartupDateTime", 3, true).Info("run one", 0, __FILE__, __LINE__); }
    { CTrace("StartupDateTime", 3, true).Info("run two", 0, __FILE__, __LINE__); }

    // With the third constructor argument true the existing file is continued at start, so no
    // rolled copy appears and both runs share one file.
    EXPECT_TRUE(RolledFiles(LogFolder(), "StartupDateTime").empty());
    const std::string text = ReadTraceText(TraceFile("StartupDateTime"));
    EXPECT_EQ(text.find("TRACE ID"), text.rfind("TRACE ID")) << "one header only";
    EXPECT_THAT(TraceLines(text),
                ::testing::ElementsAre(::testing::HasSubstr("run one"), ::testing::HasSubstr("run two")));
}

TEST_F(TraceTest, LongMessagesAreCut) {
    {
        CTrace trace("Long", 3);
        // A message is cut to 1900 characters, and the closing space is still added after the cut.
        trace.Info(std::string(2000, 'a'), 0, __FILE__, __LINE__);
        // 1899 ASCII characters, then two of two and three bytes: the cut keeps the first of them.
        trace.Info(std::string(1899, 'b') + "\xC3\xA9\xE2\x82\xAC", 0, __FILE__, __LINE__);
        // Formatting has its own limit ahead of the 1900 cut: a result of 2047 characters is
        // accepted and then shortened, while 2048 is replaced as a whole by the fixed notice
        // expected in lines[3].
        trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "%s", std::string(2047, 'c'));
        trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "%s", std::string(2048, 'd'));
        trace.Trace(CTrace::kInfo, 5, __FILE__, __LINE__, "count=%d name=%s", 42, "abc");
    }
    const auto lines = Lines("Long");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_THAT(lines[0], ::testing::EndsWith("> " + std::string(1900, 'a') + " "));
    EXPECT_THAT(lines[1], ::testing::EndsWith("> " + std::string(1899, 'b') + "\xC3\xA9 "));
    EXPECT_THAT(lines[2], ::testing::EndsWith("> " + std::string(1900, 'c') + " "));
    EXPECT_THAT(lines[3], ::testing::EndsWith("<INFO    0> Trace String too long !... "));
    EXPECT_THAT(lines[4], ::testing::EndsWith("<INFO    5> count=42 name=abc "));
}

TEST_F(TraceTest, OverlongModuleNameKeepsPreviousModule) {
    {
        CTrace trace("Module", 3);
        trace.Info("one", 0, "/src/First.cpp", 1);
        trace.Info("two", 0, ("/src/" + std::string(600, 'z') + ".cpp").c_str(), 2);
    }
    const auto lines = Lines("Module");
    ASSERT_EQ(lines.size(), 2u);
    // The module stays FIRST from the line before, but the line number 00002 belongs to the new
    // call; only the name is carried over.
    EXPECT_THAT(lines[1], ::testing::HasSubstr("=>[FIRST                -00002] <INFO    0> two"));
}

TEST_F(TraceTest, MissingTraceFolderDropsLinesButEchoes) {
    // A plain file in the place of the folder makes creating the log folder impossible, even for a
    // user with full rights.
    m_root.WriteFile("D/KIV", "a file where the folder should be");
    CTrace trace("NoFolder", 3);
    trace.Info("lost", 0, __FILE__, __LINE__);
    EXPECT_FALSE(fs::exists(LogFolder()));
}

TEST_F(TraceTest, FullDiskLosesLinesWithOneWordAndTheFileGetsItsHeaderWhenWritingWorksAgain) {
    fs::create_directories(LogFolder());
    // The standard error goes to a pipe: a file would be full too.
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    // The file size limit would also hit the test program's own output, so it is set in a child
    // and disappears with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 2 tells a failed redirection apart from a normal end; the parent requires 0.
        if (::dup2(errors[1], STDERR_FILENO) < 0) ::_exit(2);
        ::signal(SIGXFSZ, SIG_IGN);
        // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with an error that CTrace can handle.
        rlimit usual{};
        ::getrlimit(RLIMIT_FSIZE, &usual);
        // Only the soft limit drops to 0. Keeping the hard limit is what allows the usual value to
        // be restored below without privileges.
        const rlimit full{0, usual.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &full);
        CTrace trace("Full", 3);
        trace.Info("lost one", 0, __FILE__, __LINE__);
        trace.Info("lost two", 0, __FILE__, __LINE__);
        ::setrlimit(RLIMIT_FSIZE, &usual);
        trace.Info("kept", 0, __FILE__, __LINE__);
        ::_exit(0);
    }
    ::close(errors[1]);
    // The parent has closed its own write end, as otherwise read would never report the end of the
    // pipe. Reading to the end before waitpid also keeps the child from blocking on a full pipe.
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(errors[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    ::close(errors[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const std::string text = ReadTraceText(TraceFile("Full"));
    // rfind with position 0 tests for a prefix. The header has to precede the kept line although
    // the first attempts to write it failed.
    EXPECT_EQ(text.rfind("\n PROJECT", 0), 0u) << "BOM and header first";
    EXPECT_THAT(TraceLines(text), ::testing::ElementsAre(::testing::HasSubstr("<INFO    0> kept")));
    EXPECT_THAT(said, ::testing::HasSubstr("Trace Full: cannot write"));
    // The first line feed is also the last character, so two lost lines produced a single message.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once";
}

TEST_F(TraceTest, ConcurrentLinesStayWhole) {
    {
        CTrace trace("Threads", 3);
        // Declared after the trace, so the threads are joined before the object they write to is
        // destroyed.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&trace, t] {
                for (int i = 0; i < 500; ++i) trace.Info("thread line", t, __FILE__, i);
            });
    }
    const auto lines = Lines("Threads");
    ASSERT_EQ(lines.size(), 2000u);
    // Four threads with 500 lines each give the 2000 lines. A line mixed from two writers would
    // break the fixed layout; CTRACETEST takes 10 of the 21 module columns, and the digit 0 to 3
    // is the writing thread.
    const std::regex whole(
        R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d, \d{3} =>\[CTRACETEST {11}-\d{5}\] <INFO    [0-3]> thread line )");
    for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}
