// The write preparation on the contactless layout (version 1): passes, FAT copies, rings.
#include <functional>

#include <gtest/gtest.h>

#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpChecksums.h"
#include "TpDll/tpef/TpCodec.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpWritePipeline.h"

namespace tptest {
namespace {

class TpWritePipelineTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_EQ(Run(16), COMMAND_OK);
        ASSERT_EQ(SelectLayout(1, 311), COMMAND_OK);
        Fat(1, 0, 5);
        Fat(2, 0, 4);
    }
    // A valid FAT copy n as read: bitmap low word, sequence number, checksum.
    void Fat(std::uint8_t n, std::int32_t lo, std::int32_t sequence) {
        const std::uint8_t first = n == 1 ? 52 : 56;
        const std::uint8_t block = n == 1 ? 24 : 25;
        // The context is packed: its fields are reached through it, never through a pointer.
        TpgContext& c = Ctx();
        c.FieldValue[first] = lo;
        c.FieldValue[first + 1] = 0;
        c.FieldValue[first + 2] = sequence;
        std::memset(Ctx().WriteImage[block], 0, 16);
        for (std::uint8_t k = first; k < first + 3; ++k) {
            TP_EncodeFieldAt(block, Area().EntryOfField[k], static_cast<std::uint32_t>(c.FieldValue[k]));
        }
        c.FieldValue[first + 3] = TP_Lrc(Ctx().WriteImage[block], 15);
        TP_EncodeFieldAt(block, Area().EntryOfField[first + 3], static_cast<std::uint32_t>(c.FieldValue[first + 3]));
        std::memcpy(Ctx().ReadImage[block], Ctx().WriteImage[block], 16);
        std::memset(Ctx().WriteImage[block], 0, 16);
    }
    int Pass(unsigned block) { return Ctx().BlockStates[block].WriteOrder; }
};

TEST_F(TpWritePipelineTest, ADataChangeGoesToTheOtherCopyAndTheFatLast) {
    ASSERT_TRUE(TP_SelectFat(true));
    EXPECT_EQ(+Area().CurrentFat, 1);
    Ctx().FieldValue[70] = 0x1234;
    TP_MarkFieldModified(70);
    TP_MarkFieldModified(72);  // the same block: one target
    ASSERT_EQ(Within([] { TP_PrepareCardWrite(); }), COMMAND_OK);
    EXPECT_EQ(Pass(26), 1);  // block 12 is current, so its partner takes the new data
    EXPECT_EQ(Pass(12), 0);
    EXPECT_EQ(+Ctx().WriteImage[26][0] | (Ctx().WriteImage[26][1] << 8), 0x1234);
    EXPECT_EQ(Pass(25), 4);  // FAT 2 becomes current
    EXPECT_EQ(+Area().CurrentFat, 2);
    EXPECT_EQ(+Ctx().FieldValue[58], 6);
    const auto* bitmap = reinterpret_cast<const std::uint8_t*>(&Ctx().FieldValue[56]);
    EXPECT_EQ(bitmap[1], 0x08);  // bit 12 set: block 12 lives in its partner
    EXPECT_EQ(+Ctx().WriteImage[25][15], TP_Lrc(Ctx().WriteImage[25], 15));
    unsigned writes = 0;
    for (const BlockState& s : Ctx().BlockStates) writes += s.WriteOrder != 0 ? 1 : 0;
    EXPECT_EQ(writes, 2u);
}

TEST_F(TpWritePipelineTest, AFareDeductionDecrementsCommitsAndCopies) {
    ASSERT_TRUE(TP_SelectFat(true));
    Ctx().FieldValue[60] = 15;
    TP_SetFieldModification(60, 3);
    ASSERT_EQ(Within([] { TP_PrepareCardWrite(); }), COMMAND_OK);
    EXPECT_EQ(Pass(8), 1);
    EXPECT_EQ(+Ctx().BlockStates[8].WriteKind, 2);
    EXPECT_EQ(Pass(25), 2);
    EXPECT_EQ(Pass(9), 3);
    EXPECT_EQ(+Ctx().BlockStates[9].WriteKind, 3);
    EXPECT_EQ(+Ctx().BlockStates[9].CopySource, 8);
}

TEST_F(TpWritePipelineTest, AValueChangeWithoutAllocationTableIsRefused) {
    Area().EntryOfField[52] = Area().EntryOfField[56] = kTpNoEntry;
    TP_SetFieldModification(60, 2);
    EXPECT_EQ(Within([] { TP_PrepareCardWrite(); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 124);
}

TEST_F(TpWritePipelineTest, ANewHistoryRecordAdvancesTheRing) {
    ASSERT_TRUE(TP_SelectFat(true));
    Ctx().FieldValue[71] = 0;  // the current record is block 16
    Ctx().FieldValue[87] = 9;
    TP_MarkFieldModified(87);
    std::memset(Ctx().ReadImage[17], 0x77, 16);
    ASSERT_EQ(Within([] { TP_PrepareCardWrite(); }), COMMAND_OK);
    EXPECT_EQ(Pass(17), 1);
    EXPECT_EQ(+Ctx().WriteImage[17][0], 9);
    EXPECT_EQ(+Ctx().WriteImage[17][5], 0);  // a zero-filled slot
    EXPECT_EQ(+Ctx().FieldValue[71], 1);     // the ring position of block 17
    EXPECT_EQ(Pass(26), 1);                  // the pointer's own block is written too
}

TEST_F(TpWritePipelineTest, TheNewestCopyByItsSequenceNumber) {
    struct Case {
        std::int32_t first, second;
        std::uint8_t current;
    };
    for (const Case& c : {Case{5, 4, 1}, Case{4, 5, 2}, Case{7, 7, 1}, Case{0x1FFFF, 0, 2}, Case{0, 0x1FFFF, 1}}) {
        SCOPED_TRACE(c.first);
        Fat(1, 1, c.first);  // a bitmap bit, so that no copy is an all-zero block
        Fat(2, 1, c.second);
        ASSERT_TRUE(TP_SelectFat(true));
        EXPECT_EQ(+Area().CurrentFat, c.current);
    }
    std::memset(Ctx().ReadImage[24], 0, 16);  // FAT 1 unreadable: the other one
    Fat(2, 0, 1);
    ASSERT_TRUE(TP_SelectFat(true));
    EXPECT_EQ(+Area().CurrentFat, 2);
    std::memset(Ctx().ReadImage[25], 0, 16);
    EXPECT_EQ(Within([] { TP_SelectFat(true); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 126);
}

TEST_F(TpWritePipelineTest, TheElectronicValueIsRepairedFromTheGoodCopy) {
    Ctx().FieldValue[60] = Ctx().FieldValue[61] = 20;
    EXPECT_EQ(TP_CheckElectronicValue(0), 0);
    Ctx().FieldValue[61] = 25;
    Ctx().BlockStates[8].ReadStatus = 2;  // main unreadable: restored from the backup in pass 4
    ASSERT_EQ(TP_CheckElectronicValue(0), 1);
    EXPECT_EQ(+Ctx().BlockStates[8].WriteKind, 3);
    EXPECT_EQ(+Ctx().BlockStates[8].CopySource, 9);
    EXPECT_EQ(Pass(8), 4);
}

TEST_F(TpWritePipelineTest, TheSnapshotOfADataChangeAndItsUndo) {
    ASSERT_TRUE(TP_SelectFat(true));
    Ctx().ReadImage[12][0] = 0x11;  // field 70 before: 0x1111, in block 12 (FAT 1 bit 12 clear)
    Ctx().ReadImage[12][1] = 0x11;
    Ctx().FieldValue[70] = 0x2222;
    TP_MarkFieldModified(70);
    ASSERT_EQ(Within([] { TP_PrepareCardWrite(); }), COMMAND_OK);
    TP_TakeSnapshot();
    EXPECT_FALSE(TP_LastWriteReached());  // the card as read still holds the old copy of FAT 2
    std::memcpy(Ctx().ReadImage[26], Ctx().WriteImage[26], 16);
    std::memcpy(Ctx().ReadImage[25], Ctx().WriteImage[25], 16);
    for (BlockState& s : Ctx().BlockStates) s = BlockState{};
    EXPECT_TRUE(TP_LastWriteReached());
    EXPECT_TRUE(TP_SameCard());
    static std::uint32_t before = 0;
    ASSERT_EQ(Within([] { before = TP_SnapshotField(70); }), COMMAND_OK);
    EXPECT_EQ(before, 0x1111u);

    std::memset(Ctx().WriteImage, 0, sizeof Ctx().WriteImage);
    ASSERT_EQ(Within([] { TP_PlanUndoWrites(); }), COMMAND_OK);
    unsigned writes = 0;
    for (const BlockState& s : Ctx().BlockStates) writes += s.WriteOrder != 0 ? 1 : 0;
    EXPECT_EQ(writes, 1u);  // not the allocation table it committed
    EXPECT_EQ(Pass(26), 1);
    EXPECT_EQ(std::memcmp(Ctx().WriteImage[26], Ctx().ReadImage[12], 16), 0);

    Ctx().ReadImage[0][3] ^= 1;
    EXPECT_FALSE(TP_SameCard());
}

TEST_F(TpWritePipelineTest, TheSnapshotTellsWhatReachedTheCard) {
    const std::uint8_t value[16] = {5, 0, 0, 0, 0xFA, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0, 8, 0xF7, 8, 0xF7};
    for (unsigned b : {8u, 9u, 28u, 29u, 30u, 31u}) {
        std::memcpy(Ctx().ReadImage[b], value, 16);
        std::memcpy(Ctx().WriteImage[b], value, 16);
    }
    Area().ApplicationSector = 7;
    TP_TakeSnapshot();
    EXPECT_TRUE(TP_SnapshotValuesWritten());
    EXPECT_TRUE(TP_SnapshotSectorWritten());
    Ctx().ReadImage[9][0] = 4;
    Ctx().ReadImage[31][15] = 0;
    EXPECT_FALSE(TP_SnapshotValuesWritten());
    EXPECT_FALSE(TP_SnapshotSectorWritten());
    Ctx().ReadImage[9][0] = 5;
    Ctx().ReadImage[9][12] = 0;  // only the value itself counts
    EXPECT_TRUE(TP_SnapshotValuesWritten());
}

}  // namespace
}  // namespace tptest
