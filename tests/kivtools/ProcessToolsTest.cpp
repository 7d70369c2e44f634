/*
 * Checks reading the program's own version record and ending processes by name. The second part
 * works on real processes: the fixture starts two, the test ends them one call at a time while
 * counting the rest, and the teardown clears up whatever a failed test left running.
 */
#include "kivtools/ApplicationVersion.h"
#include "kivtools/ProcessKill.h"
#include "platform/FileVersion.h"
#include "platform/Process.h"
#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(ApplicationVersion, FollowsTheProgramsVersionRecord) {
    std::string description = "before";
    std::string version = "stale";
    const auto own = platform::OwnVersion();
    const bool read = GetApplicationVersion(description, version);
    EXPECT_EQ(read, own.has_value());
    if (own) {
        EXPECT_EQ(description, own->description);
        EXPECT_EQ(version, own->version);
    } else {
        // Without a record the two outputs differ: the description keeps its old text while the
        // version is emptied.
        EXPECT_EQ(description, "before");
        EXPECT_TRUE(version.empty());
    }
}

// Two copies of a program of this installation, started detached.
class KillByName : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file("/bin/sleep", root.Bin() / "Sleeper");
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(platform::StartDetached("Sleeper.exe", {"60"}, "").Ok());
        // The tests count processes, so both must be visible under the name before the body runs.
        ASSERT_TRUE(testsupport::WaitFor([] { return platform::FindProcessesByName("Sleeper.exe").size() == 2; }));
    }
    void TearDown() override {
        // KillProcessByName returns false once no match is left, which ends the loop early; the
        // bound of five stops it from running forever.
        for (int i = 0; i < 5 && KillProcessByName("Sleeper.exe"); ++i) {
        }
    }
    testsupport::TestRoot root;
};

TEST_F(KillByName, EachCallEndsOneProcessOfThatName) {
    EXPECT_FALSE(KillProcessByName("NoSuchProgram.exe"));
    EXPECT_EQ(platform::FindProcessesByName("Sleeper.exe").size(), 2u);

    // The name matches without regard to case, and one of the two processes must survive this
    // call.
    EXPECT_TRUE(KillProcessByName("SLEEPER.EXE"));
    EXPECT_EQ(platform::FindProcessesByName("Sleeper.exe").size(), 1u);
    EXPECT_TRUE(KillProcessByName("sleeper.exe"));
    EXPECT_TRUE(platform::FindProcessesByName("Sleeper.exe").empty());
    EXPECT_FALSE(KillProcessByName("Sleeper.exe"));
}

}  // namespace
