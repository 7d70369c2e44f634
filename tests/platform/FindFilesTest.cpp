/*
 * Checks wildcard matching by Windows rules and folder listing through Windows-style patterns. A
 * table tries the matcher alone; the listing tests then create files under a TestRoot and search
 * with drive letters, backslashes and a letter case that differs from the disk. Results are
 * expected in name order, which lets the tests address them by index.
 */
#include "platform/FindFiles.h"

#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

namespace {

TEST(WildcardMatch, WindowsPatterns) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // "*.*" also takes a name without a dot, "*" takes an empty run and "?" needs exactly one
    // character. The pattern must use up the whole name: "*a*b" fits "xaxxb" but not "xaxxbx",
    // where an x is left over.
    const Case cases[] = {
        {"*.*", "a.txt", true},
        {"*.*", "noext", true},
        {"*", "", true},
        {"*.txt", "TRACE.TXT", true},
        {"*.txt", "trace.txt.bak", false},
        {"*_*-*-*H*m*-*.txt", "Kiv_2024-01-02_10H05m-1.txt", true},
        {"*_*-*-*H*m*-*.txt", "Kiv_2024-01-02_10h05M-1.TXT", true},
        {"*_*-*-*H*m*-*.txt", "Kiv_2024-01-02.txt", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"ab*", "ab", true},
        {"*a*b", "xaxxb", true},
        {"*a*b", "xaxxbx", false},
        {"Mode.ini", "MODE.INI", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(FindFiles, ListsMatchesOfAWindowsPatternSortedByNameIgnoringCase) {
    testsupport::TestRoot root;
    root.WriteFile("D/KIV/Log/b_2.txt", "12345");
    root.WriteFile("D/KIV/Log/A_1.txt", "");
    root.WriteFile("D/KIV/Log/a_3.TXT", "");
    root.WriteFile("D/KIV/Log/other.log", "");
    // Writing a file below it makes c_dir.txt a folder, whose name fits the first pattern as well.
    root.WriteFile("D/KIV/Log/c_dir.txt/inner", "");

    const auto all = platform::FindFiles("d:\\kiv\\LOG\\*_*.txt");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].name, "A_1.txt");
    EXPECT_EQ(all[1].name, "a_3.TXT");
    EXPECT_EQ(all[2].name, "b_2.txt");
    EXPECT_EQ(all[2].size, 5u);
    EXPECT_EQ(all[2].path, root.Path() / "D/KIV/Log/b_2.txt");
    EXPECT_TRUE(all[3].isFolder);

    const auto files = platform::FindFiles("D:\\KIV\\Log\\*.*", platform::FindWhat::FilesOnly);
    // The three files with an underscore and other.log remain; the folder c_dir.txt is dropped by
    // the filter.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files.back().name, "other.log");
    EXPECT_EQ(platform::FindFiles("D:\\KIV\\Log\\*", platform::FindWhat::FoldersOnly).size(), 1u);
    EXPECT_TRUE(platform::FindFiles("D:\\KIV\\Missing\\*.*").empty());
}

TEST(FindFiles, PatternWithoutFolderSearchesTheWorkingFolder) {
    testsupport::TestRoot root;
    root.WriteFile("bin/Kiv.exe.local", "");
    const auto found = platform::FindFiles("kiv.*");
    ASSERT_EQ(found.size(), 1u);
    // The working folder is the root's bin, and a pattern without a folder gives a path without
    // one, in the case found on disk.
    EXPECT_EQ(found[0].path, std::filesystem::path("Kiv.exe.local"));
}

}  // namespace
