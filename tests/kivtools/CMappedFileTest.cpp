/*
 * Maps files into memory through CMappedFile and pins when Open creates, replaces, accepts or
 * refuses one. The requested size and the final flag decide this together with the file already on
 * disk. Open reports through the fixture's view, size and created, and the tests compare these
 * with the bytes read from disk, mostly after Close.
 */
#include "kivtools/CMappedFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/TestRoot.h"

namespace fs = std::filesystem;

namespace {

class CMappedFileTest : public ::testing::Test {
protected:
    testsupport::TestRoot root;
    void* view = nullptr;
    std::size_t size = 0;
    bool created = false;
};

}  // namespace

TEST_F(CMappedFileTest, CreatesAMissingFileOfZeros) {
    CMappedFile file;
    ASSERT_TRUE(file.Open("..\\ring.bin", view, size, created, 1000, false));
    EXPECT_TRUE(created);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(file.GetFileName(), "..\\ring.bin");
    const auto* bytes = static_cast<const unsigned char*>(view);
    // ASSERT stops at the first wrong byte, where EXPECT could report up to 1000.
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << i;
    std::memcpy(view, "abc", 3);
    file.Close();
    EXPECT_TRUE(file.GetFileName().empty());
    const std::string content = root.ReadFile("ring.bin");
    EXPECT_EQ(content.size(), 1000u);
    EXPECT_EQ(content.substr(0, 3), "abc");  // writes through the view reach the file
}

TEST_F(CMappedFileTest, OtherSizeFailsWithoutResizeAndIsReplacedWithIt) {
    root.WriteFile("ring.bin", std::string(800, 'x'));
    CMappedFile file;
    EXPECT_FALSE(file.Open("..\\RING.BIN", view, size, created, 1000, false));  // names ignore case
    // The refused Open must leave the 800 bytes as they were.
    EXPECT_EQ(root.ReadFile("ring.bin"), std::string(800, 'x'));

    ASSERT_TRUE(file.Open("..\\ring.bin", view, size, created, 1000, true));
    EXPECT_TRUE(created);
    file.Close();
    // Replacing starts again from zeros and carries over none of the old content.
    EXPECT_EQ(root.ReadFile("ring.bin"), std::string(1000, '\0'));
}

TEST_F(CMappedFileTest, SizeZeroTakesAnExistingFileAndNeverCreates) {
    CMappedFile file;
    // Size 0 means taking the file at its present size, so a missing file fails even with the flag
    // set.
    EXPECT_FALSE(file.Open("..\\missing.bin", view, size, created, 0, true));
    EXPECT_FALSE(fs::exists(root.Path() / "missing.bin"));

    root.WriteFile("ring.bin", std::string(800, 'x'));
    ASSERT_TRUE(file.Open("..\\ring.bin", view, size, created, 0, true));
    EXPECT_FALSE(created);
    EXPECT_EQ(size, 800u);
    // Byte 799 is the last one, so the view reaches the end of the file.
    EXPECT_EQ(static_cast<const char*>(view)[799], 'x');
}

TEST_F(CMappedFileTest, SecondWriterIsRefusedAndLeavesTheFile) {
    root.WriteFile("ring.bin", std::string(800, 'x'));
    CMappedFile first;
    ASSERT_TRUE(first.Open("..\\ring.bin", view, size, created, 0, false));
    CMappedFile second;
    void* otherView = nullptr;
    // This asks for another size with replacement allowed, which would wipe the file if the first
    // writer did not block it.
    EXPECT_FALSE(second.Open("..\\ring.bin", otherView, size, created, 1000, true));
    first.Close();
    EXPECT_EQ(root.ReadFile("ring.bin"), std::string(800, 'x'));
    // The refused object is still usable once the first one has closed.
    EXPECT_TRUE(second.Open("..\\ring.bin", otherView, size, created, 0, false));
}
