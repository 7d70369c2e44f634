/*
 * Checks requests to restart, power off, log off or rename the computer without doing any of it. A
 * request is recorded in a log under the root, and if KIV_POWER_COMMAND names a program, that
 * program is run with the request as its arguments. The tests set or clear the variable
 * themselves, then compare the log and what a small script noted down.
 */
#include "platform/SystemControl.h"

#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <sstream>

using testsupport::TestRoot;

namespace {

// Returns the log as one list of tab-separated fields per line. The time in front differs from run
// to run, so it is dropped to let tests compare against fixed lists.
std::vector<std::vector<std::string>> LogLines(const TestRoot& root) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(root.ReadFile("Registry/power-requests.log"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
        fields.erase(fields.begin());  // the time
        lines.push_back(fields);
    }
    return lines;
}

}  // namespace

TEST(SystemControlTest, RequestsAreRecordedOneLineEach) {
    TestRoot root;
    unsetenv("KIV_POWER_COMMAND");
    EXPECT_TRUE(platform::RequestReboot(10));
    EXPECT_TRUE(platform::RequestPowerOff(0));
    EXPECT_TRUE(platform::RequestLogOff());
    // The line break is recorded as "?", or the name would add a second log line that reads like a
    // reboot request.
    EXPECT_TRUE(platform::RequestComputerName("KIV\nREBOOT"));
    const std::vector<std::vector<std::string>> expected{
        {"REBOOT", "10"}, {"POWEROFF", "0"}, {"LOGOFF"}, {"COMPUTERNAME", "KIV?REBOOT"}};
    EXPECT_EQ(LogLines(root), expected);
    const std::string log = root.ReadFile("Registry/power-requests.log");
    // Index 4 is the character after a four-digit year.
    EXPECT_EQ(log.substr(4, 1), "-");  // starts with the date
}

TEST(SystemControlTest, CommandGetsTheRequestAsFixedArguments) {
    TestRoot root;
    // The script puts each argument in its own brackets, which shows where one ends and the next
    // begins. Its last line makes the exit status non-zero for LOGOFF alone, to test a failing
    // command.
    const auto script = root.WriteFile("power.sh",
                                       "#!/bin/sh\n"
                                       "printf '[%s]' \"$@\" >> \"$KIV_ROOT/calls.txt\"\n"
                                       "echo >> \"$KIV_ROOT/calls.txt\"\n"
                                       "[ \"$1\" != LOGOFF ]\n");
    chmod(script.c_str(), 0755);
    setenv("KIV_POWER_COMMAND", script.c_str(), 1);
    EXPECT_TRUE(platform::RequestReboot(10));
    EXPECT_TRUE(platform::RequestComputerName("a b;touch x"));
    EXPECT_FALSE(platform::RequestLogOff());  // the command failed
    unsetenv("KIV_POWER_COMMAND");
    // "a b;touch x" arrives as one argument, so no shell split it or ran the part after the
    // semicolon.
    EXPECT_EQ(root.ReadFile("calls.txt"), "[REBOOT][10]\n[COMPUTERNAME][a b;touch x]\n[LOGOFF]\n");
    EXPECT_FALSE(std::filesystem::exists(root.Bin() / "x"));
    // The failed log-off is in the log as well.
    EXPECT_EQ(LogLines(root).size(), 3u);
}

TEST(SystemControlTest, MissingCommandFailsButIsRecorded) {
    TestRoot root;
    // Nothing exists at this path, so the request fails, yet its line must still be written.
    setenv("KIV_POWER_COMMAND", (root.Path() / "none").c_str(), 1);
    EXPECT_FALSE(platform::RequestPowerOff(10));
    unsetenv("KIV_POWER_COMMAND");
    EXPECT_EQ(LogLines(root), (std::vector<std::vector<std::string>>{{"POWEROFF", "10"}}));
}
