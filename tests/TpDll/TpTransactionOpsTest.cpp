// The card layer's transaction operations.
#include <gtest/gtest.h>

#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tpval/TpDates.h"
#include "TpDll/tpval/TpRefuse.h"

namespace tptest {
namespace {

// Checks the operations that change or judge a card's fields during a transaction. Each test
// starts with command 16 run and layout 1 selected for product 311, because the fields are reached
// through the dictionary entries of that layout. Inputs and results mostly travel through the
// shared context and area, so a test sets fields, calls an operation and reads the fields back.
// Calls expected to refuse run inside Within, which returns PROCESS_NOK for a refusal, with the
// reason left in RefuseCode.
class TpTransactionOpsTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_EQ(Run(16), COMMAND_OK);
        ASSERT_EQ(SelectLayout(1, 311), COMMAND_OK);
    }
    // Two lookups: the field number gives its entry, and the entry indexes the state. It is meant
    // for fields the selected layout contains, since others have no entry to index with.
    std::int32_t Kind(std::uint8_t field) { return Area().EntryState[Area().EntryOfField[field]].ModificationKind; }
};

TEST_F(TpTransactionOpsTest, TransactionTypeEntryAndExit) {
    // Bit 7 is a flag apart from the type. Setting type 16 (0x10) replaces the low bits 0x05 and
    // keeps the flag, giving 0x90, while the getter returns 16 without it.
    Area().TransactionType = 0x85;
    TP_SetTransactionType(16);
    EXPECT_EQ(+Area().TransactionType, 0x90);
    EXPECT_EQ(TP_TransactionType(), 16);
    TP_ClearTransactionType();
    TP_SetTransactionTypeFlag();
    EXPECT_EQ(+Area().TransactionType, 0x80);
    // Only the two lowest bits change: 0xF4 becomes 0xF7 on entry and returns to 0xF4 on exit.
    Ctx().FieldValue[120] = 0xF4;
    Ctx().EntryExitMode = 1;
    TP_RecordEntry();
    EXPECT_EQ(+Ctx().FieldValue[120], 0xF7);
    EXPECT_EQ(+Ctx().EntryDirection, 1);
    EXPECT_EQ(Kind(120), 1);
    TP_RecordExit();
    EXPECT_EQ(+Ctx().FieldValue[120], 0xF4);
    EXPECT_EQ(+Ctx().EntryDirection, 0);
}

TEST_F(TpTransactionOpsTest, TheCardActionOfTheProductDefinition) {
    FareParameters* fare = m_records.Fare();
    auto* definition = reinterpret_cast<std::uint8_t*>(&fare->Products.Products.items[0]);
    // The action code is byte 57 of the definition and its value the four bytes from 58. They are
    // copied with memcpy because that offset is not a multiple of four.
    definition[57] = 9;
    // The value is split in 16-bit halves: 0x00050002 gives 5 as the high part and 2 as the low
    // part.
    const std::uint32_t value = 5u * 65536 + 2;
    std::memcpy(definition + 58, &value, 4);
    Area().CurrentFareProduct = 311;
    TP_SetCardAction(0, 255);
    EXPECT_EQ(+Ctx().CardActionCode, 9);
    EXPECT_EQ(+Ctx().CardActionValueHigh, 5);
    EXPECT_EQ(+Ctx().CardActionValueLow, 2);
    TP_SetCardAction(1, 255);  // a black-listed medium: the overall parameters' action (none set)
    EXPECT_EQ(+Ctx().CardActionCode, 0);
    EXPECT_EQ(+Ctx().CardActionValueLow, 0);
}

TEST_F(TpTransactionOpsTest, LinesJourneysAndTheRecordToWrite) {
    EXPECT_EQ(TP_CheckLine(1, 1), 1);
    EXPECT_EQ(TP_CheckLine(7, 1), 1);
    EXPECT_EQ(Within([] { TP_CheckLine(7, 8); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 48);
    // A counter already at 0 must stay there instead of wrapping to a large number.
    Ctx().FieldValue[164] = 0;
    TP_DecrementRemainingJourneys();
    EXPECT_EQ(+Ctx().FieldValue[164], 0);
    // The record is filled from these context values as well as from the arguments, so they have
    // to be set before the call.
    Ctx().TPCtxOut_ReadElectronicValue = 10;
    Ctx().TransactionTime = 1234567;
    Ctx().EquipmentId = 0x38234;
    Ctx().ServiceProviderId = 3;
    EXPECT_EQ(TP_FillTransactionRecordToWrite(7, 16, 30, 12), 0);
    EXPECT_EQ(+Ctx().FieldValue[99], 65516);  // 10 - 30 kept to 16 bits
    EXPECT_EQ(+Ctx().FieldValue[96], 1234567);
    EXPECT_EQ(+Ctx().FieldValue[102], 0x38234);
    EXPECT_EQ(+Ctx().FieldValue[100], 3);
}

TEST_F(TpTransactionOpsTest, RefusalsRecordedAndTheBlockingFlag) {
    TP_RecordRefusal(311, 44);
    EXPECT_EQ(+Ctx().Result, 1);
    EXPECT_EQ(+Ctx().RefuseCode, 44);
    EXPECT_EQ(+Ctx().RefusalRecorded, 1);
    EXPECT_EQ(+Area().FareProductAtFailure, 311);
    TP_SetRejectCode(31);
    EXPECT_EQ(+Ctx().FieldValue[125], 31);
    // Bit 1 has the value 2. While it is set the check refuses with 107; clearing it lets the same
    // check pass.
    TP_SetBlockingFlagBit1(1);
    EXPECT_EQ(+Ctx().FieldValue[74], 2);
    EXPECT_EQ(Within([] { TP_CheckBlockingFlag(); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 107);
    TP_SetBlockingFlagBit1(0);
    EXPECT_EQ(Within([] { TP_CheckBlockingFlag(); }), COMMAND_OK);
}

TEST_F(TpTransactionOpsTest, ARefusalBeforeTheAllocationTableIsKnownWritesNothing) {
    ASSERT_EQ(+Area().CurrentFat, 0);
    TP_Refuse(109, kTpContinue);
    EXPECT_EQ(+Ctx().RefuseCode, 109);
    EXPECT_EQ(+Ctx().FieldValue[125], 109);
    EXPECT_EQ(+Ctx().CardWriteNeeded, 0);
    // With a current allocation table the same refusal now plans a card write. Copy 1 is current,
    // so the reject code goes out with copy 2 in block 25.
    Area().CurrentFat = 1;
    Area().ApplicationSector = 7;
    EXPECT_EQ(Within([] { TP_Refuse(109, kTpContinue); }), COMMAND_OK) << int{Ctx().RefuseCode};
    EXPECT_EQ(+Ctx().CardWriteNeeded, 1);
    EXPECT_EQ(+Ctx().BlockStates[25].WriteOrder, 4);  // the other FAT copy commits the reject code
}

TEST_F(TpTransactionOpsTest, TheRejectCodeToKeep) {
    struct Case {
        std::uint8_t code;
        std::uint8_t entryGate;
        bool refused;
        std::uint8_t kept;
    };
    // The gate decides some codes: 114 is refused at gate 1 but kept at 0, and 170 the other way
    // round. 162 is refused at gate 0 and dropped to 0 at gate 1. 129 is not refused but asks for
    // an exit to be created.
    for (const Case& c :
         {Case{111, 0, true, 0}, Case{153, 1, true, 0}, Case{154, 0, true, 0}, Case{161, 1, true, 0},
          Case{114, 1, true, 0}, Case{114, 0, false, 114}, Case{170, 0, true, 0}, Case{170, 1, false, 170},
          Case{129, 0, false, 0}, Case{162, 0, true, 0}, Case{162, 1, false, 0}, Case{7, 0, false, 0}}) {
        SCOPED_TRACE(c.code * 10 + c.entryGate);
        Ctx().FieldValue[125] = c.code;
        Ctx().EntryGate = c.entryGate;
        Area().ExitToCreate = 0;
        // Static, so that the lambda can write it without a capture. The preset 0xFF matches no
        // expected value and would expose a call that returned nothing.
        static std::uint8_t kept = 0;
        kept = 0xFF;
        EXPECT_EQ(Within([] { kept = TP_CheckRejectCode(); }), c.refused ? PROCESS_NOK : COMMAND_OK);
        if (c.refused) {
            EXPECT_EQ(+Ctx().RefuseCode, c.code);
        } else {
            EXPECT_EQ(kept, c.kept);
        }
        EXPECT_EQ(+Area().ExitToCreate, c.code == 129 ? 1 : 0);
    }
}

TEST_F(TpTransactionOpsTest, JourneyCountersDatesAndEquipmentParts) {
    // The counter has 8 bits: 255 plus one gives 0, and the field is still marked as modified.
    Ctx().FieldValue[118] = 255;
    TP_CountJourneyUp();
    EXPECT_EQ(+Ctx().FieldValue[118], 0);
    EXPECT_EQ(Kind(118), 1);
    // Clears the mark left by counting up, so the next check proves that counting down from 0
    // changes nothing.
    TP_ResetEntryStates();
    TP_CountJourneyDown();
    EXPECT_EQ(+Ctx().FieldValue[118], 0);
    EXPECT_EQ(Kind(118), 0);
    TP_CountJourneyUp();
    TP_CountJourneyUp();
    TP_CountJourneyDown();
    EXPECT_EQ(+Ctx().FieldValue[118], 1);

    TP_DateTime day{2024, 2, 28, 0, 0, 0};
    const std::uint32_t packed = TP_PackDate(0, day);
    struct Case {
        std::uint16_t days;
        std::uint8_t month, day;
    };
    // The first day counts as day 1, so 0 and 1 both give 28 February. In the leap year 2024, 2
    // gives the 29th and 3 gives 1 March; 367 lands 366 days on, on 28 February 2025.
    for (const Case& c : {Case{0, 2, 28}, Case{1, 2, 28}, Case{2, 2, 29}, Case{3, 3, 1}, Case{367, 2, 28}}) {
        SCOPED_TRACE(c.days);
        TP_DateTime result{};
        TP_UnpackDate(result, TP_DatePlusDays(packed, c.days));
        EXPECT_EQ(result.Month, c.month);
        EXPECT_EQ(result.Day, c.day);
        EXPECT_EQ(result.Year, c.days == 367 ? 2025 : 2024);
    }
    // In 0x12345678 the digit 5 fills bits 12 to 15 and 0x34 bits 16 to 23.
    EXPECT_EQ(TP_EquipmentTypeOf(0x12345678u), 0x5);
    EXPECT_EQ(TP_EquipmentOperatorOf(0x12345678u), 0x34);
}

TEST_F(TpTransactionOpsTest, TheIssuanceChecks) {
    constexpr std::int64_t kNow = 1'700'000'000;
    constexpr std::int64_t kDay = 86'400;
    auto packed = [](std::int64_t seconds) {
        std::uint32_t date = 0;
        TP_PackTimeValue(&date, nullptr, seconds);
        return static_cast<std::int32_t>(date);
    };
    struct Case {
        std::uint8_t field;
        std::int32_t value;
        std::uint16_t refusal;  // 0: accepted
    };
    // Each case changes one field of an acceptable card; the first keeps it as it is. For field 54
    // the limit lies between 0x1FFEF, accepted, and 0x1FFF0, refused with 40.
    for (const Case& c : {Case{32, 1, 0}, Case{54, 0x1FFF0, 40}, Case{58, 0x1FFFF, 40}, Case{54, 0x1FFEF, 0},
                          Case{26, 3, 108}, Case{29, packed(kNow + 10 * kDay), 108}, Case{32, 0, 147}, Case{32, 4, 148},
                          Case{32, 5, 148}, Case{32, 7, 108}, Case{32, 10, 108}, Case{32, 6, 0}, Case{32, 9, 0}}) {
        SCOPED_TRACE(c.field * 1000 + c.value);
        Ctx().TransactionTime = kNow;
        Ctx().FieldValue[54] = Ctx().FieldValue[58] = 5;
        Ctx().FieldValue[26] = 2;
        Ctx().FieldValue[29] = packed(kNow - 10 * kDay);
        Ctx().FieldValue[30] = packed(kNow + 10 * kDay);
        Ctx().FieldValue[32] = 1;
        // Written after the defaults so that it overrides them. The defaults are set anew in each
        // round, or the previous case's bad value would remain.
        Ctx().FieldValue[c.field] = c.value;
        Ctx().RefuseCode = 0;
        EXPECT_EQ(Within([] { TP_CheckIssuance(); }), c.refusal != 0 ? PROCESS_NOK : COMMAND_OK);
        EXPECT_EQ(+Ctx().RefuseCode, c.refusal);
    }
}

}  // namespace
}  // namespace tptest
