// A transaction torn after each block write of each pass: the next read, with
// its repair, shows the card as it was or as the transaction left it, never a mix.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/TpDll/TpCardHarness.h"
#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpBlockMap.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpWritePipeline.h"

namespace tptest {
namespace {

constexpr char kZero[] = "00000000000000000000000000000000";
// Value blocks of 100 (block 8 and its backup 9); field 70 of block 12 holds 0x1234, its
// partner 26 a stale 0x9999; FAT 1 (block 24) is newer than FAT 2 (block 25), both name block 12.
std::string Card(const char* fat1, const char* fat2) {
    std::string hex;
    for (unsigned b = 0; b < 27; ++b) {
        switch (b) {
            case 0:
                hex += "0102030405060708090A0B0C0D0E0F10";
                break;
            case 8:
                hex += "640000009BFFFFFF6400000008F708F7";
                break;
            case 9:
                hex += "640000009BFFFFFF6400000009F609F6";
                break;
            case 12:
                hex += "34120000000000000000000000000000";
                break;
            case 24:
                hex += fat1;
                break;
            case 25:
                hex += fat2;
                break;
            case 26:
                hex += "99990000000000000000000000000000";
                break;
            default:
                hex += kZero;
                break;
        }
        hex += '\n';
    }
    return hex;
}

struct CardState {
    std::int32_t value;
    std::int32_t data;
    bool operator==(const CardState&) const = default;
};

class TpCardTearTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_EQ(Run(16), COMMAND_OK);
        ASSERT_EQ(SelectLayout(1, 311), COMMAND_OK);
    }

    void Forget() {
        for (BlockState& s : Ctx().BlockStates) s = BlockState{};
        std::memset(Ctx().ReadImage, 0, sizeof Ctx().ReadImage);
        std::memset(Ctx().WriteImage, 0, sizeof Ctx().WriteImage);
        std::memset(Ctx().FieldValue, 0, sizeof Ctx().FieldValue);
        TP_ResetEntryStates();
        Area().CurrentFat = 0;
    }

    // A fresh read: the allocation tables and values, their repair written and read again, then the data.
    CardState Read(CardHarness& card, unsigned& repairs) {
        repairs = 0;
        for (unsigned attempt = 0; attempt < 3; ++attempt) {
            Forget();
            EXPECT_EQ(Within([] { TP_PlanFatReads(); }), COMMAND_OK);
            card.ExecuteReads(Ctx());
            EXPECT_EQ(Within([] { TP_DecodeReadBlocks(); }), COMMAND_OK);
            static std::uint16_t repair = 0;
            EXPECT_EQ(Within([] { repair = TP_CheckElectronicValue(0); }), COMMAND_OK);
            if (repair == 0) break;
            ++repairs;
            EXPECT_TRUE(card.ExecuteWrites(Ctx()));
        }
        EXPECT_EQ(Within([] { TP_PlanObjectListReads(); }), COMMAND_OK);
        card.ExecuteReads(Ctx());
        EXPECT_EQ(Within([] { TP_DecodeReadBlocks(); }), COMMAND_OK);
        return {Ctx().FieldValue[60], Ctx().FieldValue[70]};
    }

    // Read, invalidate the copy of the FAT that is not current (an exchange of its own), then write
    // the change, torn after `tear` block writes. True when every write ran.
    bool Transaction(CardHarness& card, bool deduct, int tear) {
        unsigned repairs = 0;
        Read(card, repairs);
        EXPECT_EQ(Within([] { TP_InvalidateOtherFat(); }), COMMAND_OK);
        EXPECT_TRUE(card.ExecuteWrites(Ctx()));
        Ctx().FieldValue[70] = 0x5678;
        TP_MarkFieldModified(70);
        if (deduct) {
            Ctx().FieldValue[60] = 3;
            TP_SetFieldModification(60, 3);
        }
        EXPECT_EQ(Within([] { TP_PrepareCardWrite(); }), COMMAND_OK);
        card.TearAfter(tear);
        const bool complete = card.ExecuteWrites(Ctx());
        card.TearAfter(-1);
        return complete;
    }
};

TEST_F(TpCardTearTest, ATornTransactionLeavesTheOldOrTheNewCardNeverAMix) {
    struct Case {
        const char* name;
        const char* fat1;
        const char* fat2;
        bool deduct;
    };
    const char* fat1 = "000000000000000000000000000A000A";      // sequence 5
    const char* fat2 = "00000000000000000000000000080008";      // sequence 4
    const char* fat1Wrap = "00000000000000000000000001FFFF01";  // 0x1FFFF, the last before the wrap
    const char* fat2Wrap = "00000000000000000000000001FDFF03";  // 0x1FFFE
    for (const Case& c : {Case{"fare deduction", fat1, fat2, true}, Case{"data change", fat1, fat2, false},
                          Case{"fare deduction at the wrap", fat1Wrap, fat2Wrap, true},
                          Case{"data change at the wrap", fat1Wrap, fat2Wrap, false}}) {
        const CardState before{100, 0x1234};
        const CardState after{c.deduct ? 97 : 100, 0x5678};
        bool complete = false;
        bool sawOld = false;
        for (int tear = 0; !complete && tear < 16; ++tear) {
            SCOPED_TRACE(std::string(c.name) + ", torn after write " + std::to_string(tear));
            CardHarness card(Card(c.fat1, c.fat2));
            complete = Transaction(card, c.deduct, tear);
            unsigned repairs = 0;
            const CardState seen = Read(card, repairs);
            EXPECT_TRUE(seen == before || seen == after) << seen.value << " " << std::hex << seen.data;
            if (complete) {
                EXPECT_EQ(seen, after);
            }
            sawOld = sawOld || seen == before;
            // The repaired card reads the same again, with nothing left to repair.
            const CardState again = Read(card, repairs);
            EXPECT_EQ(again, seen);
            EXPECT_EQ(repairs, 0u);
            // And a further transaction on it still goes through.
            if (seen == after) continue;
            ASSERT_TRUE(Transaction(card, c.deduct, -1));
            EXPECT_EQ(Read(card, repairs), after);
        }
        EXPECT_TRUE(complete) << c.name;
        EXPECT_TRUE(sawOld) << c.name;
    }
}

TEST_F(TpCardTearTest, TheHarnessExecutesValueOperations) {
    CardHarness card(Card("000000000000000000000000000A000A", kZero));
    Ctx().BlockStates[8].WriteOrder = 1;
    Ctx().BlockStates[8].WriteKind = 1;  // increment by 5
    Ctx().WriteImage[8][0] = 5;
    Ctx().BlockStates[9].WriteOrder = 2;
    Ctx().BlockStates[9].WriteKind = 3;  // copy of block 8
    Ctx().BlockStates[9].CopySource = 8;
    Ctx().BlockStates[12].WriteOrder = 1;
    Ctx().WriteImage[12][0] = 0xAB;
    card.TearAfter(2);
    EXPECT_FALSE(card.ExecuteWrites(Ctx()));
    EXPECT_EQ(CardHarness::Value(card.Card()[8]), 105u);
    EXPECT_EQ(card.Card()[8][4], 0x96);
    EXPECT_EQ(card.Card()[12][0], 0xAB);
    EXPECT_EQ(CardHarness::Value(card.Card()[9]), 100u);  // torn before the copy
    card.TearAfter(-1);
    EXPECT_TRUE(card.ExecuteWrites(Ctx()));
    EXPECT_EQ(CardHarness::Value(card.Card()[9]), 105u);
    card.FailRead(9);
    Ctx().BlockStates[9].ReadRequest = 1;
    Ctx().BlockStates[12].ReadRequest = 1;
    EXPECT_EQ(card.ExecuteReads(Ctx()), 2u);
    EXPECT_EQ(+Ctx().BlockStates[9].ReadStatus, 2);
    EXPECT_EQ(+Ctx().ReadImage[12][0], 0xAB);
}

}  // namespace
}  // namespace tptest
