/*
 * Books ticket transactions into audit registers under rules read from a settings file, and
 * compares the registers with totals worked out by hand. A rule gives a register its group,
 * whether it counts or sums, its attribute and its reset values in pairs of reason and value. The
 * fixture writes the rules and registers the maintenance counters before a test builds and starts
 * its financial counters, since Start loads the rules. BookSales and ExpectSalesTotals form a pair
 * used before and after restarts, resets and refused bookings. Registers 8 and 10 take their
 * values from maintenance counters, so some tests watch both components.
 */
#include "Data/CFinancialCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Data/CMaintenanceCounter.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/IComponent.h"
#include "tests/Data/DataLayerTestSupport.h"

namespace {

// Register 10 has two keys: "AR010" sorts first and wins. "AR8" is too short,
// "AR30" incomplete; 150 lies in group number 6 and 250 out of range.
constexpr const char* kRules =
    "[FINANCIAL_COUNTER]\nTraceLevel=5\n"
    "[AUDIT_REGISTER_RULES]\n"
    "AR07=1, c, Tokens sold, 0, 2, 0\n"
    "AR12=1, s, Token amount, 0, 2, 0, 4, -1\n"
    "AR87=2, c, Zone 3 tokens, 1\n"
    "AR88=2, s, Zone 3 amount, 1, 2, 100\n"
    "AR13=3, c, Type 21 tokens, 0\n"
    "AR14=3, s, Type 21 amount, 0\n"
    "AR008=4, c, Refused tokens, 0, 2, 0, 4, 7\n"
    "AR8=4, c, Too short, 0\n"
    "AR10=1, c, Loser, 0\n"
    "AR010=5, s, Counter copy, 9\n"
    "AR30=1, c, Incomplete\n"
    "AR150=6, s, Group six, 0\n"
    "AR250=1, s, Out of range, 0, 2, 5\n";

STransactionReport TokenIssue(std::uint8_t type, std::uint16_t product, std::uint8_t bookingFlag, std::uint8_t afterId,
                              std::uint8_t selector, std::int32_t value) {
    STransactionReport report;
    // The structure has no initial values of its own here, so unset fields would otherwise hold
    // leftover memory.
    std::memset(&report, 0, sizeof(report));
    report.DataType = kDataTypeTransaction;
    report.Tx.Body.TransactionType = type;
    report.Tx.Body.TokenIssue.ProductCode = product;
    report.Tx.Body.TokenIssue.BookingFlag = bookingFlag;
    report.Tx.Body.TokenIssue.Field2 = afterId;
    report.Tx.Body.TokenIssue.Field14 = selector;
    report.Tx.Body.TokenIssue.TransactionValue = value;
    return report;
}

// Counters that record what reaches them and keep nothing.
class RecordingCounters : public IComponent, public IMaintenanceCounter {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }

    int SetValue(int index, std::int32_t value, bool) override { return Record(index, value); }
    int SetValue64(int index, std::int64_t value, bool) override { return Record(index, value); }
    // Reads answer zero with success, so the caller carries on and its later writes can be
    // recorded.
    int GetValue(int, std::int32_t& value) const override {
        value = 0;
        return kOk;
    }
    int GetValue64(int, std::int64_t& value) const override {
        value = 0;
        return kOk;
    }
    // An addition is noted with a plus sign and a set with an equals sign: "173+1" against
    // "173=7". Both widths end in the same record.
    int Add(int index, std::int32_t delta, bool) override { return Record(index, delta, "+"); }
    int Add64(int index, std::int64_t delta, bool) override { return Record(index, delta, "+"); }
    void UpdateDurationCounters() override {}

    std::vector<std::string> calls;

private:
    int Record(int index, std::int64_t value, const char* how = "=") {
        calls.push_back(std::to_string(index) + how + std::to_string(value));
        return kOk;
    }
};

class FinancialCounterTest : public ::testing::Test {
protected:
    FinancialCounterTest() {
        // The context folders and the rules have to be in place before a test calls Start on its
        // counters.
        datatest::UseContextFolders();
        root.WriteFile("Data/Parameters/FinancialCounter.ini", kRules);
        // The financial counters look the maintenance counters up by this id; tests replace or
        // remove the entry to change what they find.
        mode.components[MAINTENANCE_COUNTER_COMP] = &maintenance;
        maintenance.Start();
    }

    std::int64_t Counter(int index) {
        // Stays zero if the read fails, so an unknown counter looks like an empty one.
        std::int64_t value = 0;
        maintenance.GetValue64(index, value);
        return value;
    }

    // A small day of sales, with the register totals worked out by hand below.
    void BookSales(CFinancialCounter& counters) {
        // The sales that must not reach a register carry 999, a value that would stand out in the
        // sums. Register 12 ends at 150 + 50 = 200 and register 7 at two tickets.
        EXPECT_EQ(counters.SetFinancialReport(TokenIssue(20, 310, 1, 0, 2, 150)), 0);  // 7 +1, 12 +150
        EXPECT_EQ(counters.SetFinancialReport(TokenIssue(20, 301, 1, 0, 3, 200)), 0);  // 87 +1, 88 +200
        EXPECT_EQ(counters.SetFinancialReport(TokenIssue(20, 302, 1, 0, 2, 999)), 0);  // other product
        EXPECT_EQ(counters.SetFinancialReport(TokenIssue(20, 311, 1, 1, 2, 999)), 0);  // maintenance 173 +1
        EXPECT_EQ(counters.SetFinancialReport(TokenIssue(20, 310, 0, 0, 2, 999)), 0);  // not to be booked
        EXPECT_EQ(counters.SetFinancialReport(TokenIssue(21, 310, 1, 0, 3, 70)), 0);   // 13 +1, 14 +70
        EXPECT_EQ(counters.SetFinancialReport(TokenIssue(21, 311, 1, 0, 3, 999)), 0);  // type 21 books 310 only
        EXPECT_EQ(counters.SetFinancialReport(TokenIssue(20, 300, 1, 0, 0, 50)), 0);   // 7 +1, 12 +50
    }

    // Holds only for one run of BookSales on empty registers; a second run would double the
    // figures.
    void ExpectSalesTotals(const CFinancialCounter& counters) {
        EXPECT_EQ(counters.GetRegister(7), 2);
        EXPECT_EQ(counters.GetRegister(12), 200);
        EXPECT_EQ(counters.GetRegister(87), 1);
        EXPECT_EQ(counters.GetRegister(88), 200);
        EXPECT_EQ(counters.GetRegister(13), 1);
        EXPECT_EQ(counters.GetRegister(14), 70);
    }

    // Declared first and so destroyed last: the folders outlive the counters that write into them.
    testsupport::TestRoot root;
    datatest::FakeModeAccess mode;
    CMaintenanceCounter maintenance{7};
};

TEST_F(FinancialCounterTest, RulesLoadedWithFirstKeyWinning) {
    CFinancialCounter counters(6);
    ASSERT_EQ(counters.Start(), 0);
    const auto& rules = counters.Rules();
    // "AR30" stops after the name and has no attribute, so no rule is made.
    EXPECT_EQ(rules.count(30), 0u);
    ASSERT_EQ(rules.count(10), 1u);
    // Groups are numbered from one in the settings and from zero in the code: group 5 of "AR010"
    // becomes 4.
    EXPECT_EQ(rules.at(10).group, 4);
    // The letter s makes a summing register, c a counting one.
    EXPECT_FALSE(rules.at(10).count);
    EXPECT_EQ(rules.at(10).attribute, 9);
    ASSERT_EQ(rules.count(8), 1u);
    // Group 3 comes from "AR008=4"; the shorter "AR8" names the same register but is not a valid
    // key.
    EXPECT_EQ(rules.at(8).group, 3);
    EXPECT_TRUE(rules.at(8).count);
}

TEST_F(FinancialCounterTest, BookingsMatchHandComputedTotals) {
    CFinancialCounter counters(6);
    ASSERT_EQ(counters.Start(), 0);
    BookSales(counters);
    ExpectSalesTotals(counters);
    EXPECT_EQ(Counter(173), 1);
    EXPECT_TRUE(counters.IsGroupChanged(0));
    EXPECT_TRUE(counters.IsGroupChanged(1));
    EXPECT_TRUE(counters.IsGroupChanged(2));
    // Group 4 holds only register 10, which no sale touches.
    EXPECT_FALSE(counters.IsGroupChanged(4));

    STransactionReport rejected = TokenIssue(9, 0, 0, 0, 0, 0);
    // Set through the rejected-ticket view of the body, since the helper fills only the token
    // fields.
    rejected.Tx.Body.RejectedTicket.TransactionStatus = 7;
    EXPECT_EQ(counters.SetFinancialReport(rejected), 0);
    EXPECT_EQ(counters.SetFinancialReport(TokenIssue(11, 0, 0, 0, 0, 0)), 0);
    // Types 9 and 11 are accepted without booking anything; type 5 is answered with 2. The totals
    // must be the same after all three.
    EXPECT_EQ(counters.SetFinancialReport(TokenIssue(5, 310, 1, 0, 2, 10)), 2);
    ExpectSalesTotals(counters);
}

TEST_F(FinancialCounterTest, RefusedRegistersAreLeftAlone) {
    CFinancialCounter counters(6);
    ASSERT_EQ(counters.Start(), 0);
    counters.SetFinancialRegister(150, 5);  // group number 6
    counters.SetFinancialRegister(250, 5);  // out of range
    counters.SetFinancialRegister(-1, 5);
    counters.SetFinancialRegister(55, 5);  // no rule
    EXPECT_EQ(counters.GetRegister(150), 0);
    EXPECT_EQ(counters.GetRegister(55), 0);
    // Filled beforehand, so the check below proves that a refused group also empties the caller's
    // map.
    std::map<std::int32_t, std::int64_t> values{{1, 1}};
    // Index 5 is group number 6 of the settings, one past the last accepted group.
    EXPECT_FALSE(counters.GetGroupRegisterValues(5, values));
    EXPECT_TRUE(values.empty());
}

TEST_F(FinancialCounterTest, BookingsSurviveARestart) {
    {
        CFinancialCounter counters(6);
        ASSERT_EQ(counters.Start(), 0);
        BookSales(counters);
        // No Stop: each booking was saved before it was answered.
    }
    // A new object with the same number has to find both the totals and the changed flags on disk.
    CFinancialCounter counters(6);
    ASSERT_EQ(counters.Start(), 0);
    ExpectSalesTotals(counters);
    EXPECT_TRUE(counters.IsGroupChanged(0));
}

TEST_F(FinancialCounterTest, BookingBeforeTheContextOpensReportsTheFailedSave) {
    CFinancialCounter counters(6);
    // Start was not called, so there is no open context to save into, and the caller must learn
    // that the booking is not kept.
    EXPECT_NE(counters.SetFinancialReport(TokenIssue(20, 310, 1, 0, 2, 150)), 0);
}

TEST_F(FinancialCounterTest, GroupReadCopiesMaintenanceCountersAndClearsTheFlag) {
    CFinancialCounter counters(6);
    ASSERT_EQ(counters.Start(), 0);
    maintenance.SetValue64(118, 9, false);  // copied into 172, which feeds register 10
    maintenance.SetValue64(173, 4, false);  // register 8
    std::map<std::int32_t, std::int64_t> values;
    EXPECT_TRUE(counters.GetGroupRegisterValues(4, values));
    // Counter 118 was set to 9 and passed through 172 into register 10, the one register of this
    // group.
    EXPECT_EQ(values, (std::map<std::int32_t, std::int64_t>{{10, 9}}));
    EXPECT_FALSE(counters.IsGroupChanged(4));
    // The copying is not limited to the group that was asked for: register 8 is refreshed as well,
    // which marks its own group 3 as changed.
    EXPECT_EQ(counters.GetRegister(8), 4);
    EXPECT_TRUE(counters.IsGroupChanged(3));

    std::map<std::int32_t, std::int32_t> attributes;
    EXPECT_TRUE(counters.GetGroupRegisterAttributes(1, attributes));
    EXPECT_EQ(attributes, (std::map<std::int32_t, std::int32_t>{{87, 1}, {88, 1}}));
}

TEST_F(FinancialCounterTest, ResetsFollowTheRulesOfEachReason) {
    CFinancialCounter counters(6);
    ASSERT_EQ(counters.Start(), 0);
    BookSales(counters);
    maintenance.SetValue64(173, 5, true);

    // The rules list only reasons 2 and 4, so reason 3 has to leave registers and counters
    // untouched.
    counters.ResetAR(static_cast<EARResetReason>(3));  // no rule lists it
    ExpectSalesTotals(counters);
    EXPECT_EQ(Counter(173), 5);

    counters.ResetAR(RESET_TOKEN_DUMP);
    // The rule has the pair 4, -1. Stored in 64 bits without a sign it becomes 2^32 - 1.
    EXPECT_EQ(counters.GetRegister(12), 4294967295LL);  // -1 taken as unsigned 32 bits
    EXPECT_EQ(Counter(173), 7);                         // linked to register 8
    // "AR07" has a pair for reason 2 only, so it keeps its two tickets until the daily reset.
    EXPECT_EQ(counters.GetRegister(7), 2);

    counters.ResetAR(RESET_DAILY);
    EXPECT_EQ(counters.GetRegister(7), 0);
    EXPECT_EQ(counters.GetRegister(12), 0);
    // A reset need not mean zero: the pair 2, 100 sets this register to 100, while register 87 has
    // no pair and keeps its 1.
    EXPECT_EQ(counters.GetRegister(88), 100);
    EXPECT_EQ(counters.GetRegister(87), 1);
    EXPECT_EQ(counters.GetRegister(250), 0);
    EXPECT_EQ(Counter(173), 0);

    // Reads the reset value back from disk, which shows that ResetAR saved it.
    CFinancialCounter restarted(6);
    ASSERT_EQ(restarted.Start(), 0);
    EXPECT_EQ(restarted.GetRegister(88), 100);
}

TEST_F(FinancialCounterTest, WithoutMaintenanceCountersResetOnlySaves) {
    // Emptied before Start, so the counters are missing from the beginning.
    mode.components.clear();
    CFinancialCounter counters(6);
    ASSERT_EQ(counters.Start(), 0);
    BookSales(counters);
    counters.ResetAR(RESET_DAILY);
    ExpectSalesTotals(counters);
    EXPECT_EQ(Counter(173), 0);  // the refused-token booking needs the counters too
}

TEST_F(FinancialCounterTest, AnyComponentOfferingTheCountersInterfaceStandsBehindTheirId) {
    RecordingCounters fake;
    // Replaces the real counters by another class. Only the interface behind the id may matter,
    // not the concrete type.
    mode.components[MAINTENANCE_COUNTER_COMP] = &fake;
    CFinancialCounter counters(6);
    ASSERT_EQ(counters.Start(), 0);
    EXPECT_EQ(counters.SetFinancialReport(TokenIssue(20, 311, 1, 1, 2, 999)), 0);
    counters.ResetAR(RESET_TOKEN_DUMP);
    // The first entry is the refused ticket of the sale, the second the pair 4, 7 of register 8.
    // The other register reset by this reason is not linked and sends nothing.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"173+1", "173=7"}));
    EXPECT_EQ(Counter(173), 0);  // the real counters saw nothing
}

}  // namespace
