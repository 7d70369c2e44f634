// kiv on the cash devices' simulators: a token paid above its price, delivered, and its change paid.
#include "tests/Appli/KivProgramFixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

namespace {

class KivCashSaleTest : public KivProgramTest {
protected:
    // The coin module's count named `what` ("escrow", "box", "hoppers"), at `index`.
    int CoinCount(const std::string& what, int index) {
        const std::string counts = m_coinModule->Control("counts");
        const std::regex pattern(what + R"(((?: \d+)+))");
        std::smatch match;
        if (!std::regex_search(counts, match, pattern)) return -1;
        std::istringstream values(match[1].str());
        int value = -1;
        for (int i = 0; i <= index; ++i) values >> value;
        return value;
    }
    // The last amount that `pattern`'s group caught in the application's trace, 0 without one.
    int LastTracedAmount(const std::string& pattern) const {
        const std::string trace = tracetest::ReadTraceText(LogFile("Application.txt"));
        int value = 0;
        const std::regex amount(pattern);
        for (std::sregex_iterator it(trace.begin(), trace.end(), amount), end; it != end; ++it)
            value = std::stoi((*it)[1]);
        return value;
    }
};

#ifdef KIV_CASH_ON_SIMULATORS
// A token of 20 paid with a coin of 10 and a note of 20: the token is read, created, loaded and
// ejected, the coin module pays the change of 10 from its hopper of coins of 10, the end screen
// shows paid 3.0 and change 1.0, and the sale's history holds the change.
TEST_F(KivCashSaleTest, AnOverpaidTokenIsDeliveredAndItsChangePaidByTheCoinModule) {
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartTokenSaleOnCashSimulators(peer, [this] { InstallSaleableTokens(); }));
    ASSERT_NO_FATAL_FAILURE(ChooseStationFour(peer, 20));
    const int hopperBefore = CoinCount("hoppers", 0);
    ASSERT_GT(hopperBefore, 0) << m_coinModule->Control("counts");

    ASSERT_EQ(m_coinModule->Control("coin 10"), "ok");
    ASSERT_TRUE(PayloadSeen("\"Paid_Show\":1")) << Payloads();
    sim::ControlClient recycler;
    ASSERT_TRUE(recycler.Connect(m_install / "Run/bnr.sock", 30000));
    EXPECT_EQ(recycler.Send("note 200").rfind("ok", 0), 0u);
    EXPECT_TRUE(PayloadSeen("\"Paid_Show\":3")) << Payloads();

    for (const char* state : {"STATE_DISTRIBUTION_CREATE_CARD", "STATE_DISTRIBUTION_ADD_CONTRACT",
                              "STATE_DISTRIBUTION_EJECT", "In BeginDistribution_End() - new state = STATE_IDLE"})
        EXPECT_TRUE(Traced("Application.txt", state)) << state << "\n" << TraceTail("Application.txt");
    EXPECT_TRUE(Traced("Rororoduz.txt", "Refund() - begin Amount=10")) << TraceTail("Rororoduz.txt");
    EXPECT_TRUE(
        PayloadSeen("{\"DistributionStatus\":1,\"OrderedQty\":1,\"TotalPrice\":\"2.0\",\"ChangeAmount\":\"1.0\""))
        << Payloads();
    EXPECT_TRUE(PayloadSeen(kFirstSelection, 2)) << Payloads();
    EXPECT_EQ(LastTracedAmount(R"(REFUND : Refunded\[\$(\d+)\])"), 10) << TraceTail("Application.txt");
    EXPECT_EQ(LastTracedAmount(R"(claim amount set to \$(\d+))"), 0);
    // One coin of 10 left the hopper; the inserted coin went to the box.
    EXPECT_EQ(CoinCount("hoppers", 0), hopperBefore - 1) << m_coinModule->Control("counts");
    EXPECT_EQ(CoinCount("escrow", 0), 0);
    EXPECT_EQ(CoinCount("box", 0), 1);
    StopKiv();

    InInstallation([] {
        std::vector<TransactionHistoryRecord> history;
        CTransactionHistoryProcessing().GetAll(history);
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.front().transactionValue, 20);
        EXPECT_EQ(history.front().insertedAmount, 30);
        EXPECT_EQ(history.front().changeAmount, 10);
        EXPECT_EQ(history.front().ticketsIssued, 1);
    });
    unsetenv("KIV_MMI_PORT");
}
#endif

}  // namespace
