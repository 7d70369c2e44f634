/*
 * Builds the documents of the dialogues for work on the containers. In most of them a step number
 * does two things: it picks the name of the inner area from a table and decides which labels the
 * area gets, so a new step needs both its table entry and its branch. Labels are appended in the
 * order of the calls. SendScreenDocument takes the finished document over, and its answer is
 * returned unchanged.
 */
#include "mmi/ContainerScreens.h"

#include <memory>

#include "mmi/SalesDocuments.h"
#include "mmi/ScreenDocument.h"

namespace {

// The dispenser number that the confirmation leaves blank.
constexpr int kBothDispensers = 3;

// The first number is a key, not a position: 3 is not listed here, so that step sends an area
// without a name and without labels.
constexpr StepName kTokenDumpSteps[] = {{0, "MainPanel"}, {1, "Confirm"}, {2, "Exec"}, {4, "Success"}, {5, "Err"}};
constexpr StepName kCoinDumpSteps[] = {{0, "MainPanel"}, {1, "Dumping"}, {2, "Result"}, {6, "Error"}};
constexpr StepName kConfirmSteps[] = {{0, "MainPanel"}, {1, "Error"}};
// Steps 6 and 7 share a name and add no labels, so both send the same document.
constexpr StepName kInsertionSteps[] = {
    {1, "TagIDInsert"},
    {2, "QuntityInsert"},
    {3, "TokenExtract"},
    {4, "SPSWait"},
    {5, "LastConfirm"},
    {6, "TokenTrashExtractComfirm"},
    {7, "TokenTrashExtractComfirm"},
    {8, "TokenTrashInsertResult"},
    {9, "TokenTrashInsertResultFailed"},
    {10, "TokenTrashInsertComfirm"},
};

// Rows k = 1 .. count: the caption k and the line number k.
void NumberedRows(TiXmlElement& grid, int count) {
    for (int k = 1; k <= count; ++k) {
        TiXmlElement* row = AddElement(grid, "Row");
        AddIntCol(*row, "CaptionID", k);
        AddIntCol(*row, "Text", k);
    }
}

}  // namespace

int SendTokenDump(IMMILink& link, const TokenDumpValues& values, int step, int dispenser) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* area = NewAreaDocument(*document, 203, NameOfStep(kTokenDumpSteps, step));
    if (step == 0) {
        AddNumbered(*area, "Label", "Token1_NO", "Text", values.firstNumber);
        AddNumbered(*area, "Label", "Token1_Quantity", "Text", values.firstQuantity);
        AddNumbered(*area, "Label", "Token2_NO", "Text", values.secondNumber);
        AddNumbered(*area, "Label", "Token2_Quantity", "Text", values.secondQuantity);
    } else if (step == 1) {
        // Only the confirmation blanks the number: dispenser 3 gives an empty text here, but 3 is
        // written out in steps 2, 4 and 5.
        AddTextLabel(*area, "TokenDispenserNo", dispenser == kBothDispensers ? "" : std::to_string(dispenser));
    } else if (step == 2 || step == 4 || step == 5) {
        AddNumbered(*area, "Label", "TokenDispenserNo", "Text", dispenser);
    }
    return SendScreenDocument(std::move(document), link);
}

int SendModuleReinsertion(IMMILink& link) {
    auto document = std::make_unique<TiXmlDocument>();
    NewAreaDocument(*document, 204, "MainPanel");
    return SendScreenDocument(std::move(document), link);
}

int SendCoinDump(IMMILink& link, const CoinDumpValues& values, int step, int drum) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* area = NewAreaDocument(*document, 205, NameOfStep(kCoinDumpSteps, step));
    if (step == 0) {
        AddNumbered(*area, "Label", "Coin1", "Text", values.firstCoin);
        AddNumbered(*area, "Label", "Coin2", "Text", values.secondCoin);
        // This label, textQuentity1 and their two hopper counterparts are given a name only, no
        // text or caption; the values stand in the Coin labels.
        AddElement(*area, "Label", "textQuentity");
        AddElement(*area, "Label", "textQuentity1");
        AddNumbered(*area, "Label", "Coin1_hopper", "Text", values.firstHopper);
        AddNumbered(*area, "Label", "Coin2_hopper", "Text", values.secondHopper);
        AddElement(*area, "Label", "textQuentity_hopper");
        AddElement(*area, "Label", "textQuentity1_hopper");
        // Adds five rows, from caption 1 with text 1 to caption 5 with text 5.
        NumberedRows(*AddElement(*area, "LabelGrid", "FunctionDetail"), 5);
    } else if (step == 1 || step == 2) {
        // The drum goes out as a caption id, while the token dump writes its dispenser number as
        // text. Passing a drum therefore means passing a number that is valid as a caption.
        AddNumbered(*area, "Label", "CoinDrum1", "CaptionID", drum);
    } else if (step == 6) {
        // The error step passes no name for its label, unlike CoinDrum1 in steps 1 and 2.
        AddNumbered(*area, "Label", nullptr, "CaptionID", drum);
    }
    return SendScreenDocument(std::move(document), link);
}

int SendConfirmOrError(IMMILink& link, int step) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* area = NewAreaDocument(*document, 206, NameOfStep(kConfirmSteps, step));
    if (step == 0) {
        TiXmlElement* grid = AddElement(*area, "LabelGrid", "FunctionTitle");
        TiXmlElement* heading = AddElement(*grid, "Row");
        // One heading row holds captions 1 to 4 side by side; the four numbered rows follow it in
        // the same grid, which makes five rows.
        for (int k = 1; k <= 4; ++k) AddIntCol(*heading, "CaptionID", k);
        NumberedRows(*grid, 4);
    }
    return SendScreenDocument(std::move(document), link);
}

// The row counts from 0, while the line numbers shown count from 1. Row 1 with success 1 marks the
// middle line: caption 3, text 2 and then 11.
int SendResetRecycler(IMMILink& link, std::int16_t row, std::uint8_t success) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* grid = NewMainGrid(*document, 207);
    for (int k = 0; k < 3; ++k) {
        TiXmlElement* line = AddElement(*grid, "Row");
        AddIntCol(*line, "CaptionID", k + 2);
        AddIntCol(*line, "Text", k + 1);
        // The other lines get an empty column, so each line keeps three columns; a row outside 0
        // to 2 leaves all three blank. The sum is made as int, so a success of 255 gives 265 and
        // does not wrap.
        AddTextCol(*line, k == row ? std::to_string(success + 10) : std::string());
    }
    return SendScreenDocument(std::move(document), link);
}

int SendResetTokenTrashResult(IMMILink& link, bool done) {
    auto document = std::make_unique<TiXmlDocument>();
    NewAreaDocument(*document, 208, done ? "ResultMsg" : "MainPanel");
    return SendScreenDocument(std::move(document), link);
}

int SendContainerInsertion(IMMILink& link, const ContainerInsertion& insertion, int step) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* area = NewAreaDocument(*document, 209, NameOfStep(kInsertionSteps, step));
    // These three steps share the Function label, which has to be added before the branches below
    // to stay first in the area.
    if (step == 1 || step == 2 || step == 5) AddNumbered(*area, "Label", "Function", "CaptionID", insertion.function);
    if (step == 2) {
        AddNumbered(*area, "Label", "HopperIDInfor", "Text", insertion.id);
        // Functions 9 and 10 get quantity caption 22, all others 21.
        const bool tokens = insertion.function == 9 || insertion.function == 10;
        AddNumbered(*area, "Label", "InsertQty", "CaptionID", tokens ? 22 : 21);
        // Both facial labels are sent even when showFacial is false, then with caption -1 and an
        // empty text.
        AddNumbered(*area, "Label", "InsertFacial", "CaptionID", insertion.showFacial ? 44 : -1);
        // Here value is taken as tenths; step 5 writes the same field as a plain quantity, so the
        // caller must fill it to suit the step.
        AddTextLabel(*area, "InsertFacial_text", insertion.showFacial ? TenthsText(insertion.value) : std::string());
    } else if (step == 5) {
        AddElement(*area, "Label", "HopperID");
        AddNumbered(*area, "Label", "HopperIDInfor", "Text", insertion.id);
        AddNumbered(*area, "Label", "HopperQtyInfor", "Text", insertion.value);
        AddElement(*area, "Label", "Yes");
        AddElement(*area, "Label", "No");
    } else if (step == 8) {
        AddNumbered(*area, "Label", "InsertID", "Text", insertion.id);
    }
    return SendScreenDocument(std::move(document), link);
}
