/*
 * Checks turning Windows paths, library names and program names into paths on this system. Drive
 * paths land in a folder named after the drive under the install root, and relative ones stay
 * relative to the working folder. Each existing component takes its spelling from the disk
 * whatever the case asked for, so the tests first create files in a TestRoot and then ask for them
 * in another case.
 */
#include "platform/PathMap.h"

#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using platform::MapPath;

TEST(PathMap, DrivePathsLandUnderTheRootMatchingExistingNamesIgnoringCase) {
    testsupport::TestRoot root;
    root.WriteFile("D/KIV/Log/Trace.TXT", "x");
    // The separator at the end is kept, so callers can still tell a folder and append a name to
    // it.
    EXPECT_EQ(MapPath("D:\\KIV\\log\\"), root.Path() / "D/KIV/Log/");
    EXPECT_EQ(MapPath("d:\\kiv\\LOG\\trace.txt"), root.Path() / "D/KIV/Log/Trace.TXT");
    EXPECT_EQ(MapPath("D:/KIV/Log/Trace.TXT"), root.Path() / "D/KIV/Log/Trace.TXT");
    // Missing components keep the case as written, also below a matched one.
    EXPECT_EQ(MapPath("D:\\kiv\\New\\Sub\\File.txt"), root.Path() / "D/KIV/New/Sub/File.txt");
    EXPECT_EQ(MapPath("E:\\x"), root.Path() / "E/x");
}

TEST(PathMap, ExactMatchWinsOverCaseInsensitiveOne) {
    testsupport::TestRoot root;
    // Both folders exist side by side, which needs a file system that tells case apart. Each path
    // must find its own.
    root.WriteFile("D/data/a.txt", "");
    root.WriteFile("D/Data/b.txt", "");
    EXPECT_EQ(MapPath("D:\\Data\\b.txt"), root.Path() / "D/Data/b.txt");
    EXPECT_EQ(MapPath("D:\\data\\a.txt"), root.Path() / "D/data/a.txt");
}

TEST(PathMap, RelativePathsStayRelativeAndMatchFromTheWorkingFolder) {
    testsupport::TestRoot root;  // working folder <root>/bin, <root>/Data/Parameters exists
    root.WriteFile("Data/Parameters/Mode.ini", "");
    EXPECT_EQ(MapPath("..\\Data\\Parameters\\"), fs::path("../Data/Parameters/"));
    EXPECT_EQ(MapPath("..\\data\\PARAMETERS\\mode.INI"), fs::path("../Data/Parameters/Mode.ini"));
    EXPECT_EQ(MapPath("Trace\\x.txt"), fs::path("Trace/x.txt"));
    EXPECT_EQ(MapPath("."), fs::path("."));
    EXPECT_EQ(MapPath(""), fs::path());
}

TEST(PathMap, DotsResolveLexicallyAndNeverLeaveADrive) {
    testsupport::TestRoot root;
    struct Case {
        const char* in;
        fs::path out;
    };
    // Surplus ".." parts stay in a relative path: "a\..\..\x" gives "../x". Below a drive they
    // stop at the drive folder, so three of them after KIV remove KIV and nothing more. A path
    // that starts with a slash is resolved but not moved under the root.
    const Case cases[] = {
        {"a\\.\\b\\..\\c", "a/c"},     {"..\\..\\x", "../../x"},
        {"a\\..\\..\\x", "../x"},      {"D:\\KIV\\..\\..\\..\\etc\\passwd", root.Path() / "D/etc/passwd"},
        {"D:\\..", root.Path() / "D"}, {"/tmp/../etc", "/etc"},
    };
    for (const Case& c : cases) EXPECT_EQ(MapPath(c.in), c.out) << c.in;
}

TEST(PathMap, FolderWithTrailingSeparatorConcatenatesLikeTheWindowsString) {
    testsupport::TestRoot root;
    root.WriteFile("D/KIV/LOG/keep", "");
    const std::string folder = "D:\\KIV\\log\\";
    // Appending the name before or after mapping has to give the same text, although the folder's
    // case changes from log to LOG.
    EXPECT_EQ(MapPath(folder).string() + "name.txt", MapPath(folder + "name.txt").string());
    EXPECT_EQ(MapPath(folder + "name.txt"), root.Path() / "D/KIV/LOG/name.txt");
}

TEST(PathMap, InstallRootIsKivRootOrTheProgramFoldersParent) {
    testsupport::TestRoot root;
    EXPECT_EQ(platform::InstallRoot(), root.Path());
    unsetenv("KIV_ROOT");
    EXPECT_EQ(platform::InstallRoot(), platform::ProgramFolder().parent_path());
    // Puts back the variable removed above, so later code sees the same root again.
    setenv("KIV_ROOT", root.Path().c_str(), 1);
}

TEST(PathMap, LibraryNamesMapToSharedObjectsIgnoringCase) {
    testsupport::TestRoot root;
    root.WriteFile("D/KIV/bin/libQmv.so", "");
    root.WriteFile("D/KIV/bin/Other.so", "");
    // A file is found with the lib prefix (libQmv.so) or without it (Other.so). When neither
    // exists, the prefixed form is the answer.
    EXPECT_EQ(platform::MapLibraryName("D:\\KIV\\bin\\qmv.DLL"), root.Path() / "D/KIV/bin/libQmv.so");
    EXPECT_EQ(platform::MapLibraryName("D:\\KIV\\bin\\other.dll"), root.Path() / "D/KIV/bin/Other.so");
    EXPECT_EQ(platform::MapLibraryName("D:\\KIV\\bin\\Absent.dll"), root.Path() / "D/KIV/bin/libAbsent.so");
    // A DLL name without a folder is looked for beside the program, while a name that is already a
    // shared object passes through unchanged.
    EXPECT_EQ(platform::MapLibraryName("Pivrel.dll"), platform::ProgramFolder() / "libPivrel.so");
    EXPECT_EQ(platform::MapLibraryName("libm.so.6"), fs::path("libm.so.6"));
}

TEST(PathMap, ProgramNamesMapToTheExecutableIgnoringCase) {
    testsupport::TestRoot root;
    root.WriteFile("D/KIV/bin/Spawner", "");
    // The folder may end in a separator or not, and the .exe ending is dropped. An empty folder
    // stands for the program's own.
    EXPECT_EQ(platform::MapProgramName("D:\\KIV\\BIN\\", "spawner.EXE"), root.Path() / "D/KIV/bin/Spawner");
    EXPECT_EQ(platform::MapProgramName("D:\\KIV\\bin", "Absent.exe"), root.Path() / "D/KIV/bin/Absent");
    EXPECT_EQ(platform::MapProgramName("", "x.exe"), platform::ProgramFolder() / "x");
}

}  // namespace
