// The cash-box insertion and extraction sections and the box-history section
// of the maintenance receipts, as the simulated printer lays their pages.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KivCore/IApplicationInfo.h"
#include "platform/Clock.h"
#include "Services/cash/RororoduzHopperInfo.h"
#include "Services/maintenancereceipt/BoxHistoryBlock.h"
#include "Services/maintenancereceipt/CBoxHistoryAction.h"
#include "Services/maintenancereceipt/CInsertExtractAction.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"
#include "Services/maintenancereceipt/MaintenanceReceiptFactory.h"
#include "tests/Services/MaintenanceReceiptFixture.h"

namespace {

using receipttest::kNow;

// Answers for the application component. The agent number is what the receipts print as the
// operator.
class AgentApplication : public receipttest::NoComponent, public IApplicationInfo {
public:
    int GetDeviceId() override { return 0; }
    std::int32_t GetAgentId() override { return agentId; }
    std::int32_t agentId = 1234;
};

// Each text is a key with a printf format. A number after a comma is the line's horizontal
// position, so "x %d, 200" prints at 200 beside its label at 0. The date formats receive the date
// with its dash first and the time second; DateAndTime takes just the first here, which keeps the
// time of a running clock out of the expected pages.
constexpr const char* kTexts =
    "TitleCoinBoxExtraction=Coin box extraction\nTitleBillBoxExtraction=Bill box extraction\n"
    "TitleHopperInsertion=Hopper insertion\nTitleDrumExtraction=Drum extraction\nTitleBillTrashBox=Bill trash box\n"
    "TitleBoxHistory=Box history\n"
    "OperatorId=Operator %d\nLastDateAndTime=Last %s %s\nDateAndTime=Now %s\n"
    "CoinBoxId=Coin box %d\nCoinBoxAmount=Content\nCoinBoxItemLabel=%.1f, 0\nCoinBoxItemValue=x %d, 200\n"
    "CoinBoxCount=Total %d %.1f\n"
    "NoteBoxId=Note box %d\nNoteBoxAmount=Notes\nNoteBoxItemLabel=%d, 0\nNoteBoxItemValue=x %d, 200\n"
    "NoteBoxCount=Total %d %.1f\nAddValueBillCount=Add-value bills %d\nAddValueBillValue=Add-value amount %.1f\n"
    "IntroducedQtyTitle=Introduced\nHoppersCount=In the hoppers\nHopperCountLabel=Hopper %d of %.1f, 0\n"
    "HopperCountValue=%d, 300\nBankNoteHopperCountValue=%d, 300\n"
    "RecyclerCountLabel=Drum %d of %d, 0\nRecyclerCountValue=%d, 300\nRecyclerAmount=Amount %d\n"
    "KivNumTxNum=Tx %d\n";

class BoxReceiptSectionsTest : public receipttest::MaintenanceReceiptFixture {
protected:
    void SetUp() override {
        // Texts, parameters and the two components are in place before the receipt is activated.
        // The component map holds plain pointers to fixture members, so they have to live as long
        // as the receipt may ask for them.
        StartReceipts(kTexts);
        UseSectionParameters();
        m_mode.components[RORORODUZ_COMP] = &m_cash;
        m_mode.components[APPLICATION_COMP] = &m_application;
        // The programs' clock at the fixture's time: the current date prints as 2024/03/05.
        platform::SystemTime utc{};
        // 23:08:09 UTC on 4 March prints as 07:08:09 on 5 March, the receipts' local time being
        // eight hours ahead.
        utc.wYear = 2024;
        utc.wMonth = 3;
        utc.wDay = 4;
        utc.wHour = 23;
        utc.wMinute = 8;
        utc.wSecond = 9;
        ASSERT_TRUE(platform::SetSystemTime(utc));
        m_receipt.Activate(m_printer.get());
    }
    // The clock set in SetUp would otherwise stay changed for later tests in the same process.
    void TearDown() override { platform::ResetClockOffsets(); }

    void SetCounter(int index, std::int64_t value) { ASSERT_EQ(m_mode.counters.SetValue64(index, value, false), 0); }

    // The cash service's event of a box put in (14) or taken out (15).
    static CKIVEvent BoxEvent(std::int16_t userType, const RororoduzHopperInfo& record) {
        CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
        event.SetUserType(userType);
        // The tag 14 names the hopper record inside the event and is used for insertions and
        // extractions alike. It is unrelated to the user type 14 of an insertion.
        EXPECT_EQ(event.AddData(14, &record, sizeof record), 0);
        return event;
    }
    static RororoduzHopperInfo Box(std::int32_t box, std::uint32_t serial,
                                   std::initializer_list<std::pair<std::int32_t, std::int32_t>> pairs = {}) {
        RororoduzHopperInfo record{};
        record.boxId = box;
        record.serialNumber = serial;
        // The count serves as the next free index and is raised in the same step. A pair holds a
        // denomination type and a number of items; the face value of a type comes from the cash
        // service.
        for (const auto& [type, count] : pairs) record.contents[record.contentCount++] = {type, count};
        return record;
    }
    // Prints the receipt of `kind` with its actions; the first page.
    std::string PrintAs(std::int32_t kind) {
        // The kind chooses the title alone; the sections come from the actions added before, so
        // the caller has to pass the kind that fits its box.
        m_receipt.SetHeader(MaintenanceReceiptHeader(kind));
        EXPECT_TRUE(m_receipt.Print());
        return Page(1);
    }

    receipttest::FakeCash m_cash;
    AgentApplication m_application;
    CMaintenanceReceiptPrinter m_receipt;
};

// An expected line reads x, y, height, text, and the page height is the bottom of the last line
// plus 10: 250 + 21 + 10 = 281. The total line is 21 high, the others 20. The section starts 10
// below the header block, at 70 when a transaction line is printed and at 50 when not.
TEST_F(BoxReceiptSectionsTest, ACoinBoxExtractionOfThreeDenominations) {
    // Face values are kept in tenths, so 20 is 2.0. Types 0 and 1 have the values 0.5 and 1.0
    // without being set here.
    m_cash.coins[2] = 20;
    // Counter 1007 holds the time of the previous coin box extraction; an hour before 07:08:09
    // prints as 06:08:09.
    SetCounter(1007, kNow - 3600);
    // Box 1 taken out is a coin box extraction. The serial number 77 is what prints as the coin
    // box number, not the box's own number.
    ASSERT_EQ(m_receipt.AddEventAction(BoxEvent(15, Box(1, 77, {{0, 4}, {1, 3}, {2, 2}}))), 0);
    // Face values as reals; 4 x 0.5 + 3 x 1.0 + 2 x 2.0 = 9.0 in 9 coins.
    EXPECT_EQ(PrintAs(MAINT_ACTION_COIN_BOX_EXTRACTION),
              Golden(281, {"0 0 20 Coin box extraction", "0 20 20  ", "0 40 20 Tx 0", "0 70 20 Coin box 77",
                           "0 90 20 Operator 1234", "0 110 20 Last 2024/03/05 - 06:08:09", "0 130 20 Now 2024/03/05 -",
                           "0 150 20  ", "0 170 20 Content", "0 190 20 0.5", "200 190 20 x 4", "0 210 20 1.0",
                           "200 210 20 x 3", "0 230 20 2.0", "200 230 20 x 2", "0 250 21 Total 9 9.0"}));
}

TEST_F(BoxReceiptSectionsTest, ABillBoxExtractionInWholeUnitsWithTheAddValueBills) {
    // 500 tenths are 50.0; the bill labels print as 50, without decimals, while the total keeps
    // one.
    m_cash.bills[2] = 500;
    // The bill box has its own counter for the previous extraction, 1008; 60 seconds earlier
    // prints as 07:07:09.
    SetCounter(1008, kNow - 60);
    // 1038 is a number of bills and prints as it is, while 1039 is an amount in tenths: 155 prints
    // as 15.5.
    SetCounter(1038, 3);
    SetCounter(1039, 155);
    // Box 0 is the bill box. These types give 100, 200 and 500 tenths from the cash service. The
    // 21-high total line at 250 moves the lines after it to odd positions, 271 onwards.
    ASSERT_EQ(m_receipt.AddEventAction(BoxEvent(15, Box(0, 88, {{0, 5}, {1, 2}, {2, 1}}))), 0);
    // 5 x 10 + 2 x 20 + 1 x 50 = 140.0 in 8 notes; the face values print as whole units.
    EXPECT_EQ(PrintAs(MAINT_ACTION_BILL_BOX_EXTRACTION), Golden(361, {"0 0 20 Bill box extraction",
                                                                      "0 20 20  ",
                                                                      "0 40 20 Tx 0",
                                                                      "0 70 20 Note box 88",
                                                                      "0 90 20 Operator 1234",
                                                                      "0 110 20 Last 2024/03/05 - 07:07:09",
                                                                      "0 130 20 Now 2024/03/05 -",
                                                                      "0 150 20  ",
                                                                      "0 170 20 Notes",
                                                                      "0 190 20 10",
                                                                      "200 190 20 x 5",
                                                                      "0 210 20 20",
                                                                      "200 210 20 x 2",
                                                                      "0 230 20 50",
                                                                      "200 230 20 x 1",
                                                                      "0 250 21 Total 8 140.0",
                                                                      "0 271 20  ",
                                                                      "0 291 20 Add-value bills 3",
                                                                      "0 311 20  ",
                                                                      "0 331 20 Add-value amount 15.5"}));
}

TEST_F(BoxReceiptSectionsTest, AThirdHopperInsertionShowsItsCountOnTheFirstPair) {
    // The stock printed under the second title comes from counters 601 and 602 as they stand; the
    // 250 items of the event are not added to them.
    SetCounter(601, 100);
    SetCounter(602, 40);
    // Box 4 fills the first pair and box 3 the second, so the higher box number comes first. The
    // other hopper of the pair still prints, with 0 introduced.
    RororoduzHopperInfo hopper = Box(4, 55);
    hopper.itemNumber = 250;
    // The unit value is in tenths as well, so 10 prints as 1.0.
    hopper.unitValue = 10;
    ASSERT_EQ(m_receipt.AddEventAction(BoxEvent(14, hopper)), 0);
    EXPECT_EQ(PrintAs(MAINT_ACTION_HOPPER_INSERTION),
              Golden(280, {"0 0 20 Hopper insertion", "0 20 20  ", "0 40 20 Tx 0", "0 70 20 Operator 1234",
                           "0 90 20 Now 2024/03/05 -", "0 110 20  ", "0 130 20 Introduced", "0 150 20 Hopper 1 of 1.0",
                           "300 150 20 250", "0 170 20 Hopper 2 of 0.5", "300 170 20 0", "0 190 20  ",
                           "0 210 20 In the hoppers", "0 230 20 Hopper 1 of 1.0", "300 230 20 100",
                           "0 250 20 Hopper 2 of 0.5", "300 250 20 40"}));
    // The second hopper (position 2) shows it on the second pair.
    CInsertExtractAction second(MAINT_ACTION_HOPPER_INSERTION);
    hopper.boxId = 3;
    // The action also works without a receipt: it takes the event, then Generate lays out its
    // lines.
    second.SetEventData(BoxEvent(14, hopper));
    second.Generate();
    const std::vector<std::string> lines = LinesOf(second.GetDocument());
    ASSERT_GE(lines.size(), 6u);
    // The unit value 10 still belongs to the record, but the labels keep the value of their own
    // position, 1.0 and 0.5.
    EXPECT_EQ(lines[4], "Hopper 1 of 1.0+0");
    EXPECT_EQ(lines[5], "Hopper 2 of 0.5+250");
    // 250 items of 10 tenths make 2500, the same for either position.
    EXPECT_EQ(second.GetAmount(), 2500);
}

// Box 7 prints as drum 3. Its unit value 20 and the amount 15 x 20 = 300 print undivided, unlike
// the coin and bill totals. Transaction, operator and dates are left out, so the page ends at 70 +
// 20 + 10 = 100.
TEST_F(BoxReceiptSectionsTest, ADrumPrintsItsPairAndAmountInTenths) {
    RororoduzHopperInfo drum = Box(7, 99);
    drum.itemNumber = 15;
    drum.unitValue = 20;
    ASSERT_EQ(m_receipt.AddEventAction(BoxEvent(15, drum)), 0);
    EXPECT_EQ(PrintAs(MAINT_ACTION_DRUM_EXTRACTION),
              Golden(100, {"0 0 20 Drum extraction", "0 20 20  ", "0 50 20 Drum 3 of 20", "300 50 20 15",
                           "0 70 20 Amount 300"}));
    // A drum takes no serial number.
    EXPECT_EQ(dynamic_cast<CInsertExtractAction&>(*m_receipt.GetFirstAction()).GetSerialNumber(), 0);
}

// Box 14 is the bill trash box. Its two counts come from counters 1004 and 1005, not from the
// event. Without the settings file both cassettes have the face value 0, but their lines still
// print.
TEST_F(BoxReceiptSectionsTest, ABillTrashBoxWithoutTheCashSettingsFile) {
    SetCounter(1004, 12);
    SetCounter(1005, 7);
    // Counter 1015 holds this box's previous extraction; 120 seconds earlier prints as 07:06:09.
    SetCounter(1015, kNow - 120);
    ASSERT_EQ(m_receipt.AddEventAction(BoxEvent(15, Box(14, 5))), 0);
    EXPECT_EQ(
        PrintAs(MAINT_ACTION_BILL_TRASH_BOX),
        Golden(220, {"0 0 20 Bill trash box", "0 20 20  ", "0 40 20 Tx 0", "0 70 20 Operator 1234",
                     "0 90 20 Last 2024/03/05 - 07:06:09", "0 110 20 Now 2024/03/05 -", "0 130 20  ",
                     "0 150 20 In the hoppers", "0 170 20 0", "200 170 20 x 12", "0 190 20 0", "200 190 20 x 7"}));
}

TEST_F(BoxReceiptSectionsTest, BanknoteHoppersTakeTheCassetteFaceValuesOfTheCashSettings) {
    // The cassette face values are in tenths, 100 for 10.0 and 500 for 50.0, and the file has to
    // be there before the actions are made.
    m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                     "[BankNote_Dispenser]\nCassette_FacialValue_1=100\nCassette_FacialValue_2=500\n");
    // 996 and 997 are the stock of cassettes 1 and 2, and 1014 is the time of the previous
    // cassette extraction.
    SetCounter(996, 30);
    SetCounter(997, 20);
    SetCounter(1014, kNow);
    // Box 11 is cassette 1 and box 12 is cassette 2. An insertion lists both cassettes twice, with
    // the event's count and with the stock.
    struct Case {
        std::int32_t box;
        std::int16_t userType;
        EMaintenanceActionCode code;
        std::vector<std::string> lines;
    };
    // The third case differs from the insertions: an extraction adds the previous time and prints
    // just the cassette taken out, with the event's 40 items and not the 20 of the stock counter.
    const Case cases[] = {
        {11,
         14,
         MAINT_ACTION_BANKNOTE_HOPPER_INSERTION,
         {"Operator 1234", "Now 2024/03/05 -", " ", "Introduced", "Hopper 1 of 10.0+40", "Hopper 2 of 50.0+0", " ",
          "In the hoppers", "Hopper 1 of 10.0+30", "Hopper 2 of 50.0+20"}},
        {12,
         14,
         MAINT_ACTION_BANKNOTE_HOPPER_INSERTION,
         {"Operator 1234", "Now 2024/03/05 -", " ", "Introduced", "Hopper 1 of 10.0+0", "Hopper 2 of 50.0+40", " ",
          "In the hoppers", "Hopper 1 of 10.0+30", "Hopper 2 of 50.0+20"}},
        {12,
         15,
         MAINT_ACTION_BANKNOTE_HOPPER_EXTRACTION,
         {"Operator 1234", "Last 2024/03/05 - 07:08:09", "Now 2024/03/05 -", " ", "In the hoppers",
          "Hopper 2 of 50.0+40"}},
    };
    for (const Case& c : cases) {
        RororoduzHopperInfo cassette = Box(c.box, 61);
        cassette.itemNumber = 40;
        // Kept equal to the face value in the settings file for the same cassette.
        cassette.unitValue = c.box == 11 ? 100 : 500;
        std::unique_ptr<IAction> action = CreateMaintenanceAction(c.code);
        ASSERT_NE(action, nullptr);
        action->SetEventData(BoxEvent(c.userType, cassette));
        action->Generate();
        // The cast to a reference throws if the factory made another class, which fails the test
        // instead of reading a wrong object.
        EXPECT_EQ(LinesOf(dynamic_cast<CInsertExtractAction&>(*action).GetDocument()), c.lines) << c.box;
    }
}

TEST_F(BoxReceiptSectionsTest, RecordsTheSectionRefusesOrCuts) {
    // Box 13 and boxes above 14 print nothing, under the code -1.
    for (const std::int32_t box : {13, 15, 40, -1}) {
        // The code given here is replaced by MAINT_ACTION_NONE as soon as a refused box arrives,
        // and Generate then leaves the document without lines.
        CInsertExtractAction action(MAINT_ACTION_COIN_BOX_EXTRACTION);
        action.SetEventData(BoxEvent(15, Box(box, 1, {{0, 1}})));
        EXPECT_EQ(action.GetActionCode(), MAINT_ACTION_NONE) << box;
        action.Generate();
        EXPECT_TRUE(action.GetDocument().GetLines().empty()) << box;
    }
    // Without tag 14, or from another component, nothing is taken.
    CInsertExtractAction untagged(MAINT_ACTION_COIN_BOX_EXTRACTION);
    CKIVEvent bare(RORORODUZ_COMP, AUTO_EVENT);
    bare.SetUserType(15);
    untagged.SetEventData(bare);
    CKIVEvent foreign = BoxEvent(15, Box(1, 9, {{0, 1}}));
    // The record itself is valid and would be accepted from the cash service; just the source
    // differs.
    foreign.SetSource(KIVMMI_COMP);
    untagged.SetEventData(foreign);
    EXPECT_EQ(untagged.GetEntryNumber(), 0);
    EXPECT_EQ(untagged.GetSerialNumber(), 0);
    // An event that is ignored leaves the code from the constructor, whereas a refused box number
    // changes it to -1.
    EXPECT_EQ(untagged.GetActionCode(), MAINT_ACTION_COIN_BOX_EXTRACTION);
    // A box of 20 pairs keeps its first 16, traced.
    RororoduzHopperInfo crowded = Box(1, 3);
    // Twenty pairs of one coin of type 0, which is worth 5 tenths.
    for (int i = 0; i < 20; ++i) crowded.contents[crowded.contentCount++] = {0, 1};
    CInsertExtractAction cut(MAINT_ACTION_COIN_BOX_EXTRACTION);
    cut.SetEventData(BoxEvent(15, crowded));
    EXPECT_EQ(cut.GetEntryNumber(), 16);
    // Dropped pairs do not count towards the amount either: 16 x 1 x 5 = 80 tenths, where all
    // twenty would give 100.
    EXPECT_EQ(cut.GetAmount(), 16 * 5);
    EXPECT_NE(Trace().find("the first 16 printed"), std::string::npos);
    // Without the cash service the face values and the amount are 0; the counts still print.
    m_mode.components.erase(RORORODUZ_COMP);
    CInsertExtractAction blind(MAINT_ACTION_COIN_BOX_EXTRACTION);
    blind.SetEventData(BoxEvent(15, Box(1, 4, {{0, 6}})));
    // The face value is asked of the cash service and the count is read from the event's record,
    // so without the service only the count remains.
    EXPECT_EQ(blind.GetFaceValues()[0], 0);
    EXPECT_EQ(blind.GetCounts()[0], 6);
    EXPECT_EQ(blind.GetAmount(), 0);
}

// The box-history sections.

BoxHistoryEntry Entry(std::uint32_t transaction, bool insertion, std::initializer_list<std::pair<int, int>> money) {
    // An entry that can be recognised on the page by its transaction number alone.
    BoxHistoryEntry entry{};
    // Transaction 5 gets box number 505, which shows whether both numbers on a page come from the
    // same entry.
    entry.serialNumber = 500 + transaction;
    entry.transactionNumber = transaction;
    entry.agentId = 42;
    entry.insertion = insertion ? 1 : 0;
    // One day before kNow for each entry, printed as 2024/03/04 07:08:09.
    entry.previousTime = static_cast<std::uint32_t>(kNow - 86400);
    // As many minutes before kNow as the transaction number: transaction 2 prints 07:06:09 and
    // transaction 19 prints 06:49:09.
    entry.operationTime = static_cast<std::uint32_t>(kNow - 60 * static_cast<std::int64_t>(transaction));
    for (const auto& [face, count] : money) {
        // The count is raised in the second statement alone, so a face value and its number of
        // items land at the same index.
        entry.facialValues[entry.denominationCount] = face;
        entry.counts[entry.denominationCount++] = count;
    }
    return entry;
}

// The action receives the history as raw bytes, and the length has to be exactly the size of the
// block: a block of another size is treated as empty.
std::vector<std::uint8_t> Bytes(const BoxHistoryBlock& block) {
    std::vector<std::uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

class BoxHistorySectionTest : public BoxReceiptSectionsTest {
protected:
    // The history texts: the operation's time in full, no previous time.
    void SetUp() override {
        // The base SetUp writes its own texts and activates the receipt, so the texts of this
        // class have to follow it to take effect.
        BoxReceiptSectionsTest::SetUp();
        WriteTexts(
            "TitleBoxHistory=Box history\nKivNumTxNum=Tx %d\nOperatorId=Operator %d\nDateAndTime=At %s %s\n"
            "IntroducedQtyTitle=Introduced\nHoppersCount=In the hoppers\nHopperCountLabel=Hopper %d of %.1f, 0\n"
            "BankNoteHopperCountValue=%d, 300\nNoteBoxId=Note box %d\nNoteBoxAmount=Notes\n"
            "NoteBoxItemLabel=%d, 0\nNoteBoxItemValue=x %d, 200\nNoteBoxCount=Total %d %.1f\nCoinBoxId=Coin box %d\n"
            "CoinBoxAmount=Coins\nCoinBoxItemLabel=%.1f, 0\nCoinBoxItemValue=x %d, 200\nCoinBoxCount=Total %d %.1f\n");
    }
    static CKIVEvent Rows(std::int32_t first, std::int32_t last) {
        // The first row travels under 192 and the last row under 220; the values under 184 and 212
        // stay at 1 in these tests.
        return ScreenEvent(419, {{184, 1}, {192, first}, {212, 1}, {220, last}});
    }
    int AddHistory(const BoxHistoryBlock& block, std::int32_t kind, std::int32_t first, std::int32_t last) {
        return m_receipt.AddBoxHistoryAction(Rows(first, last), Bytes(block), kind);
    }
    // The lines of a section of `kind` for rows first to last.
    std::vector<std::string> Lines(const BoxHistoryBlock& block, std::int32_t kind, std::int32_t first,
                                   std::int32_t last) {
        // Builds the section without a receipt. The rows come through the event, the block and the
        // kind through the extra data, and both have to be set before Generate.
        std::unique_ptr<IAction> action = CreateMaintenanceAction(MAINT_ACTION_BOX_HISTORY);
        action->SetEventData(Rows(first, last));
        action->SetExtraData(Bytes(block), kind);
        action->Generate();
        return LinesOf(dynamic_cast<CBoxHistoryAction&>(*action).GetDocument());
    }
};

// Row 1 is the latest entry, and each further row goes one entry back, from 0 round to 19: with
// latest 2, row 4 is 2 - 3 = -1 and so entry 19. An extraction takes six lines, 120 high, and the
// insertion nine, 180, because it prints two titled parts. The page is 50 + 4 x 120 + 180 + 10 =
// 720 high.
TEST_F(BoxHistorySectionTest, RowsOneToFiveFromLatestIndexTwo) {
    BoxHistoryBlock block{};
    for (int i = 0; i < BoxHistoryBlock::kEntries; ++i)
        block.entries[i] = Entry(static_cast<std::uint32_t>(i), false, {{100, 1}});
    // Makes entry 0 the one insertion among extractions, in the middle of the printed range.
    block.entries[0].insertion = 1;
    block.latest = 2;
    ASSERT_EQ(AddHistory(block, 3, 1, 5), 0);
    // Entries 2, 1, 0, 19, 18; the insertion (entry 0) shows cassette 2 on both sides of the title.
    EXPECT_EQ(PrintAs(MAINT_ACTION_BOX_HISTORY), Golden(720, {"0 0 20 Box history",
                                                              "0 20 20  ",
                                                              "0 50 20 Tx 2",
                                                              "0 70 20 Operator 42",
                                                              "0 90 20 At 2024/03/05 - 07:06:09",
                                                              "0 110 20  ",
                                                              "0 130 20 In the hoppers",
                                                              "0 150 20 Hopper 2 of 10.0",
                                                              "300 150 20 1",
                                                              "0 170 20 Tx 1",
                                                              "0 190 20 Operator 42",
                                                              "0 210 20 At 2024/03/05 - 07:07:09",
                                                              "0 230 20  ",
                                                              "0 250 20 In the hoppers",
                                                              "0 270 20 Hopper 2 of 10.0",
                                                              "300 270 20 1",
                                                              "0 290 20 Tx 0",
                                                              "0 310 20 Operator 42",
                                                              "0 330 20 At 2024/03/05 - 07:08:09",
                                                              "0 350 20  ",
                                                              "0 370 20 Introduced",
                                                              "0 390 20 Hopper 2 of 10.0",
                                                              "300 390 20 1",
                                                              "0 410 20  ",
                                                              "0 430 20 In the hoppers",
                                                              "0 450 20 Hopper 2 of 10.0",
                                                              "300 450 20 1",
                                                              "0 470 20 Tx 19",
                                                              "0 490 20 Operator 42",
                                                              "0 510 20 At 2024/03/05 - 06:49:09",
                                                              "0 530 20  ",
                                                              "0 550 20 In the hoppers",
                                                              "0 570 20 Hopper 2 of 10.0",
                                                              "300 570 20 1",
                                                              "0 590 20 Tx 18",
                                                              "0 610 20 Operator 42",
                                                              "0 630 20 At 2024/03/05 - 06:50:09",
                                                              "0 650 20  ",
                                                              "0 670 20 In the hoppers",
                                                              "0 690 20 Hopper 2 of 10.0",
                                                              "300 690 20 1"}));
}

TEST_F(BoxHistorySectionTest, TwoBillBoxExtractionsOnOneReceipt) {
    // Without a title text the page has no header block, and the first entry starts at 0. The
    // previous time prints here because its text is present; the texts set up for the other
    // history tests leave that line out by not having the key.
    WriteTexts(
        "KivNumTxNum=Tx %d\nNoteBoxId=Note box %d\nOperatorId=Operator %d\nLastDateAndTime=Last %s %s\n"
        "DateAndTime=At %s %s\nNoteBoxAmount=Notes\nNoteBoxItemLabel=%d, 0\nNoteBoxItemValue=x %d, 200\n"
        "NoteBoxCount=Total %d %.1f\n");
    BoxHistoryBlock block{};
    // The totals are kept per entry: 2 x 10.0 + 1 x 50.0 = 70.0 here and 3 x 20.0 = 60.0 for entry
    // 5, not 130.0 at the end.
    block.entries[4] = Entry(4, false, {{100, 2}, {500, 1}});
    block.entries[5] = Entry(5, false, {{200, 3}});
    // Entries are filled in no special order, since printing goes by the index and by latest.
    block.entries[3] = Entry(3, true, {{100, 9}});
    block.latest = 5;
    // Rows 1 to 3: entries 5 and 4, each with its own totals; entry 3 is an insertion.
    ASSERT_EQ(AddHistory(block, 0, 1, 3), 0);
    EXPECT_EQ(PrintAs(MAINT_ACTION_BOX_HISTORY), Golden(392, {"0 0 20 Tx 5",
                                                              "0 20 20 Note box 505",
                                                              "0 40 20 Operator 42",
                                                              "0 60 20 Last 2024/03/04 - 07:08:09",
                                                              "0 80 20 At 2024/03/05 - 07:03:09",
                                                              "0 100 20  ",
                                                              "0 120 20 Notes",
                                                              "0 140 20 20",
                                                              "200 140 20 x 3",
                                                              "0 160 21 Total 3 60.0",
                                                              "0 181 20 Tx 4",
                                                              "0 201 20 Note box 504",
                                                              "0 221 20 Operator 42",
                                                              "0 241 20 Last 2024/03/04 - 07:08:09",
                                                              "0 261 20 At 2024/03/05 - 07:04:09",
                                                              "0 281 20  ",
                                                              "0 301 20 Notes",
                                                              "0 321 20 10",
                                                              "200 321 20 x 2",
                                                              "0 341 20 50",
                                                              "200 341 20 x 1",
                                                              "0 361 21 Total 3 70.0"}));
}

// An entry without denominations still prints its title and a total line of 0 items and 0.0.
TEST_F(BoxHistorySectionTest, ACoinEntryWithoutDenominations) {
    BoxHistoryBlock block{};
    // latest stays 0 from the initialiser, so row 1 is this entry; its transaction number 7 is
    // independent of its index 0.
    block.entries[0] = Entry(7, false, {});
    ASSERT_EQ(AddHistory(block, 1, 1, 1), 0);
    EXPECT_EQ(
        PrintAs(MAINT_ACTION_BOX_HISTORY),
        Golden(201, {"0 0 20 Box history", "0 20 20  ", "0 50 20 Tx 7", "0 70 20 Coin box 507", "0 90 20 Operator 42",
                     "0 110 20 At 2024/03/05 - 07:01:09", "0 130 20  ", "0 150 20 Coins", "0 170 21 Total 0 0.0"}));
}

TEST_F(BoxHistorySectionTest, RangesDirectionsAndCrowdedEntries) {
    BoxHistoryBlock block{};
    for (int i = 0; i < BoxHistoryBlock::kEntries; ++i)
        block.entries[i] = Entry(static_cast<std::uint32_t>(i), false, {{100, 1}});
    block.latest = 19;
    // Counts printed entries by their transaction line. Searching backwards from position 0
    // matches at the start of the line alone.
    auto transactions = [](const std::vector<std::string>& lines) {
        int count = 0;
        for (const std::string& line : lines) count += line.rfind("Tx ", 0) == 0 ? 1 : 0;
        return count;
    };
    // No row range prints nothing; a range past 20 stops at 20; a first row of 0 counts as 1.
    EXPECT_TRUE(Lines(block, 2, 0, 0).empty());
    // Rows 1 to 25 would go round the ring and print five entries twice if they were not stopped
    // at 20.
    EXPECT_EQ(transactions(Lines(block, 2, 1, 25)), 20);
    // Rows 0 to 2 print two entries, not three, because the 0 is raised to 1.
    EXPECT_EQ(transactions(Lines(block, 2, 0, 2)), 2);
    EXPECT_EQ(transactions(Lines(block, 2, 21, 30)), 0);
    // The bill box, the coin box and the trash box print extractions only; an unknown kind nothing.
    block.entries[19].insertion = 1;
    // With latest 19 the single row is entry 19, which was just made an insertion, so these three
    // kinds have nothing left to print.
    for (const std::int32_t kind : {0, 1, 4}) EXPECT_TRUE(Lines(block, kind, 1, 1).empty()) << kind;
    // Made an extraction again, so the empty result for kind 5 on the next line is due to the
    // kind.
    block.entries[19].insertion = 0;
    EXPECT_TRUE(Lines(block, 5, 1, 1).empty());
    // An entry listing more than ten denominations prints ten.
    block.entries[19].denominationCount = 14;
    // Fills the ten positions that print. The stated count of 14 is cut to ten, which gives 10
    // items and 10 x 10.0 = 100.0.
    for (int i = 0; i < 10; ++i) {
        block.entries[19].facialValues[i] = 100;
        block.entries[19].counts[i] = 1;
    }
    const std::vector<std::string> crowded = Lines(block, 0, 1, 1);
    // Stops the test here if nothing was printed, because back() on an empty vector is undefined.
    ASSERT_FALSE(crowded.empty());
    EXPECT_EQ(crowded.back(), "Total 10 100.0");
    // A block of another size is an empty one.
    std::unique_ptr<IAction> action = CreateMaintenanceAction(MAINT_ACTION_BOX_HISTORY);
    action->SetEventData(Rows(1, 1));
    // The 100 bytes all hold 1, so a transaction number read from them would not be 0. The
    // expected Tx 0 shows that the data was dropped as a whole.
    action->SetExtraData(std::vector<std::uint8_t>(100, 1), 2);
    action->Generate();
    EXPECT_EQ(LinesOf(dynamic_cast<CBoxHistoryAction&>(*action).GetDocument()).front(), "Tx 0");
}

TEST_F(BoxHistorySectionTest, ABillTrashBoxEntrySplitsItsCountBetweenTheCassettes) {
    // The cassette face values give the labels 10 and 50 of the two lines; the entry's own face
    // values are 0.
    m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                     "[BankNote_Dispenser]\nCassette_FacialValue_1=100\nCassette_FacialValue_2=500\n");
    BoxHistoryBlock block{};
    // For the trash box the entry's fields are used differently: the first two counts are set
    // here, the next two below.
    block.entries[0] = Entry(3, false, {{0, 4}, {0, 6}});
    block.entries[0].denominationCount = 4;  // cassette 1's count
    // Written directly, because Entry would raise denominationCount with each pair, and that field
    // carries a count of its own here.
    block.entries[0].counts[2] = 3;
    block.entries[0].counts[3] = 2;
    // Counts of the first four positions: 4 + 6 + 3 + 2 = 15; cassette 2 holds 15 - 4.
    const std::vector<std::string> lines = Lines(block, 4, 1, 1);
    // Exactly six lines, with the two cassettes last. The check comes before the indexed reads,
    // which would otherwise run past the end.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "10+x 4");
    // 15 items in total less the 4 of cassette 1 leave 11.
    EXPECT_EQ(lines[5], "50+x 11");
}

}  // namespace
