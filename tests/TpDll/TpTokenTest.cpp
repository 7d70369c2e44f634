// The token on the test tool: sold on the ticket vending machine, read back,
// checked at the gates, replaced and invalidated, with its MAC signed and
// checked by the signing library; and a sale torn after every page.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TpDll/TpTokenFixture.h"
#include "TpDll/tpef/LlUltralight.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpval/TpRefuse.h"

namespace tptest {
namespace {

constexpr std::int64_t kMinute = 60;

class TpTokenTest : public TokenFixture {};

TEST_F(TpTokenTest, ASaleWritesTheProductItsValidityTheNextSequenceAndASignedMacThatReadsBack) {
    ASSERT_TRUE(Sell(311, 10)) << m_code;
    EXPECT_TRUE(m_flag);
    // Equal sequence numbers: copy 1 was current, so copy 2 (pages 13-15) was written, its sequence
    // page after the others and the MAC (pages 7 and 8) last of all.
    const std::vector<std::uint8_t>& last = m_tool.commands.back();
    ASSERT_GE(last.size(), 10u);
    EXPECT_EQ(last[0], 0x90);
    EXPECT_EQ(last[3], 0x03);
    ASSERT_GE(last.size(), 20u);
    EXPECT_EQ(last[last.size() - 15], 13) << "the sequence page, then the MAC";
    EXPECT_EQ(last[last.size() - 10], 7);
    EXPECT_EQ(last[last.size() - 5], 8);
    EXPECT_EQ(Page(13, 0), 1) << "status sold";
    EXPECT_EQ(Page(13, 1), 1) << "sequence 1";
    EXPECT_EQ(Page(10, 1), 0) << "copy 1 untouched";
    EXPECT_EQ(Page(12, 0), 0) << m_tool.TokenHex();
    EXPECT_EQ(Page(15, 0), 1) << "station of sale";

    // A second read finds the product, the price, the current copy and a MAC the library accepts.
    Begin(8);
    ASSERT_TRUE(Read()) << m_code;
    EXPECT_EQ(FieldOf(F_FareProductType), 311u);
    EXPECT_EQ(FieldOf(F_FareFixedPrice), 10u);
    EXPECT_EQ(FieldOf(F_CSCIssueStatus), 1u);
    EXPECT_EQ(+Area().CurrentFat, 2);
    EXPECT_EQ(+Ctx().SerialNumberLsb, 0xd4b2a104u);
    EXPECT_EQ(+Ctx().SerialNumberMsb, 0x01f6e5u);
    EXPECT_EQ(Within([] { LlUl_CheckMac(kTpAbort); }), COMMAND_OK);
    EXPECT_EQ(+Ctx().RefuseCode, 0);

    // A second sale writes copy 1 with sequence 2.
    ASSERT_TRUE(Sell(311, 10)) << m_code;
    EXPECT_EQ(Page(10, 1), 2);
    Begin(8);
    ASSERT_TRUE(Read());
    EXPECT_EQ(+Area().CurrentFat, 1);
}

TEST_F(TpTokenTest, AMacThatDoesNotMatchIsRefusedAtTheGate) {
    ASSERT_TRUE(Sell(311, 14));
    EXPECT_EQ(Gate(true, 1, 5 * kMinute), 0);
    Page(6, 0) ^= 0x01;  // the price paid, which the MAC covers
    EXPECT_EQ(Gate(false, 3, 20 * kMinute), 159);
}

TEST_F(TpTokenTest, ATokenEntersAndLeavesAndTheJourneyFareIsPaid) {
    ASSERT_TRUE(Sell(311, 14));
    EXPECT_EQ(Gate(false, 1, 5 * kMinute), 109) << "no entry yet";
    EXPECT_EQ(Gate(true, 1, 5 * kMinute), 0);
    EXPECT_EQ(FieldOf(F_EntryExit) & 1u, 1u);
    EXPECT_EQ(Gate(true, 1, 6 * kMinute), 110) << "no exit yet";
    EXPECT_EQ(Gate(false, 3, 20 * kMinute), 0);
    EXPECT_EQ(+Ctx().TransactionAmount, 14);
    EXPECT_EQ(FieldOf(F_CSCIssueStatus), 4u);
    EXPECT_EQ(Gate(true, 1, 30 * kMinute), 119) << "an exited token goes to the office";
}

struct AdjustmentCase {
    std::int32_t paid;
    std::uint16_t exitStation;
    std::int64_t minutes;
    std::uint16_t refusal;
    std::int32_t amount;
};

class TpTokenAdjustmentTest : public TokenFixture, public ::testing::WithParamInterface<AdjustmentCase> {};

// Journey fare 6 to station 2 and 14 to station 3; fine 20; the longest journey 60 minutes.
TEST_P(TpTokenAdjustmentTest, OverstayAndOverTravelAskTheirAmount) {
    const AdjustmentCase& c = GetParam();
    ASSERT_TRUE(Sell(311, c.paid));
    ASSERT_EQ(Gate(true, 1, kMinute), 0);
    EXPECT_EQ(Gate(false, c.exitStation, c.minutes * kMinute), c.refusal);
    EXPECT_EQ(+Ctx().AdjustmentAmount, c.amount);
}

INSTANTIATE_TEST_SUITE_P(Cases, TpTokenAdjustmentTest,
                         ::testing::Values(AdjustmentCase{10, 3, 200, 203, 24},  // overstay and 4 over: 14 - 10 + 20
                                           AdjustmentCase{10, 2, 200, 201, 16},  // overstay, 4 paid beyond: 20 - 4
                                           AdjustmentCase{6, 2, 200, 201, 20},   // overstay alone: the fine
                                           AdjustmentCase{30, 2, 200, 201, 0},   // the excess paid covers the fine
                                           AdjustmentCase{10, 3, 30, 202, 4},    // over-travel alone
                                           AdjustmentCase{14, 3, 30, 0, 0}));

TEST_F(TpTokenTest, AnAdjustedTokenLeavesOnlyAtItsAdjustedStationWithNoFareAndNoOverstay) {
    ASSERT_TRUE(Sell(311, 6));
    ASSERT_EQ(Gate(true, 1, kMinute), 0);
    // The office adjusted it at station 3: status 6 in the current copy, station 3.
    const unsigned copy = Area().CurrentFat == 2 ? 10 : 13;  // the copy the entry wrote
    Page(copy, 0) = 6;
    Page(copy + 2, 0) = 3;
    EXPECT_EQ(Gate(false, 2, 500 * kMinute), 208);
    EXPECT_EQ(Gate(false, 3, 500 * kMinute), 0);
    EXPECT_EQ(TP_CurrentJourneyFare(), 0);
}

TEST_F(TpTokenTest, TheSaleChecksStatusRejectCodeAndPriceOnTheTicketVendingMachine) {
    struct Case {
        std::uint8_t status;
        std::uint8_t reject;
        std::int32_t price;
        bool sold;
        std::uint16_t refusal;
    };
    const Case cases[] = {{0, 0, 10, true, 0},    {1, 0, 10, true, 0},    {2, 0, 10, true, 0},    {4, 0, 10, true, 0},
                          {3, 0, 10, false, 119}, {5, 0, 10, false, 119}, {4, 35, 10, false, 35}, {4, 12, 10, true, 0},
                          {4, 0, 254, true, 0},   {4, 0, 255, false, 167}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.status) << "/" << int(c.reject) << "/" << c.price);
        m_tool.token.assign(64, 0);
        std::memcpy(m_tool.token.data(), "\x04\xa1\xb2\xc3\xd4\xe5\xf6\x01", 8);
        Page(10, 0) = c.status;
        Page(6, 1) = c.reject;
        Begin(8);
        EXPECT_EQ(Sell(311, c.price), c.sold);
        EXPECT_EQ(m_code, c.refusal);
        if (c.sold) {
            EXPECT_EQ(Page(6, 1), 0) << "the reject code is cleared by the write";
        }
    }
}

TEST_F(TpTokenTest, AFamily300SaleLastsItsDurationAndKeepsAnIssueDate) {
    Page(4, 2) = 0x21;  // an issue date already written: 1 Jan 2020 (packed 0x5021)
    Page(4, 3) = 0x50;
    ASSERT_TRUE(Sell(301, 10)) << m_code;
    Begin(8);
    ASSERT_TRUE(Read());
    EXPECT_EQ(FieldOf(F_CSCIssueDate), 0x5021u);
    // 8 quarters of an hour: two hours after the sale.
    EXPECT_EQ(LlUl_CardTime(FieldOf(F_CSCExpiryDate), FieldOf(F_UtilizationTime)), kStart + 2 * 3600);
    EXPECT_EQ(FieldOf(F_EntryExit) & 1u, 1u) << "family 300 is entered at sale";
}

TEST_F(TpTokenTest, AnUnknownFareProductIsRefusedWithFourAndNothingIsWritten) {
    ASSERT_TRUE(Read());
    Ctx().SaleFareProduct = 333;
    EXPECT_FALSE(m_automaton.CreateCard(&Ctx(), &m_code));
    EXPECT_EQ(m_code, 4);
    EXPECT_EQ(+Ctx().Result, 1);
    EXPECT_EQ(m_tool.TokenHex(), TestTool(kBlankToken).TokenHex());
    // A product the token carries that the tables do not know.
    Page(4, 0) = 77;
    Begin(6);
    EXPECT_FALSE(Read());
    EXPECT_EQ(m_code, 4);
    // Product 0 or 1023 off the ticket vending machine; on it, read as 310.
    for (const std::uint8_t high : {0x00, 0xC0}) {
        SCOPED_TRACE(int(high));
        Page(4, 0) = high == 0 ? 0 : 0xFF;
        Page(4, 1) = high;
        Begin(6);
        EXPECT_FALSE(Read());
        EXPECT_EQ(m_code, 4);
        Begin(8);
        EXPECT_TRUE(Read());
        EXPECT_EQ(+Area().CurrentFareProduct, 310);
        EXPECT_EQ(+Area().CurrentFamily, 310);
    }
}

TEST_F(TpTokenTest, AFailingSignerIsRefusedWith123) {
    ASSERT_FALSE(m_signer.Load((m_root.Path() / "missing.key").string()));
    EXPECT_FALSE(Sell(311, 10));
    EXPECT_EQ(m_code, 123);
    EXPECT_EQ(m_tool.TokenHex(), TestTool(kBlankToken).TokenHex());
}

TEST_F(TpTokenTest, BlockingTheTokenWritesStatusFiveAndRejectCode35) {
    ASSERT_TRUE(Sell(311, 10));
    Begin(8);
    ASSERT_TRUE(Read());
    EXPECT_TRUE(m_automaton.AddContract(&Ctx(), &m_code, &m_flag, true)) << m_code;
    Begin(8);
    ASSERT_TRUE(Read());
    EXPECT_EQ(FieldOf(F_CSCIssueStatus), 5u);
    EXPECT_EQ(FieldOf(F_RejectCode), 35u);
    EXPECT_EQ(FieldOf(F_StationZone), 1u) << "the transaction area is carried to the new copy";
    Ctx().SaleFareProduct = 311;
    EXPECT_FALSE(m_automaton.CreateCard(&Ctx(), &m_code));
    EXPECT_EQ(m_code, 35);
}

// Replacement records (command 102): the reason, the copy and the counter.
TEST_F(TpTokenTest, TheReplacementRecordGoesToTheOlderCopyWithTheNextCounter) {
    struct Case {
        std::uint8_t requested;
        std::uint32_t c1;
        std::uint32_t c2;
        std::uint8_t reason;
        unsigned page;
        std::uint32_t counter;
    };
    const Case cases[] = {
        {201, 5, 9, 201, 10, 10}, {203, 9, 5, 203, 13, 10}, {200, 4, 4, 0, 13, 5}, {204, 0x3FFFF, 1, 0, 13, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.requested));
        m_tool.token.assign(64, 0);
        for (const auto& [page, counter] : {std::pair{10u, c.c1}, std::pair{13u, c.c2}}) {
            Page(page, 1) = counter & 0xFF;
            Page(page, 2) = (counter >> 8) & 0xFF;
            Page(page, 3) = static_cast<std::uint8_t>(((counter >> 16) << 6) | (page == 13 ? 1 : 0));
        }
        Page(4, 0) = 55;  // product 311
        Page(4, 1) = 0x40;
        Begin(6);
        ASSERT_TRUE(Read()) << m_code;
        Ctx().Command = 102;
        Ctx().RequestRejectCode = c.requested;
        ASSERT_EQ(TP_Run(&Ctx()), FIELD_DATA_TO_INPUT);
        ASSERT_EQ(TP_Run(&Ctx()), COMMAND_OK);
        const std::uint8_t* p = Ctx().WriteImage[c.page];
        EXPECT_EQ(p[0], 6);
        EXPECT_EQ(p[1] | (p[2] << 8) | ((p[3] >> 6) << 16), static_cast<int>(c.counter));
        EXPECT_EQ(p[3] & 0x1, c.c1 <= c.c2 ? 1 : 0) << "bit 0 from page 13 when C2 is not the smaller, else 10";
        EXPECT_EQ(+Ctx().WriteImage[6][1], c.reason);
        EXPECT_EQ(+Ctx().BlockStates[c.page + 2].WriteOrder, 1);
    }
}

// A write that changes one field of the transaction area writes the whole area
// into the other copy: the copy it makes current never keeps pages of an older transaction.
TEST_F(TpTokenTest, AWriteCarriesTheWholeTransactionAreaToTheOtherCopy) {
    ASSERT_TRUE(Sell(311, 10));  // copy 2 current, with the sale's date and station
    Begin(8);
    ASSERT_TRUE(Read());
    ASSERT_EQ(+Area().CurrentFat, 2);
    EXPECT_EQ(Within([] {
                  TP_SetField(F_EntryExit, 1);  // page 10 only
                  LlUl_PrepareWrite(1);
              }),
              COMMAND_OK);
    for (unsigned page : {11u, 12u}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(+Ctx().BlockStates[page].WriteOrder, 1);
        EXPECT_EQ(std::memcmp(Ctx().WriteImage[page], Ctx().ReadImage[page + 3], 4), 0);
    }
    EXPECT_EQ(+Ctx().BlockStates[10].WriteOrder, 4) << "the sequence page last";
    EXPECT_EQ(+Ctx().WriteImage[10][1], 2);
    EXPECT_EQ(+Ctx().BlockStates[13].WriteOrder, 0) << "the current copy untouched";
}

// A sale torn after every page of its write, on a token that was used (its old
// copy refused: exited) and on one sold and never used (its old copy passes): a
// gate accepts the token as the new sale only when the sale reports it written.
TEST_F(TpTokenTest, ASaleTornAfterAnyPageNeverLeavesATokenThatAGateAcceptsAsTheNewSale) {
    for (const bool used : {true, false}) {
        SCOPED_TRACE(used ? "used" : "unused");
        m_tool.token = TestTool{kBlankToken}.token;
        Begin(8);
        ASSERT_TRUE(Sell(311, 14));
        if (used) {
            ASSERT_EQ(Gate(true, 1, kMinute), 0);
            ASSERT_EQ(Gate(false, 3, 10 * kMinute), 0);
        }
        const std::vector<std::uint8_t> old = m_tool.token;
        int accepted = 0;
        for (int torn = 0; torn <= 9; ++torn) {
            SCOPED_TRACE(torn);
            m_tool.token = old;
            Begin(8, 2, 20 * kMinute + kStart);
            m_tool.tearAfterPages = torn;
            const bool sold = Sell(311, 6);
            m_tool.tearAfterPages = -1;
            const bool acceptedAsNew = Gate(true, 2, 25 * kMinute) == 0 && FieldOf(F_FareFixedPrice) == 6u;
            EXPECT_EQ(acceptedAsNew, sold) << m_tool.TokenHex();
            if (acceptedAsNew) {
                ++accepted;
                EXPECT_EQ(FieldOf(F_StationZone), 2u) << "the new sale's copy";
            }
        }
        EXPECT_GE(accepted, 1);  // the writes that reached every page
    }
}

// Paper tickets (CstType 6): too early exits counted, and the record of a write read back.
class TpPaperTicketRecordTest : public TokenFixture {};

TEST_F(TpPaperTicketRecordTest, EveryThirdTooEarlyExitAtTheStationOfEntrySetsRejectCode161) {
    Ctx().CstType = 6;
    Ctx().CstCardType = 0;
    Ctx().FieldValue[F_StationZone] = 1;
    Area().CurrentFareProduct = 311;
    std::vector<std::uint32_t> rejects;
    for (int exit = 1; exit <= 7; ++exit) {
        Ctx().FieldValue[F_RejectCode] = 0;
        ASSERT_EQ(Within([] { LlUl_CheckExitSameStation(kStart + 120, kStart); }), COMMAND_OK);
        rejects.push_back(FieldOf(F_RejectCode));
        EXPECT_EQ(FieldOf(F_OccurenceControl), static_cast<std::uint32_t>(exit));
    }
    EXPECT_EQ(rejects, (std::vector<std::uint32_t>{0, 0, 161, 0, 0, 161, 0}));
    // Late enough, or at another station: not counted.
    ASSERT_EQ(Within([] { LlUl_CheckExitSameStation(kStart + 601, kStart); }), COMMAND_OK);
    EXPECT_EQ(FieldOf(F_OccurenceControl), 7u);
}

TEST_F(TpPaperTicketRecordTest, AWrittenRecordGoesToTheOlderCopyWithItsMacAndReadsBack) {
    // Equal sequence numbers: copy 1 is the older one, and is written.
    std::memcpy(&Page(4, 0), "\x37\x40\x21\x5e", 4);  // product 311, issued 1 Jan 2027
    for (unsigned p = 0; p < 16; ++p) std::memcpy(Ctx().ReadImage[p], &m_tool.token[4 * p], 4);
    Ctx().Command = 28;
    EXPECT_EQ(TP_Run(&Ctx()), PROCESS_NOK) << "an unsigned ticket";
    EXPECT_EQ(+Ctx().RefuseCode, 159);
    EXPECT_EQ(+Area().CurrentFat, 1);
    Ctx().Command = 41;
    Ctx().StepProcess = 10;
    ASSERT_EQ(TP_Run(&Ctx()), CSC_BLOC_TO_RD_OR_WR);
    EXPECT_EQ(+Ctx().WriteImage[10][0], 1) << "sequence 1 in copy 1";
    EXPECT_EQ(+Ctx().WriteImage[10][2], 1) << "the station";
    EXPECT_EQ(+Ctx().WriteImage[10][3], 0x10) << "status 1";
    // The ticket as written reads back with a MAC that passes.
    for (unsigned p = 8; p < 16; ++p) std::memcpy(Ctx().ReadImage[p], Ctx().WriteImage[p], 4);
    Ctx().Command = 28;
    Ctx().RefuseCode = 0;
    (void)TP_Run(&Ctx());  // the paper-ticket read leaves the result as it was
    EXPECT_EQ(+Ctx().RefuseCode, 0);
    EXPECT_EQ(FieldOf(F_FareProductType), 311u);
    EXPECT_EQ(FieldOf(F_FAT1_SequenceNumber), 1u);
    EXPECT_EQ(+Area().CurrentFat, 2) << "copy 2 is now the older";
}

}  // namespace
}  // namespace tptest
