// Screen documents as the user-interface program's stand-in logs them, sent by
// the component on a test installation.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "KivCore/IApplicationInfo.h"
#include "mmi/CKIVMMI.h"
#include "mmi/KIVMMIVersion.h"
#include "mmi/MMIFlags.h"
#include "tests/mmi/QrCash.h"
#include "tests/mmi/ScreensFixture.h"

namespace {

using mmitest::Caption;
using mmitest::ScreensTest;
using testsupport::WaitFor;

// Amounts go in as tenths of a unit. The price and paid objects carry whole units with the tenths
// dropped, so 125 becomes 12, while the distribution objects carry text with one decimal, so 125
// becomes "12.5".
TEST_F(ScreensTest, SalesObjectsCarryWholeUnitsAndUnitsWithTenths) {
    // The two 9s must not show up in the object: only the line, the two prices and the fifth
    // argument, 17, are sent.
    EXPECT_EQ(component->DisplayStationPrice(2, 125, 250, 9, 17, 9), 0);
    EXPECT_EQ(component->DisplayPaidAmount(125), 0);
    // The first argument selects the status and the message: 302 gives status 1 with message 12,
    // 34 and 64 give status 1 with message 13, 40 gives status 1 with no Message member, and 303
    // gives status 0 with none.
    EXPECT_EQ(component->DisplayDistributionStatus(302, 125, 1, 120), 0);
    EXPECT_EQ(component->DisplayDistributionStatus(34, 0, 2, 0), 0);
    EXPECT_EQ(component->DisplayDistributionStatus(64, 0, 2, 0), 0);
    EXPECT_EQ(component->DisplayDistributionStatus(40, 0, 2, 0), 0);
    EXPECT_EQ(component->DisplayDistributionStatus(303, 0, 0, 0), 0);
    // The total is computed from the price and the quantity, not taken from the first argument,
    // which is 0 here: 20 tenths times 3 is 60 tenths, sent as "6.0".
    EXPECT_EQ(component->DisplayTransactionEnd(0, 0, 20, 0, 3, 0), 0);
    EXPECT_EQ(component->DisplayTouchScreenTest(), 0);
    Sent({
        R"({"LineNumber":2,"SelectedStation":17,"TicketPrice":12,"TotalPrice":25})",
        R"({"Paid_Show":12})",
        R"({"DistributionStatus":1,"OrderedQty":1,"TotalPrice":"12.5","ChangeAmount":"12.0","Message":12})",
        R"({"DistributionStatus":1,"OrderedQty":2,"TotalPrice":"0.0","ChangeAmount":"0.0","Message":13})",
        R"({"DistributionStatus":1,"OrderedQty":2,"TotalPrice":"0.0","ChangeAmount":"0.0","Message":13})",
        R"({"DistributionStatus":1,"OrderedQty":2,"TotalPrice":"0.0","ChangeAmount":"0.0"})",
        R"({"DistributionStatus":0,"OrderedQty":0,"TotalPrice":"0.0","ChangeAmount":"0.0"})",
        R"({"DistributionStatus":1,"OrderedQty":3,"TotalPrice":"6.0","ChangeAmount":"0.0","Message":11})",
        R"({"TestTouchMaintenmenceScreen":"1"})",
    });
}

// One sale's screens as the automatons draw them: the payment screen on the coin and on each
// device's payment-means event, the distribution screens of the token sale and of the end of
// the payment, the end screen of both. The program receives each object once per change; after
// another screen the same object is sent again.
TEST_F(ScreensTest, ASalesScreenObjectIsSentOncePerChange) {
    // Ten calls that must produce five objects. Each call answers 0 whether its object is sent or
    // held back as a repeat, so only the log shows the difference.
    const auto draw = [this] {
        EXPECT_EQ(component->DisplayStationPrice(0, 20, 20, 0, 4, 0), 0);
        // 10 and 20 tenths are each drawn twice in a row, giving Paid_Show 1 and then 2, once
        // each.
        for (const int paid : {10, 10, 20, 20}) EXPECT_EQ(component->DisplayPaidAmount(paid), 0);
        EXPECT_EQ(component->DisplayDistributionStatus(300, 0, 0, 0), 0);
        // The last three arguments differ between the two pairs of calls (1, 0, 1 and then 1, 1,
        // 0), yet both pairs give quantity 1 and total "2.0". The objects are equal, so four calls
        // send one.
        EXPECT_EQ(component->DisplayTransactionEnd(20, 0, 20, 1, 0, 1), 0);
        EXPECT_EQ(component->DisplayTransactionEnd(20, 0, 20, 1, 0, 1), 0);
        EXPECT_EQ(component->DisplayTransactionEnd(20, 0, 20, 1, 1, 0), 0);
        EXPECT_EQ(component->DisplayTransactionEnd(20, 0, 20, 1, 1, 0), 0);
    };
    const std::vector<std::string> sale{
        R"({"LineNumber":0,"SelectedStation":4,"TicketPrice":2,"TotalPrice":2})",
        R"({"Paid_Show":1})",
        R"({"Paid_Show":2})",
        R"({"DistributionStatus":0,"OrderedQty":0,"TotalPrice":"0.0","ChangeAmount":"0.0","Message":10})",
        R"({"DistributionStatus":1,"OrderedQty":1,"TotalPrice":"2.0","ChangeAmount":"0.0","Message":11})",
    };
    draw();
    // Sent compares everything logged since its previous call, so each stage is checked before the
    // next starts. A repeat logged after this wait ends would turn up in the next check and fail
    // it.
    Sent(sale);
    // A paid amount between two equal statuses: both are shown.
    EXPECT_EQ(component->DisplayPaidAmount(20), 0);
    // The same status as the last one of the sale, sent again because the paid amount came in
    // between.
    EXPECT_EQ(component->DisplayTransactionEnd(20, 0, 20, 1, 1, 0), 0);
    Sent({R"({"Paid_Show":2})", sale.back()});
    // The next sale, the same amounts: its screens are sent again.
    draw();
    Sent(sale);
}

TEST_F(ScreensTest, TheCaptionTrailGrowsAndIsCutBack) {
    // Pushing an id that is already in the trail cuts the trail back to it instead of appending.
    // The second 4 turns 1,4,7 into 1,4, and pushing 7 when it is already last leaves the trail as
    // it is but still sends it.
    for (const int id : {1, 4, 7, 4, 7, 7}) component->PushCaption(id);
    // Here the label goes out without any MultipleCaption attribute, rather than with an empty
    // one.
    component->SendCaptionTrail({}, true);
    Sent({Caption(",1"), Caption(",1,4"), Caption(",1,4,7"), Caption(",1,4"), Caption(",1,4,7"), Caption(",1,4,7"),
          "<Sample><Panel ID=\"9998\"><Label ID=\"TestLabel\" /></Panel></Sample>"});
    std::list<int> long_trail;
    for (int id = 100; id < 110; ++id) long_trail.push_back(id);
    // The given list is sent as it stands, with a comma before each id including the first. Ten
    // ids of three digits check that a long trail is not cut.
    component->SendCaptionTrail(long_trail, false);
    Sent({Caption(",100,101,102,103,104,105,106,107,108,109")});
    // The version screen sends no caption trail before its document. Its text is the version
    // string the fixture passed in at start.
    EXPECT_EQ(component->DisplayVersionNumber(), 0);
    Sent({"<Sample><Panel ID=\"9999\"><Label ID=\"VersionNumber\" Text=\"1.2.3.4\" /></Panel></Sample>"});
}

TEST_F(ScreensTest, MenusListTheirFunctionsByPosition) {
    // -1 stands for a position without an entry, both before anything is added and after the clear
    // further down.
    EXPECT_EQ(component->GetMenuFunction(1), -1);
    // Each pair is a position and a function. They are added out of order, and position 1 twice,
    // so the grid has to come out sorted by position and the later entry, 70, has to replace 80.
    component->AddMenuFunction({3, 72});
    component->AddMenuFunction({1, 80});
    component->AddMenuFunction({1, 70});
    component->AddMenuFunction({2, 75});
    EXPECT_EQ(component->GetMenuFunction(2), 75);
    EXPECT_EQ(component->GetMenuFunction(4), -1);
    EXPECT_EQ(component->GetMenuFunction(1), 70);
    const std::string grids =
        "<LabelGrid ID=\"FunctionTitle\"><Row><Col CaptionID=\"2\" /><Col CaptionID=\"3\" /></Row></LabelGrid>"
        "<LabelGrid ID=\"FunctionDetail\"><Row><Col CaptionID=\"70\" /><Col Text=\"1\" /></Row>"
        "<Row><Col CaptionID=\"75\" /><Col Text=\"2\" /></Row><Row><Col CaptionID=\"72\" /><Col Text=\"3\" /></Row>"
        "</LabelGrid>";
    // The menus push their own caption ids onto the shared trail: 23 here, then the function given
    // by the caller, 39, then 22 for the submenu.
    EXPECT_EQ(component->DisplayKivManagementMenu(), 0);
    EXPECT_EQ(component->DisplayFunctionMenu(39), 0);
    // Clearing empties the detail grid of screens drawn afterwards; the title row is fixed and
    // stays. The two menus above were drawn before the clear and still list all three functions.
    component->ClearMenuFunctions();
    EXPECT_EQ(component->GetMenuFunction(1), -1);
    EXPECT_EQ(component->DisplayKivManagementSubMenu(), 0);
    Sent({Caption(",23"), "<Sample><Panel ID=\"200\"><Panel ID=\"MainPanel\">" + grids + "</Panel></Panel></Sample>",
          Caption(",23,39"),
          "<Sample><Panel ID=\"1001\"><Panel ID=\"MainPanel\"><Label ID=\"Function\" CaptionID=\"39\" />" + grids +
              "</Panel></Panel></Sample>",
          Caption(",23,39,22"),
          "<Sample><Panel ID=\"201\"><Panel ID=\"MainPanel\"><LabelGrid ID=\"FunctionTitle\"><Row><Col "
          "CaptionID=\"2\" /><Col CaptionID=\"3\" /></Row></LabelGrid><LabelGrid ID=\"FunctionDetail\" />"
          "</Panel></Panel></Sample>"});
}

// Builds the expected result document. The comparison is on the exact text, so the order of labels
// and attributes matters, and a caption id of -1 is written out rather than left out.
std::string CommandResult(int title, int msg, int versionTitle, const std::string& version) {
    return "<Sample><Panel ID=\"1002\"><Panel ID=\"MainPanel\"><Label ID=\"Title\" CaptionID=\"" +
           std::to_string(title) + "\" /><Label ID=\"Msg\" CaptionID=\"" + std::to_string(msg) +
           "\" /><Label ID=\"VersionTitle\" CaptionID=\"" + std::to_string(versionTitle) +
           "\" /><Label ID=\"Version\" Text=\"" + version + "\" /></Panel></Panel></Sample>";
}
// The amount panel differs from the command panel in its number and in having one Amount label
// where the other has the version title and version.
std::string AmountResult(int title, int msg, const std::string& amount) {
    return "<Sample><Panel ID=\"1003\"><Panel ID=\"MainPanel\"><Label ID=\"Title\" CaptionID=\"" +
           std::to_string(title) + "\" /><Label ID=\"Msg\" CaptionID=\"" + std::to_string(msg) +
           "\" /><Label ID=\"Amount\" Text=\"" + amount + "\" /></Panel></Panel></Sample>";
}

TEST_F(ScreensTest, DeviceResultsShowTheirMessageAndClearThePendingFlagForTheCodesThatEndTheCommand) {
    std::uint8_t pending = 1;
    component->DisplayDeviceCommandResult(91, 1, &pending, "V2.1");
    EXPECT_EQ(pending, 0);
    // The assignment yields pending itself, so this sets the flag back to 1 and passes its address
    // in one step.
    component->DisplayDeviceCommandResult(75, 3, &(pending = 1), "V2.1");
    EXPECT_EQ(pending, 1) << "3: the command still runs";
    // The flag is still 1 from the call before, so this really tests that code 0 clears it. The
    // null version prints as empty text, with -1 as the version caption.
    component->DisplayDeviceCommandResult(75, 0, &pending, nullptr);
    EXPECT_EQ(pending, 0);
    Sent({Caption(",91"), CommandResult(91, 2, 5, "V2.1"), Caption(",91,75"), CommandResult(75, 1, 6, "V2.1"),
          Caption(",91,75"), CommandResult(75, -1, -1, "")});

    // Result codes 0 to 5 on both panels: the message and whether the flag is cleared.
    const int commandMsg[] = {-1, 2, 3, 1, -1, 7};
    // The panels disagree on some codes. Code 4 has message 4 here but none on the command panel,
    // and code 5 shows message 1 here and 7 there.
    const int amountMsg[] = {-1, 2, 3, 1, 4, 1};
    // Codes 2 and 3 leave the flag set on the amount panel, whereas on the command panel only 3
    // does.
    const bool amountClears[] = {true, true, false, false, true, true};
    std::vector<std::string> expected;
    // The trail starts as 91,75 from the calls above. Each round pushes 82 and then 83, and the
    // next round's 82 cuts 83 off again, so the same two trails repeat for every code.
    for (int code = 0; code <= 5; ++code) {
        pending = 1;
        component->DisplayDeviceCommandResult(82, code, &pending, nullptr);
        EXPECT_EQ(pending, code == 3 ? 1 : 0) << code;
        pending = 1;
        component->DisplayDeviceAmountResult(83, code, &pending, "12.5");
        EXPECT_EQ(pending, amountClears[code] ? 0 : 1) << code;
        expected.push_back(Caption(",91,75,82"));
        expected.push_back(CommandResult(82, commandMsg[code], -1, ""));
        expected.push_back(Caption(",91,75,82,83"));
        expected.push_back(AmountResult(83, amountMsg[code], "12.5"));
    }
    Sent(expected);
}

TEST_F(ScreensTest, FilesAreNumberedFromOneInTheOemCodePageAndOnlyModulesFlaggedOneAreListed) {
    // The names arrive as UTF-16 and leave as bytes of the OEM code page, not UTF-8: in the
    // expected text each non-ASCII character takes two bytes, for instance A8 A6 for u00e9.
    component->DisplayFileSelection(99, {u"a.bin", u"\u6587\u4ef6.bin", u"c\u00e9.bin"});
    // The caption is the index plus 11, so flags 0 and 13 give 11 and 24. The value 2 at index 3
    // must not be listed, and index 13 proves that the array is read to its end.
    std::uint8_t flags[14] = {};
    flags[0] = 1;
    flags[3] = 2;
    flags[13] = 1;
    // This screen sends no caption trail, unlike the file selection before it.
    component->DisplayNotInPositionWarning(flags);
    Sent({Caption(",99"),
          "<Sample><Panel ID=\"1004\"><Panel ID=\"MainPanel\"><Label ID=\"Function\" CaptionID=\"99\" />"
          "<LabelGrid ID=\"FunctionDetail\"><Row><Col Text=\"a.bin\" /><Col Text=\"1\" /></Row>"
          "<Row><Col Text=\"\xCE\xC4\xBC\xFE.bin\" /><Col Text=\"2\" /></Row>"
          "<Row><Col Text=\"c\xA8\xA6.bin\" /><Col Text=\"3\" /></Row></LabelGrid></Panel></Panel></Sample>",
          "<Sample><Panel ID=\"1005\"><Panel ID=\"MainPanel\"><LabelGrid ID=\"FunctionDetail\">"
          "<Row><Col CaptionID=\"11\" /><Col CaptionID=\"3\" /></Row>"
          "<Row><Col CaptionID=\"24\" /><Col CaptionID=\"3\" /></Row></LabelGrid></Panel></Panel></Sample>"});
}

class Application : public IComponent, public IApplicationInfo {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    // Shorter than the nine digits of the status object, so the padding with leading zeros to
    // 000012345 is visible.
    int GetDeviceId() override { return 12345; }
};

TEST_F(ScreensTest, TheServiceStatusSendsPendingNamesOnceBeforeItAndClearsTheStationScreenFlags) {
    // No application component is registered yet, so the device id goes out as nine zeros.
    EXPECT_EQ(component->SendServiceStatus(1, 0), 0);
    Application application;
    mode.components[APPLICATION_COMP] = &application;
    mmitest::QrCash cash;
    mode.components[RORORODUZ_COMP] = &cash;
    g_KIVMMIVersion.Store({u"network_0042.dat", u"ulmogui_7.dat", u"resours_\u4e2d.dat"});
    // This flag and the two below are set so that their clearing by the next status can be seen.
    g_qrPaymentSucceeded = 1;
    cash.qrCode = true;
    g_paymentCancelRequested = 1;
    // The pending names go out first as an object of their own, then the status with type 0 and
    // station 17.
    EXPECT_EQ(component->SendServiceStatus(0, 17), 0);
    EXPECT_FALSE(cash.qrCode.load());
    EXPECT_EQ(g_qrPaymentSucceeded.load() + g_paymentCancelRequested.load(), 0);
    // The names were used up by the call before, so only the status is sent.
    EXPECT_EQ(component->SendServiceStatus(1, 0), 0);
    // An empty name drops the names unsent.
    g_KIVMMIVersion.Store({u"n.dat", u"", u"r.dat"});
    EXPECT_EQ(component->SendServiceStatus(1, 0), 0);
    // The second call shows that the dropped names do not come back later. It also makes three
    // equal statuses in a row, all of them logged: the status is not held back as a repeat the way
    // the sales objects are.
    EXPECT_EQ(component->SendServiceStatus(1, 0), 0);
    const std::string status = R"({"KivVersion":"1.2.3.4","DeviceID":"000012345","ServiceType":1,"LocalStation":0})";
    Sent({R"({"KivVersion":"1.2.3.4","DeviceID":"000000000","ServiceType":1,"LocalStation":0})",
          "{\"networkfileName\":\"network_0042.dat\",\"ulmoguifileName\":\"ulmogui_7.dat\","
          "\"resoursfileName\":\"resours_\xD6\xD0.dat\"}",
          R"({"KivVersion":"1.2.3.4","DeviceID":"000012345","ServiceType":0,"LocalStation":17})", status, status,
          status});
    // The map holds pointers to locals of this test and outlives them, so the entries must go
    // before the locals do.
    mode.components.erase(APPLICATION_COMP);
    mode.components.erase(RORORODUZ_COMP);
}

TEST_F(ScreensTest, TheOutOfServiceScreenSendsTheServiceStatusUnlessUnderTest) {
    root.WriteFile("Data/Parameters/KIVMMI.ini", "[KIVMMI Component]\nUnderTest=1\n");
    // The setting takes effect through the reload, so each write of the file is followed by one.
    component->ReloadConfig();
    // Answers 0 although nothing is sent; the single status expected at the end belongs to the
    // second call.
    EXPECT_EQ(component->DisplayOutOfService(0, 0), 0);
    root.WriteFile("Data/Parameters/KIVMMI.ini", "[KIVMMI Component]\nUnderTest=0\n");
    component->ReloadConfig();
    EXPECT_EQ(component->DisplayOutOfService(0, 0), 0);
    Sent({R"({"KivVersion":"1.2.3.4","DeviceID":"000000000","ServiceType":1,"LocalStation":0})"});
}

TEST(ServiceStatus, ALinkThatIsDownGivesFiveAndKeepsTheNamesPending) {
    testsupport::TestRoot root;
    CKIVMMI::Options options;
    options.framePause = std::chrono::milliseconds(0);
    options.fileVersion = [] { return std::string(); };
    // Never started, so its link is down for all the calls below.
    CKIVMMI component(KIVMMI_COMP, options);
    g_KIVMMIVersion.Store({u"a", u"b", u"c"});
    g_qrPaymentSucceeded = 1;
    EXPECT_EQ(component.SendServiceStatus(1, 0), 5);
    // The flag is cleared even though the status could not be sent.
    EXPECT_EQ(g_qrPaymentSucceeded.load(), 0);
    SParameterFileNames names;
    std::uint64_t mark = 0;
    // The names are given up only once they have been sent, so after the failure they can still be
    // fetched for a later attempt.
    EXPECT_TRUE(g_KIVMMIVersion.Pending(names, mark));
    EXPECT_EQ(names.resours, u"c");
    EXPECT_EQ(component.DisplayTouchScreenTest(), 5);
    EXPECT_EQ(component.DisplayFunctionMenu(39), 5);
    // The store is global, so names left here would reach whatever uses it next.
    g_KIVMMIVersion.Clear();
}

}  // namespace
