/*
 * Checks which drive folders count as removable and how files are copied to them. The drive test
 * lays out folders, a link and a plain file under the root and names some of them in an
 * environment variable through NamedDrives. The copy tests look at the target folder afterwards,
 * since a refused or interrupted copy must leave nothing there, not even a partly written file
 * under another name.
 */
#include "platform/RemovableMedia.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"

namespace {

namespace fs = std::filesystem;

// KIV_REMOVABLE_DRIVES for the test's life.
class NamedDrives {
public:
    // A null value clears the variable, so a setting inherited from the caller's environment
    // cannot affect the test.
    explicit NamedDrives(const char* value) {
        if (value != nullptr)
            setenv("KIV_REMOVABLE_DRIVES", value, 1);
        else
            unsetenv("KIV_REMOVABLE_DRIVES");
    }
    ~NamedDrives() { unsetenv("KIV_REMOVABLE_DRIVES"); }
};

TEST(RemovableMedia, OnlyNamedOrRemovableDriveFoldersUnderTheRootAreListed) {
    testsupport::TestRoot outside;
    testsupport::TestRoot root;  // the installation: made last, KIV_ROOT names it
    // D stands for the fixed disk of every installation; E is not named; Y leads out of the root.
    for (const char* drive : {"D/KIV/log", "E", "x", "Z"}) fs::create_directories(root.Path() / drive);
    fs::create_directories(outside.Path() / "stick");
    fs::create_directory_symlink(outside.Path() / "stick", root.Path() / "Y");
    root.WriteFile("W", "a file, not a drive");
    {
        const NamedDrives none(nullptr);
        EXPECT_EQ(platform::RemovableDrives(), std::vector<std::string>{});
    }
    // Commas, blanks and colons all separate names, and case is ignored. X (folder "x") and Z are
    // real folders and are listed. Y is a link and W a plain file, so both drop out though they
    // are named.
    const NamedDrives named("X, y:z:w");
    EXPECT_EQ(platform::RemovableDrives(), (std::vector<std::string>{"X:", "Z:"}));
}

TEST(RemovableMedia, ACopyReplacesTheTargetWholeAndNeverReadsThroughALink) {
    testsupport::TestRoot root;
    const fs::path source = root.WriteFile("from/a.txt", "new content");
    const fs::path target = root.WriteFile("to/a.txt", "old");
    ASSERT_TRUE(platform::CopyFileReplacing(source, target));
    EXPECT_EQ(root.ReadFile("to/a.txt"), "new content");
    fs::create_symlink(source, root.Path() / "from/link.txt");
    EXPECT_FALSE(platform::CopyFileReplacing(root.Path() / "from/link.txt", root.Path() / "to/link.txt"));
    EXPECT_FALSE(fs::exists(root.Path() / "to/link.txt"));
    // A folder is no valid source either.
    EXPECT_FALSE(platform::CopyFileReplacing(root.Path() / "from", root.Path() / "to/folder"));
    // Nothing but the copied file is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.Path() / "to")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

TEST(RemovableMedia, ACopyKilledMidwayLeavesNoFileBehind) {
    testsupport::TestRoot root;
    const fs::path source = root.WriteFile("from/big.bin", std::string(256 * 1024, 'b'));
    const fs::path target = root.Path() / "to/big.bin";
    fs::create_directories(target.parent_path());
    // The signal ends the process that copies, so the copy runs in a child and the parent examines
    // what is left.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The write that passes 64 KiB kills the copy (SIGXFSZ), as a power cut would stop it.
        const rlimit size{64 * 1024, 64 * 1024};
        // SIGXFSZ dumps core by default, and a zero limit keeps that file from being written.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        setrlimit(RLIMIT_FSIZE, &size);
        (void)platform::CopyFileReplacing(source, target);
        // Reached only if the copy was not killed, and the parent then fails on WIFSIGNALED. _exit
        // skips destructors and exit handlers, so the child does not clean up the root it shares
        // with the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_TRUE(fs::is_empty(target.parent_path()));
}

}  // namespace
