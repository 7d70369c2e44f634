/*
 * Checks when trace lines also reach standard output, by pointing descriptor 1 at a file and
 * reading that file back. The console echo is shared by all traces: it exists only once enabled,
 * has its own level, and goes away with the last trace. The trace's own log file is checked
 * separately, since the console level must not affect it.
 */
#include "kivtools/CConsoleTrace.h"
#include "kivtools/CTrace.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Points the process's standard output at a file for the test's life.
class CapturedStdout {
public:
    // The real standard output is duplicated before Attach replaces it, so the destructor can put
    // it back.
    explicit CapturedStdout(fs::path file) : m_file(std::move(file)), m_saved(::dup(STDOUT_FILENO)) { Attach(); }
    ~CapturedStdout() {
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }
    void Attach() const {
        // Append mode keeps earlier text when a test attaches a second time.
        const int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // open returns the lowest free descriptor, which is 1 after Detach. Going on would close
        // the very descriptor just opened.
        if (fd == STDOUT_FILENO) return;  // took the free standard output slot itself
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    static void Detach() { ::close(STDOUT_FILENO); }
    std::string Text() const { return tracetest::ReadBytes(m_file); }

private:
    fs::path m_file;
    int m_saved;
};

void TraceAllLevels(CTrace& trace, const char* text) {
    trace.Error(text, 1, __FILE__, __LINE__);
    trace.Warning(text, 2, __FILE__, __LINE__);
    trace.Info(text, 3, __FILE__, __LINE__);
    trace.Debug(text, 4, __FILE__, __LINE__);
    trace.Printf(text, 5, __FILE__, __LINE__);
}

class ConsoleTraceTest : public ::testing::Test {
protected:
    testsupport::TestRoot m_root;
    // Declared after the root because its file lies inside it; standard output is then restored
    // before the root is destroyed.
    CapturedStdout m_stdout{m_root.Path() / "console.txt"};
};

}  // namespace

TEST_F(ConsoleTraceTest, EchoesOnlyAfterCreationAndWithinConsoleLevel) {
    CTrace trace("Console", 5);
    TraceAllLevels(trace, "before");
    EXPECT_EQ(CConsoleTrace::Existing(), nullptr);

    // Setting a level does not switch the console on, but the value is kept and applies once it is
    // enabled.
    CTrace::SetConsoleTraceLevel(2);
    TraceAllLevels(trace, "not enabled");
    EXPECT_FALSE(CTrace::IsConsoleEnabled());

    CTrace::EnableConsole(true);
    EXPECT_TRUE(CTrace::IsConsoleEnabled());
    EXPECT_EQ(CTrace::GetConsoleTraceLevel(), 2);
    TraceAllLevels(trace, "echoed");

    const std::string console = m_stdout.Text();
    EXPECT_THAT(console, ::testing::Not(::testing::HasSubstr("before")));
    EXPECT_THAT(console, ::testing::Not(::testing::HasSubstr("not enabled")));
    EXPECT_THAT(console, ::testing::HasSubstr("<ERROR   1> echoed \n"));
    EXPECT_THAT(console, ::testing::HasSubstr("<WARNING 2> echoed \n"));
    EXPECT_THAT(console, ::testing::Not(::testing::HasSubstr("<INFO    3> echoed")));

    const auto fileLines = tracetest::TraceLines(tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/Console.txt"));
    // Three rounds of five lines give 15, whatever the console level was.
    EXPECT_EQ(fileLines.size(), 15u) << "every line reaches the file";
}

TEST_F(ConsoleTraceTest, TakesStandardOutputAgainAfterItWasClosed) {
    CTrace trace("Reopen", 3);
    CTrace::EnableConsole(true);
    CTrace::SetConsoleTraceLevel(3);
    trace.Info("first", 0, __FILE__, __LINE__);
    // With the descriptor closed this line has nowhere to go, and the trace must neither fail for
    // good nor replay it later.
    CapturedStdout::Detach();
    trace.Info("lost", 0, __FILE__, __LINE__);
    m_stdout.Attach();
    trace.Info("again", 0, __FILE__, __LINE__);

    const std::string console = m_stdout.Text();
    EXPECT_THAT(console, ::testing::HasSubstr("first"));
    EXPECT_THAT(console, ::testing::Not(::testing::HasSubstr("lost")));
    EXPECT_THAT(console, ::testing::HasSubstr("again"));
}

TEST_F(ConsoleTraceTest, LastTraceRemovesConsoleTrace) {
    // This trace outlives the inner one, so the console enabled there must stay until the reset
    // below.
    auto first = std::make_unique<CTrace>("One", 3);
    {
        CTrace second("Two", 3);
        CTrace::EnableConsole(true);
    }
    EXPECT_NE(CConsoleTrace::Existing(), nullptr) << "a trace is still alive";
    first.reset();
    EXPECT_EQ(CConsoleTrace::Existing(), nullptr);
}
