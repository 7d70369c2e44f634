/*
 * Splits paths with CPathInfo into directory, file name, base name and extension, and checks how
 * the parts are copied into caller buffers. A table of paths drives the split test, and the
 * separate tests cover small or unusable buffers, multi-byte characters and the maximum length
 * given to the constructor.
 */
#include "kivtools/CPathInfo.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* path;
    const char* directory;
    const char* fileName;
    const char* baseName;
    const char* extension;
};

class CPathInfoParts : public ::testing::TestWithParam<PathCase> {};

TEST_P(CPathInfoParts, SplitsAtTheLastSeparatorAndPoint) {
    const PathCase& c = GetParam();
    const CPathInfo info(c.path, 260, '\\');
    // The directory keeps its closing separator, so directory plus file name gives the whole path
    // again.
    EXPECT_EQ(info.Directory(), c.directory);
    EXPECT_EQ(info.FileName(), c.fileName);
    EXPECT_EQ(info.BaseName(), c.baseName);
    EXPECT_EQ(info.Extension(), c.extension);
}

// The last point alone separates the extension, so "b.tar.gz" gives "b.tar" and "gz". A point in a
// folder name, as in "a.d", does not count.
INSTANTIATE_TEST_SUITE_P(Paths, CPathInfoParts,
                         ::testing::Values(PathCase{"C:\\a\\b.txt", "C:\\a\\", "b.txt", "b", "txt"},
                                           PathCase{"C:\\a\\", "C:\\a\\", "", "", ""},
                                           PathCase{"b.tar.gz", "", "b.tar.gz", "b.tar", "gz"},
                                           PathCase{"C:\\a.d\\noext", "C:\\a.d\\", "noext", "noext", ""},
                                           PathCase{"", "", "", "", ""}));

TEST(CPathInfo, BufferCopiesAreCutToCapacityAndIgnoreBadBuffers) {
    const CPathInfo info("C:\\folder\\report.txt", 260, '\\');
    char buffer[8];
    info.GetFileName(buffer, sizeof buffer);
    // Of the 8 bytes one is for the terminator, which leaves 7 characters.
    EXPECT_STREQ(buffer, "report.");

    char untouched[4] = "xyz";
    // A capacity of zero or less, or a null buffer, means that nothing is written.
    info.GetDirectory(untouched, 0);
    info.GetDirectory(untouched, -3);
    info.GetDirectory(nullptr, 10);
    EXPECT_STREQ(untouched, "xyz");

    char one[1] = {'q'};
    // One byte holds just the terminator, so 'q' is overwritten.
    info.GetExtension(one, 1);
    EXPECT_EQ(one[0], '\0');
}

TEST(CPathInfo, CutsNeverSplitACharacter) {
    // "é" is two bytes in UTF-8: a capacity of 3 leaves room for "a" only.
    const CPathInfo info("x\\a\xC3\xA9", 260, '\\');
    char buffer[3];
    info.GetFileName(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "a");
}

TEST(CPathInfo, FileNameIsLimitedByTheMaximumLength) {
    const CPathInfo info("C:\\a\\abcdefgh.txt", 5, '\\');
    // The limit of 5 includes a terminator, which leaves 4 characters of the name.
    EXPECT_EQ(info.FileName(), "abcd");
}

}  // namespace
