#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"

namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, FirstWriteIntoAFolderRemovesOnlyTheTemporariesThatNoLiveWriterHolds) {
    testsupport::TestRoot root;
    const fs::path stale = root.WriteFile("Data/.Mode.dat.tmp-a1B2c3", "left by a killed save");
    const fs::path otherStale = root.WriteFile("Data/.Other.ini.tmp-Zz9yX8", "also left");
    const fs::path held = root.WriteFile("Data/.LOG.dat.tmp-q7W8e9", "a save in progress");
    const fs::path notOurs = root.WriteFile("Data/.Mode.dat.tmp-short", "");
    const fs::path plain = root.WriteFile("Data/A0121D.tmp", "a log data file");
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
    const mode_t before = ::umask(027);
    const fs::path file = root.Path() / "Data/Mask.dat";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(platform::WriteFileAtomically(file, "x"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(::umask(before), 027u);
}

}  // namespace
