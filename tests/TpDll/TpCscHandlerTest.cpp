// The contactless card's step machines, command by command.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/HlCsc.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tptables/BmfTables.h"

namespace tptest {
namespace {

// Runs card commands one at a time and checks the result codes, card fields and modification marks
// they leave in the shared context and work area. The fixture binds records built from this fare
// text, initialises with command 16, selects the layout of product 12 and then sets ReadStep to
// 10, so that a test begins as if a card had been read. Tests write their inputs straight into the
// context or, through Card(), into card fields. A refusal shows as PROCESS_NOK with its number in
// RefuseCode.
constexpr const char* kCardFare = "grid=10,20,30,11,21,12 products=10,12,90,311 group.311=7:0:0 options.311=1/8/SJT";

class TpCscHandlerTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        m_card.Bind(Ctx());
        ASSERT_EQ(Run(16), COMMAND_OK);
        ASSERT_EQ(SelectLayout(1, 12), COMMAND_OK);
        TP_ResetCommandEntries();  // command 7 is the sale again
        Ctx().ReadStep = 10;
        Ctx().StepProcess = 1;
    }
    FieldSlot Card(unsigned field) { return FieldSlot(Ctx(), field); }
    // Goes from field to entry to state. The field must be in the selected layout, because an
    // absent field maps to entry 255.
    std::int32_t Kind(std::uint8_t field) { return Area().EntryState[Area().EntryOfField[field]].ModificationKind; }
    bool AnyModified() {
        for (const EntryState& s : Area().EntryState)
            if (s.ModificationKind != 0) return true;
        return false;
    }
    // Runs command 32 with the kind in SubCode and the request in RequestRejectCode. RefuseCode is
    // cleared first, so a number found afterwards comes from this run and not from an earlier
    // adjustment.
    std::uint16_t Adjust(std::uint16_t kind, std::uint8_t request) {
        Ctx().SubCode = kind;
        Ctx().RequestRejectCode = request;
        Ctx().RefuseCode = 0;
        return Run(32);
    }
    ParamRecords m_card{kDefaultOverall, kCardFare};
};

TEST_F(TpCscHandlerTest, ACommandBeforeTheReadRecords127) {
    for (const std::uint16_t command : {18, 7, 19, 20, 12, 29, 36, 33, 32, 30, 35, 31, 34, 92}) {
        SCOPED_TRACE(command);
        // Both are set again in each pass, so the 127 is proved for the command at hand and not
        // left over from the one before.
        Ctx().ReadStep = 3;
        Ctx().RefuseCode = 0;
        EXPECT_EQ(Run(command), PROCESS_NOK);
        EXPECT_EQ(+Ctx().RefuseCode, 127);
        EXPECT_EQ(+Ctx().RefusalRecorded, 1);
    }
}

TEST_F(TpCscHandlerTest, TheDefaultFareProductByOperatorCode) {
    Ctx().ApplicationOperatorCode = 2;
    EXPECT_EQ(HlCsc_DefaultFareProduct(), 10);
    Ctx().ApplicationOperatorCode = 3;
    EXPECT_EQ(HlCsc_DefaultFareProduct(), 60);
    Ctx().ApplicationOperatorCode = 4;
    // An operator without a default refuses and so does not return. Within() runs the call inside
    // a command, which gives the abort somewhere to end.
    EXPECT_EQ(Within([] { (void)HlCsc_DefaultFareProduct(); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 136);
}

TEST_F(TpCscHandlerTest, AFineAboveTheValueLeavesAnExcess) {
    Ctx().MetroLine = 1;
    Ctx().StationCode = 2;
    Ctx().FineAmount = 300;
    Card(F_MaxDeductedValuePerTransaction) = 500;
    Card(F_MainElectronicValue) = 100;
    Area().TransactionSequence = 41;
    EXPECT_EQ(Adjust(2, 0), COMMAND_OK);
    EXPECT_EQ(+Ctx().TransactionAmount, -300);
    EXPECT_EQ(+Ctx().AmountDue, 200);
    EXPECT_EQ(+Ctx().ExcessAmount, 200);
    // With kind 3 the field holds the amount to take off, not the balance: the fine is 300, though
    // the card held 100 and 200 remains due.
    EXPECT_EQ(Card(F_MainElectronicValue), 300);
    EXPECT_EQ(Kind(F_MainElectronicValue), 3) << "a decrease of 300";
    EXPECT_EQ(Card(F_CSCTransactionSequenceNumber), 42);
    EXPECT_EQ(Card(F_UTR_TransactionNumberLSBToWR), 42);
    EXPECT_EQ(Card(F_UTR_DisplayTransactionTypeToWR), 72);
    EXPECT_EQ(Card(F_UTR_ValueOfTransactionToWR), 300);
    EXPECT_EQ(Card(F_UTR_TransactionLocationCodeToWR), 2);
    EXPECT_EQ(+Area().TransactionType & 0x7F, 72);

    // One above the 500 set as the most a transaction may deduct, so the limit itself is still
    // allowed.
    Ctx().FineAmount = 501;
    EXPECT_EQ(Adjust(2, 0), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 158);
}

TEST_F(TpCscHandlerTest, AdjustmentsByRejectCode) {
    Ctx().MetroLine = 7;  // not in the line table: line 1 serves
    // Only the low byte reaches the card's zone field: 0x103 gives 3.
    Ctx().StationCode = 0x103;
    Ctx().TransactionTime = 1700000000;
    auto* fines = const_cast<std::uint8_t*>(TP_BmfTables().fines);
    ASSERT_NE(fines, nullptr);
    // Fines are 16-bit values counted from 1, so fine n lies at byte 2 * (n - 1): fine 5 at byte
    // 8, fine 2 at byte 2.
    BmfPut16(fines + 2 * 4, 55);  // fine 5
    BmfPut16(fines + 2 * 1, 22);  // fine 2
    Card(F_EntryExit) = 0;
    EXPECT_EQ(Adjust(0, 109), COMMAND_OK);
    EXPECT_EQ(+Ctx().MetroLine, 1);
    EXPECT_EQ(Card(F_RejectCode), 129);
    EXPECT_EQ(+Ctx().FineAmount, 55);
    EXPECT_EQ(+Ctx().AmountDue, 55);
    EXPECT_EQ(Card(F_StationZone), 3);
    EXPECT_EQ(Card(F_TransactionDateAndTime), 1700000000);
    EXPECT_EQ(Card(F_EntryExit) & 1, 1) << "an entry recorded";
    EXPECT_EQ(Adjust(0, 110), COMMAND_OK);
    EXPECT_EQ(Card(F_RejectCode), 0);
    EXPECT_EQ(Card(F_EntryExit) & 1, 0) << "an exit recorded";
    // Request 153 takes its fine number from the card, so code 2 gives the 22 written above.
    Card(F_FineCode) = 2;
    EXPECT_EQ(Adjust(5, 153), COMMAND_OK);
    EXPECT_EQ(+Ctx().FineAmount, 22);
    EXPECT_EQ(Adjust(0, 12), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 157);
    EXPECT_EQ(Adjust(0, 0), COMMAND_OK) << "nothing to adjust";

    // The adjustments above have marked entries as modified; without this reset AnyModified()
    // would report those marks.
    TP_ResetEntryStates();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Adjust(9, 35), COMMAND_OK);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("\nAdjustment Exit without payment"), std::string::npos);
    EXPECT_FALSE(AnyModified()) << "the card is unchanged";

    TP_BindBmfTables(nullptr, false);  // neither the line nor line 1
    // The same call succeeded above with nothing to adjust, so the line is looked up even when no
    // adjustment is asked for.
    EXPECT_EQ(Adjust(0, 0), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 48);
}

TEST_F(TpCscHandlerTest, InformationOnAFamily90CardPlansNoHistoryRead) {
    for (const auto& [product, history] : {std::pair{90, false}, std::pair{12, true}}) {
        SCOPED_TRACE(product);
        // Read requests planned in the first pass would otherwise still be counted in the second.
        for (BlockState& s : Ctx().BlockStates) s = BlockState{};
        Ctx().TPCtxOut_FareProductType = static_cast<std::uint16_t>(product);
        Ctx().StepProcess = 1;
        EXPECT_EQ(Run(19), CSC_BLOC_TO_RD_OR_WR);
        bool planned = false;
        for (const BlockState& s : Ctx().BlockStates) planned = planned || s.ReadRequest == 1;
        EXPECT_EQ(planned, history);
        EXPECT_EQ(+Ctx().StepProcess, 2);
    }
}

TEST_F(TpCscHandlerTest, PeakAndOffPeak) {
    EXPECT_EQ(Run(91), COMMAND_NOK);
    EXPECT_EQ(+Ctx().OffPeak, 1);
    auto* slices = const_cast<std::uint8_t*>(TP_BmfTables().timeSlices);
    ASSERT_NE(slices, nullptr);
    BmfPut16(slices, 0);
    // Packed as 23 << 11 | 59 << 5 | 29, in steps of two seconds. It is the last packed time of a
    // day, so the slice spans the day and the result does not hang on the hour.
    BmfPut16(slices + 2, 0xBF7D);  // 23:59:58
    slices[4] = 0xFE;
    slices[7] = 80;
    EXPECT_EQ(Run(91), COMMAND_OK);
    EXPECT_EQ(+Ctx().OffPeak, 0);
}

TEST_F(TpCscHandlerTest, UndoPutsTheImageBackAndKeepsTheBoundPointers) {
    Card(F_MainElectronicValue) = 100;
    Card(F_RejectCode) = 0;
    (void)TP_SaveContextImage(0);
    Card(F_MainElectronicValue) = 70;
    Card(F_RejectCode) = 35;
    Ctx().ReadStep = 0;
    // A reload since: the records and the work area's tables now bound are others.
    ParamRecords reloaded(kDefaultOverall, kCardFare);
    reloaded.Bind(Ctx());
    // Taken after the second Bind, while the saved image still holds the earlier pointers. A plain
    // copy back would bring those in again, and the checks below would fail.
    const auto* overall = Ctx().OverallSystemParameters;
    const auto* fare = Ctx().FareParameters;
    EXPECT_EQ(Run(100), PROCESS_OK);
    EXPECT_EQ(Card(F_MainElectronicValue), 100);
    EXPECT_EQ(Card(F_RejectCode), 0);
    EXPECT_EQ(+Ctx().ReadStep, 10);
    EXPECT_EQ(+Ctx().OverallSystemParameters, overall);
    EXPECT_EQ(+Ctx().FareParameters, fare);
    EXPECT_EQ(+Ctx().MediaWorkArea, &Area());
    EXPECT_EQ(+Area().CurrentFareProduct, 12);
    EXPECT_EQ(+Area().CurrentFamily, 10);
    // The records in reloaded end with this test body, so the context is pointed back at the
    // fixture's own before teardown.
    m_card.Bind(Ctx());
}

}  // namespace
}  // namespace tptest
