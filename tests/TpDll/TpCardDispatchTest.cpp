// The card-type dispatch: refusals by card type with their traces, the fare
// query between two stations and the token sale image.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"
#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpCardDispatch.h"
#include "TpDll/tpval/SimTrace.h"

namespace tptest {
namespace {

// Drives the dispatch through numbered commands with Run, and calls the plan and decode steps
// directly inside Within, then checks the returned code and the shared context. Every test runs
// command 16 before its first dispatch. A card type that nothing serves ends in PROCESS_NOK with
// refuse code 137. TearDown drops the handlers a test has set, so they cannot serve the next one.
class TpCardDispatchTest : public CoreFixture {
protected:
    void TearDown() override {
        TP_ResetMediaHandlers();
        CoreFixture::TearDown();
    }
};

TEST_F(TpCardDispatchTest, CardTypesWithoutAHandlerAreRefusedWithTheirTrace) {
    testsupport::TestRoot root;
    ASSERT_EQ(SIM_TraceInit("D:\\KIV\\log", "TT_Trace", 1, 60000, 2), 255);
    ASSERT_EQ(Run(16), COMMAND_OK);
    struct Case {
        std::uint16_t command;
        std::int32_t cardType;
        const char* trace;
    };
    // The wording differs by command, down to a blank: command 35 writes "managed!" and command 32
    // "managed !". The match is therefore exact, line end included.
    const Case cases[] = {
        {28, 1, "## ERROR : CardType (1) not defined !\n"},
        {12, 5, "## ERROR : CardType (5) not defined !\n"},
        {35, 5, "## ERROR : CardType (5) not defined/managed!\n"},
        {32, 3, "## ERROR : CardType (3) not defined/managed !\n"},
        {27, 3, "## ERROR : CardType (3) not defined or managed !\n"},
        {42, 1, "## ERROR : CardType (1) not defined !\n"},
        {25, 7, "## ERROR : CardType (7) not defined !\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Ctx().CardType = c.cardType;
        EXPECT_EQ(Run(c.command), PROCESS_NOK);
        EXPECT_EQ(+Ctx().RefuseCode, 137);
        // The log is read while the trace is still open, so a line has to be on disk by the time
        // Run returns.
        EXPECT_NE(root.ReadFile("D/KIV/log/TT_Trace - 1.log").find(c.trace), std::string::npos);
    }
    SIM_TraceClose();
}

TEST_F(TpCardDispatchTest, AHandlerServesItsCardType) {
    ASSERT_EQ(Run(16), COMMAND_OK);
    // The key 17 is not the command number: command 25 looks it up together with the card type.
    // The code stored through the pointer comes back as the result of Run.
    TP_SetMediaHandler(17, 5, [](std::uint16_t* result) {
        *result = CSC_READ_BLOC_OK;
        return true;
    });
    Ctx().CardType = 5;
    EXPECT_EQ(Run(25), CSC_READ_BLOC_OK);
    Ctx().CardType = 1;
    Ctx().ReadStep = 1;
    EXPECT_EQ(Run(25), CSC_BLOC_TO_RD_OR_WR) << "the contactless card's read plans its first blocks";
    EXPECT_EQ(+Ctx().ReadStep, 3);
    Ctx().CardType = 3;
    EXPECT_EQ(Run(25), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 137);
}

// The read pipeline's two steps on the contactless card: the object list's
// blocks are requested, then their fields decoded; card type 3 is refused.
TEST_F(TpCardDispatchTest, TheReadPipelineStepsServeTheContactlessCard) {
    ASSERT_EQ(Run(16), COMMAND_OK);
    ASSERT_EQ(SelectLayout(1, 311), COMMAND_OK);
    // Copy 1 of the allocation table current, all its bits clear: every pair reads its first block.
    EXPECT_EQ(Within([] {
                  TP_WorkArea()->CurrentFat = 1;
                  TP_DispatchPlanReads();
              }),
              COMMAND_OK);
    // The layout decides which blocks are requested, so they are collected here. An empty list
    // would let the loops below pass without checking anything.
    std::vector<unsigned> requested;
    for (unsigned b = 0; b < kTpImageBlocks; ++b)
        if (Ctx().BlockStates[b].ReadRequest == 1) requested.push_back(b);
    ASSERT_FALSE(requested.empty());
    // Plays the card reader: the request is cleared and status 1 reports a good read. The filler
    // has bits set in every byte, so decoded values can differ from 0.
    for (const unsigned b : requested) {
        Ctx().BlockStates[b].ReadRequest = 0;
        Ctx().BlockStates[b].ReadStatus = 1;
        std::memset(Ctx().ReadImage[b], 0x5A, kTpBlockBytes);
    }
    EXPECT_EQ(Within([] { TP_DispatchDecodeReads(); }), COMMAND_OK);
    bool decoded = false;
    for (unsigned f = 0; f < kTpFieldCount; ++f) decoded = decoded || Ctx().FieldValue[f] != 0;
    EXPECT_TRUE(decoded);
    for (const unsigned b : requested) EXPECT_EQ(+Ctx().BlockStates[b].DecodePending, 0) << b;

    Ctx().CardType = 3;
    EXPECT_EQ(Within([] { TP_DispatchPlanReads(); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 137);
    EXPECT_EQ(Within([] { TP_DispatchDecodeReads(); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 137);
}

TEST_F(TpCardDispatchTest, TheFareQueryIgnoresTheCardType) {
    ASSERT_EQ(Run(16), COMMAND_OK);
    Ctx().MetroLine = 1;
    Ctx().StationCode = 1;
    Ctx().CardType = 3;
    Ctx().FareQuery.FareProduct = 311;
    Ctx().FareQuery.Destination = 3;
    EXPECT_EQ(Run(106), PROCESS_OK);
    EXPECT_EQ(+Ctx().Fare, 30);
    // An unserved product gets the same 137 as an unserved card type, so the code alone does not
    // tell them apart.
    Ctx().FareQuery.FareProduct = 60;
    EXPECT_EQ(Run(106), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 137);
}

TEST_F(TpCardDispatchTest, TheTokenSaleImage) {
    ParamRecords records(kDefaultOverall,
                         "grid=10,20,30,11,21,12 products=300,311 group.311=7:0:0 options.311=1/8/SJT "
                         "group.300=1:7:20 options.300=2/0/x;3/0/300");
    records.Bind(Ctx());
    ASSERT_EQ(Run(16), COMMAND_OK);
    Ctx().CardType = 5;
    Ctx().SaleFareProduct = 300;
    // These marks show that the sale does not carry read data over: neither may turn up in the
    // write image.
    Ctx().ReadImage[7][3] = 0x55;
    Ctx().ReadImage[8][0] = 0x66;
    EXPECT_EQ(Run(42), PROCESS_OK);
    // 300 is 0x12C; its low byte 0x2C, decimal 44, opens both page 4 and page 7.
    EXPECT_EQ(+Ctx().WriteImage[4][0], 0x2C);
    EXPECT_EQ(+Ctx().WriteImage[4][1], 0x40);
    EXPECT_EQ(+Ctx().WriteImage[4][2], Ctx().TransactionDate & 0xFF);
    EXPECT_EQ(+Ctx().WriteImage[6][0], 0xFF);
    EXPECT_EQ(+Ctx().WriteImage[7][0], 44);
    EXPECT_EQ(+Ctx().WriteImage[7][1], 128);
    EXPECT_EQ(+Ctx().WriteImage[7][3], 0);
    EXPECT_EQ(+Ctx().WriteImage[8][0], 0);  // nothing past page 7
    EXPECT_EQ(+Ctx().FieldValue[110], 300);
    // 27 equals the 7 and the 20 of group.300 added together; the final price is the 20 alone.
    EXPECT_EQ(+Ctx().SaleAmount, 27);
    EXPECT_EQ(+Ctx().FinalPrice16, 20);
    EXPECT_EQ(+Ctx().BlockStates[7].WriteOrder, 0);
}

}  // namespace
}  // namespace tptest
