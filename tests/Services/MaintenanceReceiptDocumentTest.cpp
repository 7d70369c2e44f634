// The receipt document, its lines and the header, printed on the simulated printer.
#include <gtest/gtest.h>

#include <vector>

#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"
#include "Services/maintenancereceipt/MaintenanceReceiptDocument.h"
#include "Services/maintenancereceipt/MaintenanceReceiptHeader.h"
#include "tests/Services/MaintenanceReceiptFixture.h"

namespace {

using receipttest::MaintenanceReceiptFixture;

// Checks where receipt lines and header lines land on paper and what a layout string turns into.
// StartReceipts comes first in the page tests, because it starts the printer and loads the texts;
// then a document or header is built and handed as a callback to PrintOnPage. The page the
// simulator wrote is compared with rows of x, y, size and text. A document that prints something
// is as high as its lines plus 10, the sum of the spacings 6 and 4.
class MaintenanceReceiptDocumentTest : public MaintenanceReceiptFixture {
protected:
    // Prints `document` on a page of its own; the y reached is the paper length.
    std::int32_t PrintOnPage(const std::function<bool(std::int32_t&, std::int32_t&)>& print) {
        EXPECT_EQ(m_printer->PrintNewPage(), 0);
        std::int32_t x = 0;
        std::int32_t y = 0;
        print(x, y);
        // The length can only be set here: y is known once the callback has moved it, and
        // PrintPage then ends the page with that length.
        EXPECT_EQ(m_printer->SetPaperLength(static_cast<std::uint32_t>(y)), 0);
        EXPECT_EQ(m_printer->PrintPage(), 0);
        return y;
    }
};

TEST_F(MaintenanceReceiptDocumentTest, LineLayoutsAsThePageLaysThem) {
    StartReceipts("");
    MaintenanceReceiptDocument document;
    const std::vector<ReceiptValue> five = {std::int32_t{5}};
    // Four parts are a text, the x of a second text, that text and the size: "Total" at 0 and "5"
    // at 300, both in 24.
    document.AddLine("Total, 300, %d, 24", five);
    document.AddLine("a, b, c");       // three parts
    document.AddLine("Count %d", {});  // no value for %d
    document.AddLine("|word|");        // blanks at both ends
    document.AddLine("Size, 30");      // two parts
    document.AddLineWithSize("%s", 22, std::vector<ReceiptValue>{"big"});
    document.AddEmptyLine();
    document.NewLine().AddText("left, 0", {});
    document.NewLine();  // nothing to print
    // AddText reads its parts differently from AddLine: three parts are a text, its x and its
    // size, so "%d, 10, 26" is valid here, and four parts give the error text. Both pieces share y
    // 176.
    ReceiptLine& pair = document.NewLine();
    pair.AddText("%d, 10, 26", five);
    pair.AddText("one, two, three, four", {});
    const std::int32_t y = PrintOnPage([&](std::int32_t& x, std::int32_t& y) { return document.Print(x, y); });
    // Nine lines have a height; the line left without text adds nothing, and the last 10 is the
    // closing spacing.
    EXPECT_EQ(y, 24 + 20 + 20 + 20 + 30 + 22 + 20 + 20 + 26 + 10);
    EXPECT_EQ(Page(1), Golden(y, {"0 0 24 Total", "300 0 24 5", "0 24 20 Line Error", "0 44 20 line error",
                                  "0 64 20  word ", "0 84 30 Size", "0 114 22 big", "0 136 20  ", "0 156 20 left",
                                  "10 176 26 5", "0 176 26 Line Error"}));
    // The printer's own size is back after each text.
    EXPECT_EQ(m_printer->GetTextSize(), 20);
}

TEST_F(MaintenanceReceiptDocumentTest, AnEmptyDocumentLeavesYUnchanged) {
    StartReceipts("");
    MaintenanceReceiptDocument empty;
    std::int32_t x = 0;
    std::int32_t y = 77;
    // The closing 10 is not added when there was nothing to print, and that still counts as
    // success.
    EXPECT_TRUE(empty.Print(x, y));
    EXPECT_EQ(y, 77);
    // Without a printer service nothing prints either.
    MaintenanceReceiptDocument detached(nullptr);
    detached.AddLine("text");
    EXPECT_TRUE(detached.Print(x, y));
    EXPECT_EQ(y, 77);
    MaintenanceReceiptDocument one;
    one.AddLine("text");
    // One line of size 20 plus the closing 10.
    EXPECT_EQ(PrintOnPage([&](std::int32_t& px, std::int32_t& py) { return one.Print(px, py); }), 30);
}

TEST_F(MaintenanceReceiptDocumentTest, HeaderOfABillBoxExtractionWithTheUnauthorisedAlarm) {
    StartReceipts(
        "TitleBillBoxExtraction=Bill box extraction\nUnauthorizedTitle=UNAUTHORISED\n"
        "EquipementId=Equipment %d\nKivNumTxNum=Tx %I64u\n");
    m_mode.alarms.Set(RORORODUZ_COMP, 18, 1);
    // The number is 2 * 4294967296 + 7 = 8589934599, so a value cut to 32 bits would print as 7.
    ASSERT_EQ(
        m_mode.counters.SetValue64(MaintenanceReceiptHeader::kCounterTransaction, (std::int64_t{2} << 32) | 7, false),
        0);
    MaintenanceReceiptHeader header(MAINT_ACTION_BILL_BOX_EXTRACTION);
    header.Generate();
    const std::int32_t y = PrintOnPage([&](std::int32_t& x, std::int32_t& y) { return header.Print(x, y); });
    EXPECT_EQ(Page(1), Golden(y, {"0 0 20 UNAUTHORISED", "0 20 20 Bill box extraction", "0 40 20  ",
                                  "0 60 20 Equipment 0", "0 80 20 Tx 8589934599"}));
    // The other kinds' alarms do not count, nor a cleared one.
    m_mode.alarms.Set(RORORODUZ_COMP, 18, 0);
    // Alarm 11 is raised while the kind is still the bill box extraction, so the title must move
    // back to the first line.
    m_mode.alarms.Set(RORORODUZ_COMP, 11, 1);
    header.Generate();
    EXPECT_EQ(header.GetLines().GetLines().front().GetTexts().front().text, "Bill box extraction");
}

TEST_F(MaintenanceReceiptDocumentTest, HeaderIdentificationLinesByKind) {
    StartReceipts(
        "TitleMaintenanceEnd=End\nEquipementId=Eq %d\nKivNumTxNum=Tx %d %d\nOperatorId=Agent %d\n"
        "LastCheckoutDateAndTime=Last %s %s\nCheckoutDateAndTime=Now %s %s\n");
    // Counter 53 supplies the 9 of the "Tx" line; 1009 and 1010 supply the previous and the
    // present checkout times, an hour apart.
    ASSERT_EQ(m_mode.counters.SetValue64(53, 9, false), 0);
    ASSERT_EQ(m_mode.counters.SetValue64(1009, receipttest::kNow - 3600, false), 0);
    ASSERT_EQ(m_mode.counters.SetValue64(1010, receipttest::kNow, false), 0);
    MaintenanceReceiptHeader header(MAINT_ACTION_CHECKOUT_PRINT);
    header.SetAgentId(1234);
    header.Generate();
    const std::int32_t y = PrintOnPage([&](std::int32_t& x, std::int32_t& y) { return header.Print(x, y); });
    EXPECT_EQ(Page(1),
              Golden(y, {"0 0 20 End", "0 20 20  ", "0 40 20 Eq 0", "0 60 20 Tx 9 0", "0 80 20 Agent 1234",
                         "0 100 20 Last 2024/03/05 - 06:08:09", "0 120 20 Now 2024/03/05 - 07:08:09", "0 140 20  "}));
    // Agent 0 has no operator line; kind 1 has only its title; kind -1 nothing.
    header.SetAgentId(0);
    // SetAgentId and SetKind are followed by Generate, which replaces the lines instead of
    // appending: the count goes from 8 to 7, then 2, then 0.
    header.Generate();
    EXPECT_EQ(header.GetLines().GetLines().size(), 7u);
    header.SetKind(MAINT_ACTION_MAINTENANCE_END);
    header.Generate();
    EXPECT_EQ(header.GetLines().GetLines().size(), 2u);
    header.SetKind(-1);
    header.Generate();
    EXPECT_TRUE(header.GetLines().GetLines().empty());
}

TEST_F(MaintenanceReceiptDocumentTest, HeaderCopiesAndLongTexts) {
    StartReceipts("");
    MaintenanceReceiptHeader header(50);
    header.SetStationName(std::string(70, 's'));
    header.SetExtra(9);
    header.SetAgentId(3);
    // A name of 70 characters is cut to the limit.
    EXPECT_EQ(header.GetStationName().size(), MaintenanceReceiptHeader::kTextChars);
    MaintenanceReceiptHeader assigned;
    assigned = header;
    EXPECT_EQ(assigned.GetKind(), 50);
    EXPECT_EQ(assigned.GetAgentId(), 3);
    // The target keeps the -1 it was built with, while the copy constructor below does take the 9.
    EXPECT_EQ(assigned.GetExtra(), -1);  // assignment leaves the extra value
    const MaintenanceReceiptHeader copied(header);
    EXPECT_EQ(copied.GetExtra(), 9);
}

}  // namespace
