// The token insertion, token dump and coin dump report sections of the
// maintenance receipts, as the simulated printer lays their pages.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "KivCore/IApplicationInfo.h"
#include "Services/maintenancereceipt/CDumpMoreStatus.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"
#include "Services/maintenancereceipt/CTokenDumpAction.h"
#include "Services/maintenancereceipt/CTokenInsertAction.h"
#include "Services/maintenancereceipt/MaintenanceReceiptFactory.h"
#include "tests/Services/MaintenanceReceiptFixture.h"

namespace {

// Prints maintenance receipts and compares the rows read back from the page with the expected
// ones. A test stores its counters first, then hands Print an action built from sample values;
// Print puts it on the receipt, prints it and returns the rows. The figures for what is held at
// the end come out equal to the counters, so those must be set before Print runs. The comparisons
// look at the end of the page or pick out the Container rows, which leaves the rows of the header
// out of the check.
class AgentApplication : public receipttest::NoComponent, public IApplicationInfo {
public:
    int GetDeviceId() override { return 0; }
    // Comes back on the page as the row "Operator 42", through the text "Operator %d".
    std::int32_t GetAgentId() override { return 42; }
};

// One key=text pair a line, with printf-style placeholders whose order and types must fit the
// values put in. What follows the comma in the hopper, drum and coin box texts does not appear in
// the rows: "Hopper %d of %.1f, 0" gives "Hopper 1 of 1.0".
constexpr const char* kTexts =
    "TitleTokenInsertion=Token insertion\nTitleTokenDump=Token dump\nTitleDumpMoreReport=Coin dump\n"
    "OperatorId=Operator %d\nDateAndTime=Now %s\n"
    "IntroducedQtyTitle=Introduced\nIntroducedQty=Container %d: %d\nTotalQtyTitle=Held now\n"
    "TotalQty=Container %d holds %d\nInitialQty=Before\nTokenDumpCount=Dumped\nTokenFinalQtyTitle=After\n"
    "CoinDumpInitialQty=Before\nCoinDumpCount=Dumped\nCoinDumpFinalQty=After\nCoinBoxFinalQty=Coin box\n"
    "HopperCountLabel=Hopper %d of %.1f, 0\nRecyclerCountLabel=Drum %d of %.1f, 0\nHopperCountValue=%d, 300\n"
    "CoinBoxItemLabel=%.1f, 0\nCoinBoxItemValue=x %d, 200\nCoinBoxCount=Total %d %.1f\n";

class TokenReceiptSectionsTest : public receipttest::MaintenanceReceiptFixture {
protected:
    // The application is registered before the receipt is activated, so that the operator row can
    // find its agent id. The mode gets the address of a member, which therefore has to stay in
    // place for the whole test.
    void SetUp() override {
        StartReceipts(kTexts);
        UseSectionParameters();
        m_mode.components[APPLICATION_COMP] = &m_application;
        m_receipt.Activate(m_printer.get());
    }
    // A failed ASSERT leaves this helper, not the test that called it; the test is marked failed
    // but runs on.
    void SetCounter(int index, std::int64_t value) { ASSERT_EQ(m_mode.counters.SetValue64(index, value, false), 0); }
    // The texts of the first page, row by row, the date's clock left out.
    std::vector<std::string> Print(std::unique_ptr<IAction> action) {
        m_receipt.PushAction(std::move(action));
        m_receipt.SetHeader(MaintenanceReceiptHeader(-1));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(m_receipt.Print());
        std::vector<std::string> texts;
        std::istringstream page(Page(1));
        std::string row;
        // Drops the first line of the page text, which is not among the rows compared.
        std::getline(page, row);
        while (std::getline(page, row)) {
            // The text is what follows the last tab. In a row without a tab rfind gives npos, and
            // npos + 1 wraps to 0, so the whole row is kept.
            const std::size_t tab = row.rfind('\t');
            const std::string text = row.substr(tab + 1);
            // The date row changes with the clock, so it is cut down to a fixed word that can be
            // compared.
            texts.push_back(text.rfind("Now ", 0) == 0 ? "Now" : text);
        }
        return texts;
    }

    AgentApplication m_application;
    CMaintenanceReceiptPrinter m_receipt;
};

// The 500 tokens go to container 2, named by the second value, and container 1 still gets its row
// with 0. The held figures are those of counters 140 and 141, not a sum made from the insertion.
TEST_F(TokenReceiptSectionsTest, FiveHundredTokensIntoTheSecondContainer) {
    SetCounter(140, 80);
    SetCounter(141, 500);
    const auto rows = Print(std::make_unique<CTokenInsertAction>(TokenInsertValues{7, 2, 1234, 0, 500, 0}));
    const std::vector<std::string> tail = {
        "Operator 42",      "Now", " ",        "Introduced",           "Container 1: 0",
        "Container 2: 500", " ",   "Held now", "Container 1 holds 80", "Container 2 holds 500"};
    // Stops the test on a short page; the subtraction below would otherwise reach before the first
    // row.
    ASSERT_GE(rows.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(rows.end() - static_cast<long>(tail.size()), rows.end()), tail);
}

TEST_F(TokenReceiptSectionsTest, TheFirstContainerComesFirst) {
    const auto rows = Print(std::make_unique<CTokenInsertAction>(TokenInsertValues{7, 1, 1234, 0, 300, 0}));
    std::vector<std::string> introduced;
    // The colon tells the two kinds of row apart: "Container 1: 300" is kept, "Container 1 holds
    // 0" is not.
    for (const std::string& row : rows)
        if (row.rfind("Container ", 0) == 0 && row.find(':') != std::string::npos) introduced.push_back(row);
    EXPECT_EQ(introduced, (std::vector<std::string>{"Container 1: 300", "Container 2: 0"}));
}

// The requested quantities are printed as the ones before the dump. The counters are set to agree
// with the values: 120 - 120 leaves 0 in container 1 and 250 - 220 leaves 30 in container 2.
TEST_F(TokenReceiptSectionsTest, ATokenDumpFromTheInitialQuantitiesToWhatIsLeft) {
    SetCounter(140, 0);
    SetCounter(141, 30);
    TokenDumpValues values;
    values.dumpingHopper = 3;
    values.requested = {120, 250};
    values.dumped = {120, 220};
    const auto rows = Print(std::make_unique<CTokenDumpAction>(values));
    const std::vector<std::string> tail = {"Before", "Container 1: 120", "Container 2: 250", " ",
                                           "Dumped", "Container 1: 120", "Container 2: 220", " ",
                                           "After",  "Container 1: 0",   "Container 2: 30"};
    ASSERT_GE(rows.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(rows.end() - static_cast<long>(tail.size()), rows.end()), tail);
}

TEST_F(TokenReceiptSectionsTest, ACoinDumpReportCountsTheCoinBoxInCoinsAndValue) {
    // These four counters fill the "After" rows: 601 and 602 for hoppers 1 and 2, 607 and 608 for
    // drums 1 and 2.
    SetCounter(601, 1);
    SetCounter(602, 2);
    SetCounter(607, 3);
    SetCounter(608, 4);
    // Coin box counts: 3 coins of 0.5 in counter 370 and 7 of 1.0 in 371. The total row is thus 3
    // + 7 = 10 coins and 1.5 + 7.0 = 8.5 in value.
    SetCounter(370, 3);
    SetCounter(371, 7);
    DumpMoreValues values;
    // The quantities before the dump, drums first: entries 1 and 2 are drums 1 and 2, entries 3
    // and 4 are hoppers 1 and 2. Hence 13 beside hopper 1 and 11 beside drum 1.
    values.dumpList = {0, 11, 12, 13, 14, 0, 0, 0};
    // The dumped counts are in another order than the list above, drum and hopper by turns: 21 is
    // drum 1, 22 hopper 1, 23 drum 2, 24 hopper 2. Distinct numbers make a mixed-up index show in
    // the rows.
    const std::int32_t dumped[8] = {21, 22, 23, 24, 0, 0, 0, 0};
    std::memcpy(values.report.data(), dumped, sizeof dumped);
    const auto rows = Print(std::make_unique<CDumpMoreStatus>(values));
    // Each hopper and drum row is its label then its count; the coin box ends with the total.
    const std::vector<std::string> tail = {"Before",   "Hopper 1 of 1.0",
                                           "13",       "Hopper 2 of 0.5",
                                           "14",       "Drum 1 of 1.0",
                                           "11",       "Drum 2 of 0.5",
                                           "12",       " ",
                                           "Dumped",   "Hopper 1 of 1.0",
                                           "22",       "Hopper 2 of 0.5",
                                           "24",       "Drum 1 of 1.0",
                                           "21",       "Drum 2 of 0.5",
                                           "23",       " ",
                                           "After",    "Hopper 1 of 1.0",
                                           "1",        "Hopper 2 of 0.5",
                                           "2",        "Drum 1 of 1.0",
                                           "3",        "Drum 2 of 0.5",
                                           "4",        " ",
                                           "Coin box", "1.0",
                                           "x 7",      "0.5",
                                           "x 3",      "Total 10 8.5"};
    ASSERT_GE(rows.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(rows.end() - static_cast<long>(tail.size()), rows.end()), tail);
}

}  // namespace
