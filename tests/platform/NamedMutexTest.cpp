/*
 * Checks a mutex that processes share by name, backed by a lock file in the root's Run folder. One
 * test covers how names become file names, one follows several handles within a process, and one
 * kills a child process that holds the mutex. A mutex exists while somebody holds it; the file
 * alone, which stays behind, does not count.
 */
#include "platform/NamedMutex.h"

#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"

namespace {

TEST(NamedMutexTest, NamesBecomeSafeDistinctFileNames) {
    struct Case {
        const char* name;
        const char* file;
    };
    // Letters, digits, underscore and hyphen stay, and the other characters here become a percent
    // sign with two hex digits, such as %2F for a slash. The percent sign is encoded too, as %25,
    // since otherwise "a/b" and "a%2Fb" would share one file.
    const Case cases[] = {
        {"Rororoduz", "Rororoduz.lock"},
        {"Front_Csc-Reader2", "Front_Csc-Reader2.lock"},
        {"..", "%2E%2E.lock"},
        {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.lock"},
        {"Global\\Servitude", "Global%5CServitude.lock"},
        {"a b%", "a%20b%25.lock"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::NamedMutexFileName(c.name), c.file) << c.name;
    }
    EXPECT_NE(platform::NamedMutexFileName("a/b"), platform::NamedMutexFileName("a_b"));
}

TEST(NamedMutexTest, HeldWhileTheOwnerLivesAndLockFileStaysInRun) {
    testsupport::TestRoot root;
    EXPECT_FALSE(platform::NamedMutexExists("Servitude"));
    EXPECT_FALSE(platform::NamedMutex::Create(""));
    {
        auto owner = platform::NamedMutex::Create("../Servitude");
        ASSERT_TRUE(owner);
        EXPECT_EQ(owner->Name(), "../Servitude");
        EXPECT_TRUE(std::filesystem::exists(root.Path() / "Run" / "%2E%2E%2FServitude.lock"));
        EXPECT_TRUE(platform::NamedMutexExists("../Servitude"));
        EXPECT_FALSE(platform::NamedMutexExists("Servitude"));
        auto second = platform::NamedMutex::Create("../Servitude");  // a second handle
        ASSERT_TRUE(second);
        // After the move, the emptied owner and the second handle are both dropped, so the mutex
        // can exist only through moved.
        auto moved = std::move(*owner);
        owner.reset();
        second.reset();
        EXPECT_TRUE(platform::NamedMutexExists("../Servitude")) << "the moved-to owner still holds it";
    }
    EXPECT_FALSE(platform::NamedMutexExists("../Servitude"));
}

TEST(NamedMutexTest, ReleasedWhenTheHoldingProcessDies) {
    testsupport::TestRoot root;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        auto held = platform::NamedMutex::Create("Rororoduz");
        // A failed assertion in the child would not reach the parent's test result, so the outcome
        // travels through the pipe. It is written after Create returns, which makes the parent's
        // read wait until the mutex is held.
        const char ok = held ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        // The child must not leave this block, or it would go on with the parent's part of the
        // test and destroy its own copy of root.
        for (;;) pause();  // until killed
    }
    // With the parent's write end closed, read returns 0 if the child dies early, instead of
    // blocking for ever.
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    EXPECT_EQ(ok, 'y');
    EXPECT_TRUE(platform::NamedMutexExists("Rororoduz"));

    kill(child, SIGKILL);
    int status = 0;
    // The kill only sends the signal. Waiting makes sure the process has ended and its locks are
    // gone before the check.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(platform::NamedMutexExists("Rororoduz"));
    EXPECT_TRUE(std::filesystem::exists(root.Path() / "Run" / "Rororoduz.lock")) << "a stale file is not a holder";
}

}  // namespace
