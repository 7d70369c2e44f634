/*
 * Checks the text report that the process monitor writes to PerfMonitor.txt under a temporary test
 * root. The fixture creates the log folder, the test obtains the singleton, and the file is read
 * back, split into lines and matched against regular expressions for the fixed-width layout.
 * Creating the monitor already writes a banner and a first sample, so the expected counts include
 * that one. The last test uses a local monitor without the folder to cover the failure path.
 */
#include "kivtools/CProcessMonitor.h"
#include "tests/support/TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A line counts only if the pattern covers it from start to end, so a test that cares about one
// part of a line must put ".*" around it.
std::size_t Count(const std::vector<std::string>& lines, const std::regex& pattern) {
    std::size_t n = 0;
    for (const auto& line : lines) n += std::regex_match(line, pattern) ? 1 : 0;
    return n;
}

class ProcessMonitor : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root.Path() / "D" / "KIV" / "log"); }
    // The singleton outlives a test body. Deleting it here makes the next GetInstance build a new
    // monitor, and it happens while this test's root still exists.
    void TearDown() override { CProcessMonitor::DeleteInstance(); }
    std::string Report() const { return root.ReadFile("D/KIV/log/PerfMonitor.txt"); }
    testsupport::TestRoot root;
};

const std::string kRule(80, '-');

TEST_F(ProcessMonitor, BannerThenOneCompleteReportPerSample) {
    // The bare call matters: construction writes the banner and sample one, and the explicit
    // Sample on the next line adds sample two, hence the 2u below.
    CProcessMonitor::GetInstance();
    CProcessMonitor::GetInstance().Sample();
    const auto lines = Lines(Report());

    // Stops the test here if the banner is incomplete, since lines[0] to lines[2] are indexed
    // next.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], kRule);
    EXPECT_EQ(lines[1], "! PROCESS MONITORING BEGINING                                                  !");
    EXPECT_EQ(lines[2], kRule);
    EXPECT_EQ(Count(lines, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} - PROCESS USAGE SAMPLING)")), 2u);
    // At least 12 wide: a sanitizer's process reserves more than 12 digits of address space.
    EXPECT_EQ(Count(lines, std::regex(R"(Pages faults :               [ \d]{11}\d+)")), 2u);
    for (const char* label : {"Working Set Size :           ", "Quota paged pool usage :     ",
                              "Quota non paged pool usage : ", "Page file usage :            "})
        EXPECT_EQ(Count(lines, std::regex(std::string(label) + R"([ \d]{11}\d+ \(peak = [ \d]{11}\d+\))")), 2u)
            << label;
    EXPECT_EQ(Count(lines, std::regex(R"(\tMODULE NAME                      -  GLOB\. USAGE -  PROC\. USAGE)")), 2u);
}

TEST_F(ProcessMonitor, ThreadLinesMatchTheThreadCount) {
    // Keeps a second thread alive while the report is taken. The jthread destructor requests stop
    // and joins, so the spinning loop ends with the test.
    std::jthread extra([](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::yield();
    });
    CProcessMonitor::GetInstance();
    const auto lines = Lines(Report());

    const std::regex countLine(R"(Threads count :              +(\d+))");
    std::smatch m;
    std::size_t threads = 0;
    for (const auto& line : lines)
        if (std::regex_match(line, m, countLine)) threads = std::stoul(m[1]);
    // The test thread and the spinning one make two; a lower bound leaves room for threads started
    // by the runtime.
    EXPECT_GE(threads, 2u);
    EXPECT_EQ(
        Count(lines,
              std::regex(R"(\tTH\. ID - BASE PRIO - DELT\. PRI - STA TIME - STO TIME - KERNEL TIME  - USER TIME)")),
        1u);
    // One row is expected for each thread in the count line. The stop time is fixed at 00:00:00
    // because the listed threads are still running.
    EXPECT_EQ(
        Count(
            lines,
            std::regex(
                R"(\t[ \d]{5}\d - [- \d]{8}\d - [- \d]{8}\d - \d\d:\d\d:\d\d - 00:00:00 - [ \d]{11}\d - [ \d]{11}\d)")),
        threads);
}

TEST_F(ProcessMonitor, ModulesListTheProgramAndItsLibraries) {
    CProcessMonitor::GetInstance();
    const std::string report = Report();
    EXPECT_THAT(report, HasSubstr("test_kivtools - "));
    EXPECT_TRUE(std::regex_search(
        report, std::regex(R"(\t +libc\.so\.6 -            1 -            1 - *[0-9a-f]+ - *[0-9a-f]+\n)")));
}

TEST_F(ProcessMonitor, ANewMonitorEmptiesTheFile) {
    // The first monitor leaves two samples in the file. Finding one sample and one banner after
    // the restart shows that the old content was dropped rather than appended to.
    CProcessMonitor::GetInstance().Sample();
    CProcessMonitor::DeleteInstance();
    CProcessMonitor::GetInstance();
    const auto lines = Lines(Report());
    EXPECT_EQ(Count(lines, std::regex(".*PROCESS USAGE SAMPLING")), 1u);
    EXPECT_EQ(Count(lines, std::regex(".*PROCESS MONITORING BEGINING.*")), 1u);
}

TEST(ProcessMonitorWithoutFolder, ReportsThatItCannotWriteAndSamplesNothing) {
    testsupport::TestRoot root;  // no D\KIV\log folder
    ::testing::internal::CaptureStdout();
    // Capture has to start before construction, as the constructor may already report. The exact
    // comparison below allows one message over construction and Sample together.
    CProcessMonitor monitor;
    monitor.Sample();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unable to write D:\\KIV\\log\\PerfMonitor.txt\n");
    EXPECT_FALSE(fs::exists(root.Path() / "D"));
}

}  // namespace
