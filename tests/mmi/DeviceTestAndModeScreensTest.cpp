// The device test screens and the mode, power and settings screens as the
// user-interface program's stand-in logs them.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "mmi/CKIVMMI.h"
#include "tests/mmi/ScreensFixture.h"

namespace {

using mmitest::Area;
using mmitest::Main;
using mmitest::Screen;
using mmitest::ScreensTest;

// The DIO test grid with the five rows' result cells.
std::string Dio(const std::string (&results)[5]) {
    // The result strings are raw attribute text and need their own leading space. An empty string
    // leaves a bare third cell. With results[2] set to CaptionID 32, the third row shows captions
    // 12, 22 and 32.
    std::string rows;
    for (int k = 0; k < 5; ++k)
        rows += "<Row><Col CaptionID=\"" + std::to_string(k + 10) + "\" /><Col CaptionID=\"" + std::to_string(k + 20) +
                "\" /><Col" + results[k] + " /></Row>";
    return Main(322, "<LabelGrid ID=\"FunctionDetail\">" + rows + "</LabelGrid>");
}

// One row for each of eight sensors, with captions 4 to 11 in the first column. The character at
// the row's index picks the second: '1' gives caption 12, any other gives 13. The text needs at
// least eight characters, since the index isn't checked.
std::string Sensors(const std::string& states) {
    std::string rows;
    for (int k = 0; k < 8; ++k)
        rows += "<Row><Col CaptionID=\"" + std::to_string(k + 4) + "\" /><Col CaptionID=\"" +
                (states[static_cast<std::size_t>(k)] == '1' ? "12" : "13") + "\" /></Row>";
    return Main(326, "<LabelGrid ID=\"FunctionDetail\">" + rows + "</LabelGrid>");
}

// Each entry holds a call, the caption trail expected with it and the expected document. The trail
// grows down the list from ",30" to ",30,31,34,95,96,107", so the entries depend on their order:
// moving or removing one changes the trails expected after it. Repeating a screen doesn't add its
// caption twice. An empty trail text goes with calls that add no caption.
TEST_F(ScreensTest, DeviceTestsShowTheirResults) {
    // Both nonzero values, 1 and 2, must show as active, so the expected pattern is "10000001". A
    // null pointer in place of the array shows all eight as inactive.
    static const std::uint8_t sensors[8] = {1, 0, 0, 0, 0, 0, 0, 2};
    // The bytes cover a leading zero, the highest value and zero itself. They must come out as two
    // lower-case hex digits each, giving "0aff000102030405". That text needs both a nonzero first
    // argument and an array; with either missing, caption 99 stands in its place.
    static const std::uint8_t sam[8] = {0x0A, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    // For the DIO screen, index -1 puts this cell in all five rows. An index from 0 to 4 fills
    // just its own row, with caption 31 for result 0 and 32 for result 1. An index past the rows,
    // such as 7, leaves all the cells bare.
    const std::string c30 = " CaptionID=\"30\"";
    // The communication results 0 to 3 map to captions 3 to 6, and 4 gives a message label without
    // a caption. The ip label depends on the address alone: it appears when one is passed and is
    // left out for null.
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplayDioTest(-1, 0); }, ",30", Dio({c30, c30, c30, c30, c30})},
        {[](CKIVMMI& c) { return c.DisplayDioTest(2, 1); }, ",30", Dio({"", "", " CaptionID=\"32\"", "", ""})},
        {[](CKIVMMI& c) { return c.DisplayDioTest(0, 0); }, ",30", Dio({" CaptionID=\"31\"", "", "", "", ""})},
        {[](CKIVMMI& c) { return c.DisplayDioTest(7, 1); }, ",30", Dio({"", "", "", "", ""})},
        {[](CKIVMMI& c) { return c.DisplayDioSensorTest(sensors); }, "", Sensors("10000001")},
        {[](CKIVMMI& c) { return c.DisplayDioSensorTest(nullptr); }, "", Sensors("00000000")},
        {[](CKIVMMI& c) { return c.DisplayTagTestInProgress(); }, "", Area(323, "InProcess", "")},
        {[](CKIVMMI& c) {
             // The pairs are given with 1 first but are expected with 0 first, so the rows follow
             // the ascending first number and not the order of the call.
             return c.DisplayTagTestResult({{1, 0}, {0, 4711}});
         },
         ",30,31",
         Main(323,
              "<LabelGrid ID=\"FunctionDetail\"><Row><Col CaptionID=\"0\" /><Col Text=\"\" /><Col Text=\"4711\" />"
              "</Row><Row><Col CaptionID=\"1\" /><Col Text=\"\" /><Col Text=\"0\" /></Row></LabelGrid>")},
        {[](CKIVMMI& c) { return c.DisplayCommunicationTestResult("10.1.2.3", 0); }, ",30,31,34",
         Area(324, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"3\" /><Label ID=\"ip\" Text=\"10.1.2.3\" />")},
        {[](CKIVMMI& c) { return c.DisplayCommunicationTestResult(nullptr, 1); }, ",30,31,34",
         Area(324, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"4\" />")},
        {[](CKIVMMI& c) { return c.DisplayCommunicationTestResult("10.1.2.3", 2); }, ",30,31,34",
         Area(324, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"5\" /><Label ID=\"ip\" Text=\"10.1.2.3\" />")},
        {[](CKIVMMI& c) { return c.DisplayCommunicationTestResult(nullptr, 3); }, ",30,31,34",
         Area(324, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"6\" />")},
        {[](CKIVMMI& c) { return c.DisplayCommunicationTestResult(nullptr, 4); }, ",30,31,34",
         Area(324, "ResultMsg", "<Label ID=\"Msg\" />")},
        {[](CKIVMMI& c) { return c.DisplaySamId(1, sam); }, ",30,31,34,95",
         Area(359, "SamID", "<Label ID=\"SamIDInfo\" Text=\"0aff000102030405\" />")},
        {[](CKIVMMI& c) { return c.DisplaySamId(0, sam); }, ",30,31,34,95",
         Area(359, "SamID", "<Label ID=\"SamIDInfo\" CaptionID=\"99\" />")},
        {[](CKIVMMI& c) { return c.DisplaySamId(1, nullptr); }, ",30,31,34,95",
         Area(359, "SamID", "<Label ID=\"SamIDInfo\" CaptionID=\"99\" />")},
        {[](CKIVMMI& c) { return c.DisplayFirmwareVersion(96, 0, "V9"); }, ",30,31,34,95,96",
         Area(359, "FWVersion", "<Label ID=\"FWVersionInfo\" CaptionID=\"99\" />")},
        {[](CKIVMMI& c) { return c.DisplayFirmwareVersion(107, 1, "2.0.1"); }, ",30,31,34,95,96,107",
         Area(359, "FWVersion", "<Label ID=\"FWVersionInfo\" Text=\"2.0.1\" />")},
    });
}

// The step picks the area's name. For the mode screen, 0 is OutOfService and 1 is InService; for
// the reboot, OS access and shutdown screens, 1 is MainPanel and 2 is InProcess. The other steps
// tried here, such as 2 for the mode or 3 for the reboot, give an empty name.
TEST_F(ScreensTest, ModeAndPowerScreensByStep) {
    // The shutdown entries come after a trail of ",24,37,38" but expect ",24,37". Showing a screen
    // whose caption is already in the trail cuts off what follows it.
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplayChangeMode(0); }, ",24", Area(202, "OutOfService", "")},
        {[](CKIVMMI& c) { return c.DisplayChangeMode(1); }, ",24", Area(202, "InService", "")},
        {[](CKIVMMI& c) { return c.DisplayChangeMode(2); }, ",24", Area(202, "", "")},
        {[](CKIVMMI& c) { return c.DisplayRebootInProgress(0); }, ",24,37", Area(210, "", "")},
        {[](CKIVMMI& c) { return c.DisplayRebootInProgress(1); }, ",24,37", Area(210, "MainPanel", "")},
        {[](CKIVMMI& c) { return c.DisplayRebootInProgress(2); }, ",24,37", Area(210, "InProcess", "")},
        {[](CKIVMMI& c) { return c.DisplayRebootInProgress(3); }, ",24,37", Area(210, "", "")},
        {[](CKIVMMI& c) { return c.DisplayOsAccessInProgress(1); }, ",24,37,38", Area(211, "MainPanel", "")},
        {[](CKIVMMI& c) { return c.DisplayOsAccessInProgress(3); }, ",24,37,38", Area(211, "", "")},
        {[](CKIVMMI& c) { return c.DisplayShutdownInProgress(0); }, ",24,37", Area(213, "", "")},
        {[](CKIVMMI& c) { return c.DisplayShutdownInProgress(2); }, ",24,37", Area(213, "InProcess", "")},
    });
}

TEST_F(ScreensTest, LoadDataPrintKeyInAndSystemTime) {
    // The names are inserted in reverse, but a std::map iterates by key, so a.eod has to come out
    // first.
    static const std::map<std::string, int> files{{"b.eod", 1}, {"a.eod", 0}};
    // The map's number becomes the second column's caption: 0 gives caption 4 and 1 gives caption
    // 5.
    const std::string both =
        "<LabelGrid ID=\"LoadEODDetail\"><Row><Col Text=\"a.eod\" /><Col CaptionID=\"4\" /></Row><Row><Col "
        "Text=\"b.eod\" /><Col CaptionID=\"5\" /></Row></LabelGrid>";
    // A second argument of 1 gives the bare load screen even though files are passed, while 0
    // lists them, with an empty grid for null. For the system time, the text appears as Date in
    // step 2 and as Time in step 3. Step 5 shows both labels blank whatever is passed, and steps
    // 1, 4 and 6 drop the text.
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplayLoadOperationData(&files, 1); }, ",35", Screen(310, "")},
        {[](CKIVMMI& c) { return c.DisplayLoadOperationData(&files, 0); }, ",35", Main(310, both)},
        {[](CKIVMMI& c) { return c.DisplayLoadOperationData(nullptr, 0); }, ",35",
         Main(310, "<LabelGrid ID=\"LoadEODDetail\" />")},
        {[](CKIVMMI& c) { return c.DisplayPrintKeyIn(); }, "", Screen(325, "")},
        {[](CKIVMMI& c) { return c.DisplaySetSystemTime(nullptr, 0); }, "",
         Area(329, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"5\" />")},
        {[](CKIVMMI& c) { return c.DisplaySetSystemTime("x", 1); }, "",
         Area(329, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"2\" />")},
        {[](CKIVMMI& c) { return c.DisplaySetSystemTime(nullptr, 2); }, "",
         Area(329, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"3\" />")},
        {[](CKIVMMI& c) { return c.DisplaySetSystemTime("2024-03-05", 2); }, "",
         Area(329, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"3\" /><Label ID=\"Date\" Text=\"2024-03-05\" />")},
        {[](CKIVMMI& c) { return c.DisplaySetSystemTime("14-07-09", 3); }, "",
         Area(329, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"9\" /><Label ID=\"Time\" Text=\"14-07-09\" />")},
        {[](CKIVMMI& c) { return c.DisplaySetSystemTime("bad", 4); }, "",
         Area(329, "ResultMsg", "<Label ID=\"Msg\" CaptionID=\"4\" />")},
        {[](CKIVMMI& c) { return c.DisplaySetSystemTime("ignored", 5); }, "",
         Area(329, "ResultMsg",
              "<Label ID=\"Msg\" CaptionID=\"8\" /><Label ID=\"Date\" Text=\"\" /><Label ID=\"Time\" Text=\"\" />")},
        {[](CKIVMMI& c) { return c.DisplaySetSystemTime("x", 6); }, "", Area(329, "ResultMsg", "<Label ID=\"Msg\" />")},
    });
}

}  // namespace
