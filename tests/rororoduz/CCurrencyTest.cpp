/*
 * Checks how a currency object turns the host's configuration into its coin, weight and bill
 * tables and how it validates the refund minimum. The recording host plays two parts in a load: it
 * supplies the configured strings and collects the trace lines. Each test prepares the host, calls
 * the load, then reads the public tables or searches them, because the tables stay empty until a
 * load has run.
 */
#include "rororoduz/src/currency/CCurrency.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Services/Inta/EIntaResult.h"
#include "tests/support/CRecordingHost.h"

namespace {

using testsupport::CRecordingHost;

constexpr const char* kComponent = "Rororoduz";

// The host is passed twice, first as the source of the configuration and then as the log sink. The
// last test passes null in the second place to take the sink away.
std::uint32_t Load(CCurrency& currency, CRecordingHost& host, bool trace = true) {
    return currency.LoadConfig(&host, &host, trace, "PERIPHERAL", kComponent);
}

// Sets the four keys whose absence is traced as an error, so that a load can then fail on the
// refund minimum alone. The table entries stay optional and default to 0.
void SetRequired(CRecordingHost& host, const std::string& refundMin) {
    host.SetConfig(kComponent, "Cnf_Currency", "EUR");
    host.SetConfig(kComponent, "Cnf_Coins_Exp", "2");
    host.SetConfig(kComponent, "CNF_REFUND_MIN_VAL", refundMin);
    host.SetConfig(kComponent, "CNF_REFUND_MAX_VAL", "2000");
}

TEST(Currency, NothingConfiguredFailsYetReadsEveryKey) {
    CRecordingHost host;
    CCurrency currency;
    EXPECT_TRUE(currency.m_Coins.empty());
    EXPECT_EQ(currency.m_nCoinsExp, 2);
    EXPECT_EQ(currency.m_nRefundMin, 0);
    EXPECT_EQ(currency.m_nRefundMax, 0);

    EXPECT_EQ(Load(currency, host), INTA_RESULT_PERIPHERAL_FAILURE);
    const std::vector<std::int32_t> zeros(16, 0);
    EXPECT_EQ(currency.m_Coins, zeros);
    EXPECT_EQ(currency.m_Weights, zeros);
    EXPECT_EQ(currency.m_Bills, zeros);
    EXPECT_EQ(currency.m_nCoinsExp, 2);

    const auto lines = host.LogLines();
    // One "In" line, two missing currency keys, 16 slots in three tables and two missing refund
    // limits make 53 lines. Coins and weights alternate, so the weight of slot 15 stands at 4 + 2
    // * 15 = 34; the bills follow as a block from 35 to 50.
    ASSERT_EQ(lines.size(), 1u + 2 + 48 + 2);
    EXPECT_EQ(lines[0].text, "In");
    EXPECT_EQ(lines[1].text, "Cnf_Currency unknown. Error.");
    EXPECT_EQ(lines[2].text, "Cnf_Coins_Exp unknown. Error.");
    EXPECT_EQ(lines[3].text, "CNF_COIN_VAL0 not found, use default value = '0'");
    EXPECT_EQ(lines[4].text, "CNF_WEIGHT_VAL0 not found, use default value = '0'");
    EXPECT_EQ(lines[34].text, "CNF_WEIGHT_VAL15 not found, use default value = '0'");
    EXPECT_EQ(lines[35].text, "CNF_BILL_VAL0 not found, use default value = '0'");
    EXPECT_EQ(lines[51].text, "CNF_REFUND_MIN_VAL unknown. Error.");
    EXPECT_EQ(lines[52].text, "CNF_REFUND_MAX_VAL unknown. Error.");
    EXPECT_EQ(lines[0].key, "LoadConfig");
    EXPECT_EQ(lines[0].component, kComponent);
}

TEST(Currency, RefundMinimumMustBeAKnownValue) {
    struct Case {
        const char* refundMin;
        std::uint32_t result;
    };
    const Case cases[] = {{"50", INTA_RESULT_OK},
                          {"500", INTA_RESULT_OK},
                          {"20", INTA_RESULT_PERIPHERAL_FAILURE},
                          // 0 stands in the tables for every unconfigured type.
                          {"0", INTA_RESULT_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refundMin);
        CRecordingHost host;
        SetRequired(host, c.refundMin);
        host.SetConfig(kComponent, "CNF_COIN_VAL0", "50");
        host.SetConfig(kComponent, "CNF_COIN_VAL1", "100");
        host.SetConfig(kComponent, "CNF_BILL_VAL2", "500");
        host.SetConfig(kComponent, "CNF_WEIGHT_VAL1", "75");
        CCurrency currency;
        EXPECT_EQ(Load(currency, host), c.result);
        // The minimum is stored even when it is refused: the "20" case fails the load but still
        // leaves 20 here.
        EXPECT_EQ(currency.m_nRefundMin, std::stoi(c.refundMin));
        EXPECT_EQ(currency.m_nRefundMax, 2000);
        EXPECT_EQ(currency.m_Coins[1], 100);
        EXPECT_EQ(currency.m_Weights[1], 75);
        EXPECT_EQ(currency.m_Bills[2], 500);
        EXPECT_EQ(currency.IndexOfBill(500), 2);
        bool failureTraced = false;
        for (const auto& line : host.LogLines()) {
            failureTraced |= line.text == "CNF_REFUND_MIN_VAL does not exists as a coin or bill, failure.";
        }
        EXPECT_EQ(failureTraced, c.result != INTA_RESULT_OK);
    }
}

TEST(Currency, FindValueSearchesOnlyTheTablesAsked) {
    CRecordingHost host;
    SetRequired(host, "50");
    host.SetConfig(kComponent, "CNF_COIN_VAL0", "50");
    host.SetConfig(kComponent, "CNF_BILL_VAL0", "1000");
    CCurrency currency;
    Load(currency, host);
    EXPECT_TRUE(currency.FindValue(50, true, false));
    // 50 is configured as a coin alone, so a search of the bills must miss it. With both flags
    // off, even a configured value is not found.
    EXPECT_FALSE(currency.FindValue(50, false, true));
    EXPECT_TRUE(currency.FindValue(1000, false, true));
    EXPECT_FALSE(currency.FindValue(1000, false, false));
    EXPECT_EQ(currency.IndexOfBill(7), -1);
}

TEST(Currency, ReloadStartsFromEmptyListsAndTracingOffWritesNothing) {
    CRecordingHost host;
    SetRequired(host, "50");
    host.SetConfig(kComponent, "CNF_COIN_VAL3", "50");
    CCurrency currency;
    EXPECT_EQ(Load(currency, host, false), INTA_RESULT_OK);
    EXPECT_EQ(Load(currency, host, false), INTA_RESULT_OK);
    // A second load that appended to the old tables would leave 32 entries, so the size of 16
    // shows that it started over.
    EXPECT_EQ(currency.m_Coins.size(), 16u);
    EXPECT_EQ(currency.m_Coins[3], 50);
    EXPECT_TRUE(host.LogLines().empty());
    // Tracing is on here but there is no log sink: the load must still succeed and write nothing.
    EXPECT_EQ(currency.LoadConfig(&host, nullptr, true, "PERIPHERAL", kComponent), INTA_RESULT_OK);
    EXPECT_TRUE(host.LogLines().empty());
}

}  // namespace
