// The box action grids, the checkout screens and the maintenance result and
// setting screens as the user-interface program's stand-in logs them.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <string>

#include "Data/ICheckoutHistory.h"
#include "mmi/CKIVMMI.h"
#include "tests/mmi/ScreensFixture.h"
#include "tests/TpDll/TpTestTime.h"

namespace {

using mmitest::Area;
using mmitest::Main;
using mmitest::Screen;
using mmitest::ScreensTest;

// Checks the screens that the component's Display methods send by calling each with chosen
// arguments and comparing the result with markup built by small helpers. Most tests hand ShowsAll
// a list whose entries pair a call with its expected screen, so one list covers the branches of
// several methods. The history test instead makes its calls directly, changes the fake keeper's
// records between them and passes all expected screens to Sent in call order. The fake reaches the
// component through the fixture's base options, which must be filled before the base set-up runs.
// Labels appear as caption numbers, so the expected texts spell out which argument value leads to
// which number.
std::string ContainerRow(int caption, int serial, int state, int quantity) {
    // The order of the four columns is part of the expected text: box name caption, serial, state
    // caption, quantity. A box with serial 11, state 5 and quantity 300 under caption 12 gives
    // caption 12, text 11, caption 5, text 300.
    return "<Row><Col CaptionID=\"" + std::to_string(caption) + "\" /><Col Text=\"" + std::to_string(serial) +
           "\" /><Col CaptionID=\"" + std::to_string(state) + "\" /><Col Text=\"" + std::to_string(quantity) +
           "\" /></Row>";
}
// A grid without rows is expected as one self-closing element, not as an open and close pair, so
// empty rows take their own branch.
std::string Detail(int panel, const std::string& rows) {
    return Main(panel, rows.empty() ? "<LabelGrid ID=\"FunctionDetail\" />"
                                    : "<LabelGrid ID=\"FunctionDetail\">" + rows + "</LabelGrid>");
}

// Each box's flag picks its state caption: false gives 5 and true gives 6. Token box 11 with false
// shows 5, and box 12 with true shows 6 even though its quantity is 0.
TEST_F(ScreensTest, ActionGridsShowEachContainersState) {
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplayTokenDispenserActions(11, 300, false, 12, 0, true); }, "",
         Detail(350, ContainerRow(12, 11, 5, 300) + ContainerRow(13, 12, 6, 0))},
        {[](CKIVMMI& c) {
             // The last two flags belong to the first two boxes and lead to state 7. Here the
             // first of them is true, so box 1 shows 7, while box 2 keeps the 6 of its own flag.
             // Boxes 3 and 4 have no such extra flag and follow their own, giving 5 and 6.
             return c.DisplayBankNoteActions(1, 10, true, 2, 20, true, 3, 30, false, 4, 40, true, true, false);
         },
         "",
         Detail(351, ContainerRow(12, 1, 7, 10) + ContainerRow(13, 2, 6, 20) + ContainerRow(14, 3, 5, 30) +
                         ContainerRow(15, 4, 6, 40))},
        {[](CKIVMMI& c) {
             // The same call with the extra flags swapped. Box 2 has its own flag false and still
             // shows 7, so the extra flag wins over the 5 that the box would otherwise get. Box 1
             // falls back to 6.
             return c.DisplayBankNoteActions(1, 10, true, 2, 20, false, 3, 30, true, 4, 40, false, false, true);
         },
         "",
         Detail(351, ContainerRow(12, 1, 6, 10) + ContainerRow(13, 2, 7, 20) + ContainerRow(14, 3, 6, 30) +
                         ContainerRow(15, 4, 5, 40))},
        {[](CKIVMMI& c) { return c.DisplayCoinActions(7, 1, false, 8, 2, true, 9, 3, false); }, "",
         Detail(352, ContainerRow(12, 7, 5, 1) + ContainerRow(13, 8, 6, 2) + ContainerRow(14, 9, 5, 3))},
        {[](CKIVMMI& c) { return c.DisplayDenominationReport(); }, "", Area(351, "Denomination", "")},
    });
}

// The state is passed as ready attribute text with its leading space, not as a number, so that an
// empty string can stand for a column with no caption at all.
std::string ActionRow(int caption, const std::string& state) {
    return "<Row><Col CaptionID=\"" + std::to_string(caption) + "\" /><Col" + state + " /></Row>";
}
// The leading space separates the attribute from the element name that ActionRow puts before it.
std::string Cap(int caption) { return " CaptionID=\"" + std::to_string(caption) + "\""; }

// Eight states map to the rows with captions 6 to 13 by position. The first two positions have
// their own rules; from the third on, state 1 gives caption 26 and the other values tried here (0,
// 2 and 9) give 28.
TEST_F(ScreensTest, CheckoutScreenAndResult) {
    // The arrays are static so that the lambdas below can name them without capturing them. In
    // this one the second state is 0, which drops the row with caption 7 altogether, leaving seven
    // rows.
    static const std::int32_t withoutAction1[8] = {1, 0, 1, 2, 1, 0, 1, 9};
    // The first position turns 4 into caption 28 and the second turns 3 into caption 23, values
    // that the later positions do not share.
    static const std::int32_t allStates[8] = {4, 3, 2, 1, 1, 1, 1, 1};
    // A first state of 0 and a second of 5 have no caption, yet their rows stay. Compare the
    // second state 0 above, which removes its row.
    static const std::int32_t unknownStates[8] = {0, 5, 0, 0, 0, 0, 0, 0};
    // Traced from the first array: state 1 in first place gives 27, the row for caption 7 is
    // missing, then 1, 2, 1, 0, 1, 9 give 26, 28, 26, 28, 26, 28.
    const std::string seven = ActionRow(6, Cap(27)) + ActionRow(8, Cap(26)) + ActionRow(9, Cap(28)) +
                              ActionRow(10, Cap(26)) + ActionRow(11, Cap(28)) + ActionRow(12, Cap(26)) +
                              ActionRow(13, Cap(28));
    std::string all = ActionRow(6, Cap(28)) + ActionRow(7, Cap(23)) + ActionRow(8, Cap(28));
    for (int caption = 9; caption <= 13; ++caption) all += ActionRow(caption, Cap(26));
    std::string unknown = ActionRow(6, "") + ActionRow(7, "");
    for (int caption = 8; caption <= 13; ++caption) unknown += ActionRow(caption, Cap(28));
    // Screen kind 1 has two fixed rows and needs no states, so it is called with a null array.
    // Kind 2 with a null array, and kind 3 even with states, give an empty grid.
    const std::string receipt =
        "<Row><Col CaptionID=\"4\" /><Col CaptionID=\"33\" /></Row><Row><Col "
        "CaptionID=\"5\" /><Col CaptionID=\"34\" /></Row>";
    auto result = [](const std::string& labels) { return Area(354, "ResultMsg", labels); };
    // In the result entries the two flags count for kind 2: the first picks 28 or 29 for CHS, the
    // second 26 or 27 for TD. Kinds 1 and 3 show -100 for both whatever the flags are, and kind 4
    // shows 29 for CHS although its flag is false. Kind 0 sends the message label alone, without a
    // caption.
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplayCheckoutScreen(2, withoutAction1); }, "", Detail(353, seven)},
        {[](CKIVMMI& c) { return c.DisplayCheckoutScreen(2, allStates); }, "", Detail(353, all)},
        {[](CKIVMMI& c) { return c.DisplayCheckoutScreen(2, unknownStates); }, "", Detail(353, unknown)},
        {[](CKIVMMI& c) { return c.DisplayCheckoutScreen(1, nullptr); }, "", Detail(353, receipt)},
        {[](CKIVMMI& c) { return c.DisplayCheckoutScreen(2, nullptr); }, "", Detail(353, "")},
        {[](CKIVMMI& c) { return c.DisplayCheckoutScreen(3, allStates); }, "", Detail(353, "")},
        {[](CKIVMMI& c) { return c.DisplayCheckoutResult(2, false, true); }, "",
         result("<Label ID=\"Msg\" CaptionID=\"24\" /><Label ID=\"CHS\" CaptionID=\"28\" /><Label ID=\"TD\" "
                "CaptionID=\"27\" />")},
        {[](CKIVMMI& c) { return c.DisplayCheckoutResult(2, true, false); }, "",
         result("<Label ID=\"Msg\" CaptionID=\"24\" /><Label ID=\"CHS\" CaptionID=\"29\" /><Label ID=\"TD\" "
                "CaptionID=\"26\" />")},
        {[](CKIVMMI& c) { return c.DisplayCheckoutResult(1, true, true); }, "",
         result("<Label ID=\"Msg\" CaptionID=\"23\" /><Label ID=\"CHS\" CaptionID=\"-100\" /><Label ID=\"TD\" "
                "CaptionID=\"-100\" />")},
        {[](CKIVMMI& c) { return c.DisplayCheckoutResult(3, false, false); }, "",
         result("<Label ID=\"Msg\" CaptionID=\"25\" /><Label ID=\"CHS\" CaptionID=\"-100\" /><Label ID=\"TD\" "
                "CaptionID=\"-100\" />")},
        {[](CKIVMMI& c) { return c.DisplayCheckoutResult(4, false, false); }, "",
         result("<Label ID=\"Msg\" CaptionID=\"22\" /><Label ID=\"CHS\" CaptionID=\"29\" /><Label ID=\"TD\" "
                "CaptionID=\"-100\" />")},
        {[](CKIVMMI& c) { return c.DisplayCheckoutResult(0, true, true); }, "", result("<Label ID=\"Msg\" />")},
    });
}

// A checkout history keeper holding records of the given checkout times.
class FakeCheckoutHistory : public ICheckoutHistory {
public:
    // The caller's list is emptied first, so records from an earlier call cannot pile up. Each
    // record gets its time and keeps the defaults in its other fields; the order of the times is
    // kept.
    void GetAll(std::list<CheckoutHistoryRecord>& records) const override {
        records.clear();
        for (const std::uint32_t time : times) records.emplace_back().m_checkoutTime = time;
    }
    // Public so that a test can change the records between two calls on the same component.
    std::list<std::uint32_t> times;
};

// The component made with the history.
class CheckoutHistoryScreenTest : public ScreensTest {
protected:
    // StartComponent copies the base options when it makes the component, so the pointer has to be
    // in them before the base set-up is called. The component is given the address only; the
    // fixture owns the history.
    void SetUp() override {
        baseOptions.checkoutHistory = &history;
        ScreensTest::SetUp();
    }
    FakeCheckoutHistory history;
};

// The fields are read in the time zone in force at the moment of the call, so a test that needs a
// known result has to set the zone first.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    // A plain local copy is needed because mktime takes a pointer it may write through to
    // normalise the fields.
    std::tm local = tptest::Broken(year, month, day, hour, minute, second);
    return std::mktime(&local);
}

// Three calls with no records, two records and no records again show that rows are rebuilt on each
// call and none are left over.
TEST_F(CheckoutHistoryScreenTest, CheckoutHistoryNumbersTheKeepersRecords) {
    const std::string empty = Main(311, "<LabelGrid ID=\"CheckoutHistoryDetail\" />");
    EXPECT_EQ(component->DisplayCheckoutHistory(), 0);
    {
        // The zone must exist before the next line, where LocalTime converts with it, and must
        // last until the component has formatted the times. The block limits it to this one call.
        const mmitest::FixedZone zone("EST5EDT");
        // The first time falls in standard time, five hours behind UTC, and comes back as
        // 14:07:09. Time 0 is treated as a real time and shows as 19:00:00 on the last day of
        // 1969.
        history.times = {static_cast<std::uint32_t>(LocalTime(2024, 3, 5, 14, 7, 9)), static_cast<std::uint32_t>(0)};
        EXPECT_EQ(component->DisplayCheckoutHistory(), 0);
    }
    history.times.clear();
    EXPECT_EQ(component->DisplayCheckoutHistory(), 0);
    // Rows are numbered from 1 in the keeper's order, not sorted by time: the later time comes
    // first here. Date and time share one column, parted by a line feed written as a character
    // reference.
    Sent({empty,
          Main(311,
               "<LabelGrid ID=\"CheckoutHistoryDetail\"><Row><Col Text=\"1\" /><Col Text=\"2024/03/05&#x0A;14:07:09\" "
               "/></Row><Row><Col Text=\"2\" /><Col Text=\"1969/12/31&#x0A;19:00:00\" /></Row></LabelGrid>"),
          empty});
}

// Option rows run from number 1 with caption 3 upwards, and the title's second caption is the mode
// plus 2, so the title repeats the caption of the chosen option. Mode 4 of 4 gives 6 in the title,
// the same as the fourth row.
std::string ModeSetting(int panel, int mode, int options) {
    std::string rows;
    for (int i = 0; i < options; ++i)
        rows += "<Row><Col CaptionID=\"" + std::to_string(i + 3) + "\" /><Col Text=\"" + std::to_string(i + 1) +
                "\" /></Row>";
    return Main(panel, "<LabelGrid ID=\"FunctionTitle\"><Row><Col CaptionID=\"2\" /><Col CaptionID=\"" +
                           std::to_string(mode + 2) + "\" /></Row></LabelGrid><LabelGrid ID=\"FunctionDetail\">" +
                           rows + "</LabelGrid>");
}

// The percent text comes with its sign already in it, because an unknown progress is expected as
// an empty text and not as a lone sign.
std::string Firmware(int caption, const std::string& labels, const std::string& percent) {
    return Main(312, "<Label ID=\"FirmwareUpdate\" CaptionID=\"" + std::to_string(caption) + "\" />" + labels +
                         "<Label ID=\"percent\" Text=\"" + percent + "\" />");
}

// Covers value-to-caption choices and their fallbacks. Address results 1, 2 and 0 give captions 3,
// 4 and 5, while 7 gives a message label without a caption; a null address leaves out the ip
// label.
TEST_F(ScreensTest, ResultAndSettingScreens) {
    // The names are out of alphabetical order on purpose of the check: the grid keeps b, a, c.
    // Results 0, -1 and 2 give captions 4, 3 and 6.
    static const LoadedFiles files{{"b.eod", 0}, {"a.eod", -1}, {"c.eod", 2}};
    // An opened attribute, which each use below finishes with its function number and the closing
    // quote.
    const std::string card = "<Label ID=\"Function\" CaptionID=\"";
    // The middle text carries over from entry to entry: 100 is added after 35, then 101 once
    // although that function is shown twice, so these entries depend on their order. Progress -1
    // leaves the percent empty, and function 100 shows no message labels. Card positions 0 and 2
    // give captions 1 and 3, while 5 gives none.
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplaySetIpResult(nullptr, 1); }, "",
         Area(327, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"3\" />")},
        {[](CKIVMMI& c) { return c.DisplaySetIpResult("10.0.0.7", 7); }, "",
         Area(327, "ResultMsg", "<Label ID=\"Msg\" /><Label ID=\"ip\" Text=\"10.0.0.7\" />")},
        {[](CKIVMMI& c) { return c.DisplaySetIpResult("10.0.0.7", 0); }, "",
         Area(327, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"5\" /><Label ID=\"ip\" Text=\"10.0.0.7\" />")},
        {[](CKIVMMI& c) { return c.DisplaySetIpResult(nullptr, 2); }, "",
         Area(327, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"4\" />")},
        {[](CKIVMMI& c) { return c.DisplayLoadOperationDataResult(&files, 0); }, ",35",
         Main(328,
              "<LabelGrid ID=\"LoadEODDetail\"><Row><Col Text=\"b.eod\" /><Col CaptionID=\"4\" /></Row><Row><Col "
              "Text=\"a.eod\" /><Col CaptionID=\"3\" /></Row><Row><Col Text=\"c.eod\" /><Col CaptionID=\"6\" /></Row>"
              "</LabelGrid>")},
        {[](CKIVMMI& c) { return c.DisplayLoadOperationDataResult(&files, 1); }, ",35", Screen(328, "")},
        {[](CKIVMMI& c) { return c.DisplayRefundModeSetting(4); }, "", ModeSetting(355, 4, 4)},
        {[](CKIVMMI& c) { return c.DisplayPaymentModeSetting(1); }, "", ModeSetting(356, 1, 3)},
        {[](CKIVMMI& c) { return c.DisplayLoudSpeakerVolume(49); }, "",
         Area(357, "ResultMsg", "<Label ID=\"volume\" Text=\"49\" />")},
        {[](CKIVMMI& c) { return c.DisplayFirmwareUpdateProgress(100, 9, 100); }, ",35,100", Firmware(100, "", "100%")},
        {[](CKIVMMI& c) { return c.DisplayFirmwareUpdateProgress(101, 0, -1); }, ",35,100,101",
         Firmware(101, "<Label ID=\"msg\" CaptionID=\"1\" /><Label ID=\"confirm\" CaptionID=\"2\" />", "")},
        {[](CKIVMMI& c) { return c.DisplayFirmwareUpdateProgress(101, 3, 42); }, ",35,100,101",
         Firmware(101, "<Label ID=\"msg\" CaptionID=\"5\" /><Label ID=\"confirm\" CaptionID=\"-100\" />", "42%")},
        {[](CKIVMMI& c) { return c.DisplayCardLoaderTest(103, 5); }, ",35,100,101,103",
         Main(251, card + "103\" /><Label ID=\"CardPosition\" />")},
        {[](CKIVMMI& c) { return c.DisplayCardLoaderTest(103, 0); }, ",35,100,101,103",
         Main(251, card + "103\" /><Label ID=\"CardPosition\" CaptionID=\"1\" />")},
        {[](CKIVMMI& c) { return c.DisplayCardLoaderTest(104, 2); }, ",35,100,101,103,104",
         Main(251, card + "104\" /><Label ID=\"CardPosition\" CaptionID=\"3\" />")},
    });
}

}  // namespace
