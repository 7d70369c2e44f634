// Dumps of the coin module's recyclers and change hoppers into the coin till.
#include <cstring>
#include <string>
#include <vector>

#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

// Runs dumps directly through TreatMoveIntoBox, mostly with the coin module's answer prepared
// beforehand by Collected(). Each dump is then followed through the collection command sent, the
// 2004 report, the 805 completion and the till's counters and weight. What is booked comes from
// the module's answer, not from the number asked for. Kinds 1 to 4 empty one box and 5 empties all
// four, while 11 to 13 act when recyclers are full. The last tests cover the weight check and the
// alarm that asks for a dump.
constexpr std::int32_t kDollar = 10;  // coin type 1
constexpr std::int32_t kFifty = 5;    // coin type 0
constexpr std::int32_t kDollarWeight = 8;
constexpr std::int32_t kFiftyWeight = 6;

class PeriphDump : public BoxFixture {
protected:
    // Sixteen coin types exist but just two have a value and a weight. Recycler 0 and change
    // hopper 0 hold type 1, recycler 1 and change hopper 1 hold type 0, so each till counter shows
    // which pair was emptied.
    void SetUp() override {
        CRororoduzPeriph& periph = Periph();
        periph.GetCurrency()->m_Coins.assign(16, 0);
        periph.GetCurrency()->m_Weights.assign(16, 0);
        periph.GetCurrency()->m_Coins[1] = kDollar;
        periph.GetCurrency()->m_Coins[0] = kFifty;
        periph.GetCurrency()->m_Weights[1] = kDollarWeight;
        periph.GetCurrency()->m_Weights[0] = kFiftyWeight;
        periph.Boxes().Vault(0)->SetItemType(1);
        periph.Boxes().Vault(1)->SetItemType(0);
        periph.Boxes().Hopper(0)->SetItemType(1);
        periph.Boxes().Hopper(1)->SetItemType(0);
        for (const char* name : {"TILL_TYPE_0_COINS", "TILL_TYPE_1_COINS", "COIN_TILL_AMOUNT"})
            m_host.DeclareVariable(kPeriph, name);
    }
    // The four numbers follow the module's order: recycler 0, recycler 1, change hopper 0, change
    // hopper 1. The recycler counts are copied in at this moment, so a test must set
    // m_recyclerCounts before calling it.
    void Collected(std::int16_t d0, std::int16_t d1, std::int16_t d2, std::int16_t d3,
                   std::uint32_t result = E_RESULT_SUCCESS) {
        CHSEvent answer;
        answer.type = CHS_EVENT_COLLECTION;
        answer.result = result;
        answer.dumpResult[0] = d0;
        answer.dumpResult[1] = d1;
        answer.dumpResult[2] = d2;
        answer.dumpResult[3] = d3;
        answer.hopper[0].coinCount = m_recyclerCounts[0];
        answer.hopper[1].coinCount = m_recyclerCounts[1];
        m_factory.ESM2500()->SetAnswer(answer);
    }
    std::int32_t Var(const std::string& name) const { return m_host.Variable(kPeriph, name); }
    std::vector<cash::RororoduzDumpReport> Reports() const {
        std::vector<cash::RororoduzDumpReport> reports;
        for (const auto& event : AutoEvents(2004)) {
            cash::RororoduzDumpReport report;
            EXPECT_EQ(event.data.size(), sizeof report);
            // The copy is bounded by the shorter size because the size check above does not stop
            // the test.
            std::memcpy(&report, event.data.data(), std::min(sizeof report, event.data.size()));
            EXPECT_EQ(event.xfsCommand, 805u);
            reports.push_back(report);
        }
        return reports;
    }
    // The return events of 805, as 1 or 2.
    std::vector<std::uint32_t> Completions() const {
        std::vector<std::uint32_t> out;
        for (const auto& event : Events(805))
            if (event.isReturn) out.push_back(event.eventType);
        return out;
    }

    std::int32_t m_recyclerCounts[2] = {0, 0};
};

// The array d uses the module's order, but collected uses the report's, where the middle two are
// swapped: an answer of 1, 2, 3, 4 is reported as 1, 3, 2, 4.
struct DumpCase {
    std::uint32_t kind;
    std::int16_t d[4];
    std::string sent;
    std::uint32_t moved;
    std::uint32_t collected[4];  // recycler 0, change hopper 0, recycler 1, change hopper 1
    std::int32_t dollars, fifties, weight;
};

class PeriphDumpKinds : public PeriphDump, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(PeriphDumpKinds, CollectsItsBoxesAndBooksTheTill) {
    const DumpCase& c = GetParam();
    // The till's weight is compared as a difference, so the result does not depend on its starting
    // weight.
    const std::int32_t weightBefore = Periph().Boxes().Till()->ActualTillWeight();
    Collected(c.d[0], c.d[1], c.d[2], c.d[3]);
    EXPECT_EQ(Periph().TreatMoveIntoBox(c.kind, 7), INTA_RESULT_OK);
    // Kinds 1 to 4 pass the 7 asked for in the position of their box. Kind 5 ignores it and sends
    // 65535 for all four.
    EXPECT_EQ(m_factory.ESM2500()->Script().Calls(), std::vector<std::string>{c.sent});
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].cmdState, 1u);
    EXPECT_EQ(reports[0].vault, c.kind);
    EXPECT_EQ(reports[0].asked, 7u);
    // The moved total is the sum of the module's four numbers, for kind 5 1 + 2 + 3 + 4 = 10,
    // whatever was asked.
    EXPECT_EQ(reports[0].moved, c.moved);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reports[0].collected[i], c.collected[i]) << i;
    EXPECT_EQ(Completions(), std::vector<std::uint32_t>{1});
    EXPECT_EQ(Var("TILL_TYPE_1_COINS"), c.dollars);
    EXPECT_EQ(Var("TILL_TYPE_0_COINS"), c.fifties);
    // For kind 5, type 1 gets 1 + 3 = 4 coins and type 0 gets 2 + 4 = 6, so the amount is 4 * 10 +
    // 6 * 5 = 70 and the added weight is 4 * 8 + 6 * 6 = 68.
    EXPECT_EQ(Var("COIN_TILL_AMOUNT"), c.dollars * kDollar + c.fifties * kFifty);
    EXPECT_EQ(Periph().Boxes().Till()->ActualTillWeight() - weightBefore, c.weight);
    EXPECT_TRUE(Traced("GetNumberCoinDump update counter", "No Case"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PeriphDumpKinds,
    ::testing::Values(DumpCase{1, {7, 0, 0, 0}, "SendCollection(7, 0, 0, 0)", 7, {7, 0, 0, 0}, 7, 0, 7 * kDollarWeight},
                      DumpCase{2, {0, 4, 0, 0}, "SendCollection(0, 7, 0, 0)", 4, {0, 0, 4, 0}, 0, 4, 4 * kFiftyWeight},
                      DumpCase{3, {0, 0, 5, 0}, "SendCollection(0, 0, 7, 0)", 5, {0, 5, 0, 0}, 5, 0, 5 * kDollarWeight},
                      DumpCase{4, {0, 0, 0, 3}, "SendCollection(0, 0, 0, 7)", 3, {0, 0, 0, 3}, 0, 3, 3 * kFiftyWeight},
                      DumpCase{5,
                               {1, 2, 3, 4},
                               "SendCollection(65535, 65535, 65535, 65535)",
                               10,
                               {1, 3, 2, 4},
                               4,
                               6,
                               4 * kDollarWeight + 6 * kFiftyWeight}));

TEST_F(PeriphDump, AKindThreeOfFiveCoinsReportsThemAsTheChangeHoppers) {
    Collected(0, 0, 5, 0);
    EXPECT_EQ(Periph().TreatMoveIntoBox(3, 5), INTA_RESULT_OK);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    // Fixes the binary layout of the report: state 1, kind 3, the asked and moved counts, both 5,
    // then the four boxes with the change hopper in second place.
    const std::uint32_t expected[8] = {1, 3, 5, 5, 0, 5, 0, 0};
    EXPECT_EQ(std::memcmp(&reports[0], expected, sizeof expected), 0);
}

TEST_F(PeriphDump, AutomaticKindsDumpOnlyAFullRecyclerAndResynchroniseIt) {
    CRecyclerHopper& first = *Periph().Boxes().Vault(0);
    // One coin below the full level is not enough. The call still returns success, but sends no
    // command and no event, not even a completion.
    first.SetNbItem(first.FullThreshold() - 1, false);
    EXPECT_EQ(Periph().TreatMoveIntoBox(11, 0), INTA_RESULT_OK);
    EXPECT_TRUE(m_host.Events().empty());
    EXPECT_EQ(m_factory.ESM2500()->Script().Count("SendCollection"), 0);
    EXPECT_TRUE(Traced("TreatMoveIntoBox 11", "don't need to dump "));

    first.SetNbItem(first.FullThreshold(), false);
    // The module's count of what is left after the dump. The recycler's own count must take this
    // value, and the driver chooses the 10 coins itself since the call asks for 0.
    m_recyclerCounts[0] = first.FullThreshold() - 10;
    Collected(10, 0, 0, 0);
    EXPECT_EQ(Periph().TreatMoveIntoBox(11, 0), INTA_RESULT_OK);
    EXPECT_EQ(m_factory.ESM2500()->Script().Calls(), std::vector<std::string>{"SendCollection(10, 0, 0, 0)"});
    EXPECT_EQ(first.GetNbItem(), first.FullThreshold() - 10);
    EXPECT_EQ(Var("TILL_TYPE_1_COINS"), 10);
    EXPECT_EQ(Completions(), std::vector<std::uint32_t>{1});
    EXPECT_FALSE(Traced("GetNumberCoinDump update counter", "No Case"));

    // Kind 13 needs both recyclers at their full level.
    EXPECT_EQ(Periph().TreatMoveIntoBox(13, 0), INTA_RESULT_OK);
    EXPECT_TRUE(Traced("TreatMoveIntoBox 13", "don't need to dump "));
    EXPECT_EQ(Completions().size(), 1u);
}

TEST_F(PeriphDump, AnAnswerWithAnErrorLeavesTheRecyclersButCountsTheTill) {
    CRecyclerHopper& second = *Periph().Boxes().Vault(1);
    second.SetNbItem(second.FullThreshold(), false);
    m_recyclerCounts[1] = 3;
    // The answer carries both a moved count of 6 and an error. The till books the 6 coins, but the
    // recycler keeps its full count instead of taking the module's 3, and the command still
    // completes as a success.
    Collected(0, 6, 0, 0, E_RESULT_REFUSED);
    EXPECT_EQ(Periph().TreatMoveIntoBox(12, 0), INTA_RESULT_OK);
    EXPECT_EQ(second.GetNbItem(), second.FullThreshold());
    EXPECT_EQ(Var("TILL_TYPE_0_COINS"), 6);
    EXPECT_EQ(Completions(), std::vector<std::uint32_t>{1});
}

TEST_F(PeriphDump, OtherKindsAndFailedCollectionsAnswerFailureAndFreeTheSemaphore) {
    EXPECT_EQ(Periph().TreatMoveIntoBox(7, 5), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_TRUE(Traced("MoveIntoBox", "Not the Case"));
    EXPECT_EQ(m_factory.ESM2500()->Script().Count("SendCollection"), 0);
    m_factory.ESM2500()->Script().SetResult("SendCollection", false);
    EXPECT_EQ(Periph().TreatMoveIntoBox(1, 5), INTA_RESULT_PERIPHERAL_FAILURE);
    m_factory.ESM2500()->SetDisconnected(true);
    EXPECT_EQ(Periph().TreatMoveIntoBox(2, 5), INTA_RESULT_PERIPHERAL_FAILURE);
    // One failure completion for each attempt: an unknown kind, a collection that fails and a
    // disconnected module. None of them sends a report.
    EXPECT_EQ(Completions(), (std::vector<std::uint32_t>{2, 2, 2}));
    EXPECT_TRUE(AutoEvents(2004).empty());
    // Each failure path has to release the semaphore, or it would stay taken after the command has
    // ended.
    EXPECT_TRUE(Periph().IsMoveIntoBoxFree());
}

TEST_F(PeriphDump, TheTillCountNeverFallsBelowZero) {
    // A negative difference would bring the empty till to -4, so its own count is held at 0.
    Collected(-4, 0, 0, 0);
    EXPECT_EQ(Periph().TreatMoveIntoBox(1, 4), INTA_RESULT_OK);
    EXPECT_EQ(Periph().Boxes().Till()->GetNbItem(), 0);
    EXPECT_EQ(Var("TILL_TYPE_1_COINS"), -4);  // the variables take the module's difference
}

TEST_F(PeriphDump, AllowtoDumpWeighsTheCoinsToCome) {
    CCoinHopper& till = *Periph().Boxes().Till();
    Periph().GetCurrency()->m_Weights[1] = 8;
    Periph().Boxes().Vault(0)->SetNbItem(100, false);
    till.AddCoins(125, 8);  // 1000
    ASSERT_EQ(till.ActualTillWeight(), 1000);
    till.SetMaxWeight(1800);
    // A count of 0 weighs the recycler's whole content: 100 coins of 8 add 800 to the 1000 in the
    // till. The resulting 1800 equals the limit and is still allowed; a limit of 1799 refuses it.
    EXPECT_EQ(Periph().AllowtoDump(1, 0), INTA_RESULT_OK);
    till.SetMaxWeight(1799);
    EXPECT_EQ(Periph().AllowtoDump(1, 0), INTA_RESULT_PERIPHERAL_FAILURE);
    // A given count is weighed instead of the content: 99 * 8 = 792 makes 1792, which fits under
    // 1799. Kind 9 is then allowed even for 1000 coins, so the limit is not applied to it.
    EXPECT_EQ(Periph().AllowtoDump(1, 99), INTA_RESULT_OK);
    EXPECT_EQ(Periph().AllowtoDump(9, 1000), INTA_RESULT_OK);
}

TEST_F(PeriphDump, AFullRecyclerAsksForADumpUnlessTheTillIsOut) {
    CRecyclerHopper& first = *Periph().Boxes().Vault(0);
    // The till must be out before the count is set, because setting a full count is what triggers
    // the request for a dump.
    Periph().Boxes().Till()->Extract();
    first.SetNbItem(first.FullThreshold(), false);
    EXPECT_FALSE(Periph().GetAlarmState("ALARM_AUTO_DUMPING"));
    EXPECT_TRUE(Traced("TempLog", "Log AutoDump - Can not dumping"));
}

TEST_F(PeriphDump, AFullRecyclerRaisesAutoDumpingUntilADumpEmptiesIt) {
    CRecyclerHopper& first = *Periph().Boxes().Vault(0);
    first.SetNbItem(first.FullThreshold() + 1, false);
    EXPECT_TRUE(Periph().GetAlarmState("ALARM_AUTO_DUMPING"));
    // A dump that leaves both recyclers below their full level clears it.
    m_recyclerCounts[0] = 5;
    // The numbers agree with each other: the full level plus 1, less the full level minus 4,
    // leaves the 5 coins the module reports.
    Collected(first.FullThreshold() - 4, 0, 0, 0);
    EXPECT_EQ(Periph().TreatMoveIntoBox(11, 0), INTA_RESULT_OK);
    EXPECT_FALSE(Periph().GetAlarmState("ALARM_AUTO_DUMPING"));
}

}  // namespace
