// The library's built-in layouts: the fare-product table, object lists and block maps.
#include <gtest/gtest.h>

#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpObjectList.h"
#include "TpDll/tptables/TpBuiltInTables.h"
#include "TpDll/tptables/TpTables.h"

namespace tptest {
namespace {

class TpBuiltInLayoutTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_EQ(Run(16), COMMAND_OK);
    }
    // The object list that a product selects on a card type, or the refusal.
    unsigned SelectedCount(std::int32_t cardType, std::uint16_t product) {
        // Static, so the step can reach it without a capture.
        static std::uint16_t current = 0;
        current = product;
        Ctx().CardType = cardType;
        Ctx().RefuseCode = 0;
        Scripted(7, {Step{[](TpgContext&) -> std::uint16_t {
                     TP_SelectObjectList(current);
                     return COMMAND_OK;
                 }}});
        // A refusal comes back as 1000 plus its code, so 1134 is refusal 134 and cannot be
        // mistaken for one of the counts expected here. After a success the chosen object list
        // stays in place for the rest of the test.
        if (Run(7) != COMMAND_OK) return 1000 + Ctx().RefuseCode;
        return TP_ObjectListCount(static_cast<const std::uint8_t*>(Area().ObjectList));
    }
};

TEST_F(TpBuiltInLayoutTest, TheFareProductTable) {
    // Products 416 and 505 share one record, whose first two bytes, low byte first, give 410.
    EXPECT_EQ(TP_FareProductIndexByte(416), TP_FareProductIndexByte(505));
    const std::uint8_t* record = TP_FareProductRecord(505);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[0] | (record[1] << 8), 410);
    EXPECT_EQ(record[2], 2);
    EXPECT_EQ(record[3], 1);
    EXPECT_EQ(TP_FareProductRecord(60), nullptr);
    EXPECT_EQ(TP_FareProductRecord(95), nullptr);
    EXPECT_EQ(TP_FareProductRecord(90)[2], 4);
    unsigned records = 0;
    for (unsigned p = 0; p < 512; ++p) records = std::max<unsigned>(records, TP_FareProductIndexByte(p) + 1u);
    EXPECT_EQ(TP_FareProductIndexByte(511), TP_FareProductIndexByte(416));
    EXPECT_EQ(TP_FareProductIndexByte(430), 121);  // the last of 122 records
}

TEST_F(TpBuiltInLayoutTest, ObjectListsByCardTypeAndProduct) {
    EXPECT_EQ(SelectedCount(1, 300), 119u);
    EXPECT_EQ(SelectedCount(5, 300), 21u);
    EXPECT_EQ(SelectedCount(5, 400), 26u);
    EXPECT_EQ(SelectedCount(5, 430), 22u);
    EXPECT_EQ(SelectedCount(1, 90), 63u);
    EXPECT_EQ(SelectedCount(1, 400), 1134u);  // version 2: none
    EXPECT_EQ(SelectedCount(1, 430), 1134u);  // version 3: none
    EXPECT_EQ(SelectedCount(3, 300), 1015u);
    EXPECT_EQ(TP_ObjectListCount(TP_ObjectListOf(1, 0)), 50u);
    EXPECT_EQ(TP_ObjectListCount(TP_ObjectListOf(5, 0)), 3u);
    EXPECT_EQ(TP_ObjectListOf(1, 0)[1], 0);
    EXPECT_EQ(TP_ObjectListOf(1, 1)[1], 1);
}

TEST_F(TpBuiltInLayoutTest, TheSequenceNumberOfTheFirstAllocationTable) {
    // Besides checking the count, this leaves the list in place for the lines below.
    ASSERT_EQ(SelectedCount(1, 300), 119u);
    // Entries indexed for an earlier list could linger for fields that this list lacks, so the
    // index is cleared first.
    TP_ClearEntryOfField();
    TP_IndexObjectList();
    const auto* list = static_cast<const std::uint8_t*>(Area().ObjectList);
    const TpDescriptor d{TP_ObjectEntryDescriptor(list, Area().EntryOfField[54])};
    EXPECT_EQ(d.Block(), 24);
    EXPECT_EQ(d.Offset(), 103);
    EXPECT_EQ(d.Length(), 17);
    const TpDescriptor checksum{TP_ObjectEntryDescriptor(list, Area().EntryOfField[55])};
    // The sequence number starts at bit 103 and has 17 bits, so the checksum in field 55 follows
    // directly at 103 + 17 = 120.
    EXPECT_EQ(checksum.Offset(), 120);
    // Version 0 keeps the no-read flag on its first eight entries only.
    const std::uint8_t* v0 = TP_ObjectListOf(1, 0);
    EXPECT_TRUE(TpDescriptor{TP_ObjectEntryDescriptor(v0, 7)}.NoRead());
    EXPECT_FALSE(TpDescriptor{TP_ObjectEntryDescriptor(v0, 8)}.NoRead());
}

TEST_F(TpBuiltInLayoutTest, BlockMaps) {
    // After one leading byte the map has two bytes per block b: an attribute byte at 1 + 2b and a
    // link byte at 2 + 2b. For block 12 those are bytes 25 and 26.
    const std::uint8_t* map = TP_BlockMapOf(1, 1);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[0], 28);
    EXPECT_EQ(map[1 + 2 * 12], 0x33);
    EXPECT_EQ(map[2 + 2 * 12], 26);         // pair with 26
    // The top bit of the link byte marks a ring and the rest names the next block: 0x90 closes the
    // ring from 22 back to 16.
    EXPECT_EQ(map[2 + 2 * 22], 0x80 | 16);  // ring, next 16
    EXPECT_EQ(map[1 + 2 * 29], 0x80 | 0x37);
    EXPECT_EQ(map[2 + 2 * 29], 2);
    EXPECT_EQ(map[2 + 2 * 15], 15);  // plain: itself
    EXPECT_EQ(map[1 + 2 * 40], 0x70);
    EXPECT_EQ(map[2 + 2 * 40], 0);  // unmapped
    const std::uint8_t* pages = TP_BlockMapOf(5, 1);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages[2 + 2 * 13], 10);
    EXPECT_EQ(pages[1 + 2 * 13], 0x02);
    // Version 4 has an object list on card type 1, but no block map.
    EXPECT_EQ(TP_BlockMapOf(1, 4), nullptr);
}

}  // namespace
}  // namespace tptest
