// The contactless card's commands driven block exchange by block exchange on a card image.
#include <string>

#include <gtest/gtest.h>

#include "tests/TpDll/TpBlackListBuilder.h"
#include "tests/TpDll/TpCscCard.h"
#include "TpDll/tpef/HlCsc.h"
#include "TpDll/tpef/TpCscBlackList.h"
#include "TpDll/tptables/BmfLookups.h"

namespace tptest {
namespace {

// Runs the card commands against a simulated card and checks results, refusals and what ends up on
// the card. Build encodes a card, Read brings it into the context, and Drive repeats a command
// while exchanging the blocks it plans. Later commands work on the fields a read has decoded, so a
// read comes first. Changes are written by command 40 at process step 10, or by the command's own
// final exchange, and a second read then shows what the card really holds.
class TpCscCardTest : public CscCardFixture {
protected:
    std::int32_t Field(std::uint8_t f) { return Ctx().FieldValue[f]; }
    // The first steps of a read, up to the choice of the fare product.
    void ReadToProduct(CardHarness& card) {
        Forget();
        // Two exchanges bring the read to step 4. A following Drive goes on from there, so a test
        // can change the read image or the operator code before the product is chosen.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(Run(17), CSC_BLOC_TO_RD_OR_WR);
            card.ExecuteReads(Ctx());
        }
        ASSERT_EQ(+Ctx().ReadStep, 4);
    }
};

TEST_F(TpCscCardTest, AReadDecodesTheCard) {
    CardHarness card = Build(Fields(12, 100));
    EXPECT_EQ(Read(card), CSC_READ_BLOC_OK);
    EXPECT_EQ(+Ctx().ReadStep, 10);
    EXPECT_EQ(+Ctx().StepProcess, 1);
    EXPECT_EQ(+Area().CurrentFareProduct, 12);
    EXPECT_EQ(+Area().CurrentFamily, 10);
    EXPECT_EQ(Field(F_MainElectronicValue), 100);
    EXPECT_EQ(+Ctx().SerialNumberLsb, 0x01020304u);
    EXPECT_EQ(+Ctx().SerialNumberMsb, 0u);
    EXPECT_EQ(+Ctx().LastEquipmentId, 0x00385678u);
    EXPECT_EQ(+Area().TransactionSequence, 41u);
    // Everything read so far is dropped, so command 26 has to fetch the card again by itself.
    Forget();
    EXPECT_EQ(Drive(card, 26), CSC_READ_BLOC_OK) << "the selection";
    EXPECT_EQ(+Ctx().ReadStep, 10);
}

TEST_F(TpCscCardTest, FareProductZeroIsTheOperatorsDefault) {
    CardHarness card = Build(Fields(10, 100));
    // This is byte 0 of block 28, the first of sector 7. The builder's checksums cover only blocks
    // 0 to 6 and 24 to 25, so none has to be redone.
    card.Card()[4 * kCscSector][0] = 0;  // the product byte
    EXPECT_EQ(Read(card), CSC_READ_BLOC_OK);
    EXPECT_EQ(+Area().CurrentFareProduct, 10) << "operator code 2";
    ReadToProduct(card);
    Ctx().ApplicationOperatorCode = 3;
    EXPECT_EQ(Drive(card, 17), PROCESS_NOK);
    EXPECT_EQ(+Area().FareProductAtFailure, 60) << "operator code 3: product 60, not in these tables";
    EXPECT_EQ(+Ctx().RefuseCode, 4);
    ReadToProduct(card);
    // Code 5 ends in refusal 136, not in the 4 that a product missing from the tables gets.
    Ctx().ApplicationOperatorCode = 5;
    EXPECT_EQ(Drive(card, 17), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 136);
}

TEST_F(TpCscCardTest, UnknownProductsAreRecordedRefusals) {
    // The fare records list products 10, 12, 90 and 311, so neither number is known.
    for (const std::uint8_t product : {255, 77}) {
        SCOPED_TRACE(int{product});
        CardHarness card = Build(Fields(12, 100));
        ReadToProduct(card);
        // The product byte of the application block as read.
        Ctx().ReadImage[4 * kCscSector][0] = product;
        EXPECT_EQ(Drive(card, 17), PROCESS_NOK);
        EXPECT_EQ(+Ctx().RefuseCode, 4);
        EXPECT_EQ(+Ctx().RefusalRecorded, 1) << "recorded, not aborted";
        EXPECT_EQ(+Area().FareProductAtFailure, product);
    }
}

TEST_F(TpCscCardTest, ASecondRestoreInOneReadIsRefused) {
    // The main value is no value block: the backup is copied over it, once per read.
    CardHarness damaged = Build(Fields(12, 100));
    // The value 55 differs from the backup's 100, so a later 100 in block 8 can only have come
    // from block 9. Flipping byte 5 breaks the inverted copy of the value.
    SetValueBlock(damaged.Card()[8], 55, 8);
    damaged.Card()[8][5] ^= 0xFF;
    // Copied before any read, so both cards start with the same damage.
    CardHarness stuck = damaged;
    stuck.IgnoreWrites(8);  // the copy does not take: the check asks again
    EXPECT_EQ(Read(stuck), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 126);
    EXPECT_EQ(Read(damaged), CSC_READ_BLOC_OK);
    EXPECT_EQ(Field(F_MainElectronicValue), 100);
    EXPECT_EQ(CardHarness::Value(damaged.Card()[8]), 100u);
}

TEST_F(TpCscCardTest, AFineAboveTheValueIsWrittenAsADecrease) {
    CardHarness card = Build(Fields(12, 100));
    ASSERT_EQ(Read(card), CSC_READ_BLOC_OK);
    Ctx().MetroLine = 1;
    // The fine of 300 exceeds the value of 100 by 200: that is the amount due, and the card goes
    // down to 100 - 300 = -200.
    Ctx().FineAmount = 300;
    Ctx().SubCode = 2;
    EXPECT_EQ(Drive(card, 32), COMMAND_OK);
    EXPECT_EQ(+Ctx().TransactionAmount, -300);
    EXPECT_EQ(+Ctx().AmountDue, 200);
    EXPECT_EQ(+Ctx().ExcessAmount, 200);
    // Command 32 has only prepared the deduction; command 40 at step 10 writes it, and the read
    // after it checks both value copies.
    Ctx().StepProcess = 10;
    EXPECT_EQ(Drive(card, 40), PROCESS_OK);
    ASSERT_EQ(Read(card), CSC_READ_BLOC_OK);
    EXPECT_EQ(Field(F_MainElectronicValue), -200);
    EXPECT_EQ(Field(F_MainElectronicValueBackup), -200);
    EXPECT_EQ(Field(F_CSCTransactionSequenceNumber), 42);
}

TEST_F(TpCscCardTest, EveryCommandEndsInAResultOrARefusal) {
    struct Case {
        std::uint16_t command;
        std::uint16_t subCode;
        std::uint16_t result;
        std::uint8_t refusal;
    };
    // Families 10 to 90 have no formulas: a command that runs a formula slot ends in refusal 3.
    const Case cases[] = {
        {26, 0, CSC_READ_BLOC_OK, 0}, {17, 0, CSC_READ_BLOC_OK, 0}, {27, 0, PROCESS_NOK, 3}, {18, 0, PROCESS_NOK, 3},
        {7, 0, PROCESS_NOK, 3},       {40, 0, PROCESS_OK, 0},       {19, 0, PROCESS_NOK, 3}, {20, 0, PROCESS_NOK, 3},
        {12, 0, PROCESS_NOK, 4},      {29, 0, PROCESS_NOK, 3},      {36, 0, PROCESS_NOK, 3}, {33, 0, COMMAND_OK, 0},
        {32, 0, COMMAND_OK, 0},       {30, 0, PROCESS_NOK, 3},      {35, 0, PROCESS_NOK, 3}, {31, 0, PROCESS_NOK, 3},
        {34, 0, PROCESS_NOK, 3},      {90, 0, COMMAND_NOK, 0},      {91, 0, COMMAND_NOK, 0}, {92, 1, COMMAND_OK, 0},
        {92, 7, PROCESS_NOK, 40},     {100, 0, PROCESS_OK, 0},
    };
    // One card serves all cases, so writes stay for the cases after. Sub-code 1 of command 92
    // blocks it, and the reads that follow must still succeed.
    CardHarness card = Build(Fields(12, 100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(Read(card), CSC_READ_BLOC_OK);
        Ctx().MetroLine = 1;
        Ctx().SubCode = c.subCode;
        Ctx().StepProcess = c.command == 40 ? 10 : 1;
        // The read before left ReadStep at 10; commands that read the card themselves have to
        // start again at 1.
        if (c.command == 26 || c.command == 17 || c.command == 27) Ctx().ReadStep = 1;
        Ctx().RefuseCode = 0;
        EXPECT_EQ(Drive(card, c.command), c.result);
        EXPECT_EQ(+Ctx().RefuseCode, c.refusal);
    }
}

TEST_F(TpCscCardTest, BlockingACard) {
    for (const auto& [subCode, bit] : {std::pair{1, 1}, std::pair{2, 2}}) {
        // A new card for each sub-code, so the flag holds that sub-code's bit alone.
        CardHarness card = Build(Fields(12, 100));
        ASSERT_EQ(Read(card), CSC_READ_BLOC_OK);
        Ctx().SubCode = static_cast<std::uint16_t>(subCode);
        EXPECT_EQ(Drive(card, 92), COMMAND_OK);
        ASSERT_EQ(Read(card), CSC_READ_BLOC_OK);
        EXPECT_EQ(Field(F_BlockingFlag), bit) << "written on the card";
    }
    // Another sub-code records 40 and still prepares the write of what the command changed.
    CardHarness card = Build(Fields(12, 100));
    ASSERT_EQ(Read(card), CSC_READ_BLOC_OK);
    Ctx().FieldValue[F_LoyaltyPoints] = 7;
    TP_MarkFieldModified(F_LoyaltyPoints);
    Ctx().SubCode = 3;
    // A single call without an exchange leaves the planned writes in BlockStates, where the loop
    // below looks for a nonzero write order.
    EXPECT_EQ(Run(92), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 40);
    bool planned = false;
    for (const BlockState& s : Ctx().BlockStates) planned = planned || s.WriteOrder != 0;
    EXPECT_TRUE(planned);
}

TEST_F(TpCscCardTest, ABlackListedCardIsBlockedAndRefused) {
    CardHarness card = Build(Fields(12, 100));
    ASSERT_EQ(Read(card), CSC_READ_BLOC_OK);
    BlackListBuilder list;
    list.Card(0x01020304, 5).CardRange(0x10, 0x20, 18);
    // The context holds a pointer to the list, so the builder must live until the last lookup.
    Ctx().CscBlackList = &list.List();
    auto* option = const_cast<std::uint8_t*>(Area().ProductOptionRecord);
    // Byte 4 holds bits 8 to 15 of the word that starts at byte 3, so 0x08 there is bit 8 + 3 =
    // 11. The flag is changed in the record itself and is cleared again at the end.
    option[4] |= 0x08;  // bit 11 of the flag word at 3: black list checked
    EXPECT_EQ(Run(90), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 35);
    EXPECT_EQ(Field(F_BlockingFlag) & 1, 1);
    // A serial equal to a range's first or last serial is found.
    for (const std::uint32_t serial : {0x10u, 0x20u}) {
        EXPECT_EQ(HlCsc_FindInBlackList(serial), 1);
        EXPECT_EQ(+Ctx().ListCode, 18);
    }
    EXPECT_EQ(HlCsc_FindInBlackList(0x21), -1);
    option[4] &= static_cast<std::uint8_t>(~0x08);
}

TEST_F(TpCscCardTest, UndoAfterAWriteRestoresTheCardsFields) {
    CardHarness card = Build(Fields(12, 100));
    Forget();
    // The refusal is expected here: the image for the undo is saved before the formula is reached,
    // and the decoded fields stay usable.
    EXPECT_EQ(Drive(card, 27), PROCESS_NOK) << "read, image saved, then the list control: refusal 3";
    EXPECT_EQ(+Ctx().RefuseCode, 3);
    Ctx().MetroLine = 1;
    Ctx().FineAmount = 30;
    Ctx().SubCode = 2;
    ASSERT_EQ(Drive(card, 32), COMMAND_OK);
    Ctx().StepProcess = 10;
    ASSERT_EQ(Drive(card, 40), PROCESS_OK);
    EXPECT_EQ(Field(F_CSCTransactionSequenceNumber), 42);
    ParamRecords reloaded(kDefaultOverall, kCscFare);  // a reload since the image was saved
    reloaded.Bind(Ctx());
    // The undo is one call without a block exchange, so the checks below concern the context's
    // fields: sequence back from 42 to 41, value from 70 to 100.
    EXPECT_EQ(Run(100), PROCESS_OK);
    EXPECT_EQ(Field(F_CSCTransactionSequenceNumber), 41);
    EXPECT_EQ(Field(F_MainElectronicValue), 100);
    // The saved image must not bring back the record pointers of its own time; those of the reload
    // stay.
    EXPECT_EQ(+Ctx().FareParameters, reloaded.Fare());
    EXPECT_EQ(+Ctx().OverallSystemParameters, reloaded.Overall());
    EXPECT_EQ(+Ctx().ReadStep, 10);
    // The records bound above end with this test body, so the context is pointed back at the
    // fixture's own.
    m_card.Bind(Ctx());
}

// What one read shows of the card. The three are compared together, because a mix shows only in
// their combination: after a fine of 3, a value of 97 with sequence 41 would be one.
struct CardState {
    std::int32_t value;
    std::int32_t sequence;
    std::int32_t loyalty;
    bool operator==(const CardState&) const = default;
};

// Torn after every block write of every pass: the next read, with its repair, shows the old or the new card.
TEST_F(TpCscCardTest, TornWritesLeaveTheOldOrTheNewCard) {
    struct Transaction {
        const char* name;
        std::uint16_t command;  // 32 a fine, 92 a block card, 40 a data change alone
    };
    for (const Transaction& t : {Transaction{"fare deduction", 32}, Transaction{"data change", 40}}) {
        const CardState before{100, 41, 0};
        // The fine takes 3 from 100 and moves the sequence on to 42; the data change touches the
        // loyalty field alone.
        const CardState after = t.command == 32 ? CardState{97, 42, 0} : CardState{100, 41, 0x123};
        bool complete = false;
        bool sawOld = false;
        // Each round lets one more write through, until a transaction completes; the limit of 24
        // only ends the loop if none does.
        for (int tear = 0; !complete && tear < 24; ++tear) {
            SCOPED_TRACE(std::string(t.name) + ", torn after write " + std::to_string(tear));
            CardHarness card = Build(Fields(12, 100));
            ASSERT_EQ(Read(card), CSC_READ_BLOC_OK);
            Ctx().MetroLine = 1;
            if (t.command == 32) {
                Ctx().FineAmount = 3;
                Ctx().SubCode = 2;
                ASSERT_EQ(Drive(card, 32), COMMAND_OK);
            } else {
                Ctx().FieldValue[F_LoyaltyPoints] = 0x123;
                TP_MarkFieldModified(F_LoyaltyPoints);
            }
            // Set after the fine is prepared, so the count covers the writes of command 40 alone.
            card.TearAfter(tear);
            Ctx().StepProcess = 10;
            (void)Drive(card, 40, &complete);
            // The tear is lifted so that the next read can write its repair in full.
            card.TearAfter(-1);
            ASSERT_EQ(Read(card), CSC_READ_BLOC_OK);
            const CardState seen{Field(F_MainElectronicValue), Field(F_CSCTransactionSequenceNumber),
                                 Field(F_LoyaltyPoints)};
            EXPECT_TRUE(seen == before || seen == after)
                << "value " << seen.value << " sequence " << seen.sequence << " loyalty " << seen.loyalty;
            if (complete) {
                EXPECT_EQ(seen, after);
            }
            // At least one tear must leave the old card, or the loop would have shown only the
            // finished state.
            sawOld = sawOld || seen == before;
        }
        EXPECT_TRUE(complete) << t.name;
        EXPECT_TRUE(sawOld) << t.name;
    }
}

}  // namespace
}  // namespace tptest
