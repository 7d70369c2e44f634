/*
 * Checks file replacement and file moves on real files in a throwaway test root. The write tests
 * look at the content, the access bits and the temporaries in the target's folder, where a lock on
 * a temporary marks a live writer. The move tests cover a replaced target, a failed move that must
 * keep its source, and a move between two file systems, which is skipped where there is no second
 * one.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"

namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, FirstWriteIntoAFolderRemovesOnlyTheTemporariesThatNoLiveWriterHolds) {
    testsupport::TestRoot root;
    const fs::path stale = root.WriteFile("Data/.Mode.dat.tmp-a1B2c3", "left by a killed save");
    // This temporary belongs to another target, so the clean-up covers the whole folder and not
    // just leftovers of the file being written.
    const fs::path otherStale = root.WriteFile("Data/.Other.ini.tmp-Zz9yX8", "also left");
    const fs::path held = root.WriteFile("Data/.LOG.dat.tmp-q7W8e9", "a save in progress");
    // Five characters follow the dash here instead of six, and the next file lacks the leading dot
    // and the marker. Neither matches the pattern of a temporary, so both must stay.
    const fs::path notOurs = root.WriteFile("Data/.Mode.dat.tmp-short", "");
    const fs::path plain = root.WriteFile("Data/A0121D.tmp", "a log data file");
    // A flock belongs to the open file description, so this descriptor conflicts with one opened
    // by the code under test even within the same process. That lets the test play the other
    // writer.
    const int writer = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    ASSERT_TRUE(platform::WriteFileAtomically(root.Path() / "Data/Mode.dat", "new"));
    EXPECT_EQ(root.ReadFile("Data/Mode.dat"), "new");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(otherStale));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(notOurs));
    EXPECT_TRUE(fs::exists(plain));
    ::close(writer);

    // No temporary of our own is left after a write.
    ASSERT_TRUE(platform::WriteFileAtomically(root.Path() / "Data/Mode.dat", "newer"));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root.Path() / "Data")) ++entries;
    EXPECT_EQ(entries, 5);
}

// A new file takes the process's mask, which the write leaves as it was.
TEST(AtomicFile, ANewFileTakesTheFileCreationMaskWithoutChangingIt) {
    testsupport::TestRoot root;
    // New files normally ask for 0666; with the mask 027 that leaves 0640, the value checked
    // below.
    const mode_t before = ::umask(027);
    const fs::path file = root.Path() / "Data/Mask.dat";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(platform::WriteFileAtomically(file, "x"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // umask returns the previous mask, so this one call checks that 027 is still set and restores
    // the old mask.
    EXPECT_EQ(::umask(before), 027u);
}

TEST(AtomicFile, AMoveReplacesTheTargetAndAFailedOneKeepsTheSource) {
    testsupport::TestRoot root;
    const fs::path from = root.WriteFile("Data/STUD/A0121D.005", "usage data");
    root.WriteFile("Exchange/STUDUpload/A0121D.005", "an older file");
    ASSERT_TRUE(platform::MoveFileReplacing(from, root.Path() / "Exchange/STUDUpload/A0121D.005"));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(root.ReadFile("Exchange/STUDUpload/A0121D.005"), "usage data");

    const fs::path kept = root.WriteFile("Data/STUD/A0121D.006", "kept");
    // The target's folder does not exist and is not created, so the move fails and the source must
    // keep its content.
    EXPECT_FALSE(platform::MoveFileReplacing(kept, root.Path() / "Missing/A0121D.006"));
    EXPECT_EQ(root.ReadFile("Data/STUD/A0121D.006"), "kept");
}

TEST(AtomicFile, AMoveAcrossFileSystemsCopiesTheContentAndRemovesTheSource) {
    testsupport::TestRoot root;
    struct stat shm {};
    struct stat ours {};
    // A rename cannot cross devices, so the copying path is reached only if the device numbers
    // differ.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(root.Path().c_str(), &ours) != 0 || shm.st_dev == ours.st_dev)
        GTEST_SKIP() << "no second file system";
    const fs::path folder = fs::path("/dev/shm") / ("kiv-move-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path from = folder / "A0121D.007";
    {
        // The inner block closes the stream, so all bytes are in the file before the move starts.
        std::ofstream out(from, std::ios::binary);
        // 70000 bytes are more than 65536, so a copy through a 64 KiB buffer would need more than
        // one round.
        out << std::string(70000, 'x');
    }
    root.WriteFile("Exchange/STUDUpload/A0121D.007", "older");
    const bool moved = platform::MoveFileReplacing(from, root.Path() / "Exchange/STUDUpload/A0121D.007");
    const bool sourceLeft = fs::exists(from);
    // The folder outside the test root is removed before the first assertion, since a failed
    // ASSERT leaves the test at once.
    fs::remove_all(folder);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(sourceLeft);
    EXPECT_EQ(root.ReadFile("Exchange/STUDUpload/A0121D.007"), std::string(70000, 'x'));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root.Path() / "Exchange/STUDUpload")) ++entries;
    // A single entry means that the copy left no temporary beside the target.
    EXPECT_EQ(entries, 1);
}

}  // namespace
