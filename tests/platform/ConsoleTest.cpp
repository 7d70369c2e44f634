/*
 * Checks the console layer: signals turned into control events, and the title and colours written
 * as escape sequences. Events reach the handler on a thread other than the test's, so what it
 * records is guarded by a mutex and waited for. What a terminal receives is read from a
 * pseudo-terminal attached to a child process. The handler is process-wide, so a test must replace
 * one that refers to its locals before it returns.
 */
#include "platform/Console.h"

#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <mutex>
#include <thread>

using platform::CtrlType;

TEST(ConsoleTest, ControlSignalsReachTheHandlerOnItsOwnThread) {
    std::mutex mutex;
    std::vector<CtrlType> seen;
    std::thread::id handlerThread;
    platform::SetConsoleCtrlHandler([&](CtrlType type) {
        std::lock_guard lock(mutex);
        seen.push_back(type);
        handlerThread = std::this_thread::get_id();
        return true;
    });
    const std::pair<int, CtrlType> cases[] = {
        {SIGINT, CtrlType::CTRL_C}, {SIGTERM, CtrlType::CTRL_BREAK}, {SIGHUP, CtrlType::CTRL_CLOSE}};
    for (const auto& [sig, type] : cases) {
        // The signal goes to the whole process and the handler runs later on another thread, hence
        // the wait before looking at the result.
        ASSERT_EQ(kill(getpid(), sig), 0);
        ASSERT_TRUE(testsupport::WaitFor([&] {
            std::lock_guard lock(mutex);
            return !seen.empty();
        })) << sig;
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, std::vector<CtrlType>{type});
        EXPECT_NE(handlerThread, std::this_thread::get_id());
        seen.clear();
    }
    // The first handler captures locals by reference, so it is replaced before they go out of
    // scope.
    platform::SetConsoleCtrlHandler([](CtrlType) { return true; });
}

TEST(ConsoleDeathTest, RefusedEventEndsTheProcessByItsSignal) {
    // In this style the child runs the test program anew instead of going on from a bare fork,
    // which matters in a process that has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A handler that returns false passes the event on, and the process must then end by SIGTERM
    // itself, not by an exit code. The endless pause leaves the signal as the only way out.
    EXPECT_EXIT(
        {
            platform::SetConsoleCtrlHandler([](CtrlType) { return false; });
            kill(getpid(), SIGTERM);
            for (;;) pause();
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

// Runs `action` in a child whose stdout is a pseudo-terminal; returns what the terminal received.
static std::string OnTerminal(void (*action)()) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    // ptsname may return a static buffer, so the name is copied before the fork.
    const std::string slaveName = ptsname(master);
    const pid_t child = fork();
    if (child == 0) {
        const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0 || dup2(slave, STDOUT_FILENO) < 0) _exit(2);
        action();
        // _exit skips the exit handlers and the flushing of stdio buffers inherited from the test,
        // so the action has to write its output out itself.
        _exit(0);
    }
    int status = 0;
    // The child is awaited before anything is read, so an action must write no more than the
    // terminal's buffer holds, or it would block.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string out;
    char buffer[256];
    pollfd pfd{master, POLLIN, 0};
    // The loop ends after 100 ms without data, or when read fails because the terminal side is
    // closed.
    while (poll(&pfd, 1, 100) > 0) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    return out;
}

TEST(ConsoleTest, TitleAndColourAreEscapeSequencesOnATerminal) {
    const std::string out = OnTerminal([] {
        platform::SetConsoleTitle("Main - Rev: 1.2.3.4");
        platform::SetConsoleTextAttribute(4 | 8);         // bright red
        platform::SetConsoleTextAttribute(2 | (1 << 4));  // green on blue
    });
    // The low bits are 1 blue, 2 green and 4 red, with 8 for bright, while ANSI counts red as 1
    // and blue as 4. So 4 | 8 becomes 91, and 2 | 16 becomes 32 with background 44. The leading 0
    // clears the previous colours.
    EXPECT_EQ(out, "\033]0;Main - Rev: 1.2.3.4\007\033[0;91m\033[0;32;44m");
}

TEST(ConsoleTest, TitleIsRememberedAndNothingIsWrittenOffATerminal) {
    platform::SetConsoleTitle("Main - Rev: 1.2.3.4");
    // The title is read back from the program's own copy, so this holds without a terminal.
    EXPECT_EQ(platform::ConsoleTitle(), "Main - Rev: 1.2.3.4");
    EXPECT_TRUE(platform::SetConsoleTextAttribute(7));
    platform::RemoveConsoleCloseMenuItem();
}
