/*
 * Runs the folder helpers on real files in a scratch tree and checks the outcome through
 * std::filesystem. The helpers get Windows-style paths while the checks use paths below Root():
 * "..\\Data" lands in Root()/Data and drive D: in Root()/D. The bool functions answer true for
 * success, whereas the two copy functions answer 0 for success and an error number otherwise.
 * Steps inside a test build on the files left by earlier steps, so their order matters.
 */
#include "kivtools/CTrace.h"
#include "kivtools/DirectoryTools.h"
#include "tests/support/TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

class DirectoryToolsTest : public ::testing::Test {
protected:
    fs::path Root() const { return m_root.Path(); }
    void Write(const fs::path& relative, const std::string& text) const { m_root.WriteFile(relative, text); }
    std::string Read(const fs::path& relative) const { return m_root.ReadFile(relative); }

    // GoogleTest builds a new fixture object for each test, so no test sees a tree filled by
    // another.
    testsupport::TestRoot m_root;
};

}  // namespace

TEST_F(DirectoryToolsTest, EnsureAndCreateWalkThePath) {
    fs::create_directories(Root() / "Data/One");
    // One exists while Two and Three do not, so the walk has to pass over present levels and
    // create two missing ones. The trailing backslash adds no further level.
    EXPECT_TRUE(EnsureDirectory("..\\Data\\One\\Two\\Three\\"));
    EXPECT_TRUE(fs::is_directory(Root() / "Data/One/Two/Three"));
    // A folder that is already there counts as success for EnsureDirectory but as failure for
    // CreateDirectoryTree, which must have created something to return true.
    EXPECT_TRUE(EnsureDirectory("..\\Data\\One\\Two\\Three\\"));
    EXPECT_FALSE(CreateDirectoryTree("..\\Data\\One\\Two\\Three\\"));
    EXPECT_TRUE(CreateDirectoryTree("..\\Data\\One\\Two\\Four"));

    EXPECT_TRUE(EnsureDirectory("d:\\kiv\\LOG\\"));
    EXPECT_TRUE(fs::is_directory(Root() / "D/kiv/LOG"));
    EXPECT_TRUE(EnsureDirectory("D:\\KIV\\log"));
    EXPECT_FALSE(fs::exists(Root() / "D/KIV")) << "existing folders are matched without regard to case";

    EXPECT_FALSE(EnsureDirectory(""));
    EXPECT_FALSE(EnsureDirectory("\\"));
    Write("Data/file", "x");
    // A plain file holding the wanted name is not accepted as an existing folder.
    EXPECT_FALSE(EnsureDirectory("..\\Data\\file"));
}

TEST_F(DirectoryToolsTest, CopyDirectoryFilesCopiesFilesOnly) {
    fs::create_directories(Root() / "Data/Empty");
    // With nothing to copy the result is 0 even though Out was never created. A missing source
    // gives 25.
    EXPECT_EQ(CopyDirectoryFiles("..\\Data\\Empty", "..\\Data\\Out", false), 0);
    EXPECT_EQ(CopyDirectoryFiles("..\\Data\\Missing", "..\\Data\\Out", false), 25);

    Write("Data/Src/a.txt", "new a");
    Write("Data/Src/b.dat", "new b");
    Write("Data/Src/Sub/c.txt", "c");
    Write("Data/Dst/a.txt", "old a");
    // The old copy is made read-only, so the overwrite must get past the missing write permission.
    fs::permissions(Root() / "Data/Dst/a.txt", fs::perms::owner_read);
    EXPECT_EQ(CopyDirectoryFiles("..\\Data\\Src\\", "..\\Data\\Dst", false), 0);
    EXPECT_EQ(Read("Data/Dst/a.txt"), "new a");
    EXPECT_EQ(Read("Data/Dst/b.dat"), "new b");
    EXPECT_FALSE(fs::exists(Root() / "Data/Dst/Sub"));

    Write("Data/Src/a.txt", "newer a");
    // With true as the third argument an existing target is an error: a.txt keeps "new a" from the
    // first copy and "newer a" is not written.
    EXPECT_EQ(CopyDirectoryFiles("..\\Data\\Src", "..\\Data\\Dst", true), 25);
    EXPECT_EQ(Read("Data/Dst/a.txt"), "new a");

    // The target folder is not created on demand, so files to copy without a folder to hold them
    // give 25.
    EXPECT_EQ(CopyDirectoryFiles("..\\Data\\Src", "..\\Data\\NoSuchFolder", false), 25);
}

TEST_F(DirectoryToolsTest, DeleteDirectoryTreeRemovesLinksNotTargets) {
    Write("Outside/kept.txt", "target");
    Write("Data/Tree/a.txt", "a");
    Write("Data/Tree/Sub/Deeper/b.txt", "b");
    Write("Data/Tree/Sub/readonly.txt", "r");
    fs::permissions(Root() / "Data/Tree/Sub/readonly.txt", fs::perms::owner_read);
    // Three kinds of link are covered: to a folder, to a file and to nothing. Following the first
    // one during the deletion would empty Outside.
    fs::create_directory_symlink(Root() / "Outside", Root() / "Data/Tree/Sub/link-to-folder");
    fs::create_symlink(Root() / "Outside/kept.txt", Root() / "Data/Tree/link-to-file");
    fs::create_symlink(Root() / "Nowhere", Root() / "Data/Tree/dangling");

    CTrace trace("Delete", 5);
    EXPECT_TRUE(DeleteDirectoryTree("..\\Data\\Tree", &trace));
    // symlink_status looks at the entry itself, so even a link left under this name would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "Data/Tree")));
    EXPECT_EQ(Read("Outside/kept.txt"), "target");

    // The trace argument may be left out. The tree is already gone, and deleting a missing folder
    // returns false.
    EXPECT_FALSE(DeleteDirectoryTree("..\\Data\\Tree"));
}

TEST_F(DirectoryToolsTest, DeleteDirectoryTreeRefusesALinkAsTheFolder) {
    Write("Outside/kept.txt", "target");
    fs::create_directory_symlink(Root() / "Outside", Root() / "Data/Link");
    EXPECT_FALSE(DeleteDirectoryTree("..\\Data\\Link"));
    EXPECT_EQ(Read("Outside/kept.txt"), "target");
}

TEST_F(DirectoryToolsTest, ListDirectoryAppendsFileNames) {
    Write("Data/List/b.txt", "");
    Write("Data/List/A.txt", "");
    fs::create_directories(Root() / "Data/List/Folder");
    std::vector<std::string> names{"earlier"};
    EXPECT_TRUE(ListDirectory("..\\Data\\List", names));
    // "earlier" survives because names are appended. b.txt was written first yet comes second, and
    // Folder is left out.
    EXPECT_THAT(names, ElementsAre("earlier", "A.txt", "b.txt"));
    EXPECT_FALSE(ListDirectory("..\\Data\\Missing", names));

    EXPECT_TRUE(IsDotDirectory("."));
    EXPECT_TRUE(IsDotDirectory(".."));
    // Only the two exact names count; starting with dots is not enough.
    EXPECT_FALSE(IsDotDirectory("...a"));
}

TEST_F(DirectoryToolsTest, ShellCopyCopiesFoldersFilesAndPatterns) {
    Write("Data/Pkg/top.txt", "top");
    Write("Data/Pkg/Sub/inner.txt", "inner");
    fs::create_directories(Root() / "Data/Backup");

    // Backup exists, so the folder goes inside it as Backup/Pkg. Clone below does not exist, so it
    // becomes the copy itself and top.txt lies directly in it.
    EXPECT_EQ(ShellCopy("..\\Data\\Pkg", "..\\Data\\Backup"), 0);
    EXPECT_EQ(Read("Data/Backup/Pkg/Sub/inner.txt"), "inner");

    EXPECT_EQ(ShellCopy("..\\Data\\Pkg", "..\\Data\\Clone"), 0);
    EXPECT_EQ(Read("Data/Clone/top.txt"), "top");

    // The pattern takes the contents of Pkg, subfolders included, without a Pkg level in the
    // target.
    EXPECT_EQ(ShellCopy("..\\Data\\Pkg\\*.*", "..\\Data\\Flat"), 0);
    EXPECT_EQ(Read("Data/Flat/top.txt"), "top");
    EXPECT_EQ(Read("Data/Flat/Sub/inner.txt"), "inner");

    Write("Data/Pkg/top.txt", "changed");
    EXPECT_EQ(ShellCopy("..\\Data\\Pkg\\top.txt", "..\\Data\\Flat"), 0);
    EXPECT_EQ(Read("Data/Flat/top.txt"), "changed");

    EXPECT_EQ(ShellCopy("..\\Data\\NoSuch", "..\\Data\\Flat"), 5);
    // Sub lies inside the source, so the copy would have to take in its own output; it is refused
    // with the same 5 as a missing source.
    EXPECT_EQ(ShellCopy("..\\Data\\Pkg", "..\\Data\\Pkg\\Sub"), 5);
}
