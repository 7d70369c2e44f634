// The equipment event records, laid out byte for byte as the central system
// reads them, stored by the real log and decoded again from its file.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Data/CLog.h"
#include "Data/EquipmentEventRecords.h"
#include "tests/Data/LogTestSupport.h"

namespace {

using namespace equipmentevent;

// Passed to every builder and expected back unchanged in the record's DateTime.
constexpr std::uint32_t kNow = 1709593689;
// Four different values, so a swapped field changes the expected bytes. 0x0102 is written low byte
// first as 02 01 with 03 after it; 07 appears in the token container, logon and logout kinds, and
// 05 in the token container ones.
const EquipmentEventAgent kAgent{0x0102, 0x03, 0x07, 0x05};

using logtest::BodyHex;

// Two drums share index 0, so their counts add up: before 10 + 1 = 0B hex, after 30 + 2 = 20 hex.
// Index 7 gets no entry in the body, yet its drum counts in the total: 30x5 + 4x10 + 2x5 + 1x20 =
// 220, DC hex.
std::vector<std::uint8_t> ReplenishmentBlock() {
    // (unused, denomination index, unit value, before, after) for four drums.
    const std::int32_t items[4][5] = {{9, 0, 5, 10, 30}, {9, 1, 10, 4, 4}, {9, 0, 5, 1, 2}, {9, 7, 20, 1, 1}};
    // The vector starts zeroed and the rows take its first 80 bytes, so the block size must not
    // fall below 80.
    std::vector<std::uint8_t> block(kReplenishmentBlockBytes);
    std::memcpy(block.data(), items, sizeof items);
    return block;
}

struct Fixture {
    const char* name;
    STransactionReport report;
    // Each text stops at the last non-zero byte: a final count of 20 shows as 14, without its high
    // byte 00.
    const char* hex;  // kind, then the body
};

std::vector<Fixture> Fixtures() {
    std::array<std::uint8_t, 16> tag{};
    // Sixteen different bytes, A0 to AF, so a shifted or shortened tag shows.
    for (std::size_t i = 0; i < tag.size(); ++i) tag[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::vector<TxItem> pairs = {{5, 100}, {10, 20}};
    // A hopper of coins of 10 tenths: seven entries, the first five kept.
    const std::vector<TxItem> hopper = {{10, 3}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 6}, {7, 7}};
    // In the coin box row 1500 reads DC 05 00 00, then two pairs and zeros fill five four-byte
    // entries before the tag. The extracted vault carries neither its number 7 nor the tag, and
    // the token container without a session ends before the agent's 02 01 03.
    return {
        {"token container inserted", TokenContainerRecord(30, 0x1234, 100, kAgent, true, kNow),
         "1E 34 12 64 00 05 07 02 01 03"},
        {"token container extracted without a session", TokenContainerRecord(31, 0x1234, 100, kAgent, false, kNow),
         "1F 34 12 64 00 05 07"},
        {"agent logon", LogonRecord(0xA1B2C3D4, 0x01020304, kAgent, kNow), "20 D4 C3 B2 A1 04 03 02 01 07 02 01 03"},
        {"agent logout", LogoutRecord(kAgent, kNow), "21 07 02 01 03"},
        {"second coin store dumped", CoinStoreDumpRecord(1, 80, kAgent, kNow), "6F 02 01 03 02 00 00 00 50"},
        {"recycler replenished", ReplenishmentRecord(ReplenishmentBlock(), kAgent, kNow),
         "70 02 01 03 DC 00 00 00 0A 00 0B 00 0A 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "0A 00 20 00 0A 00 04"},
        {"replenishment without its block", ReplenishmentRecord({}, kAgent, kNow), "70 02 01 03"},
        {"coin box inserted", BoxChangeRecord(101, kAgent, 0x00010203, 1500, pairs, tag, kNow),
         "65 02 01 03 03 02 01 00 DC 05 00 00 05 00 64 00 0A 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF"},
        {"coin hopper inserted", BoxChangeRecord(107, kAgent, 7, 30, hopper, tag, kNow),
         "6B 02 01 03 07 00 00 00 1E 00 00 00 0A 00 03 00 01 00 01 00 02 00 02 00 03 00 03 00 04 00 04 00 "
         "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF"},
        {"recycler vault extracted", BoxChangeRecord(104, kAgent, 7, 250, pairs, tag, kNow),
         "68 02 01 03 FA 00 00 00 05 00 64 00 0A 00 14"},
    };
}

TEST(EquipmentEventRecords, BodiesAsTheCentralSystemReadsThem) {
    for (const Fixture& f : Fixtures()) {
        EXPECT_EQ(BodyHex(f.report), f.hex) << f.name;
        EXPECT_EQ(f.report.DataType, kDataTypeTransaction) << f.name;
        EXPECT_EQ(std::uint32_t{f.report.Tx.DateTime}, kNow) << f.name;
        // Numbering is left to the log, so a freshly built record carries 0.
        EXPECT_EQ(std::uint32_t{f.report.Tx.RecordNumber}, 0u) << f.name;
    }
}

TEST(EquipmentEventRecords, TheLogStoresThemAndTheFileDecodesToTheSameFields) {
    testsupport::TestRoot root;
    logtest::WriteLogSettings(root);
    logtest::FakeHost host;
    // Declared after the root and the host, so the log is destroyed before them.
    CLog log(LOG_COMP);
    log.SetHost(&host);
    ASSERT_EQ(log.Activate(), 0);
    log.SetEquipmentId(0x12);
    std::vector<Fixture> fixtures = Fixtures();
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        ASSERT_EQ(log.StoreData(&fixtures[i].report), 0) << fixtures[i].name;
        // StoreData writes the number it assigned back into the caller's report, counting from 1
        // in a new root.
        EXPECT_EQ(std::uint32_t{fixtures[i].report.Tx.RecordNumber}, i + 1);
    }
    // The file is read while the log is still active, so the records must have reached it when
    // StoreData returned.
    const std::vector<SDisRecord> decoded = logtest::TransactionFileRecords(root);
    ASSERT_EQ(decoded.size(), fixtures.size());
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        const Fixture& f = fixtures[i];
        SDisRecord record = decoded[i];
        // The log's header fields are its own; the body decodes to what was handed over.
        record.Tx.DateTime = f.report.Tx.DateTime;
        EXPECT_EQ(BodyHex(record), f.hex) << f.name;
        EXPECT_EQ(std::uint32_t{record.Tx.RecordNumber}, std::uint32_t{f.report.Tx.RecordNumber});
    }
}

}  // namespace
