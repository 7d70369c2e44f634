// The checkout totals (live and from the checkout history), the recycler
// replenishment and counting sections and the token trash box reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Data/CHistories.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IApplicationInfo.h"
#include "Services/maintenancereceipt/CCheckoutSections.h"
#include "Services/maintenancereceipt/CRecyclerSections.h"
#include "Services/maintenancereceipt/MaintenanceReceiptFactory.h"
#include "tests/Services/MaintenanceReceiptFixture.h"
#include "tests/Services/ReceiptSectionFakes.h"

namespace {

using receipttest::FakeCash;
using receipttest::FakeFinancial;
using receipttest::NoComponent;

// Runs receipt actions on fake components and real counters and compares the document lines they
// generate. StartWith has to come first in a test: it loads the text templates and puts the cash,
// agent and financial fakes into the mode's component table. Counters, registers, history records
// or event data are filled in next, and Generated then builds the document and returns its lines.
// The fakes stay members of the test fixture, so a register set after StartWith is still seen by
// the action.
class FakeAgent : public NoComponent, public IApplicationInfo {
public:
    int GetDeviceId() override { return 0; }
    std::int32_t GetAgentId() override { return agent; }
    std::int32_t agent = 4711;
};

// A label such as "Hopper %d of %.1f, 0" and its value "x %d, 200" come back from LinesOf as one
// line joined by a plus sign, "Hopper 1 of 1.0+x 4". The number after the comma is not printed.
constexpr const char* kTotalsTexts =
    "TotalTokenSaleAmount=Token sales %.1f\nTotalCoinReceiveAmount=Coins in %.1f\nTotalAddCoin=Coins added\n"
    "TotalAddBanknote=Notes added\nHopperCountLabel=Hopper %d of %.1f, 0\nHopperCountValue=x %d, 200\n"
    "BankNoteHopperCountValue=n %d, 200\nTotalCountLabel=Total, 0\nTotalAmountValue=%.1f, 200\n"
    "TotalSaleToken=Tokens sold %d %d\nKivNumTxNum=Tx %d %d\nOperatorId=Agent %d\nTotalAddToken=Tokens added\n"
    "TokenHopperCountLabel=Token hopper %d, 0\n";

class CheckoutSectionsTest : public receipttest::MaintenanceReceiptFixture {
protected:
    void StartWith(const std::string& texts) {
        StartReceipts(texts);
        UseSectionParameters();
        m_mode.components[RORORODUZ_COMP] = &m_cash;
        m_mode.components[APPLICATION_COMP] = &m_agent;
        m_mode.components[FINANCIAL_COUNTER_COMP] = &m_financial;
    }
    // ASSERT_EQ returns from this helper alone, so a counter that cannot be set marks the test as
    // failed but does not end it.
    void SetCounter(int index, std::int32_t value) { ASSERT_EQ(m_mode.counters.SetValue(index, value, false), 0); }
    // Lines are returned by value, so a second Generate on the same action leaves the earlier
    // result intact for comparison. The reference cast throws std::bad_cast for an action that is
    // not built on CReceiptActionBase.
    static std::vector<std::string> Generated(IAction& action) {
        action.Generate();
        return LinesOf(dynamic_cast<CReceiptActionBase&>(action).GetDocument());
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Values 192 and 220 carry the first and last row wanted, counted from 1 at the newest
    // checkout.
    static CKIVEvent Rows(std::int32_t first, std::int32_t last) {
        return ScreenEvent(419, {{184, 1}, {192, first}, {212, 1}, {220, last}});
    }
    // Figures lie in the record as consecutive 8-byte values: number 7 (byte 56) is printed as
    // tokens sold, number 171 (byte 1368) as the first hopper's count. They are copied with memcpy
    // because the byte array promises no alignment for a 64-bit integer.
    static CheckoutHistoryRecord Checkout(std::uint32_t transaction, std::int64_t tokensSold) {
        CheckoutHistoryRecord record;
        record.m_transactionNumber[0] = transaction;
        std::memcpy(record.m_checkout.data() + 8 * 7, &tokensSold, sizeof tokensSold);
        const std::int64_t coins = 4;
        std::memcpy(record.m_checkout.data() + 8 * 171, &coins, sizeof coins);
        return record;
    }

    FakeCash m_cash;
    FakeAgent m_agent;
    FakeFinancial m_financial;
};

TEST_F(CheckoutSectionsTest, TheLiveTotalsReadTheAuditRegistersAndTheCounters) {
    StartWith(kTotalsTexts);
    // Amounts are held in tenths, so register 12 with 250 prints as 25.0 and counter 558 with 120
    // as 12.0. Register 7 is a plain count and prints as 3.
    m_financial.registers = {{12, 250}, {7, 3}};
    SetCounter(558, 120);
    SetCounter(1022, 4);
    SetCounter(1023, 6);
    // These two counts are added up in the last total checked below: 5 + 7 gives "Total+n 12".
    SetCounter(1016, 5);
    SetCounter(1017, 7);
    const std::unique_ptr<IAction> live = CreateMaintenanceAction(MAINT_ACTION_CHECKOUT_PRINT);
    ASSERT_NE(live, nullptr);
    EXPECT_STREQ(MaintenanceTitleKey(live->GetActionCode()), "TitleMaintenanceEnd");
    const std::vector<std::string> lines = Generated(*live);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Token sales 25.0");
    EXPECT_TRUE(Has(lines, "Coins in 12.0"));
    // 4 coins of 1.0 and 6 of 0.5.
    EXPECT_TRUE(Has(lines, "Hopper 1 of 1.0+x 4"));
    EXPECT_TRUE(Has(lines, "Hopper 2 of 0.5+x 6"));
    EXPECT_TRUE(Has(lines, "Total+7.0"));
    // Without the cassettes' note values the banknote labels and totals are 0.
    const auto notes = std::find(lines.begin(), lines.end(), "Notes added");
    // "Total" lines occur in several sections, so the banknote lines are found by their distance
    // from the header: two hoppers at +1 and +2, the total at +3. The assertion keeps the iterator
    // from being dereferenced at the end.
    ASSERT_NE(notes, lines.end());
    EXPECT_EQ(*(notes + 1), "Hopper 1 of 0.0+n 0");
    EXPECT_EQ(*(notes + 3), "Total+0.0");
    EXPECT_TRUE(Has(lines, "Tokens sold 3 0"));
    EXPECT_TRUE(Has(lines, "Total+n 12"));

    // Face values are in tenths too: 100 is 10.0 and 500 is 50.0. The file appears after the first
    // Generate, so the same action must read it again. With 2 and 1 notes the total is 2 x 10.0 +
    // 1 x 50.0 = 70.0.
    m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                     "[BankNote_Dispenser]\nCassette_FacialValue_1=100\nCassette_FacialValue_2=500\n");
    SetCounter(1026, 2);
    SetCounter(1027, 1);
    const std::vector<std::string> again = Generated(*live);
    EXPECT_TRUE(Has(again, "Hopper 2 of 50.0+n 1"));
    EXPECT_TRUE(Has(again, "Total+70.0"));
    // Generating again rebuilds the same number of lines.
    EXPECT_EQ(again.size(), lines.size());
}

TEST_F(CheckoutSectionsTest, TheHistoryPrintsTheChosenStoredCheckoutsNewestFirst) {
    StartWith(kTotalsTexts);
    CHistories histories;
    for (std::uint32_t n = 1; n <= 3; ++n) {
        // Adding 2 to the 32nd power puts a 1 in the upper half of the count, so record 2 must
        // print "Tokens sold 2 1", low half first.
        CheckoutHistoryRecord record = Checkout(100 + n, (std::int64_t{1} << 32) + n);
        record.m_agentId = static_cast<std::int32_t>(n);
        histories.Checkouts().Add(record);
    }
    // Keeps just the two lines that identify a record, so one comparison proves both which records
    // were printed and in what order. rfind with position 0 is a starts-with test.
    const auto numbers = [](const std::vector<std::string>& lines) {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.rfind("Tx ", 0) == 0 || line.rfind("Tokens sold", 0) == 0) found.push_back(line);
        return found;
    };
    CCheckoutHistoryAction history(&histories);
    // Before an event has named the rows, nothing is chosen and the document stays empty.
    EXPECT_TRUE(Generated(history).empty());
    history.SetEventData(Rows(2, 3));
    const std::vector<std::string> lines = Generated(history);
    EXPECT_EQ(numbers(lines), (std::vector<std::string>{"Tx 102 0", "Tokens sold 2 1", "Tx 101 0", "Tokens sold 1 1"}));
    // The agent comes from the stored record; the running agent of the fake would have printed
    // 4711.
    EXPECT_EQ(lines[1], "Agent 2");
    // Counts of a record print as two halves, amounts from them as money.
    EXPECT_TRUE(Has(lines, "Hopper 1 of 1.0+x 4"));
    EXPECT_TRUE(Has(lines, "Total+4.0"));
    // A range that begins behind the three stored records and one whose first row is after its
    // last both print no record.
    for (const auto& [first, last] : {std::pair{4, 9}, std::pair{3, 2}}) {
        history.SetEventData(Rows(first, last));
        EXPECT_TRUE(numbers(Generated(history)).empty()) << first << " " << last;
    }
}

TEST_F(CheckoutSectionsTest, TheTrashBoxResetAlwaysEndsAtZero) {
    StartWith(
        "OperatorId=Agent %d\nTrashBoxResetInitialQty=Before\nTrashBoxResetFinalQty=After\n"
        "TrashBoxResetItem=%d\n");
    SetCounter(118, 37);
    CRestTokenTrashAction reset;
    // With no count handed over, the initial quantity is read from counter 118. The final quantity
    // prints as 0 although that counter still holds 37.
    EXPECT_EQ(Generated(reset), (std::vector<std::string>{"Agent 4711", " ", "Before", "37", " ", "After", "0"}));
    // The count taken before the counter was cleared.
    SetCounter(118, 0);
    // A count handed over takes precedence over the counter, which is already 0 here.
    reset.SetCountBeforeReset(37);
    EXPECT_EQ(Generated(reset)[3], "37");
}

TEST_F(CheckoutSectionsTest, AReplenishmentPrintsItsDrumsAndIsRecordedOnce) {
    StartWith(
        "TransactionNumberLabel=Tx %d\nReplenishmentRecycler=Drum %d of %d: %d\n"
        "ReplenishmentRecyclerInserted=Inserted\nReplenishmentTotalAmount=Inserted %d\n"
        "ReplenishmentGrandTotalAmount=Grand %d\n");
    SetCounter(53, 9);
    CHistories histories;
    // Drum 1: coin type 1 (10 tenths), 30 in it; drum 2 of type 16: no face value, left out of the total.
    SetCounter(613, 1);
    SetCounter(607, 30);
    SetCounter(614, 16);
    SetCounter(608, 50);
    // A row describes one drum: column 2 is the face value, column 3 the count before and column 4
    // the count after. Drum 1 gained 30 - 10 = 20 and drum 2 gained 50 - 0 = 50, so the inserted
    // total is 20 x 10 + 50 x 10 = 700.
    std::int32_t report[4][5] = {};
    report[0][2] = 10;
    report[0][3] = 10;
    report[0][4] = 30;
    report[1][2] = 10;
    report[1][3] = 0;
    report[1][4] = 50;
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(38);
    ASSERT_EQ(event.AddData(26, report, sizeof report), 0);
    const std::unique_ptr<IAction> action = CreateMaintenanceAction(MAINT_ACTION_RECYCLER_REPLENISHMENT, &histories);
    ASSERT_NE(action, nullptr);
    action->SetEventData(event);
    const std::vector<std::string> lines = Generated(*action);
    EXPECT_EQ(lines[0], "Tx 9");
    EXPECT_TRUE(Has(lines, "Drum 1 of 10: 20"));
    // The printed face value follows the coin type in the counters, hence 0 for type 16, while the
    // inserted total uses the value in the report. The grand total is therefore 30 x 10 = 300.
    EXPECT_TRUE(Has(lines, "Drum 2 of 0: 50"));
    EXPECT_TRUE(Has(lines, "Inserted 700"));
    EXPECT_TRUE(Has(lines, "Grand 300"));
    (void)Generated(*action);
    std::vector<EventHistoryRecord> records;
    histories.Events().GetAll(records);
    // Generate has run twice by now, yet the replenishment was stored a single time.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].recordType, 3);
    EXPECT_EQ(records[0].agentId, 4711);
    EXPECT_EQ(records[0].transactionNumber[0], 9u);
    EXPECT_EQ(records[0].drumFinalCounts[1], 50);
    EXPECT_EQ(records[0].insertedTotal, 700);
    EXPECT_EQ(records[0].grandTotal, 300);

    // Without its label the number stays out of the record; an unreadable report is code -1.
    WriteTexts("ReplenishmentTotalAmount=Inserted %d\n");
    CRecyclerReplenishmentAction unlabelled(&histories);
    unlabelled.SetEventData(event);
    (void)Generated(unlabelled);
    // GetAll replaces the vector's earlier content, and index 0 is the newest record.
    histories.Events().GetAll(records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].transactionNumber[0], 0u);
    // The source and user type are right but the report under tag 26 is absent. The action gives
    // up its code, yet still generates a document with zero amounts.
    CKIVEvent empty(RORORODUZ_COMP, AUTO_EVENT);
    empty.SetUserType(38);
    CRecyclerReplenishmentAction unread(&histories);
    unread.SetEventData(empty);
    EXPECT_EQ(unread.GetActionCode(), MAINT_ACTION_NONE);
    EXPECT_TRUE(Has(Generated(unread), "Inserted 0"));
}

TEST_F(CheckoutSectionsTest, ACountingShowsEachDrumsResultText) {
    StartWith(
        "CoinBoxAmount=Box %d\nRecyclerCountLabel=Drum %d of %d, 0\nRecyclerCountValue=x %d, 200\n"
        "RecyclerResultLabel=Result %d, 0\nRecyclerResultValue=%s, 200\nRecyclerAmount=Amount %d\n");
    m_root.WriteFile("Data/MMI/MMI Agent/MMI_Maint_English.ini",
                     "[COIN_RECYCLER_COUNTING_GRID_RES]\nCOIN_RECYCLER_COUNTING_GRID_RES_0=failed\n"
                     "COIN_RECYCLER_COUNTING_GRID_RES_1=good\n");
    SetCounter(367, 55);
    std::uint8_t report[4][16] = {};
    for (std::int32_t j = 0; j < 4; ++j) {
        // These fields follow the result byte from offset 4: drum index, count and face value. The
        // amount is 5 x (10 + 20 + 30 + 40) = 500.
        const std::int32_t fields[3] = {j, 10 * (j + 1), 5};
        std::memcpy(&report[j][4], fields, sizeof fields);
    }
    // A non-zero byte means the drum failed and selects text 0, while a zero byte selects text 1.
    // Drum 2 therefore shows "failed" and its neighbours "good".
    report[1][0] = 1;
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(34);
    ASSERT_EQ(event.AddData(24, report, sizeof report), 0);
    const std::unique_ptr<IAction> action = CreateMaintenanceAction(MAINT_ACTION_COIN_RECYCLER_COUNTING);
    ASSERT_NE(action, nullptr);
    action->SetEventData(event);
    const std::vector<std::string> lines = Generated(*action);
    EXPECT_EQ(lines[0], "Box 55");
    EXPECT_TRUE(Has(lines, "Drum 2 of 5+x 20"));
    EXPECT_TRUE(Has(lines, "Result 1+good"));
    EXPECT_TRUE(Has(lines, "Result 2+failed"));
    EXPECT_TRUE(Has(lines, "Result 3+good"));
    EXPECT_TRUE(Has(lines, "Amount 500"));
}

}  // namespace
