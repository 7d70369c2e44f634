/*
 * Keeps one history in two files, a primary and a mirror, and checks how opening it brings the two
 * copies back together. The fixture makes both folders below the test root. Fill then writes a
 * known history and closes it, so a test can damage, delete or re-date one copy on disk before it
 * opens the history again. Results are judged from two sides: the raw bytes of the two files are
 * compared, and records are read back by age, with index 0 as the newest.
 */
#include "kivtools/CHistoryFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/TestRoot.h"

namespace fs = std::filesystem;

namespace {

struct SAlarmRecord {
    std::uint32_t component;
    std::uint32_t alarm;
    char text[24];
};
// File sizes and byte offsets in the tests count on 32 bytes a record: 4 + 4 + 24, with no
// padding.
static_assert(sizeof(SAlarmRecord) == 32);

SAlarmRecord Record(std::uint32_t n) {
    // Zeroing first keeps text[23] as the terminator, because the copy below writes at most 23
    // bytes.
    SAlarmRecord r{};
    r.component = n;
    r.alarm = n * 10;
    std::strncpy(r.text, ("alarm " + std::to_string(n)).c_str(), sizeof r.text - 1);
    return r;
}

class CHistoryFileTest : public ::testing::Test {
protected:
    CHistoryFileTest() {
        fs::create_directories(PrimaryFile().parent_path());
        fs::create_directories(MirrorFile().parent_path());
    }
    fs::path PrimaryFile() const { return root.Path() / "Data" / "Context" / "AlarmHistory.bin"; }
    fs::path MirrorFile() const { return root.Path() / "D" / "KIV" / "Data" / "AlarmHistory.bin"; }
    std::string Bytes(const fs::path& file) const { return root.ReadFile(fs::relative(file, root.Path())); }

    // A history with records 1..n, closed again.
    void Fill(std::uint32_t n) {
        CHistoryFile<SAlarmRecord> history;
        // ASSERT_TRUE leaves by a plain return, so Fill has to return void.
        ASSERT_TRUE(history.Open("1.0.0", "AlarmHistory", 8, true));
        for (std::uint32_t i = 1; i <= n; ++i) ASSERT_TRUE(history.Add(Record(i)));
    }

    testsupport::TestRoot root;
};

}  // namespace

TEST_F(CHistoryFileTest, WritesBothCopiesAndReadsNewestFirst) {
    Fill(3);
    EXPECT_EQ(Bytes(PrimaryFile()), Bytes(MirrorFile()));
    // The file has room for the whole capacity although 3 records are stored: 8 slots of 32 bytes
    // plus 84 further bytes make 340.
    EXPECT_EQ(Bytes(PrimaryFile()).size(), 8u * 32 + 84);

    CHistoryFile<SAlarmRecord> history;
    ASSERT_TRUE(history.Open("1.0.0", "AlarmHistory", 8, false));
    EXPECT_EQ(history.GetCount(), 3u);
    SAlarmRecord r{};
    ASSERT_TRUE(history.Get(r, 0));
    EXPECT_EQ(r.component, 3u);
    EXPECT_STREQ(r.text, "alarm 3");
    ASSERT_TRUE(history.Get(r, 2));
    EXPECT_EQ(r.component, 1u);
    // The limit is the number of stored records, not the capacity of 8: ages 0 to 2 exist, age 3
    // does not.
    EXPECT_FALSE(history.Get(r, 3));
}

TEST_F(CHistoryFileTest, TornPrimaryIsRebuiltFromTheMirror) {
    Fill(3);
    std::string torn = Bytes(PrimaryFile());
    // Offset 117 is byte 5 of the second 32-byte slot when the slots start at 80. The file keeps
    // its length, so the damage shows in the content alone.
    torn[80 + 32 + 5] ^= 0x5A;  // a record half written
    root.WriteFile(fs::relative(PrimaryFile(), root.Path()), torn);

    CHistoryFile<SAlarmRecord> history;
    ASSERT_TRUE(history.Open("1.0.0", "AlarmHistory", 8, false));
    EXPECT_FALSE(history.Primary().IsDifferent(history.Mirror()));
    EXPECT_EQ(Bytes(PrimaryFile()), Bytes(MirrorFile()));
    SAlarmRecord r{};
    ASSERT_TRUE(history.Get(r, 1));
    EXPECT_EQ(r.component, 2u);
}

TEST_F(CHistoryFileTest, MissingMirrorIsRebuiltFromThePrimary) {
    Fill(2);
    fs::remove(MirrorFile());
    CHistoryFile<SAlarmRecord> history;
    ASSERT_TRUE(history.Open("1.0.0", "AlarmHistory", 8, false));
    // Asking the mirror itself proves that it was rebuilt, and not that the history merely works
    // on the primary.
    EXPECT_EQ(history.Mirror().GetCount(), 2u);
    EXPECT_EQ(Bytes(PrimaryFile()), Bytes(MirrorFile()));
}

TEST_F(CHistoryFileTest, TheLaterCopyWinsAndThePrimaryOnEqualTimes) {
    struct Case {
        const char* what;
        int primaryAge;
        int mirrorAge;
        std::uint32_t expectedNewest;
    };
    // Ages are in seconds before now, so the smaller age is the later file: with 100 against 10
    // the mirror wins and its record 5 is the newest.
    const Case cases[] = {
        {"mirror later", 100, 10, 5},
        {"primary later", 10, 100, 4},
        {"equal times", 50, 50, 4},
    };
    for (const Case& c : cases) {
        // Each case has to start from exactly records 1 to 3, or the count of 4 at the end would
        // not hold.
        fs::remove(PrimaryFile());
        fs::remove(MirrorFile());
        Fill(3);
        {
            // Primary gets 4, mirror gets 5: two valid but different copies.
            CCircularBuffer primary(sizeof(SAlarmRecord));
            // Each copy is opened by its own path, because an Add through CHistoryFile would put
            // the record into both files.
            ASSERT_TRUE(primary.Open("1.0.0", "..\\Data\\Context\\AlarmHistory.bin", 0, false));
            const SAlarmRecord four = Record(4);
            primary.Add(&four, sizeof four);
            CCircularBuffer mirror(sizeof(SAlarmRecord));
            ASSERT_TRUE(mirror.Open("1.0.0", "D:\\KIV\\Data\\AlarmHistory.bin", 0, false));
            const SAlarmRecord five = Record(5);
            mirror.Add(&five, sizeof five);
        }
        // The times are set once both buffers are closed, so no later write of theirs can move
        // them. Sharing one now makes the equal case exactly equal.
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(PrimaryFile(), now - std::chrono::seconds(c.primaryAge));
        fs::last_write_time(MirrorFile(), now - std::chrono::seconds(c.mirrorAge));

        CHistoryFile<SAlarmRecord> history;
        ASSERT_TRUE(history.Open("1.0.0", "AlarmHistory", 8, false)) << c.what;
        EXPECT_FALSE(history.Primary().IsDifferent(history.Mirror())) << c.what;
        SAlarmRecord r{};
        ASSERT_TRUE(history.Get(r, 0));
        EXPECT_EQ(r.component, c.expectedNewest) << c.what;
        // Three common records plus the winner's own make 4. Merging the copies would give 5.
        EXPECT_EQ(history.GetCount(), 4u) << c.what;
    }
}

TEST_F(CHistoryFileTest, ResizeBothAndOtherFolders) {
    Fill(6);
    CHistoryFile<SAlarmRecord> history;
    ASSERT_TRUE(history.Open("1.0.0", "AlarmHistory", 8, false));
    // Shrinking from 6 records to 4 drops the oldest: 3, 4, 5 and 6 stay, so the last age, index
    // 3, is record 3.
    ASSERT_TRUE(history.Resize(4));
    EXPECT_EQ(history.GetCount(), 4u);
    EXPECT_EQ(Bytes(PrimaryFile()), Bytes(MirrorFile()));
    SAlarmRecord r{};
    ASSERT_TRUE(history.Get(r, 3));
    EXPECT_EQ(r.component, 3u);

    // The fixture makes just the two usual folders, so this one must exist before the Open below.
    fs::create_directories(root.Path() / "Other");
    CHistoryFile<SAlarmRecord> elsewhere;
    elsewhere.SetFolders("..\\Other", "");
    ASSERT_TRUE(elsewhere.Open("1.0.0", "Incidents", 2, true));
    EXPECT_TRUE(fs::exists(root.Path() / "Other" / "Incidents.bin"));
    EXPECT_TRUE(fs::exists(root.Path() / "D" / "KIV" / "Data" / "Incidents.bin"));
}
