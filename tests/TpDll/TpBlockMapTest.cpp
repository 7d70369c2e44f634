// The block map and the read planning of the contactless card (built-in layout, version 1).
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpBlockMap.h"
#include "TpDll/tpef/TpDictionary.h"

namespace tptest {
namespace {

class TpBlockMapTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_EQ(Run(16), COMMAND_OK);
        ASSERT_EQ(SelectLayout(1, 311), COMMAND_OK);
    }
    std::vector<unsigned> Requested() {
        std::vector<unsigned> blocks;
        for (unsigned b = 0; b < kTpImageBlocks; ++b) {
            if (Ctx().BlockStates[b].ReadRequest == 1) blocks.push_back(b);
        }
        return blocks;
    }
};

TEST_F(TpBlockMapTest, AccessByGroup) {
    struct Case {
        std::uint8_t block;  // its KeyBlock in map version 1
        std::uint8_t type;
        std::uint8_t access;  // 0: refused
    };
    // Block 4: group 3 (key B to read); block 8: group 6 (key B for all); block 40: group 7 (never).
    for (const Case& c : {Case{0, TP_ACCESS_READ, 0xA0}, Case{4, TP_ACCESS_WRITE, 0xE0}, Case{4, TP_ACCESS_READ, 0xE0},
                          Case{8, TP_ACCESS_READ, 0xC0}, Case{8, TP_ACCESS_RESTORE, 0xC0}, Case{40, TP_ACCESS_READ, 0},
                          Case{0, 6, 0}, Case{1, TP_ACCESS_WRITE, 0}}) {
        SCOPED_TRACE(c.block * 10 + c.type);
        static std::uint8_t access = 0;
        // Cleared so that a call leaving it unset cannot pass on the previous case's value.
        access = 0;
        const std::uint16_t result = Within([c] {
            std::uint8_t key = 0;
            TP_ComputeAccess(c.block, c.type, &key, &access);
        });
        EXPECT_EQ(result, c.access == 0 ? PROCESS_NOK : COMMAND_OK);
        if (c.access == 0) {
            EXPECT_EQ(+Ctx().RefuseCode, 122);
        } else {
            EXPECT_EQ(access, c.access);
        }
    }
    // 5u << 12 is 0x5000; with this equipment the write to block 0 is refused.
    Ctx().EquipmentId = 5u << 12;
    EXPECT_EQ(Within([] {
                  std::uint8_t key = 0, access = 0;
                  TP_ComputeAccess(0, TP_ACCESS_WRITE, &key, &access);
              }),
              PROCESS_NOK);
}

TEST_F(TpBlockMapTest, APairResolvesByItsAllocationBit) {
    // Block 13 has a partner, so with no allocation table chosen the call is refused instead of
    // falling back to 13.
    EXPECT_EQ(Within([] { TP_ResolveBlock(13, nullptr, nullptr); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 126);  // no current allocation table
    Area().CurrentFat = 1;
    static std::uint8_t physical = 0;
    for (bool set : {false, true}) {
        // Bits count from the top of a byte: 13 / 8 gives byte 1, 13 % 8 gives 5, and 0x80 >> 5 is
        // 0x04. Byte 1 is the second lowest of the value, hence 0x0400.
        Ctx().FieldValue[52] = set ? 0x0400 : 0;  // bit 13: byte 1, mask 0x04
        EXPECT_EQ(Within([] { physical = TP_ResolveBlock(13, nullptr, nullptr); }), COMMAND_OK);
        EXPECT_EQ(physical, set ? 14 : 13);
    }
    Area().CurrentFat = 2;
    // Table 2 is read from field 56 instead of 52; the mask for bit 12 is 0x80 >> 4, or 0x08,
    // again in byte 1.
    Ctx().FieldValue[56] = 0x0800;  // FAT2, bit 12: block 12 is stored in its partner 26
    EXPECT_EQ(Within([] { physical = TP_ResolveBlock(12, nullptr, nullptr); }), COMMAND_OK);
    EXPECT_EQ(physical, 26);
    EXPECT_EQ(Within([] { TP_ResolveBlock(40, nullptr, nullptr); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 124);  // unmapped
}

TEST_F(TpBlockMapTest, PlanningRequestsEachBlockOnceAndNeverAReadOne) {
    Ctx().BlockStates[5].ReadStatus = 1;
    static std::uint16_t requests = 0;
    Area().CurrentFat = 1;
    ASSERT_EQ(Within([] { requests = TP_PlanObjectListReads(); }), COMMAND_OK);
    const std::vector<unsigned> blocks = Requested();
    // Equality with the number of marked blocks shows that a block is counted once, however many
    // fields it holds.
    EXPECT_EQ(requests, blocks.size());
    // Block 5 is already read and the allocation tables are no-read; block 12 holds nine fields, asked once.
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), 5u), 0);
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), 24u), 0);
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), 12u), 1);
    EXPECT_EQ(+Ctx().BlockStates[12].LogicalBlock, 12);
    // Planning over requests still waiting must succeed too; once the requested blocks are marked
    // as read, a further run returns 0.
    ASSERT_EQ(Within([] { requests = TP_PlanObjectListReads(); }), COMMAND_OK);
    for (unsigned b : blocks) Ctx().BlockStates[b].ReadStatus = 1;
    ASSERT_EQ(Within([] { requests = TP_PlanObjectListReads(); }), COMMAND_OK);
    EXPECT_EQ(requests, 0u);
}

TEST_F(TpBlockMapTest, TheApplicationSectorComesFromTheFirstMatchingEntry) {
    Ctx().ApplicationOperatorCode = 2;
    Ctx().FieldValue[9] = 0x0105;   // code 1, sector 5
    Ctx().FieldValue[10] = 0x0207;  // code 2, sector 7: the first match
    Ctx().FieldValue[11] = 0x0209;
    ASSERT_EQ(Within([] { TP_PlanApplicationRead(); }), COMMAND_OK);
    EXPECT_EQ(+Area().ApplicationSector, 7);
    // With four blocks to a sector, sector 7 begins at block 7 * 4 = 28.
    EXPECT_EQ(+Ctx().BlockStates[28].ReadRequest, 1);
    EXPECT_EQ(+Ctx().BlockStates[28].LogicalBlock, 28);
    // 0x0210 and 0x02FF match the operator but name sectors 16 and 255, which are refused; 0x0307
    // carries code 3, which does not match 2. Entry 11 is cleared so that 0x0209 cannot serve as a
    // later match.
    for (std::int32_t entry : {0x0210, 0x02FF, 0x0307}) {
        SCOPED_TRACE(entry);
        Ctx().FieldValue[10] = entry;
        Ctx().FieldValue[11] = 0;
        EXPECT_EQ(Within([] { TP_PlanApplicationRead(); }), PROCESS_NOK);
        EXPECT_EQ(+Ctx().RefuseCode, 125);
    }
}

TEST_F(TpBlockMapTest, DecodingTheReadBlocks) {
    Area().CurrentFat = 1;
    TP_RequestBlockRead(24, 24, 0, 0);
    Ctx().BlockStates[24].ReadStatus = 1;
    // Field 54 starts at bit 103, the lowest bit of byte 12 (12 * 8 + 7). That 1 and the top seven
    // bits of byte 13, 1000000, form the first decoded byte, 11000000 or 0xC0; the remaining bits
    // are zero.
    Ctx().ReadImage[24][12] = 0x01;
    Ctx().ReadImage[24][13] = 0x80;
    static std::uint16_t result = 0;
    ASSERT_EQ(Within([] { result = TP_DecodeReadBlocks(); }), COMMAND_OK);
    EXPECT_EQ(result, kTpReadOk);
    EXPECT_EQ(+Ctx().FieldValue[54], 0xC0);
    EXPECT_EQ(+Ctx().BlockStates[24].DecodePending, 0);

    TP_RequestBlockRead(9, 9, 0, 0);
    // Read status 2 is a failure. On block 9 it comes back as kTpReadFail while the command still
    // succeeds; on block 10 the same status ends in refusal 133.
    Ctx().BlockStates[9].ReadStatus = 2;
    ASSERT_EQ(Within([] { result = TP_DecodeReadBlocks(); }), COMMAND_OK);
    EXPECT_EQ(result, kTpReadFail);
    TP_RequestBlockRead(10, 10, 0, 0);
    Ctx().BlockStates[10].ReadStatus = 2;
    EXPECT_EQ(Within([] { TP_DecodeReadBlocks(); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 133);
}

TEST_F(TpBlockMapTest, TheAllocationTableAndValueReads) {
    Ctx().BlockStates[9].ReadStatus = 1;
    ASSERT_EQ(Within([] { TP_PlanFatReads(); }), COMMAND_OK);
    EXPECT_EQ(Requested(), (std::vector<unsigned>{8, 24, 25}));  // the backup value is read already
    EXPECT_EQ(+Ctx().BlockStates[24].LogicalBlock, 24);
    EXPECT_EQ(+Area().LogicalMap[25][0], 25);
    Area().EntryOfField[52] = Area().EntryOfField[56] = kTpNoEntry;
    EXPECT_EQ(Within([] { TP_PlanFatReads(); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 124);  // a value without an allocation table
}

TEST_F(TpBlockMapTest, TheHistoryPointerRead) {
    static bool found = false;
    Area().CurrentFat = 1;
    Ctx().FieldValue[52] = 0x0800;  // bit 12: block 12 lives in its partner 26
    ASSERT_EQ(Within([] { found = TP_PlanHistoryPointerRead(); }), COMMAND_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(Requested(), std::vector<unsigned>{26});
    // The request sits on physical block 26 but records logical block 12, where the pointer
    // belongs.
    EXPECT_EQ(+Ctx().BlockStates[26].LogicalBlock, 12);
    // Block 26, already read, still counts as found, without a new request. A layout lacking field
    // 71 gives false but no refusal.
    Ctx().BlockStates[26] = BlockState{};
    Ctx().BlockStates[26].ReadStatus = 1;
    ASSERT_EQ(Within([] { found = TP_PlanHistoryPointerRead(); }), COMMAND_OK);
    EXPECT_TRUE(found);
    EXPECT_TRUE(Requested().empty());
    Area().EntryOfField[71] = kTpNoEntry;
    ASSERT_EQ(Within([] { found = TP_PlanHistoryPointerRead(); }), COMMAND_OK);
    EXPECT_FALSE(found);
}

TEST_F(TpBlockMapTest, HistoryRecordsFromTheCurrentOneBackwards) {
    // The ring of block 16 is 16, 17, 18, 20, 21, 22; field 87 is byte 0 of each record.
    struct Case {
        std::vector<unsigned> filled;
        std::int32_t pointer;
        std::vector<unsigned> decoded;  // in order
    };
    // The pointer is a position in the ring: 2 is block 18 and 4 is block 21. From there the walk
    // goes back, wrapping from 16 to 22. In the third case block 18 is empty, so nothing is
    // decoded, though 16 and 17 are filled.
    for (const Case& c :
         {Case{{16, 17, 18}, 2, {18, 17, 16}}, Case{{16, 17, 18, 20, 21, 22}, 2, {18, 17, 16, 22, 21, 20}},
          Case{{16, 17}, 2, {}}, Case{{20, 21}, 4, {21, 20}}}) {
        SCOPED_TRACE(c.pointer * 100 + c.filled.size());
        for (unsigned b = 16; b <= 22; ++b) {
            std::memset(Ctx().ReadImage[b], 0, 16);
            Ctx().BlockStates[b] = BlockState{};
        }
        for (unsigned b : c.filled) Ctx().ReadImage[b][0] = static_cast<std::uint8_t>(b + 100);
        Ctx().FieldValue[71] = c.pointer;
        Ctx().FieldValue[87] = 0;
        std::vector<unsigned> decoded;
        ASSERT_EQ(Within([] { TP_DecodeHistoryRecord(16); }), COMMAND_OK);
        // Eight rounds are more than the six blocks of the ring, so a walk that went round again
        // would show up as repeated blocks. Field 87 is zeroed before the next call, since an old
        // value would look like another decoded record.
        for (unsigned step = 0; step < 8; ++step) {
            if (Ctx().FieldValue[87] != 0) decoded.push_back(static_cast<unsigned>(Ctx().FieldValue[87] - 100));
            Ctx().FieldValue[87] = 0;
            ASSERT_EQ(Within([] { TP_DecodePreviousHistoryRecord(16); }), COMMAND_OK);
        }
        EXPECT_EQ(decoded, c.decoded);
        EXPECT_EQ(+Area().FirstHistoryBlock, c.decoded.empty() ? 0u : c.decoded.front());
    }
}

TEST_F(TpBlockMapTest, RingsAndValueBlocks) {
    std::uint8_t block = 0;
    // Three steps from 16 lead to 20, because 19 is not in the ring. Six steps would be a full
    // round and are refused; block 15 has no ring, so even zero steps fail.
    ASSERT_TRUE(TP_FollowBlockChain(16, 3, block));
    EXPECT_EQ(block, 20);
    ASSERT_TRUE(TP_FollowBlockChain(16, 5, block));
    EXPECT_EQ(block, 22);
    EXPECT_FALSE(TP_FollowBlockChain(16, 6, block));
    EXPECT_FALSE(TP_FollowBlockChain(15, 0, block));
    unsigned count = 0;
    TP_ChainLength(16, count);
    EXPECT_EQ(count, 6u);
    TP_ChainPosition(20, count);
    EXPECT_EQ(count, 3u);
    // A value block stores the value at bytes 0 and 8 and its complement at byte 4: 5 against FA
    // FF FF FF. The last four bytes alternate an address, 9, with its complement 0xF6. Changing
    // byte 8 to 6 makes the two copies differ.
    const std::uint8_t value[16] = {5, 0, 0, 0, 0xFA, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0, 9, 0xF6, 9, 0xF6};
    std::memcpy(Ctx().ReadImage[60], value, 16);
    EXPECT_TRUE(TP_IsValueBlock(60));
    Ctx().ReadImage[60][8] = 6;
    EXPECT_FALSE(TP_IsValueBlock(60));
    EXPECT_TRUE(TP_IsBlockEmpty(61));
    EXPECT_FALSE(TP_IsBlockEmpty(60));
}

}  // namespace
}  // namespace tptest
