// The maintenance screens as the user-interface program's stand-in logs them:
// the identification screen, the menus and history grids, the label and test screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "mmi/CKIVMMI.h"
#include "tests/mmi/ScreensFixture.h"

namespace {

using mmitest::DateCell;
using mmitest::Main;
using mmitest::Screen;
using mmitest::ScreensTest;

// Expected ahead of each identification screen in place of the caption trail: the label is there
// but carries no caption.
const std::string kNoTrail = "<Sample><Panel ID=\"9998\"><Label ID=\"TestLabel\" /></Panel></Sample>";

// Wraps the given labels in the complete identification document. The keyboard control is false
// here, while the menu screen further down expects true. The text is compared as it stands, so the
// attribute's spelling has to stay as it is.
std::string Identification(const std::string& inside) {
    return "<?xml version=\"1.0\" ?><Sample><Panel ID=\"101\"><Panel ID=\"MainPanel\">" + inside +
           "</Panel></Panel><KeyBoardControl Visable=\"false\" /></Sample>";
}

// Runs through the identification steps with and without an ID. It checks that the password label
// never carries typed text, and that the screens hide the caption trail without clearing it.
TEST_F(ScreensTest, IdentificationStepsNeverCarryAPassword) {
    // A caption is pushed first so that there is a trail to lose. Otherwise the last check
    // couldn't tell a kept trail from an emptied one.
    component->PushCaption(7);
    Sent({mmitest::Caption(",7")});
    // The field is opened for encoded key entry and has no Text attribute. Step 3 is the one that
    // sends a Text for the password, and that is empty.
    const std::string password = "<Label ID=\"Password\" KeyinActive=\"true\" KeyinEncode=\"true\" />";
    // Steps 1 to 4 give message captions 3, 5, 6 and 9. Steps 0 and 5 lie outside them and give a
    // message label with no caption.
    for (int step = 0; step <= 5; ++step) EXPECT_EQ(component->DisplayIdentification(step, nullptr), 0);
    EXPECT_EQ(component->DisplayIdentification(1, "1234"), 0);
    // The 23 characters passed here must come back cut to the first 19, "1234567890123456789".
    EXPECT_EQ(component->DisplayIdentification(1, "12345678901234567890123"), 0);
    // Eight calls give sixteen documents, each screen preceded by the blank trail. Caption(",7")
    // isn't listed again, because each check covers just what was sent since the one before.
    Sent({kNoTrail, Identification("<Label ID=\"Msg\" />"), kNoTrail,
          Identification("<Label ID=\"Msg\" CaptionID=\"3\" /><Label ID=\"ID\" KeyinActive=\"false\" />" + password),
          kNoTrail, Identification("<Label ID=\"Msg\" CaptionID=\"5\" />"), kNoTrail,
          Identification("<Label ID=\"Msg\" CaptionID=\"6\" /><Label ID=\"ID\" KeyinActive=\"true\" Text=\"\" />"
                         "<Label ID=\"Password\" Text=\"\" KeyinActive=\"false\" />"),
          kNoTrail, Identification("<Label ID=\"Msg\" CaptionID=\"9\" />"), kNoTrail,
          Identification("<Label ID=\"Msg\" />"), kNoTrail,
          Identification("<Label ID=\"Msg\" CaptionID=\"3\" /><Label ID=\"ID\" KeyinActive=\"false\" Text=\"1234\" />" +
                         password),
          kNoTrail,
          Identification("<Label ID=\"Msg\" CaptionID=\"3\" /><Label ID=\"ID\" KeyinActive=\"false\" "
                         "Text=\"1234567890123456789\" />" +
                         password)});
    // The trail stays as it was.
    component->PushCaption(8);
    // The new caption lands behind the 7 pushed at the start, which shows that the eight screens
    // between left the stored trail alone.
    Sent({mmitest::Caption(",7,8")});
}

// Copies the number's four bytes, in the machine's own byte order, to the start of the item's
// value. The remaining bytes keep what a new item holds.
MMIGridItem Number(std::int32_t value) {
    MMIGridItem item;
    std::memcpy(item.value.data(), &value, sizeof value);
    return item;
}
// Cuts the text at the size of the value and adds no terminator, so a text that fills the value
// has none.
MMIGridItem Text(const std::string& text) {
    MMIGridItem item;
    std::memcpy(item.value.data(), text.data(), std::min(text.size(), item.value.size()));
    return item;
}
// The seconds go at byte offset 4, not at the start as in Number, so the two kinds of item can't
// be swapped for one another.
MMIGridItem Date(std::uint32_t seconds) {
    MMIGridItem item;
    std::memcpy(item.value.data() + 4, &seconds, sizeof seconds);
    return item;
}
// Fills the record from its first item and sets the count to match. The vector must fit in the
// record's array, since the copy isn't bounded here.
std::unique_ptr<MMIMaintGridMsg> Grid(const std::vector<MMIGridItem>& items) {
    auto record = std::make_unique<MMIMaintGridMsg>();
    for (std::size_t i = 0; i < items.size(); ++i) record->items[i] = items[i];
    record->itemCount = static_cast<std::int16_t>(items.size());
    return record;
}
// Replaces the matching count with any other, so that a test can claim fewer or more items than
// were filled in.
std::unique_ptr<MMIMaintGridMsg> Grid(const std::vector<MMIGridItem>& items, std::int16_t count) {
    auto record = Grid(items);
    record->itemCount = count;
    return record;
}
// Feeds flat item lists to the history screens and checks how they are cut into rows. Each screen
// has its own row length and column forms, and an incomplete row is dropped. Too few items give an
// empty grid, except for the event history, which shows one blank row.
TEST_F(ScreensTest, HistoryGridsShowWholeRowsInTheirColumnsForms) {
    // 17 transaction items: one row of nine, the last two of it not shown.
    std::vector<MMIGridItem> items{
        Number(1), Date(946684799), Number(3), Number(-4), Number(5), Number(6), Text("a text longer than nineteen"),
        Number(8), Number(9)};
    // Brings the list to 9 + 8 = 17 items. 17 / 9 leaves one whole row, so the values 100 to 107
    // must not appear anywhere.
    for (int i = 0; i < 8; ++i) items.push_back(Number(100 + i));
    EXPECT_EQ(component->DisplayTransactionHistory(*Grid(items)), 0);
    // 4 event items: the blank row of six; 5 give a row with its caption column.
    EXPECT_EQ(component->DisplayEventHistory(*Grid({Number(1), Number(2), Number(3), Number(4)})), 0);
    // The second item of an event row is shown as a caption, so 77 becomes a CaptionID while the
    // other four become text.
    EXPECT_EQ(component->DisplayEventHistory(*Grid({Number(1), Number(77), Date(0), Number(4), Number(5)})), 0);
    // Counts outside the record are bounded by it; too few items give an empty grid.
    EXPECT_EQ(component->DisplayAccountingState(*Grid({Number(21), Text("box")}, -3)), 0);
    // The count claims far more than the record holds. The rows stop at the record's end, and
    // those behind the first show its unfilled items as caption 0 and an empty text.
    EXPECT_EQ(component->DisplayAccountingState(*Grid({Number(21), Text("box")}, 32767)), 0);
    // Five items make one whole row here too, but the caption is in the fourth column: 31 becomes
    // a CaptionID.
    EXPECT_EQ(component->DisplayOperationData(*Grid({Text("t"), Number(2), Text("u"), Number(31), Text("v")})), 0);
    EXPECT_EQ(component->DisplayIncidentHistory(*Grid({Number(1)})), 0);
    // The date is the last second of 1999 in UTC. It goes through DateCell rather than a fixed
    // text, and the long text is cut to 19 characters, keeping the trailing space.
    const std::string row1 = "<Row><Col Text=\"1\" /><Col Text=\"" + DateCell(946684799) +
                             "\" /><Col Text=\"3\" /><Col Text=\"-4\" />"
                             "<Col Text=\"5\" /><Col Text=\"6\" /><Col Text=\"a text longer than \" /></Row>";
    // The lambda is called on the spot to build the row's six empty columns, one more than a
    // filled event row has.
    const std::string blank = "<Row>" + [] {
        std::string cols;
        for (int i = 0; i < 6; ++i) cols += "<Col Text=\"\" />";
        return cols;
    }() + "</Row>";
    std::string bounded =
        "<LabelGrid ID=\"ConsultAccountingStateDetail\"><Row><Col CaptionID=\"21\" /><Col Text=\"box\" /></Row>";
    // Starts at 1 because the text above already holds the first row, so 500 rows are expected in
    // all.
    for (int i = 1; i < 500; ++i) bounded += "<Row><Col CaptionID=\"0\" /><Col Text=\"\" /></Row>";
    bounded += "</LabelGrid>";
    // The trail follows the order of the calls, ending in ",12,13,16,15,14", and isn't sorted.
    // Showing the same history twice sends the trail again unchanged.
    Sent({mmitest::Caption(",12"), Main(301, "<LabelGrid ID=\"TransactionDetail\">" + row1 + "</LabelGrid>"),
          mmitest::Caption(",12,13"), Main(302, "<LabelGrid ID=\"EventHistoryDetail\">" + blank + "</LabelGrid>"),
          mmitest::Caption(",12,13"),
          Main(302,
               "<LabelGrid ID=\"EventHistoryDetail\"><Row><Col Text=\"1\" /><Col CaptionID=\"77\" />"
               "<Col Text=\"" +
                   DateCell(0) + "\" /><Col Text=\"4\" /><Col Text=\"5\" /></Row></LabelGrid>"),
          mmitest::Caption(",12,13,16"), Main(305, "<LabelGrid ID=\"ConsultAccountingStateDetail\" />"),
          mmitest::Caption(",12,13,16"), Main(305, bounded), mmitest::Caption(",12,13,16,15"),
          Main(304,
               "<LabelGrid ID=\"ConsultOperationDataDetail\"><Row><Col Text=\"t\" /><Col Text=\"2\" />"
               "<Col Text=\"u\" /><Col CaptionID=\"31\" /><Col Text=\"v\" /></Row></LabelGrid>"),
          mmitest::Caption(",12,13,16,15,14"), Main(303, "<LabelGrid ID=\"IncidentHistoryDetail\" />")});
}

// The peripheral screens list the functions kept in the component, while the operation data and
// first init menus list the captions passed to them. Both number their rows in the second column.
TEST_F(ScreensTest, MaintenanceMenusListTheMapOrTheCaptions) {
    // Position 2 is added before position 1, yet caption 70 must be listed ahead of 75: the
    // position decides the order, not the time of adding.
    component->AddMenuFunction({2, 75});
    component->AddMenuFunction({1, 70});
    EXPECT_EQ(component->DisplayPeripheralStates(), 0);
    EXPECT_EQ(component->DisplayTestPeripheralMenu(), 0);
    EXPECT_EQ(component->DisplayOperationDataMenu({40, 41}), 0);
    // No captions at all still gives a screen, with an empty grid.
    EXPECT_EQ(component->DisplayFirstInit({}), 0);
    // With the functions gone, the menu that listed two rows before must now have an empty grid,
    // so it is built anew from the map on each call.
    component->ClearMenuFunctions();
    EXPECT_EQ(component->DisplayTestPeripheralMenu(), 0);
    // The first screen sends three documents, with the version number between trail and menu. The
    // last one returns to ",1,4", since showing caption 4 again drops the 11 and 17 behind it.
    Sent(
        {mmitest::Caption(",1"),
         "<Sample><Panel ID=\"9999\"><Label ID=\"VersionNumber\" Text=\"1.2.3.4\" /></Panel></Sample>",
         "<Sample><Panel ID=\"102\"><Panel ID=\"MainPanel\"><LabelGrid ID=\"FunctionTitle\"><Row><Col CaptionID=\"2\" />"
         "<Col CaptionID=\"3\" /></Row></LabelGrid><LabelGrid ID=\"FunctionDetail\"><Row><Col "
         "CaptionRef=\"MaintenanceFunctionName\" CaptionID=\"70\" /><Col Text=\"1\" /></Row><Row><Col "
         "CaptionRef=\"MaintenanceFunctionName\" CaptionID=\"75\" /><Col Text=\"2\" /></Row></LabelGrid></Panel></Panel>"
         "<KeyBoardControl Visable=\"true\" /></Sample>",
         mmitest::Caption(",1,4"),
         Main(107,
              "<LabelGrid ID=\"FunctionDetail\"><Row><Col CaptionID=\"70\" /><Col Text=\"1\" /></Row><Row><Col "
              "CaptionID=\"75\" /><Col Text=\"2\" /></Row></LabelGrid>"),
         mmitest::Caption(",1,4,11"),
         Main(300,
              "<LabelGrid ID=\"FunctionDetail\"><Row><Col CaptionID=\"40\" /><Col Text=\"1\" /></Row><Row><Col "
              "CaptionID=\"41\" /><Col Text=\"2\" /></Row></LabelGrid>"),
         mmitest::Caption(",1,4,11,17"), Main(306, "<LabelGrid ID=\"FirstInitDetail\" />"), mmitest::Caption(",1,4"),
         Main(107, "<LabelGrid ID=\"FunctionDetail\" />")});
}

// Calls each label screen with steps and values that pick a different area, then checks all the
// documents in one go. The order of the calls and of the expected list must stay the same, because
// the trail builds up through both.
TEST_F(ScreensTest, LabelScreensShowTheirStepsArea) {
    EXPECT_EQ(component->ShowBasePanel(), 0);
    EXPECT_EQ(component->DisplayEndOfIntervention(0), 0);
    // With -1 as the second value there is no label for it, and NeedToInit has caption 5. The port
    // screen below gets a real second value, 5001, and so shows both labels and caption 4.
    EXPECT_EQ(component->DisplayFirstInitLogicalId(12, -1), 0);
    EXPECT_EQ(component->DisplayFirstInitUdpPort(5000, 5001), 0);
    const std::int32_t values[4] = {7, 8, 9, 10};
    // Step 1 has the error label inside its panel, and step 2 has it behind the panel, next to the
    // first value, 7.
    EXPECT_EQ(component->DisplayTokenDispenserTest(1, values, 0, 1), 0);
    EXPECT_EQ(component->DisplayTokenDispenserTest(2, values, 0, 1), 0);
    // The result step pairs captions 13 to 16 with the four values 7 to 10. It shows no error
    // label although the last argument is 1, as in the steps above.
    EXPECT_EQ(component->DisplayTokenDispenserTest(4, values, 2, 1), 0);
    // The same step with 9 as its third argument matches no area, so a bare panel is left.
    EXPECT_EQ(component->DisplayTokenDispenserTest(4, values, 9, 0), 0);
    EXPECT_EQ(component->DisplayPrinterTestResult(2), 0);
    EXPECT_EQ(component->DisplayTouchScreenTestResult(3, ""), 0);
    // Result 0 has no caption, and the text "x" isn't shown. Result 3 above does send the
    // ButtonTouch label, even with an empty text.
    EXPECT_EQ(component->DisplayTouchScreenTestResult(0, "x"), 0);
    EXPECT_EQ(component->DisplayCoinTest(2, 3, 4), 0);
    EXPECT_EQ(component->DisplayNoteTest(2, 105), 0);
    // Step 7 has no area, so the amount is dropped and an empty inner panel remains. Step 2 above
    // shows the 105 as "10".
    EXPECT_EQ(component->DisplayNoteTest(7, 105), 0);
    // The base panel is the one screen here without a trail document ahead of it. Screens shown
    // again, such as the token dispenser's, repeat the trail unchanged.
    Sent({"<?xml version=\"1.0\" ?><Sample><Panel ID=\"116\" /></Sample>",
          mmitest::Caption(",6"),
          Main(106, "<Label ID=\"EndMaintenance\" CaptionID=\"7\" />"),
          mmitest::Caption(",6,18"),
          Main(307, "<Label ID=\"OldLogicalID\" Text=\"12\" /><Label ID=\"NeedToInit\" CaptionID=\"5\" />"),
          mmitest::Caption(",6,18,20"),
          Main(309,
               "<Label ID=\"OldUdpPort\" Text=\"5000\" /><Label ID=\"InputUdpPort\" Text=\"5001\" />"
               "<Label ID=\"NeedToInit\" CaptionID=\"4\" />"),
          mmitest::Caption(",6,18,20,5"),
          Screen(104, "<Panel ID=\"TokenSelection\"><Label ID=\"ErrorShow\" CaptionID=\"10\" /></Panel>"),
          mmitest::Caption(",6,18,20,5"),
          Screen(104,
                 "<Panel ID=\"NumberSelection\"><Label ID=\"NumberInfo\" Text=\"7\" /></Panel>"
                 "<Label ID=\"ErrorShow\" CaptionID=\"10\" />"),
          mmitest::Caption(",6,18,20,5"),
          Screen(104,
                 "<Panel ID=\"ResultSelection\"><LabelGrid ID=\"ResultDetail\"><Row><Col CaptionID=\"13\" />"
                 "<Col Text=\"7\" /></Row><Row><Col CaptionID=\"14\" /><Col Text=\"8\" /></Row><Row><Col "
                 "CaptionID=\"15\" /><Col Text=\"9\" /></Row><Row><Col CaptionID=\"16\" /><Col Text=\"10\" />"
                 "</Row></LabelGrid></Panel>"),
          mmitest::Caption(",6,18,20,5"),
          Screen(104, "<Panel />"),
          mmitest::Caption(",6,18,20,5,7"),
          Screen(320, "<Panel ID=\"ResultMsg\"><Label ID=\"Msg\" CaptionID=\"3\" /></Panel>"),
          mmitest::Caption(",6,18,20,5,7,8"),
          Screen(321,
                 "<Panel ID=\"ResultMsg\"><Panel /><Label ID=\"Msg\" CaptionID=\"4\" />"
                 "<Label ID=\"ButtonTouch\" Text=\"\" /></Panel>"),
          mmitest::Caption(",6,18,20,5,7,8"),
          Screen(321, "<Panel ID=\"ResultMsg\"><Panel /><Label ID=\"Msg\" /></Panel>"),
          mmitest::Caption(",6,18,20,5,7,8,9"),
          Screen(108,
                 "<Panel><Panel ID=\"CoinInsertMoney\"><Label ID=\"1_dollars_text\" Text=\"3\" />"
                 "<Label ID=\"2_dollars_text\" Text=\"4\" /></Panel></Panel>"),
          mmitest::Caption(",6,18,20,5,7,8,9,10"),
          Screen(109, "<Panel><Panel ID=\"NoteInsertMoney\"><Label ID=\"InsertMoney\" Text=\"10\" /></Panel></Panel>"),
          mmitest::Caption(",6,18,20,5,7,8,9,10"),
          Screen(109, "<Panel><Panel /></Panel>")});
}

}  // namespace
