// The core's trace file: roll-over, switches, daily folders and their cleaning.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpTraceFile.h"

namespace {

namespace fs = std::filesystem;

// Runs the trace writer against real files below a temporary root, where D:\KIV\log becomes
// D/KIV/log. The fixture tests open one TpTraceFile at the fixed time kNow, write messages and
// then compare file sizes or contents, so the result does not depend on the day of the run. The
// last test uses the SIM_ functions instead, which share one trace per process and therefore have
// to be closed again.
constexpr std::int64_t kNow = 1765843200;  // 2025-12-16 00:00:00 UTC

class TpTraceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // kNow is midnight UTC, so in a local zone west of it the same second still belongs to Dec
        // 15. Fixing the zone, with tzset to make the C library take it up, keeps the folder names
        // predictable.
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    fs::path Log() const { return m_root.Path() / "D" / "KIV" / "log"; }
    testsupport::TestRoot m_root;
    TpTraceFile m_trace;
};

TEST_F(TpTraceFileTest, CyclicFilesRollOverAndTheSecondRollOverEmptiesTheFirst) {
    ASSERT_EQ(m_trace.Open("D:\\KIV\\log", "TT_Trace", TpTraceFile::kCyclic, 60000, 2, kNow), 255);
    const std::string message(1000, 'a');
    // Exactly 60 x 1000 = 60000 bytes: reaching the limit does not roll over, only passing it
    // does.
    for (int i = 0; i < 60; ++i) m_trace.Write("f", 1, message.c_str());
    EXPECT_EQ(fs::file_size(Log() / "TT_Trace - 1.log"), 60000u);
    m_trace.Write("f", 1, "b");  // written whole, past the limit
    EXPECT_EQ(fs::file_size(Log() / "TT_Trace - 1.log"), 60001u);
    m_trace.Write("f", 1, "c");
    EXPECT_EQ(fs::file_size(Log() / "TT_Trace - 2.log"), 1u);
    // The one byte of "c" plus 60000 makes 60001. The last of these writes passes the limit, and
    // file 1 is emptied right after it, before another message arrives.
    for (int i = 0; i < 60; ++i) m_trace.Write("f", 1, message.c_str());
    EXPECT_EQ(fs::file_size(Log() / "TT_Trace - 2.log"), 60001u);
    EXPECT_EQ(fs::file_size(Log() / "TT_Trace - 1.log"), 0u);  // the second roll-over empties it
    m_trace.Write("f", 1, "d");
    EXPECT_EQ(fs::file_size(Log() / "TT_Trace - 1.log"), 1u);
    EXPECT_EQ(m_trace.Path(), Log() / "TT_Trace - 1.log");
}

TEST_F(TpTraceFileTest, OptionsAreCheckedAndTheHeaderIsASwitch) {
    // Each call breaks one rule: a single cyclic file, a size below 1024 bytes, 366 days, and no
    // mode at all. A refused Open returns 0 and leaves the trace closed.
    EXPECT_EQ(m_trace.Open("D:\\KIV\\log", "T", TpTraceFile::kCyclic, 60000, 1, kNow), 0);
    EXPECT_EQ(m_trace.Open("D:\\KIV\\log", "T", TpTraceFile::kCyclic, 1023, 2, kNow), 0);
    EXPECT_EQ(m_trace.Open("D:\\KIV\\log", "T", TpTraceFile::kDaily, 60000, 366, kNow), 0);
    EXPECT_EQ(m_trace.Open("D:\\KIV\\log", "T", 0, 60000, 2, kNow), 0);
    EXPECT_FALSE(m_trace.IsOpen());
    ASSERT_EQ(m_trace.Open("D:\\KIV\\log", "T", TpTraceFile::kCyclic | TpTraceFile::kHeaderOn, 60000, 2, kNow), 255);
    m_trace.Write("src", 7, "one\n");
    m_trace.header.Off();
    m_trace.Write("src", 8, "two\n");
    // A message written while the output is off is dropped, not kept for later: "three" is missing
    // from the file even after Restore.
    m_trace.fileOutput.Off();
    m_trace.Write("src", 9, "three\n");
    m_trace.fileOutput.Restore();
    m_trace.Close();
    EXPECT_EQ(m_root.ReadFile("D/KIV/log/T - 1.log"), "src : [7] = one\ntwo\n");
}

TEST_F(TpTraceFileTest, AFileThatCannotBeOpenedLeavesTheTraceOff) {
    m_root.WriteFile("D/KIV/log/TT_Trace - 1.log/blocked", "");  // a folder where the file should be
    EXPECT_EQ(m_trace.Open("D:\\KIV\\log", "TT_Trace", TpTraceFile::kCyclic, 60000, 2, kNow), 0);
    m_trace.Write("f", 1, "nothing");
    EXPECT_FALSE(m_trace.IsOpen());
}

// A redirection writes the other file whole (no roll-over), echoes it, and gives
// the file, its size and the echo back; one that cannot open restores at once.
TEST_F(TpTraceFileTest, ARedirectionWritesAnotherFileOfTheFolderUntilItIsRestored) {
    m_root.WriteFile("D/KIV/log/Dump.log", "old content");
    ASSERT_EQ(m_trace.Open("D:\\KIV\\log", "TT_Trace", TpTraceFile::kCyclic, 1024, 2, kNow), 255);
    // This one byte has to survive the redirection: "b" is later appended behind it, giving "ab".
    m_trace.Write("f", 1, "a");
    m_trace.Redirect("Dump");
    EXPECT_TRUE(m_trace.IsRedirected());
    EXPECT_EQ(m_trace.console.value, 255);
    // 1500 bytes pass the 1024 limit, yet "y" still lands behind them in Dump.log.
    const std::string big(1500, 'x');
    m_trace.Write("f", 1, big.c_str());
    m_trace.Write("f", 1, "y");
    m_trace.Restore();
    EXPECT_FALSE(m_trace.IsRedirected());
    EXPECT_EQ(m_trace.console.value, 0);
    EXPECT_EQ(m_root.ReadFile("D/KIV/log/Dump.log"), big + "y");
    m_trace.Write("f", 1, "b");
    EXPECT_EQ(m_root.ReadFile("D/KIV/log/TT_Trace - 1.log"), "ab");
    m_trace.Write("f", 1, big.c_str());  // past its own 1024 bytes again: rolls over
    m_trace.Write("f", 1, "c");
    EXPECT_EQ(m_root.ReadFile("D/KIV/log/TT_Trace - 2.log"), "c");

    // A folder under the target's name makes the redirection fail. The trace then goes on in file
    // 2, appending "d" to "c" instead of emptying it.
    fs::create_directories(Log() / "Blocked.log");
    m_trace.Redirect("Blocked");
    EXPECT_FALSE(m_trace.IsRedirected());
    m_trace.Write("f", 1, "d");
    EXPECT_EQ(m_root.ReadFile("D/KIV/log/TT_Trace - 2.log"), "cd");
}

TEST_F(TpTraceFileTest, DailyFoldersAndTheirCleaning) {
    ASSERT_EQ(m_trace.Open("D:\\KIV\\log", "T", TpTraceFile::kDaily, 1024, 30, kNow), 255);
    // One byte over the limit, so the next message starts the second file of the day. The first
    // file carries no number, the second a 2.
    const std::string message(1025, 'x');
    m_trace.Write("f", 1, message.c_str());
    m_trace.Write("f", 1, "y");
    EXPECT_TRUE(fs::exists(Log() / "Tue Dec 16 2025" / "T.log"));
    EXPECT_EQ(m_root.ReadFile("D/KIV/log/Tue Dec 16 2025/T 2.log"), "y");
    m_trace.Close();

    // Nov 16 is exactly 30 days before Dec 16 and already counts as older; Nov 17, at 29 days,
    // does not.
    EXPECT_EQ(SIM_IsDirectoryOlderThan("Sun Nov 16 2025", 30, kNow), 255);
    EXPECT_EQ(SIM_IsDirectoryOlderThan("Mon Nov 17 2025", 30, kNow), 0);
    // Names that are no date are not old even with a limit of 0 days, which keeps the parent
    // folder out of the cleaning.
    EXPECT_EQ(SIM_IsDirectoryOlderThan("..", 0, kNow), 0);
    EXPECT_EQ(SIM_IsDirectoryOlderThan("short", 0, kNow), 0);

    m_root.WriteFile("D/KIV/log/Sun Nov 16 2025/T.log", "old");
    m_root.WriteFile("outside/keep.txt", "kept");
    // The link's name is old enough to be cleaned. The link itself must go, but the folder it
    // points to must keep its content.
    fs::create_symlink(m_root.Path() / "outside", Log() / "Sat Nov 15 2025");
    m_root.WriteFile("D/KIV/log/Fri Nov 14 2025.log", "a file with an extension");
    EXPECT_EQ(SIM_DeleteDirectoriesOlderThan(Log(), 30, kNow), 255);
    EXPECT_FALSE(fs::exists(Log() / "Sun Nov 16 2025"));
    // symlink_status looks at the link itself; a plain exists would follow it to its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Log() / "Sat Nov 15 2025")));
    EXPECT_EQ(m_root.ReadFile("outside/keep.txt"), "kept");
    EXPECT_TRUE(fs::exists(Log() / "Tue Dec 16 2025"));
    EXPECT_TRUE(fs::exists(Log() / "Fri Nov 14 2025.log"));
}

TEST_F(TpTraceFileTest, TheLibraryTraceOpensOncePerProcess) {
    const fs::path cwd = fs::current_path();
    ASSERT_EQ(SIM_TraceInit("D:\\KIV\\log", "TT_Trace", 1, 60000, 2), 255);
    EXPECT_EQ(fs::current_path(), cwd);
    // The second call is refused without creating its folder, and messages keep going to the first
    // file.
    EXPECT_EQ(SIM_TraceInit("D:\\KIV\\other", "Other", 1, 60000, 2), 0);
    SIM_Trace("tpval", 3, "\n#TP Unknown command %d", 4);
    EXPECT_EQ(m_root.ReadFile("D/KIV/log/TT_Trace - 1.log"), "\n#TP Unknown command 4");
    EXPECT_FALSE(fs::exists(m_root.Path() / "D" / "KIV" / "other"));
    // The directory stack takes nine entries here; the tenth push returns 0 instead of overwriting
    // one.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(SIM_PushDirectory(), 255);
    EXPECT_EQ(SIM_PushDirectory(), 0);
    EXPECT_EQ(SIM_PopDirectory(), 255);
    SIM_TraceRedirect("Dump");
    SIM_Trace("tpval", 4, "dumped");
    SIM_TraceRestore();
    SIM_Trace("tpval", 5, "\nback");
    EXPECT_EQ(m_root.ReadFile("D/KIV/log/Dump.log"), "dumped");
    EXPECT_EQ(m_root.ReadFile("D/KIV/log/TT_Trace - 1.log"), "\n#TP Unknown command 4\nback");
    // The trace outlives the fixture, so it is closed before the root holding its files is
    // destroyed.
    SIM_TraceClose();
}

}  // namespace
