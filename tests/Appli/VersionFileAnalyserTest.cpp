// The catalogue reader on catalogues and program lists written by the
// fixture generator: the accepted forms and one file per refusal.
#include "Appli/src/versions/CVersionFileAnalyser_v1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Appli/src/versions/CVersionFileAnalyser_v2.h"
#include "EodFixtureWriter.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/Utf16.h"
#include "tests/support/TestRoot.h"

namespace fs = std::filesystem;
using paramgen::Description;
using paramgen::Parse;

namespace {

// Stands in for the program around the reader: it keeps the catalogue name and the incoming table
// in memory, where the tests look at what the reader stored.
class ReaderHost : public IVersionReaderHost {
public:
    CTrace& ReaderTrace() override { return trace; }
    SIncomingCatalogue& Incoming() override { return incoming; }
    void SetCatalogueName(const std::u16string& name) override { catalogueName = name; }
    std::u16string CatalogueName() const override { return catalogueName; }
    // The program list test finds its relative locations below this folder, so "bin" ends up under
    // /EOD/bin.
    std::u16string EodFolder() const override { return u"/EOD"; }
    std::int32_t CurrentFileVersion() const override { return 7; }
    int CheckFilePresence(const std::u16string& path) override {
        std::error_code error;
        const fs::path file(platform::ToUtf8(path));
        // Existence is checked first because file_size on a missing file reports an error value
        // that isn't 0, which would pass for a file with content.
        if (!fs::exists(file, error)) return 25;
        return fs::file_size(file, error) == 0 ? 16 : 0;
    }

    CTrace trace{"VersionReaderTest", 5};
    SIncomingCatalogue incoming;
    std::u16string catalogueName;
};

class VersionFileAnalyserTest : public ::testing::Test {
protected:
    // The reader is given the host by reference, so m_host is declared before m_reader and
    // outlives it.
    VersionFileAnalyserTest() : m_reader(CIniFile("Version"), m_host) {}

    std::u16string Write(const std::string& name, const paramgen::Bytes& bytes) {
        const fs::path path = m_root.Path() / name;
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned. Writing the same name again replaces the earlier file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return platform::ToUtf16(path.string());
    }
    int ReadCatalogue(const std::vector<Description>& entries, std::uint32_t dataType = 20) {
        return m_reader.LoadFileContent(Write("KIV.cnf", paramgen::EncodeCatalogue(dataType, entries)));
    }
    const EodDescriptor& Slot(int type, int which) const { return m_host.incoming.table[type][which]; }

    testsupport::TestRoot m_root;
    ReaderHost m_host;
    CVersionFileAnalyser_v1 m_reader;
};

// The extra text comes last, so a key given there replaces the earlier one: Entry("vtype=2")
// describes a future version instead of a current one.
std::string Entry(const std::string& extra) {
    return "vtype=1 type=10 location=/EOD/BL name=BLACK ext=012 version=12 " + extra;
}

TEST_F(VersionFileAnalyserTest, ReadsACatalogueIntoTheIncomingTable) {
    const long future = platform::NowSeconds() + 3600;
    ASSERT_EQ(ReadCatalogue({Parse(Entry("date=1000")),
                             Parse("vtype=2 type=10 location=EOD\\BL\\ name=BLACK ext=013 version=13 date=" +
                                   std::to_string(future)),
                             Parse("vtype=1 type=6 location=/SOFT name=PROGS ext=001 version=1 date=5")}),
              0);
    EXPECT_EQ(m_host.catalogueName, u"KIV.cnf");
    EXPECT_EQ(m_host.incoming.catalogue.category, kCategoryCatalogue);
    EXPECT_EQ(m_host.incoming.catalogue.Name(), u"KIV.cnf");
    EXPECT_EQ(Slot(10, VERSION_ACTIVE).Name(), u"BLACK.012");
    EXPECT_EQ(Slot(10, VERSION_ACTIVE).Location(), u"/EOD/BL/BLACK.012");
    EXPECT_EQ(Slot(10, VERSION_ACTIVE).version, 12);
    EXPECT_EQ(Slot(10, VERSION_ACTIVE).category, kCategoryParameter);
    EXPECT_EQ(Slot(10, VERSION_ACTIVE).m_componentApplicationDate, 1000);
    // Backslashes become slashes and the trailing separator isn't doubled. A location without a
    // leading slash stays without one.
    EXPECT_EQ(Slot(10, VERSION_FUTURE).Location(), u"EOD/BL/BLACK.013");
    EXPECT_EQ(Slot(10, VERSION_FUTURE).m_componentApplicationDate, future);
    EXPECT_EQ(Slot(6, VERSION_ACTIVE).category, kCategoryProgramList);

    // A parameter file the catalogue named is recognised without decoding, its version from its extension.
    EXPECT_EQ(m_reader.LoadFileContent(Write("BLACK.012", {1, 2, 3})), 0);
    EXPECT_EQ(m_host.incoming.lastLoaded.fileType, 10);
    EXPECT_EQ(m_host.incoming.lastLoaded.category, kCategoryParameter);
    EXPECT_EQ(m_host.incoming.lastLoaded.version, 12);
    // Without an extension the version is 0.
    EXPECT_EQ(m_reader.LoadFileContent(Write("BLACK", {1})), 0);
    EXPECT_EQ(m_host.incoming.lastLoaded.version, 0);
    // A name no catalogue gave.
    EXPECT_EQ(m_reader.LoadFileContent(Write("OTHER.001", {1})), 2);
    EXPECT_EQ(m_reader.LoadFileContent(u""), 2);
}

// One bad catalogue with the code it must give. The last field tells whether a good entry ahead of
// the bad one was already stored.
struct Refusal {
    const char* what;
    std::vector<std::string> entries;
    std::uint32_t dataType;
    int result;
    int storedCurrentBlackList;  // version left in the current slot of type 10, -1 none
};

TEST_F(VersionFileAnalyserTest, RefusesEachBadCatalogue) {
    // A second ahead of now; the programs' clock then held back so that it stays ahead however slow the run.
    const std::string ahead = "date=" + std::to_string(platform::NowSeconds() + 1);
    // The date is taken before the clock is moved back, so it lies about 31 seconds ahead of the
    // shifted time. A slow run can't catch up with it.
    platform::ShiftBy(-std::chrono::seconds(30));
    // The codes separate three stages: 19 for a wrong data type, 23 for content that can't be
    // decoded, and 28 for an entry that decodes but breaks a rule. In the cases with two versions
    // for one slot, the first current entry stays stored, hence 12.
    const std::vector<Refusal> cases = {
        {"not a catalogue", {Entry("")}, 21, 19, -1},
        {"no entry", {}, 20, 23, -1},
        {"type 20 in an entry", {"vtype=1 type=20 location=/E name=X ext=001 version=1"}, 20, 23, -1},
        {"type 35 decodes, then refused", {"vtype=1 type=35 location=/E name=T35 ext=001 version=1"}, 20, 28, -1},
        {"version type 3", {Entry("vtype=3")}, 20, 28, -1},
        {"empty name", {"vtype=1 type=10 location=/E name= ext=001 version=1"}, 20, 28, -1},
        {"empty location", {"vtype=1 type=10 location= name=BLACK ext=012 version=12"}, 20, 28, -1},
        {"empty extension", {"vtype=1 type=10 location=/E name=BLACK ext= version=0"}, 20, 28, -1},
        {"version 1000", {"vtype=1 type=10 location=/E name=BLACK ext=1000 version=1000"}, 20, 28, -1},
        {"extension differs", {"vtype=1 type=10 location=/E name=BLACK ext=013 version=12"}, 20, 28, -1},
        {"date 0", {Entry("date=0")}, 20, 28, -1},
        {"current a second ahead", {Entry(ahead)}, 20, 28, -1},
        {"two currents", {Entry(""), "vtype=1 type=10 location=/E name=BLACK ext=013 version=13"}, 20, 28, 12},
        {"two futures", {Entry(""), Entry("vtype=2"), Entry("vtype=2")}, 20, 28, 12},
        {"name with a path", {"vtype=1 type=10 location=/E name=../x ext=001 version=1"}, 20, 28, -1},
        {"name with a colon", {"vtype=1 type=10 location=/E name=C:x ext=001 version=1"}, 20, 28, -1},
        {"location with a control character",
         {"vtype=1 type=10 location=/E\x01 name=BLACK ext=012 version=12"},
         20,
         28,
         -1},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // An entry left by the previous case would count as a second current version and would
        // also show in the slot checked below.
        m_host.incoming.ResetTable();
        std::vector<Description> entries;
        for (const std::string& e : c.entries) entries.push_back(Parse(e));
        EXPECT_EQ(ReadCatalogue(entries, c.dataType), c.result);
        EXPECT_EQ(Slot(10, VERSION_ACTIVE).version, c.storedCurrentBlackList);
    }
    // The shift applies to the whole process, so it must be undone before other tests read the
    // time.
    platform::ResetClockOffsets();
}

TEST_F(VersionFileAnalyserTest, AFutureEntryMayLieAhead) {
    const std::string ahead = "date=" + std::to_string(platform::NowSeconds() + 1);
    // The same kind of date, one second ahead, is refused for a current version in the test above;
    // only a future version may carry it.
    EXPECT_EQ(ReadCatalogue({Parse(Entry("")), Parse(Entry("vtype=2 " + ahead))}), 0);
    EXPECT_EQ(Slot(10, VERSION_FUTURE).version, 12);
}

TEST_F(VersionFileAnalyserTest, RefusesCutAndMissingFiles) {
    const paramgen::Bytes whole = paramgen::EncodeCatalogue(20, {Parse(Entry(""))});
    // Every cut ends inside a field: the decoder must refuse it.
    for (std::size_t length = 0; length < whole.size(); length += 4) {
        SCOPED_TRACE(length);
        const paramgen::Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
        EXPECT_EQ(m_reader.LoadFileContent(Write("KIV.cnf", cut)), 23);
    }
    // A count far beyond the bytes left.
    paramgen::Bytes huge = whole;
    // Only this one byte changes, so the entry behind it is still well formed and the count alone
    // causes the refusal.
    huge[8] = 0x7F;
    EXPECT_EQ(m_reader.LoadFileContent(Write("KIV.cnf", huge)), 23);
    fs::remove(m_root.Path() / "KIV.cnf");
    // Loading a missing file gives 16, while the presence check gives 28 for a missing file and
    // for an empty one alike. The host's own 25 isn't passed on by either.
    EXPECT_EQ(m_reader.LoadFileContent(platform::ToUtf16((m_root.Path() / "KIV.cnf").string())), 16);
    EXPECT_EQ(m_reader.CheckFilePresence(platform::ToUtf16((m_root.Path() / "KIV.cnf").string())), 28);
    EXPECT_EQ(m_reader.CheckFilePresence(Write("empty", {})), 28);
    EXPECT_EQ(m_reader.CheckFilePresence(Write("full", {1})), 0);
}

TEST_F(VersionFileAnalyserTest, ReadsAProgramListIntoTheWorkList) {
    // The catalogue has to be read first: it makes PROGS known as type 6, and without it the list
    // would be an unknown name.
    ASSERT_EQ(ReadCatalogue({Parse("vtype=1 type=6 location=/SOFT name=PROGS ext=007 version=7 date=5")}), 0);
    const paramgen::Bytes list = paramgen::EncodePrograms(
        {Parse("location=bin name=ABCDEFGHIJKLMNOPQRSTUVWXYZ ext=001 sign=00112233445566778899aabbccddeeff"),
         Parse("location=\\data\\ name=ulmo_zip ext=exe")});
    ASSERT_EQ(m_reader.LoadFileContent(Write("PROGS.007", list)), 0);
    EXPECT_EQ(m_host.incoming.lastLoaded.fileType, 6);
    EXPECT_EQ(m_host.incoming.lastLoaded.version, 7);
    ASSERT_EQ(m_host.incoming.workList.size(), 2u);
    const PendingFile& first = m_host.incoming.workList[0];
    // The name has 26 letters and only the first 20 are kept, in the location as well as in the
    // name. The extension is added after the cut.
    EXPECT_EQ(first.descriptor.Name(), u"ABCDEFGHIJKLMNOPQRST.001");
    EXPECT_EQ(first.descriptor.Location(), u"/EOD/bin/ABCDEFGHIJKLMNOPQRST.001");
    EXPECT_EQ(first.descriptor.category, kCategoryProgramFile);
    EXPECT_EQ(first.descriptor.version, 7);
    // The 32 hexadecimal digits become 16 bytes in the order written, so index 1 is 0x11 and index
    // 15, the last, is 0xff.
    EXPECT_EQ(first.signature[1], 0x11);
    EXPECT_EQ(first.signature[15], 0xff);
    EXPECT_EQ(m_host.incoming.workList[1].descriptor.Location(), u"/EOD/data/ulmo_zip.exe");

    // A refused entry keeps the records before it.
    const paramgen::Bytes bad = paramgen::EncodePrograms(
        {Parse("location=bin name=A ext=001"), Parse("location=bin name=B ext="), Parse("location=bin name=C ext=1")});
    EXPECT_EQ(m_reader.LoadFileContent(Write("PROGS.007", bad)), 28);
    // Reading stops at B, so C is never added. The count of 1 also shows that the two records of
    // the earlier list were cleared first.
    EXPECT_EQ(m_host.incoming.workList.size(), 1u);
    EXPECT_EQ(
        m_reader.LoadFileContent(Write("PROGS.007", paramgen::EncodePrograms({Parse("location=bin name=.. ext=")}))),
        28);
    // The space after \x1b also ends the escape, since a hexadecimal escape takes in every
    // hexadecimal digit that follows it.
    EXPECT_EQ(m_reader.LoadFileContent(
                  Write("PROGS.007", paramgen::EncodePrograms({Parse("location=bin\x1b name=A ext=001")}))),
              28);
    // A program list without entries is accepted and empties the work list, unlike a catalogue
    // without entries, which gives 23.
    EXPECT_EQ(m_reader.LoadFileContent(Write("PROGS.007", paramgen::EncodePrograms({}))), 0);
    EXPECT_TRUE(m_host.incoming.workList.empty());
}

// This reader reports success even for a file that doesn't exist and for an empty path, so its 0
// says nothing about the file.
TEST(VersionFileAnalyserV2, DoesNothing) {
    CVersionFileAnalyser_v2 reader;
    EXPECT_EQ(reader.Activate(), 0);
    EXPECT_EQ(reader.LoadFileContent(u"/nowhere/KIV.cnf"), 0);
    EXPECT_EQ(reader.CheckFilePresence(u""), 0);
}

TEST(PlainFileName, RefusesPathsAndControlCharacters) {
    for (const char16_t* bad : {u"", u".", u"..", u"a/b", u"a\\b", u"c:x", u"a\nb"}) EXPECT_FALSE(IsPlainFileName(bad));
    // The length limit is 255 characters: 256 is refused and 255, on the next line, is still
    // accepted.
    EXPECT_FALSE(IsPlainFileName(std::u16string(256, u'a')));
    EXPECT_TRUE(IsPlainFileName(std::u16string(255, u'a')));
    EXPECT_TRUE(IsPlainFileName(u"KIV.cnf"));
}

}  // namespace
