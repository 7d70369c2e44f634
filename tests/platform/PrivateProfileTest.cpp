/*
 * Checks reading and writing of INI files against the rules of the Windows private profile
 * functions. A test usually puts exact bytes in the file through the fixture's root, calls the
 * profile functions with a Windows-style path to that same file, and then compares the returned
 * value or the file's whole content. Comparing whole content shows that a write left the other
 * lines, the line ends and the encoding as they were. Later tests cover UTF-16 and UTF-8 marks,
 * binary values stored as hex text, and two threads writing at once.
 */
#include "platform/PrivateProfile.h"

#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;

// This and the next constant must name the same file. The code under test gets this form, with
// backslashes and a leading "..", while the root's own helpers take the other, relative to the
// root.
constexpr const char* kIni = "..\\Data\\Parameters\\Test.ini";
constexpr const char* kIniFile = "Data/Parameters/Test.ini";

// Line order matters here. The section listing test takes index 5 of [General], which is NoEquals
// because the ";" line is not counted: Name 0, Quoted 1, Single 2, Half 3, Empty 4, NoEquals 5.
// The text "b=2" with its line end must also stay unique, since another test searches for it to
// build its expected file.
const std::string kSample =
    "; leading comment\r\n"
    "[General]\r\n"
    "  Name  =  Station 12  \r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    ";Commented=1\r\n"
    "NoEquals\r\n"
    "Number=12abc\r\n"
    "Negative= -5\r\n"
    "Text=abc\r\n"
    "Big=4294967295\r\n"
    "\r\n"
    "[ Other ]\r\n"
    "a=1\r\n"
    "b=2\r\n"
    "a=3\r\n"
    "[general]\r\n"
    "Late=ignored\r\n";

class PrivateProfileTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so the root exists before the test body
    // runs and goes away after it.
    testsupport::TestRoot root;
};

TEST_F(PrivateProfileTest, ReadsStringsWithWindowsRules) {
    root.WriteFile(kIniFile, kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* expected;
    };
    // Blanks around a key or value are dropped first, then one matching pair of quotes, so blanks
    // inside the quotes survive. A lone opening quote stays in the value. A key with nothing after
    // "=", or with no "=" at all, counts as present and gives an empty text, not the default. The
    // default itself loses its trailing blanks.
    const Case cases[] = {
        {"General", "Name", "d", "Station 12"},
        {"GENERAL", "name", "d", "Station 12"},
        {"General", "Quoted", "d", "  padded  "},
        {"General", "Single", "d", "x"},
        {"General", "Half", "d", "\"open"},
        {"General", "Empty", "d", ""},
        {"General", "NoEquals", "d", ""},
        {"General", "Commented", "d", "d"},
        {"General", ";Commented", "d", "d"},
        {"General", "Missing", "def  ", "def"},
        {"General", "Late", "d", "d"},  // only the first [General] is read
        {"Other", "a", "d", "1"},
        {"Missing", "a", "d", "d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, kIni), c.expected) << c.section << "/" << c.key;
    // A file that does not exist acts like a missing key: the default comes back.
    EXPECT_EQ(GetPrivateProfileString("General", "Name", "none", "..\\Data\\Parameters\\Absent.ini"), "none");
}

TEST_F(PrivateProfileTest, ReadsIntegersByTheirLeadingDigits) {
    root.WriteFile(kIniFile, kSample);
    struct Case {
        const char* key;
        int expected;
    };
    // Reading stops at the first character that is no digit, so "12abc" gives 12, while "abc" and
    // "Station 12" give 0. An empty value gives the default 77, just as a missing key does.
    // 4294967295 is 2^32 - 1 and wraps to -1 in a 32-bit int.
    const Case cases[] = {{"Number", 12},  {"Negative", -5}, {"Text", 0}, {"Empty", 77},
                          {"Missing", 77}, {"Big", -1},      {"Name", 0}};
    for (const Case& c : cases) EXPECT_EQ(GetPrivateProfileInt("General", c.key, 77, kIni), c.expected) << c.key;
    EXPECT_EQ(GetPrivateProfileInt("General", "Number", 5, "..\\Data\\Parameters\\Absent.ini"), 5);
}

TEST_F(PrivateProfileTest, ListsSectionsKeysAndSectionLines) {
    root.WriteFile(kIniFile, kSample);
    EXPECT_EQ(GetPrivateProfileSection("other", kIni), (std::vector<std::string>{"a=1", "b=2", "a=3"}));
    // The listed lines are normalised: the file has blanks around this key, "=" and value, and the
    // result has none.
    EXPECT_EQ(GetPrivateProfileSection("General", kIni).front(), "Name=Station 12");
    EXPECT_EQ(GetPrivateProfileSection("General", kIni)[5], "NoEquals");
    // A key that occurs twice is listed twice, in file order. Section names differ: the second
    // [general] adds no entry below.
    EXPECT_EQ(GetPrivateProfileKeys("Other", kIni), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(GetPrivateProfileSectionNames(kIni), (std::vector<std::string>{"General", "Other"}));
    EXPECT_TRUE(GetPrivateProfileSection("Nope", kIni).empty());
}

TEST_F(PrivateProfileTest, ReplacingAValueKeepsEveryOtherByte) {
    root.WriteFile(kIniFile, kSample);
    // The section and key are given in another case than the file has. The expected text keeps the
    // file's own "b", so a replacement changes the value but not the spelling of the key.
    ASSERT_TRUE(WritePrivateProfileString("other", "B", "20", kIni));
    std::string expected = kSample;
    expected.replace(expected.find("b=2\r\n"), 5, "b=20\r\n");
    EXPECT_EQ(root.ReadFile(kIniFile), expected);
}

TEST_F(PrivateProfileTest, AddsKeysAndSectionsWhereWindowsDoes) {
    // This file uses bare line feeds and its last line has no line end, so the writes below must
    // follow the file's style and finish that line before adding another.
    root.WriteFile(kIniFile, "[A]\nx=1\n\n[B]\ny=2");
    ASSERT_TRUE(WritePrivateProfileString("a", "New", "v", kIni));
    ASSERT_TRUE(WritePrivateProfileString("B", "z", "3", kIni));
    // An empty text is a value and leaves "k=" in the file. Deleting a key takes std::nullopt
    // instead.
    ASSERT_TRUE(WritePrivateProfileString("C", "k", "", kIni));
    // "New" goes directly after the last entry of [A], before the blank line that parts the
    // sections. "z" follows "y=2" once that line has been ended, and the new section [C] gets a
    // blank line in front of it.
    EXPECT_EQ(root.ReadFile(kIniFile), "[A]\nx=1\nNew=v\n\n[B]\ny=2\nz=3\n\n[C]\nk=\n");
    EXPECT_EQ(GetPrivateProfileString("C", "k", "d", kIni), "");
}

TEST_F(PrivateProfileTest, SeveralKeysOfASectionAreWrittenInOneReplacement) {
    root.WriteFile(kIniFile, "[A]\nx=1\n\n[B]\ny=2\n");
    // "Y" and "y" are the same key, so the later entry wins and the file ends up with 21, not 20.
    // "z" does not exist yet and is added.
    const std::vector<ProfileEntry> entries{{"Y", "20"}, {"z", "3"}, {"y", "21"}};
    ASSERT_TRUE(WritePrivateProfileStrings("b", entries, kIni));
    EXPECT_EQ(root.ReadFile(kIniFile), "[A]\nx=1\n\n[B]\ny=21\nz=3\n");
    // A new section in a new file, as the single write makes it.
    const std::string other = "..\\Data\\Parameters\\Other.ini";
    ASSERT_TRUE(WritePrivateProfileStrings("S", std::vector<ProfileEntry>{{"K", "V"}, {"L", "W"}}, other));
    // A new file has no line ends to copy, so it gets CR LF.
    EXPECT_EQ(root.ReadFile("Data/Parameters/Other.ini"), "[S]\r\nK=V\r\nL=W\r\n");
    // One entry that cannot be written: none is.
    EXPECT_FALSE(WritePrivateProfileStrings("B", std::vector<ProfileEntry>{{"z", "4"}, {"bad=key", "1"}}, kIni));
    // The valid entry "z" came before the bad one, yet it still reads 3. The entries are therefore
    // checked before the file is changed.
    EXPECT_EQ(GetPrivateProfileString("B", "z", "", kIni), "3");
}

TEST_F(PrivateProfileTest, CreatesAMissingFileButNotAMissingFolder) {
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "V", kIni));
    EXPECT_EQ(root.ReadFile(kIniFile), "[S]\r\nK=V\r\n");
    // The file may be missing but its folder may not: the write fails instead of making the
    // folder.
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "V", "..\\NoFolder\\x.ini"));
}

TEST_F(PrivateProfileTest, DeletesKeysAndSections) {
    root.WriteFile(kIniFile, "[A]\r\nx=1\r\ny=2\r\nX=3\r\n[B]\r\nz=1\r\n");
    // No value means delete the key. The lines "x=1" and "X=3" both go, because names ignore case
    // and duplicates are removed together.
    ASSERT_TRUE(WritePrivateProfileString("A", "x", std::nullopt, kIni));
    EXPECT_EQ(root.ReadFile(kIniFile), "[A]\r\ny=2\r\n[B]\r\nz=1\r\n");
    // No key either means delete the whole section, header included.
    ASSERT_TRUE(WritePrivateProfileString("a", std::nullopt, std::nullopt, kIni));
    EXPECT_EQ(root.ReadFile(kIniFile), "[B]\r\nz=1\r\n");
    // Deleting what is not there succeeds and creates nothing.
    EXPECT_TRUE(WritePrivateProfileString("Q", "x", std::nullopt, "..\\Data\\Parameters\\None.ini"));
    EXPECT_TRUE(WritePrivateProfileString("Q", std::nullopt, std::nullopt, "..\\Data\\Parameters\\None.ini"));
    EXPECT_FALSE(std::filesystem::exists(root.Path() / "Data/Parameters/None.ini"));
}

TEST_F(PrivateProfileTest, RefusesTextsThatWouldAddLines) {
    root.WriteFile(kIniFile, "[A]\r\nx=1\r\n");
    // Written as it stands, this value would end its line and start a new section. A "=" in a key
    // or a "]" in a section name would likewise be read back as something else, so the two calls
    // below are refused too.
    EXPECT_FALSE(WritePrivateProfileString("A", "x", "1\r\n[Evil]\r\ny=2", kIni));
    EXPECT_FALSE(WritePrivateProfileString("A", "k=v", "1", kIni));
    EXPECT_FALSE(WritePrivateProfileString("A]", "k", "1", kIni));
    EXPECT_EQ(root.ReadFile(kIniFile), "[A]\r\nx=1\r\n");
}

// Builds the bytes of a UTF-16 file: the mark FF FE, then each unit with its low byte first, so
// U+4E2D becomes 2D 4E. Units are written one by one with no pairing check, which lets a test
// store half of a surrogate pair.
std::string Utf16Le(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t u : text) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

TEST_F(PrivateProfileTest, Utf16FilesAreReadAndStayUtf16) {
    root.WriteFile(kIniFile, Utf16Le(u"[S]\r\nName=\u4E2D\r\n"));
    // Callers exchange text as UTF-8 whatever the file's encoding: U+4E2D is returned as the three
    // bytes E4 B8 AD.
    EXPECT_EQ(GetPrivateProfileString("s", "name", "", kIni), "\xE4\xB8\xAD");
    ASSERT_TRUE(WritePrivateProfileString("S", "Name", "\xE6\x96\x87", kIni));  // 文
    EXPECT_EQ(root.ReadFile(kIniFile), Utf16Le(u"[S]\r\nName=\u6587\r\n"));
}

// Half a surrogate pair has no valid UTF-8 form, so converting the whole file to UTF-8 and back
// could lose it. The literal below is split after \xDE00 because the "b" that follows is a hex
// digit and would be taken into the escape.
TEST_F(PrivateProfileTest, Utf16LinesAWriteDoesNotTouchKeepHalvesOfSurrogatePairs) {
    // A lone high half, a lone low half, a whole pair (U+1F600) and text that looks like our marker.
    const std::u16string before =
        u"[S]\r\nHigh=a\xD83D\r\nLow=\xDE00"
        u"b\r\nPair=\xD83D\xDE00\r\nMark=\u00ED\r\n";
    root.WriteFile(kIniFile, Utf16Le(before + u"Name=old\r\n"));
    ASSERT_TRUE(WritePrivateProfileString("S", "Name", "new", kIni));
    EXPECT_EQ(root.ReadFile(kIniFile), Utf16Le(before + u"Name=new\r\n"));
}

TEST_F(PrivateProfileTest, Utf8BomIsSkippedOnReadAndKeptOnWrite) {
    // Unless the three mark bytes are skipped, the first line does not begin with "[" and the
    // section is not found.
    root.WriteFile(kIniFile, "\xEF\xBB\xBF[S]\nk=v\n");
    EXPECT_EQ(GetPrivateProfileString("S", "k", "", kIni), "v");
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "w", kIni));
    EXPECT_EQ(root.ReadFile(kIniFile), "\xEF\xBB\xBF[S]\nk=w\n");
}

TEST_F(PrivateProfileTest, StructsRoundTripInTheHexWithChecksumFormat) {
    const std::array<std::uint8_t, 4> data{0x01, 0xAB, 0xFF, 0x10};
    // The stored text is two upper-case hex digits per byte, followed by one more pair that holds
    // the low byte of the sum.
    ASSERT_TRUE(WritePrivateProfileStruct("S", "Blob", data, kIni));
    EXPECT_EQ(GetPrivateProfileString("S", "Blob", "", kIni), "01ABFF10BB");  // 0x1BB mod 256

    std::array<std::uint8_t, 4> out{};
    ASSERT_TRUE(GetPrivateProfileStruct("s", "blob", out, kIni));
    EXPECT_EQ(out, data);

    // The buffer size must match the stored length exactly: four stored bytes do not fit a request
    // for three.
    std::array<std::uint8_t, 3> shorter{};
    EXPECT_FALSE(GetPrivateProfileStruct("S", "Blob", shorter, kIni));
    ASSERT_TRUE(WritePrivateProfileString("S", "Blob", "01abff10bc", kIni));  // bad checksum
    // The fill value shows whether a failed read touched the buffer.
    out.fill(0x55);
    EXPECT_FALSE(GetPrivateProfileStruct("S", "Blob", out, kIni));
    EXPECT_EQ(out[0], 0x55);
    ASSERT_TRUE(WritePrivateProfileString("S", "Blob", "01abff10bb", kIni));  // lower case reads
    EXPECT_TRUE(GetPrivateProfileStruct("S", "Blob", out, kIni));
    EXPECT_FALSE(GetPrivateProfileStruct("S", "Missing", out, kIni));
}

// Each write reads the file, changes it and puts it back. If two writers overlapped there, one
// would put back a copy without the other's key. The prefixes keep the names apart (a0 to a39, b0
// to b39), so 80 keys must remain.
TEST_F(PrivateProfileTest, ConcurrentWritersLoseNoUpdate) {
    constexpr int kPerThread = 40;
    auto writer = [](const char* prefix) {
        for (int i = 0; i < kPerThread; ++i)
            WritePrivateProfileString("S", std::string(prefix) + std::to_string(i), "v", kIni);
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    EXPECT_EQ(GetPrivateProfileKeys("S", kIni).size(), 2u * kPerThread);
    EXPECT_EQ(GetPrivateProfileSectionNames(kIni).size(), 1u);
}

}  // namespace
