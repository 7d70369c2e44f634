// The token and coin container screens as the user-interface program's stand-in
// logs them: the inner panel named by the dialogue's step.
#include <gtest/gtest.h>

#include <string>

#include "mmi/CKIVMMI.h"
#include "tests/mmi/ScreensFixture.h"

namespace {

using mmitest::Area;
using mmitest::Main;
using mmitest::ScreensTest;

// Drives the container screens through their steps and checks which inner panel each step names
// and which labels go with it. Every test passes ShowsAll a list of calls, an accompanying text
// and the expected screen. Step 0 of the dump and confirmation dialogues gives the full main
// screen, and later steps give a named inner area. Step values without a panel are expected to
// give an area with an empty name and no labels, not an error. The accompanying text gains a
// number when a list moves to another screen and not when a screen is repeated, so the order of
// entries matters.
TEST_F(ScreensTest, TokenDumpAndModuleReinsertionByStep) {
    // Left open after the quote, so that each use can add the dispenser number or nothing before
    // closing it.
    const std::string dispenser = "<Label ID=\"TokenDispenserNo\" Text=\"";
    // The fifth argument is the step and the sixth the dispenser. The confirm step leaves the
    // number empty for dispenser 3 but shows 2 as it is, while the error step does show 3. Steps 3
    // and -1 both give the unnamed area.
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplayTokenDump(11, 300, 12, 0, 0, 1); }, ",25",
         Main(203,
              "<Label ID=\"Token1_NO\" Text=\"11\" /><Label ID=\"Token1_Quantity\" Text=\"300\" />"
              "<Label ID=\"Token2_NO\" Text=\"12\" /><Label ID=\"Token2_Quantity\" Text=\"0\" />")},
        {[](CKIVMMI& c) { return c.DisplayTokenDump(11, 300, 12, 0, 1, 3); }, ",25",
         Area(203, "Confirm", dispenser + "\" />")},
        {[](CKIVMMI& c) { return c.DisplayTokenDump(11, 300, 12, 0, 1, 2); }, ",25",
         Area(203, "Confirm", dispenser + "2\" />")},
        {[](CKIVMMI& c) { return c.DisplayTokenDump(0, 0, 0, 0, 2, 1); }, ",25",
         Area(203, "Exec", dispenser + "1\" />")},
        {[](CKIVMMI& c) { return c.DisplayTokenDump(0, 0, 0, 0, 3, 1); }, ",25", Area(203, "", "")},
        {[](CKIVMMI& c) { return c.DisplayTokenDump(0, 0, 0, 0, 4, 1); }, ",25",
         Area(203, "Success", dispenser + "1\" />")},
        {[](CKIVMMI& c) { return c.DisplayTokenDump(0, 0, 0, 0, 5, 3); }, ",25",
         Area(203, "Err", dispenser + "3\" />")},
        {[](CKIVMMI& c) { return c.DisplayTokenDump(0, 0, 0, 0, -1, 1); }, ",25", Area(203, "", "")},
        {[](CKIVMMI& c) { return c.DisplayModuleReinsertion(); }, ",25,26", Area(204, "MainPanel", "")},
    });
}

// The last two arguments are the step and the drum number, which goes out as a caption and not as
// text, 0 included. Steps 3 and 5 lie among the handled values but have no panel.
TEST_F(ScreensTest, CoinDumpByStep) {
    std::string rows;
    // Caption and text carry the same number in each of the five rows.
    for (int k = 1; k <= 5; ++k)
        rows += "<Row><Col CaptionID=\"" + std::to_string(k) + "\" /><Col Text=\"" + std::to_string(k) + "\" /></Row>";
    // At step 0 the first two arguments fill Coin1 and Coin2, and the next two fill the hopper
    // labels, here 120 and 80. The labels without a text are still sent. At step 6 the error label
    // carries a caption but no ID.
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplayCoinDump(5, 10, 120, 80, 0, 1); }, ",27",
         Main(205,
              "<Label ID=\"Coin1\" Text=\"5\" /><Label ID=\"Coin2\" Text=\"10\" /><Label ID=\"textQuentity\" />"
              "<Label ID=\"textQuentity1\" /><Label ID=\"Coin1_hopper\" Text=\"120\" /><Label ID=\"Coin2_hopper\" "
              "Text=\"80\" /><Label ID=\"textQuentity_hopper\" /><Label ID=\"textQuentity1_hopper\" />"
              "<LabelGrid ID=\"FunctionDetail\">" +
                  rows + "</LabelGrid>")},
        {[](CKIVMMI& c) { return c.DisplayCoinDump(0, 0, 0, 0, 1, 0); }, ",27",
         Area(205, "Dumping", "<Label ID=\"CoinDrum1\" CaptionID=\"0\" />")},
        {[](CKIVMMI& c) { return c.DisplayCoinDump(0, 0, 0, 0, 2, 1); }, ",27",
         Area(205, "Result", "<Label ID=\"CoinDrum1\" CaptionID=\"1\" />")},
        {[](CKIVMMI& c) { return c.DisplayCoinDump(0, 0, 0, 0, 3, 1); }, ",27", Area(205, "", "")},
        {[](CKIVMMI& c) { return c.DisplayCoinDump(0, 0, 0, 0, 5, 1); }, ",27", Area(205, "", "")},
        {[](CKIVMMI& c) { return c.DisplayCoinDump(0, 0, 0, 0, 6, 1); }, ",27",
         Area(205, "Error", "<Label CaptionID=\"1\" />")},
    });
}

// The reset screen always has its three rows here, and the first argument, counted from 0, says
// which one is marked. The second argument picks the mark.
TEST_F(ScreensTest, ConfirmationAndResetsMarkTheirRow) {
    std::string rows;
    // These four numbered rows follow the title row inside the same grid on the confirmation
    // screen, which is why they are built without a grid of their own.
    for (int k = 1; k <= 4; ++k)
        rows += "<Row><Col CaptionID=\"" + std::to_string(k) + "\" /><Col Text=\"" + std::to_string(k) + "\" /></Row>";
    // Takes one mark for each row; an empty mark keeps the column with an empty text, so the row
    // layout is the same whether or not a row is marked.
    auto recycler = [](const std::string& a, const std::string& b, const std::string& c) {
        return Main(207, "<LabelGrid ID=\"FunctionDetail\"><Row><Col CaptionID=\"2\" /><Col Text=\"1\" /><Col Text=\"" +
                             a + "\" /></Row><Row><Col CaptionID=\"3\" /><Col Text=\"2\" /><Col Text=\"" + b +
                             "\" /></Row><Row><Col CaptionID=\"4\" /><Col Text=\"3\" /><Col Text=\"" + c +
                             "\" /></Row></LabelGrid>");
    };
    // Row 1 with state 1 puts 11 in the second row, and row 0 with state 0 puts 10 in the first.
    // Rows -1 and 3 are outside the three and mark nothing. For the token trash result, 0 gives
    // the main panel and 2 the result message.
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplayConfirmOrError(nullptr, 0); }, ",28",
         Main(206,
              "<LabelGrid ID=\"FunctionTitle\"><Row><Col CaptionID=\"1\" /><Col CaptionID=\"2\" /><Col CaptionID=\"3\" "
              "/><Col CaptionID=\"4\" /></Row>" +
                  rows + "</LabelGrid>")},
        {[](CKIVMMI& c) { return c.DisplayConfirmOrError(nullptr, 1); }, ",28", Area(206, "Error", "")},
        {[](CKIVMMI& c) { return c.DisplayConfirmOrError(nullptr, 2); }, ",28", Area(206, "", "")},
        {[](CKIVMMI& c) { return c.DisplayResetRecycler(-1, 0); }, ",28,32", recycler("", "", "")},
        {[](CKIVMMI& c) { return c.DisplayResetRecycler(1, 1); }, ",28,32", recycler("", "11", "")},
        {[](CKIVMMI& c) { return c.DisplayResetRecycler(0, 0); }, ",28,32", recycler("10", "", "")},
        {[](CKIVMMI& c) { return c.DisplayResetRecycler(3, 1); }, ",28,32", recycler("", "", "")},
        {[](CKIVMMI& c) { return c.DisplayResetTokenTrashResult(0); }, ",28,32,33", Area(208, "MainPanel", "")},
        {[](CKIVMMI& c) { return c.DisplayResetTokenTrashResult(2); }, ",28,32,33", Area(208, "ResultMsg", "")},
    });
}

// The arguments are function, step, container number, amount and a flag. The step picks the panel;
// the function matters within it, as the quantity step shows by choosing its caption from the
// function.
TEST_F(ScreensTest, ContainerInsertionByStepAndFunction) {
    // The container number is fixed at 77 because every quantity call below passes it. Functions 9
    // and 10 expect quantity caption 22, functions 8 and 11 expect 21.
    auto quantity = [](int function, int qty, const std::string& facial) {
        return Area(209, "QuntityInsert",
                    "<Label ID=\"Function\" CaptionID=\"" + std::to_string(function) +
                        "\" /><Label ID=\"HopperIDInfor\" Text=\"77\" /><Label ID=\"InsertQty\" CaptionID=\"" +
                        std::to_string(qty) + "\" />" + facial);
    };
    // With the flag set, the amount is shown in tenths with one decimal, so an amount of 0 still
    // reads 0.0 and 15 reads 1.5.
    const std::string zero =
        "<Label ID=\"InsertFacial\" CaptionID=\"44\" /><Label ID=\"InsertFacial_text\" Text=\"0.0\" />";
    // With the flag at 0 both labels are still sent, but with caption -1 and an empty text, even
    // when the amount is 15.
    const std::string hidden =
        "<Label ID=\"InsertFacial\" CaptionID=\"-1\" /><Label ID=\"InsertFacial_text\" Text=\"\" />";
    // Step 5 shows the amount undivided, 500 as 500, unlike the tenths of step 2. Steps 6 and 7
    // share one panel, and step 8 shows the third argument as the inserted number. Steps 0 and 11
    // lie just outside the handled range and give the unnamed area.
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(9, 1, 0, 0, 0); }, ",36",
         Area(209, "TagIDInsert", "<Label ID=\"Function\" CaptionID=\"9\" />")},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(9, 2, 77, 0, 1); }, ",36", quantity(9, 22, zero)},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(8, 2, 77, 0, 1); }, ",36", quantity(8, 21, zero)},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(10, 2, 77, 15, 0); }, ",36", quantity(10, 22, hidden)},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(11, 2, 77, 15, 1); }, ",36",
         quantity(11, 21,
                  "<Label ID=\"InsertFacial\" CaptionID=\"44\" /><Label ID=\"InsertFacial_text\" Text=\"1.5\" />")},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(8, 3, 77, 0, 0); }, ",36", Area(209, "TokenExtract", "")},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(8, 4, 77, 0, 0); }, ",36", Area(209, "SPSWait", "")},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(8, 5, 77, 500, 0); }, ",36",
         Area(209, "LastConfirm",
              "<Label ID=\"Function\" CaptionID=\"8\" /><Label ID=\"HopperID\" /><Label ID=\"HopperIDInfor\" "
              "Text=\"77\" /><Label ID=\"HopperQtyInfor\" Text=\"500\" /><Label ID=\"Yes\" /><Label ID=\"No\" />")},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(13, 6, 0, 0, 0); }, ",36",
         Area(209, "TokenTrashExtractComfirm", "")},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(13, 7, 0, 0, 0); }, ",36",
         Area(209, "TokenTrashExtractComfirm", "")},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(13, 8, 12345, 0, 0); }, ",36",
         Area(209, "TokenTrashInsertResult", "<Label ID=\"InsertID\" Text=\"12345\" />")},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(13, 9, 0, 0, 0); }, ",36",
         Area(209, "TokenTrashInsertResultFailed", "")},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(13, 10, 0, 0, 0); }, ",36",
         Area(209, "TokenTrashInsertComfirm", "")},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(13, 0, 5, 5, 1); }, ",36", Area(209, "", "")},
        {[](CKIVMMI& c) { return c.DisplayContainerInsertion(13, 11, 5, 5, 1); }, ",36", Area(209, "", "")},
    });
}

}  // namespace
