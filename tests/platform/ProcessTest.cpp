/*
 * Checks starting, finding and killing of programs with real processes. Most tests copy a system
 * program into the root's bin folder under a made-up name, start it through the fixture's Start,
 * and then look it up or kill it by that name. Start notes the pid so that a test that fails early
 * leaves nothing running. Whether a process has ended is read from /proc, mostly by polling,
 * because an end may take a moment to show.
 */
#include "platform/Process.h"

#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using testsupport::TestRoot;
using testsupport::WaitFor;

namespace {

// Tells whether a process still runs. The program name in the stat line stands in parentheses and
// may itself hold blanks or ")", so the last ")" is searched and the state letter is two
// characters after it: "12 (a b) S 1" gives "S". A zombie still has its /proc entry but counts as
// ended.
bool Alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const char state = line[line.rfind(')') + 2];
    return state != 'Z' && state != 'X';
}

// Ends what the test started, whatever the outcome.
struct Started {
    std::vector<pid_t> pids;
    // Alive is asked first, so a pid that has already ended gets no signal.
    ~Started() {
        for (const pid_t pid : pids)
            if (Alive(pid)) kill(pid, SIGKILL);
    }
};

class ProcessTest : public ::testing::Test {
protected:
    // copy_file carries the permission bits over as well, so the copy can be run.
    fs::path CopyProgram(const fs::path& from, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        return to;
    }

    // Returns the pid even when the start failed, because gtest's ASSERT macros need a void
    // function and cannot stop the test from here. Callers therefore assert that the pid is above
    // 0 before they use it.
    pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::string& folder = {}) {
        const auto result = platform::StartDetached(program, args, folder);
        EXPECT_TRUE(result.Ok()) << result.error;
        if (result.Ok()) started.pids.push_back(result.pid);
        return result.pid;
    }

    // The order of these two members matters. Members are destroyed in reverse, so the started
    // programs are killed before the root they run from goes away.
    TestRoot root;
    Started started;
};

}  // namespace

TEST_F(ProcessTest, FindsAndKillsOnlyProgramsOfThisInstallation) {
    CopyProgram("/bin/sleep", root.Bin() / "Fakeprog");
    // mkdtemp writes the chosen name into this buffer, so it must be a writable array and not a
    // literal.
    char outsideTemplate[] = "/tmp/kivoutside-XXXXXX";
    ASSERT_NE(mkdtemp(outsideTemplate), nullptr);
    const fs::path outside = outsideTemplate;
    CopyProgram("/bin/sleep", outside / "Fakeprog");

    // A bare "X.exe" is found in the working folder given.
    const pid_t inside = Start("Fakeprog.exe", {"60"}, root.Bin().string());
    // Same program name, but started from outside the root. It must not show up in the searches
    // below, nor be hit by the kill.
    const pid_t stranger = Start((outside / "Fakeprog").string(), {"60"});
    ASSERT_GT(inside, 0);
    ASSERT_GT(stranger, 0);

    EXPECT_EQ(platform::FindProcessesByName("FAKEPROG.EXE"), std::vector<pid_t>{inside});
    EXPECT_EQ(platform::FindProcessesByName("fakeprog"), std::vector<pid_t>{inside});
    EXPECT_TRUE(platform::FindProcessesByName("Other.exe").empty());

    EXPECT_TRUE(platform::KillProcessByName("fakeprog.exe"));
    EXPECT_TRUE(WaitFor([&] { return !Alive(inside); }));
    // The stranger still runs under this name, yet there is nothing left to kill within the
    // installation.
    EXPECT_FALSE(platform::KillProcessByName("fakeprog.exe"));
    EXPECT_TRUE(Alive(stranger));

    kill(stranger, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return !Alive(stranger); }));
    fs::remove_all(outside);
}

TEST_F(ProcessTest, OneKillPerCallUntilNoneIsLeft) {
    CopyProgram("/bin/sleep", root.Bin() / "Parcolin");
    const pid_t first = Start((root.Bin() / "Parcolin").string(), {"60"});
    // The second copy is started by a Windows path in another case, and must still resolve to the
    // same file in the bin folder.
    const pid_t second = Start("..\\BIN\\parcolin.exe", {"60"}, "..\\bin\\");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    ASSERT_EQ(platform::FindProcessesByName("Parcolin.exe").size(), 2u);

    EXPECT_TRUE(platform::KillProcessByName("Parcolin.exe"));
    // No polling here: the killed process must already be out of the list when the call returns.
    EXPECT_EQ(platform::FindProcessesByName("Parcolin.exe").size(), 1u);
    EXPECT_TRUE(platform::KillProcessByName("Parcolin.exe"));
    EXPECT_FALSE(platform::KillProcessByName("Parcolin.exe"));
    EXPECT_TRUE(WaitFor([&] { return !Alive(first) && !Alive(second); }));
}

TEST_F(ProcessTest, ProgramIgnoringTermIsKilledAfterTheGrace) {
    CopyProgram("/bin/sh", root.Bin() / "Stubborn");
    // Opening a FIFO for reading blocks until someone opens it for writing, which nobody does. The
    // shell's built-in read thus holds the process itself, without a child such as sleep.
    ASSERT_EQ(mkfifo((root.Bin() / "block").c_str(), 0600), 0);
    const pid_t pid =
        Start((root.Bin() / "Stubborn").string(), {"-c", "trap '' TERM; read x < block"}, root.Bin().string());
    ASSERT_GT(pid, 0);
    // SigIgn shows SIGTERM (bit 15) once the trap is set.
    ASSERT_TRUE(WaitFor([&] {
        // The mask is hex and signal n sits at bit n - 1, so SIGTERM (15) is tested by shifting
        // right by 14. Without this wait the signal could arrive before the trap is set and end
        // the shell the ordinary way.
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigIgn:", 0) == 0)
                return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
        return false;
    }));
    EXPECT_TRUE(platform::KillProcessByName("stubborn.exe", std::chrono::milliseconds(50)));
    // Checked without waiting, so the call may return only after the forced kill has taken effect.
    EXPECT_FALSE(Alive(pid));
}

TEST_F(ProcessTest, ArgumentsReachTheProgramUntouchedInTheWorkingFolder) {
    // "..\Data\" is the working folder; the file lands there.
    const pid_t pid =
        Start("/bin/sh", {"-c", "printf '%s\\n' \"$@\" > args.txt", "sh", "a b", "$(touch x);*", ""}, "..\\Data\\");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return !Alive(pid); }));
    // In "sh -c" the first argument after the script becomes $0, so three are left to print, one
    // per line. The empty one gives the last blank line. Had another shell seen the arguments,
    // "$(touch x)" would have run and made the file x.
    EXPECT_EQ(root.ReadFile("Data/args.txt"), "a b\n$(touch x);*\n\n");
    EXPECT_FALSE(fs::exists(root.Path() / "Data" / "x"));
}

TEST_F(ProcessTest, StartFailuresAreReported) {
    const auto missing = platform::StartDetached("Nothing.exe", {}, root.Bin().string());
    EXPECT_FALSE(missing.Ok());
    EXPECT_NE(missing.error, "");

    // /bin/true exists, so the folder is the one thing that can fail, and the error text must say
    // so.
    const auto badFolder = platform::StartDetached("/bin/true", {}, (root.Path() / "no" / "such").string());
    EXPECT_FALSE(badFolder.Ok());
    EXPECT_NE(badFolder.error.find("working folder"), std::string::npos) << badFolder.error;
}

TEST(ProcessCountersTest, ReflectThisProcess) {
    // ThreadSanitizer starts a helper thread with the process's first thread: let that happen before counting.
    std::thread([] {}).join();
    const auto before = platform::CurrentProcessCounters();
    EXPECT_GT(before.workingSet, 0u);
    EXPECT_GE(before.peakWorkingSet, before.workingSet);
    EXPECT_GT(before.privateBytes, 0u);
    EXPECT_GE(before.peakVirtualSize, before.virtualSize);
    EXPECT_GT(before.pageFaults, 0u);

    // This open stream is the one extra handle, and the spinning worker the one extra thread, that
    // the second reading must show.
    std::ifstream extra("/proc/self/status");
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) std::this_thread::yield();
    });
    const auto during = platform::CurrentProcessCounters();
    stop = true;
    worker.join();
    EXPECT_EQ(during.threadCount, before.threadCount + 1);
    EXPECT_EQ(during.handleCount, before.handleCount + 1);
    EXPECT_GT(during.userTime + during.kernelTime, std::chrono::microseconds(0));
}
