/*
 * Drives the ring through its public calls and then checks the bytes it leaves on disk. The layout
 * these tests rely on is a name field of 64 bytes, four 32-bit values at offsets 64 to 76, the
 * slots from offset 80, and a CRC of all earlier bytes in the last four. Tests about damage edit
 * those bytes through the helpers and open the file again. Reads go by age, where 0 is the newest
 * record, so results don't depend on the slot a record sits in.
 */
#include "kivtools/CCircularBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kivtools/Crc32.h"
#include "tests/support/TestRoot.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPath = "..\\Data\\ring.bin";

// Copying with memcpy avoids a misaligned read from the string's buffer. Nothing checks the range,
// so offset + 4 must not pass the end of the bytes.
std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

void PutU32At(std::string& bytes, std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

// Recomputes the trailing CRC, as a writer of a consistent file would.
void Reseal(std::string& bytes) { PutU32At(bytes, bytes.size() - 4, ComputeCrc32(bytes.data(), bytes.size() - 4)); }

class CCircularBufferTest : public ::testing::Test {
protected:
    // The folder is made first, so a failed Open in a test is never due to a missing Data folder.
    CCircularBufferTest() { fs::create_directories(root.Path() / "Data"); }

    std::string FileBytes() const { return root.ReadFile("Data/ring.bin"); }
    void WriteBytes(const std::string& bytes) const { root.WriteFile("Data/ring.bin", bytes); }

    static bool AddInt(CCircularBuffer& ring, std::uint32_t value) { return ring.Add(&value, sizeof value); }
    static std::vector<std::uint32_t> All(const CCircularBuffer& ring) {
        std::vector<std::uint32_t> values;  // oldest first
        // Ages run from count - 1 down to 0, so a count of 3 reads ages 2, 1, 0. Testing before
        // the decrement keeps an empty ring from wrapping the unsigned age into a huge loop.
        for (std::uint32_t age = ring.GetCount(); age-- > 0;) {
            std::uint32_t v = 0;
            EXPECT_TRUE(ring.Get(&v, sizeof v, age));
            values.push_back(v);
        }
        return values;
    }

    testsupport::TestRoot root;
};

}  // namespace

TEST_F(CCircularBufferTest, NewFileLayout) {
    CCircularBuffer ring(4);
    ASSERT_TRUE(ring.Open("Alarms", kPath, 3, false));
    EXPECT_EQ(ring.GetCount(), 0u);
    EXPECT_EQ(ring.GetCapacity(), 3u);
    ring.Close();

    const std::string bytes = FileBytes();
    // 80 bytes of header, 3 slots of 4 bytes and the 4-byte CRC make 96.
    ASSERT_EQ(bytes.size(), 96u);
    EXPECT_EQ(bytes.substr(0, 12), std::string("A\0l\0a\0r\0m\0s\0", 12));
    EXPECT_EQ(U32At(bytes, 64), 4u);  // record size
    EXPECT_EQ(U32At(bytes, 68), 3u);  // capacity
    EXPECT_EQ(U32At(bytes, 72), 0u);  // count
    EXPECT_EQ(U32At(bytes, 76), 0u);  // write index
    EXPECT_EQ(U32At(bytes, 92), ComputeCrc32(bytes.data(), 92));
}

TEST_F(CCircularBufferTest, WrapsAndReadsByAge) {
    CCircularBuffer ring(4);
    ASSERT_TRUE(ring.Open("Alarms", kPath, 3, false));
    // The fourth add finds all three slots taken and overwrites value 1 in slot 0, so the slots
    // then hold 4, 2, 3.
    for (std::uint32_t v = 1; v <= 4; ++v) ASSERT_TRUE(AddInt(ring, v));
    EXPECT_EQ(ring.GetCount(), 3u);
    std::uint32_t value = 0;
    ASSERT_TRUE(ring.Get(&value, 4, 0));
    EXPECT_EQ(value, 4u);
    ASSERT_TRUE(ring.Get(&value, 4, 2));
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(ring.Get(&value, 4, 3));  // age == count
    // A buffer size other than the record size is refused, for reading here and for adding below.
    EXPECT_FALSE(ring.Get(&value, 2, 0));
    const std::uint64_t wrongSize = 9;
    EXPECT_FALSE(ring.Add(&wrongSize, 8));
    ring.Close();
    // A closed ring refuses adds and reports a count of zero, though its three records stay in the
    // file.
    EXPECT_FALSE(AddInt(ring, 5));
    EXPECT_EQ(ring.GetCount(), 0u);

    const std::string bytes = FileBytes();
    // Four adds modulo three slots leave the next write at slot 1, which is also where the oldest
    // record sits.
    EXPECT_EQ(U32At(bytes, 76), 1u);  // write index
    EXPECT_EQ(U32At(bytes, 92), ComputeCrc32(bytes.data(), 92));

    CCircularBuffer reopened(4);
    ASSERT_TRUE(reopened.Open("Alarms", kPath, 3, false));
    // The order survives a reopen only because the write index is stored; reading slots from the
    // start would give 4, 2, 3.
    EXPECT_EQ(All(reopened), (std::vector<std::uint32_t>{2, 3, 4}));
}

TEST_F(CCircularBufferTest, OpenWithCapacityZeroOrAnotherCapacity) {
    CCircularBuffer ring(4);
    EXPECT_FALSE(ring.Open("Alarms", kPath, 0, true));  // missing: never created
    EXPECT_FALSE(ring.Open("Alarms", "", 3, true));
    ASSERT_TRUE(ring.Open("Alarms", kPath, 3, false));
    AddInt(ring, 7);
    ring.Close();

    // Capacity zero means taking whatever capacity the file has, so the stored record is kept.
    ASSERT_TRUE(ring.Open("Alarms", kPath, 0, false));
    EXPECT_EQ(ring.GetCapacity(), 3u);
    EXPECT_EQ(ring.GetCount(), 1u);
    ring.Close();

    // Another capacity is refused unless the last argument allows starting again. The refusal
    // leaves the file at its old size, while the permitted open discards the record.
    EXPECT_FALSE(ring.Open("Alarms", kPath, 5, false));
    EXPECT_EQ(FileBytes().size(), 96u);
    ASSERT_TRUE(ring.Open("Alarms", kPath, 5, true));
    EXPECT_EQ(ring.GetCapacity(), 5u);
    EXPECT_EQ(ring.GetCount(), 0u);

    // Capacity zero rules out a capacity mismatch, so the record size alone causes the refusal.
    CCircularBuffer otherKind(8);  // same file, another record size
    ring.Close();
    EXPECT_FALSE(otherKind.Open("Alarms", kPath, 0, false));
}

// The file after adds that wrap the ring, across a reopen, byte for byte as a
// writer that seals the whole ring again on every add leaves it.
TEST_F(CCircularBufferTest, AddsLeaveTheFileAsAWholeResealWould) {
    constexpr std::uint32_t kRecord = 24;
    constexpr std::uint32_t kCapacity = 5;
    std::vector<std::string> slots(kCapacity, std::string(kRecord, '\0'));
    std::uint32_t count = 0;
    std::uint32_t writeIndex = 0;
    // The captures are by reference, so each call builds the file from the current slots, count
    // and write index. The CRC space is appended as zeros first because Reseal overwrites the last
    // four bytes.
    const auto expected = [&] {
        std::string bytes(80, '\0');
        const std::string name("R\0i\0n\0g\0", 8);
        bytes.replace(0, name.size(), name);
        PutU32At(bytes, 64, kRecord);
        PutU32At(bytes, 68, kCapacity);
        PutU32At(bytes, 72, count);
        PutU32At(bytes, 76, writeIndex);
        for (const std::string& slot : slots) bytes += slot;
        bytes += std::string(4, '\0');
        Reseal(bytes);
        return bytes;
    };
    auto ring = std::make_unique<CCircularBuffer>(kRecord);
    ASSERT_TRUE(ring->Open("Ring", kPath, kCapacity, false));
    for (int i = 0; i < 13; ++i) {
        std::string record(kRecord, '\0');
        // The bytes differ from record to record, so a record in the wrong slot would show. The
        // cast keeps the low eight bits: i = 7, b = 0 gives 260, stored as 4.
        for (std::uint32_t b = 0; b < kRecord; ++b) record[b] = static_cast<char>(i * 37 + b * 11 + 1);
        ASSERT_TRUE(ring->Add(record.data(), kRecord));
        // The model fills the slot before moving the index, as the ring must. The sixth add
        // therefore lands in slot 0 while the count stays at 5.
        slots[writeIndex] = record;
        writeIndex = (writeIndex + 1) % kCapacity;
        count = std::min(count + 1, kCapacity);
        ASSERT_EQ(FileBytes(), expected()) << "after add " << i;
        // Reopening after seven adds, with the write index at 2, proves that adding continues from
        // stored state. The assignment destroys the old ring before the new one opens the file.
        if (i == 6) {
            ring = std::make_unique<CCircularBuffer>(kRecord);
            ASSERT_TRUE(ring->Open("Ring", kPath, 0, false));
        }
    }
}

// A write cut short on disk leaves a file whose CRC no longer matches, and
// headers that do not fit the file are refused even with a matching CRC.
TEST_F(CCircularBufferTest, RefusesTornOrInconsistentFiles) {
    {
        // The inner scope destroys the ring before its file is read and altered.
        CCircularBuffer ring(4);
        ASSERT_TRUE(ring.Open("Alarms", kPath, 3, false));
        AddInt(ring, 1);
        AddInt(ring, 2);
    }
    const std::string good = FileBytes();
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        bool reseal;
    };
    // Only the torn slot keeps the old CRC, so the CRC has to catch it. The others are resealed
    // and must fail on their header values: capacity 2 needs 80 + 8 + 4 = 92 bytes, but the file
    // has 96.
    const Case cases[] = {
        {"torn slot", 80, 0xDEADBEEF, false},     {"count above capacity", 72, 4, true},
        {"write index at capacity", 76, 3, true}, {"capacity not matching the size", 68, 2, true},
        {"capacity zero", 68, 0, true},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        PutU32At(bytes, c.offset, c.value);
        if (c.reseal) Reseal(bytes);
        WriteBytes(bytes);
        CCircularBuffer ring(4);
        EXPECT_FALSE(ring.Open("Alarms", kPath, 0, false)) << c.what;
        EXPECT_FALSE(ring.IsValid()) << c.what;
    }
    // Cutting 96 bytes to 90 loses the CRC and half of the last slot.
    std::string truncated = good.substr(0, 90);
    WriteBytes(truncated);
    CCircularBuffer ring(4);
    EXPECT_FALSE(ring.Open("Alarms", kPath, 0, false));
    // With recreate and a capacity the broken file is started again empty.
    ASSERT_TRUE(ring.Open("Alarms", kPath, 3, true));
    EXPECT_EQ(ring.GetCount(), 0u);
}

TEST_F(CCircularBufferTest, ResizeKeepsTheNewestInOrder) {
    CCircularBuffer ring(4);
    ASSERT_TRUE(ring.Open("Alarms", kPath, 10, false));
    for (std::uint32_t v = 1; v <= 8; ++v) AddInt(ring, v);

    const std::string before = FileBytes();
    // Resizing to the present capacity succeeds and leaves the file's bytes as they were.
    EXPECT_TRUE(ring.Resize(10));
    EXPECT_EQ(FileBytes(), before);

    // Shrinking to five slots drops the three oldest of the eight records, 1 to 3.
    ASSERT_TRUE(ring.Resize(5));
    EXPECT_EQ(ring.GetCapacity(), 5u);
    EXPECT_EQ(All(ring), (std::vector<std::uint32_t>{4, 5, 6, 7, 8}));
    EXPECT_EQ(ring.GetName(), "Alarms");
    EXPECT_EQ(FileBytes().size(), 5u * 4 + 84);
    EXPECT_FALSE(fs::exists(root.Path() / "Data" / "ring.bin.bak"));

    // After growing, the next add must go behind the five kept records instead of overwriting the
    // oldest.
    ASSERT_TRUE(ring.Resize(7));
    AddInt(ring, 9);
    EXPECT_EQ(All(ring), (std::vector<std::uint32_t>{4, 5, 6, 7, 8, 9}));

    // Size zero deletes the file and leaves the ring closed.
    EXPECT_TRUE(ring.Resize(0));
    EXPECT_FALSE(fs::exists(root.Path() / "Data" / "ring.bin"));
    EXPECT_FALSE(ring.IsValid());
}

TEST_F(CCircularBufferTest, CopyFromAndComparison) {
    fs::create_directories(root.Path() / "D" / "KIV" / "Data");
    CCircularBuffer primary(4);
    CCircularBuffer mirror(4);
    // Two closed rings count as equal, but an open ring differs from a closed one even while it is
    // empty.
    EXPECT_FALSE(primary.IsDifferent(mirror));  // both closed
    ASSERT_TRUE(primary.Open("Alarms", kPath, 3, false));
    EXPECT_TRUE(primary.IsDifferent(mirror));
    AddInt(primary, 11);
    AddInt(primary, 12);

    // A file already at the target is moved to a .bak name, whatever it contains.
    root.WriteFile("D/KIV/Data/ring.bin", "old");
    ASSERT_TRUE(mirror.CopyFrom(primary, "D:\\KIV\\Data\\ring.bin"));
    EXPECT_EQ(root.ReadFile("D/KIV/Data/ring.bin.bak"), "old");
    EXPECT_FALSE(primary.IsDifferent(mirror));
    EXPECT_EQ(mirror.GetName(), "Alarms");
    EXPECT_EQ(All(mirror), (std::vector<std::uint32_t>{11, 12}));

    // The copy is open on its own file, so this add changes the mirror alone.
    AddInt(mirror, 13);
    EXPECT_TRUE(primary.IsDifferent(mirror));
}
