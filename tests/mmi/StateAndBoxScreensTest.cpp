// The peripheral-state and alarm-history grids and the cash-box screens as the
// user-interface program's stand-in logs them.
#include <gtest/gtest.h>

#include <ctime>
#include <list>
#include <string>
#include <vector>

#include "mmi/CKIVMMI.h"
#include "mmi/SplitText.h"
#include "tests/mmi/ScreensFixture.h"

namespace {

using mmitest::Caption;
using mmitest::DateCell;
using mmitest::Main;
using mmitest::ScreensTest;

// A separator ends a field rather than opening another. Text after the last separator forms a
// field only if there is some: "a,b," gives two fields, "," gives one empty field and empty text
// gives none.
TEST(SplitText, FieldsEndWithTheText) {
    const struct {
        const char* text;
        std::list<std::string> fields;
    } cases[] = {
        {"a,,b", {"a", "", "b"}}, {"a,b,", {"a", "b"}}, {"", {}}, {"a", {"a"}}, {",", {""}},
        {",a", {"", "a"}},        {"a,,", {"a", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitText(c.text, ','), c.fields) << c.text;
    // The list starts with an entry to show that SplitTextInto appends and does not clear it.
    std::list<std::string> fields{"x"};
    SplitTextInto("1;2", ';', fields);
    EXPECT_EQ(fields, (std::list<std::string>{"x", "1", "2"}));
}

TEST_F(ScreensTest, PeripheralStateGridLeavesOutPeripheral17AndMapsEachRowToItsPeripheral) {
    // Positions 1 and 7 are filled beforehand to show which menu entries the state screen
    // overwrites and which it leaves alone.
    component->AddMenuFunction({1, 70});
    component->AddMenuFunction({7, 71});
    for (const char* line : {"15,3,0", "17,2,0", "21,1,0", "22,4", "23", "5,6,7,8"})
        component->AddPeripheralStateLine(line);
    // Drawing the grid also writes the menu entries, from each line's position to its peripheral.
    EXPECT_EQ(component->DisplayCscReceiverState(), 0);
    // Clearing the lines empties the grid but not the menu entries, which are checked after the
    // second drawing.
    component->ClearPeripheralStateLines();
    EXPECT_EQ(component->DisplayCscReceiverState(), 0);
    const std::string name = "<Col CaptionRef=\"PeripheralName\" CaptionID=\"";
    const std::string state = "<Col CaptionRef=\"PeripheralState\" CaptionID=\"";
    Sent({Caption(",2"),
          Main(103, "<LabelGrid ID=\"PeripheralState\"><Row>" + name + "15\" />" + state +
                        "3\" /><Col Text=\"0\" /></Row><Row>" + name + "21\" />" + state +
                        "1\" /><Col Text=\"2\" /></Row><Row>" + name + "22\" />" + state + "4\" /></Row><Row>" + name +
                        "23\" /></Row><Row>" + name + "5\" />" + state +
                        "6\" /><Col Text=\"5\" /><Col Text=\"5\" /></Row></LabelGrid>"),
          Caption(",2"), Main(103, "<LabelGrid ID=\"PeripheralState\" />")});
    // Position 1 (the left-out line) keeps its earlier entry; other entries stay.
    const std::vector<std::pair<int, int>> map{{0, 15}, {1, 70}, {2, 21}, {3, 22}, {4, 23}, {5, 5}, {6, -1}, {7, 71}};
    for (const auto& [position, function] : map) EXPECT_EQ(component->GetMenuFunction(position), function) << position;
}

TEST_F(ScreensTest, AlarmHistoryShowsOneBlankRowOfFiveWhenEmpty) {
    EXPECT_EQ(component->DisplayAlarmHistory(), 0);
    component->AddAlarmHistoryLine("1,2024/03/05 14:07,12,13,2");
    // The third and fourth fields, 12 and 13, become caption ids; the others are shown as text.
    component->AddAlarmHistoryLine("2,d,20,21,1,extra");
    // A sixth field adds a cell without any attribute, so its text "extra" is not shown. The
    // shorter line below gets only as many cells as it has fields.
    component->AddAlarmHistoryLine("3,x");
    EXPECT_EQ(component->DisplayAlarmHistory(), 0);
    component->ClearAlarmHistoryLines();
    EXPECT_EQ(component->DisplayAlarmHistory(), 0);
    const std::string blank =
        "<LabelGrid ID=\"AlarmHis\"><Row><Col Text=\"\" /><Col Text=\"\" /><Col Text=\"\" /><Col Text=\"\" />"
        "<Col Text=\"\" /></Row></LabelGrid>";
    Sent({Caption(",3"), Main(105, blank), Caption(",3"),
          Main(105,
               "<LabelGrid ID=\"AlarmHis\"><Row><Col Text=\"1\" /><Col Text=\"2024/03/05 14:07\" />"
               "<Col CaptionRef=\"AlarmResource\" CaptionID=\"12\" /><Col CaptionRef=\"AlarmExplaintion\" "
               "CaptionID=\"13\" /><Col Text=\"2\" /></Row><Row><Col Text=\"2\" /><Col Text=\"d\" />"
               "<Col CaptionRef=\"AlarmResource\" CaptionID=\"20\" /><Col CaptionRef=\"AlarmExplaintion\" "
               "CaptionID=\"21\" /><Col Text=\"1\" /><Col /></Row><Row><Col Text=\"3\" /><Col Text=\"x\" /></Row>"
               "</LabelGrid>"),
          Caption(",3"), Main(105, blank)});
}

std::string BlankBoxRows(int count) {
    std::string rows;
    for (int i = 0; i < count; ++i)
        rows += "<Row><Col Text=\"\" /><Col Text=\"\" /><Col Text=\"\" /><Col Text=\"\" /></Row>";
    return rows;
}

// The expected row for one box entry. DateCell formats in the process's time zone, so this has to
// be called while the test's zone is in force.
std::string BoxRow(int caption, int first, std::time_t time, int second) {
    return "<Row><Col CaptionID=\"" + std::to_string(caption) + "\" /><Col Text=\"" + std::to_string(first) +
           "\" /><Col Text=\"" + DateCell(time) + "\" /><Col Text=\"" + std::to_string(second) + "\" /></Row>";
}

std::string History(int box, const std::string& rows) {
    return Main(333, "<Label ID=\"BoxStatusHistory\" CaptionID=\"" + std::to_string(box) +
                         "\" /><LabelGrid ID=\"BoxStatusHistoryDetail\">" + rows + "</LabelGrid>");
}

TEST_F(ScreensTest, BoxHistoryFillsUpToTwentyRowsAndShowsEveryEntryBeyond) {
    // In this notation the sign is reversed: -8 lies east of UTC, so time 0 shows as 08:00:00. The
    // zone is set for the whole process, so the component and the expected cells agree, and it is
    // restored when the test ends.
    const mmitest::FixedZone zone("CST-8");
    // Kind 1 gives caption 24, and kinds 2 and 0 both give 25. Three entries are followed by 17
    // blank rows, making 20.
    EXPECT_EQ(component->DisplayBoxStatusHistory(4, {1, 2, 0}, {10, 20, 30}, {0, 1709618829, 86400}, {-1, 0, 7}), 0);
    std::vector<std::uint8_t> kinds(25, 1);
    std::vector<int> firsts(25);
    std::vector<std::time_t> times(25);
    std::vector<int> seconds(25);
    std::string rows;
    // Hourly times and running numbers make each of the 25 rows distinct, so a lost, repeated or
    // swapped row would show.
    for (int i = 0; i < 25; ++i) {
        firsts[i] = i;
        times[i] = 1000000000 + i * 3600;
        seconds[i] = 100 + i;
        rows += BoxRow(24, i, times[i], 100 + i);
    }
    EXPECT_EQ(component->DisplayBoxStatusHistory(5, kinds, firsts, times, seconds), 0);
    // A list shorter than the kinds leaves its cells blank.
    EXPECT_EQ(component->DisplayBoxStatusHistory(6, {1, 1}, {3}, {}, {4, 5}), 0);
    Sent({Caption(",29"),
          History(4,
                  "<Row><Col CaptionID=\"24\" /><Col Text=\"10\" /><Col Text=\"1970/01/01&#x0A;08:00:00\" />"
                  "<Col Text=\"-1\" /></Row><Row><Col CaptionID=\"25\" /><Col Text=\"20\" />"
                  "<Col Text=\"2024/03/05&#x0A;14:07:09\" /><Col Text=\"0\" /></Row>" +
                      BoxRow(25, 30, 86400, 7) + BlankBoxRows(17)),
          Caption(",29"), History(5, rows), Caption(",29"),
          History(6,
                  "<Row><Col CaptionID=\"24\" /><Col Text=\"3\" /><Col Text=\"\" /><Col Text=\"4\" /></Row>"
                  "<Row><Col CaptionID=\"24\" /><Col Text=\"\" /><Col Text=\"\" /><Col Text=\"5\" /></Row>" +
                      BlankBoxRows(18))});
}

TEST_F(ScreensTest, BoxMenuAndBoxIdentifiers) {
    // The order of the cases matters, because the trail carries over from one to the next: the
    // menu leaves 29, and the identifier screen adds 31 to it.
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplayBoxStatusMenu(); }, ",29",
         Main(332,
              "<LabelGrid ID=\"FunctionDetail\"><Row><Col CaptionID=\"4\" /><Col Text=\"1\" /></Row><Row><Col "
              "CaptionID=\"5\" /><Col Text=\"2\" /></Row><Row><Col CaptionID=\"6\" /><Col Text=\"3\" /></Row><Row>"
              "<Col CaptionID=\"7\" /><Col Text=\"4\" /></Row><Row><Col CaptionID=\"8\" /><Col Text=\"5\" /></Row>"
              "</LabelGrid>")},
        {[](CKIVMMI& c) { return c.DisplayBoxId({}); }, ",29,31", Main(358, "<LabelGrid ID=\"FunctionDetail\" />")},
        {[](CKIVMMI& c) {
             // Given out of order, the boxes are listed by ascending key: 0, 1, 8. A negative
             // identifier is printed as it is.
             return c.DisplayBoxId({{8, 1037}, {0, 366}, {1, -2}});
         },
         ",29,31",
         Main(358,
              "<LabelGrid ID=\"FunctionDetail\"><Row><Col CaptionID=\"0\" /><Col Text=\"366\" /></Row><Row><Col "
              "CaptionID=\"1\" /><Col Text=\"-2\" /></Row><Row><Col CaptionID=\"8\" /><Col Text=\"1037\" /></Row>"
              "</LabelGrid>")},
    });
}

}  // namespace
