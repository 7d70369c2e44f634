/*
 * Builds the documents of the maintenance menus, history grids, key-in screens and device tests.
 * The history grids are driven by a table: ShapeOf gives the panel, the grid name and the column
 * forms, and SendHistoryGrid walks the record's items row by row and reads each one as its column
 * says. The other functions pick area names and captions from their step, state or result
 * argument. All of them finish by moving the document into Send, after which the element pointers
 * taken from it are no longer theirs to use.
 */
#include "mmi/MaintenanceScreens.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "mmi/ScreenDocument.h"

namespace {

// How the 24 value bytes of an item are read: Number takes the 32-bit integer at 0, Date the one
// at 4, and Text the characters from 0. Skip writes no cell.
enum class EForm { Number, Date, Text, Skip };

// The attribute counts only for the Number form, where it separates a plain number from a caption;
// dates and texts are written as "Text" whatever it says. That is why kSkip can carry a null one.
struct Column {
    EForm form;
    const char* attribute;
};

// The number of columns is also the stride through the record's items, so an item that is not
// shown still needs its entry here.
struct GridShape {
    int panel;
    const char* grid;
    std::vector<Column> columns;  // one per item of a row
};

constexpr Column kNumber{EForm::Number, "Text"};
constexpr Column kCaption{EForm::Number, "CaptionID"};
constexpr Column kDate{EForm::Date, "Text"};
constexpr Column kText{EForm::Text, "Text"};
constexpr Column kSkip{EForm::Skip, nullptr};

const GridShape& ShapeOf(EHistoryGrid grid) {
    // The shapes are found by the enumerator's value, so they must stand in the order of
    // EHistoryGrid, and a new enumerator needs its shape at the same place. Being static, the
    // table outlives the call and the returned reference stays valid.
    static const GridShape shapes[] = {
        {301, "TransactionDetail", {kNumber, kDate, kNumber, kNumber, kNumber, kNumber, kText, kSkip, kSkip}},
        {302, "EventHistoryDetail", {kNumber, kCaption, kDate, kNumber, kNumber}},
        {303,
         "IncidentHistoryDetail",
         {kNumber, kDate, kNumber, kNumber, kNumber, kNumber, kNumber, kNumber, kText, kNumber}},
        {304, "ConsultOperationDataDetail", {kText, kNumber, kText, kCaption, kText}},
        {305, "ConsultAccountingStateDetail", {kCaption, kText}},
    };
    return shapes[static_cast<int>(grid)];
}

// A count of its own, not derived from the columns of the event shape.
constexpr int kBlankEventCells = 6;

std::int32_t ReadInt(const MMIGridItem& item, std::size_t at) {
    std::int32_t value = 0;
    // Copying the bytes avoids reading an integer through a pointer into a byte array of a packed
    // record. The offset must not exceed 20, or the copy would run past the 24 value bytes.
    std::memcpy(&value, item.value.data() + at, sizeof value);
    return value;
}

TiXmlElement* ScreenMainPanel(TiXmlDocument& document, int panel) {
    return AddElement(*NewScreenDocument(document, panel), "Panel", "MainPanel");
}

TiXmlElement* ScreenLabel(TiXmlElement& parent, const char* id, const char* attribute, int value) {
    TiXmlElement* label = AddElement(parent, "Label", id);
    label->SetAttribute(attribute, value);
    return label;
}

void TextCol(TiXmlElement& row, const std::string& text) { AddElement(row, "Col")->SetAttribute("Text", text.c_str()); }
void IntCol(TiXmlElement& row, const char* attribute, int value) {
    AddElement(row, "Col")->SetAttribute(attribute, value);
}

int Send(std::unique_ptr<TiXmlDocument> document, IMMILink& link) {
    return SendScreenDocument(std::move(document), link);
}

// The sample element of the document whose screen panel is `screen`.
TiXmlElement& SampleOf(TiXmlElement& screen) { return *screen.Parent()->ToElement(); }

}  // namespace

// A 32-bit number takes at most 11 characters with its sign, so the cell limit needs no check
// here.
std::string GridNumber(const MMIGridItem& item) { return std::to_string(ReadInt(item, 0)); }

std::string GridText(const MMIGridItem& item) {
    const auto* begin = reinterpret_cast<const char*>(item.value.data());
    // The search for the end stops at 24 bytes because a text may fill the value without a
    // terminating zero. The result is then cut to the cell size: 22 characters come out as the
    // first 19.
    const std::size_t length = strnlen(begin, item.value.size());
    return std::string(begin, std::min(length, kGridCellSize));
}

// Offset 4 of the value is offset 12 of the item. The unsigned cast passes on seconds with the top
// bit set as a time after January 2038 and not as a negative number.
std::string GridDate(const MMIGridItem& item) { return LocalDateText(static_cast<std::uint32_t>(ReadInt(item, 4))); }

int SendPeripheralStatesMenu(IMMILink& link, const MenuEntries& entries) {
    auto document = std::make_unique<TiXmlDocument>();
    // The screen panel is kept in a variable of its own, since the keyboard element is attached
    // through it at the end.
    TiXmlElement* screen = NewScreenDocument(*document, 102);
    TiXmlElement* main = AddElement(*screen, "Panel", "MainPanel");
    TiXmlElement* heading = AddElement(*AddElement(*main, "LabelGrid", "FunctionTitle"), "Row");
    IntCol(*heading, "CaptionID", 2);
    IntCol(*heading, "CaptionID", 3);
    TiXmlElement* detail = AddElement(*main, "LabelGrid", "FunctionDetail");
    for (const auto& [position, function] : entries) {
        TiXmlElement* row = AddElement(*detail, "Row");
        TiXmlElement* name = AddElement(*row, "Col");
        name->SetAttribute("CaptionRef", "MaintenanceFunctionName");
        name->SetAttribute("CaptionID", function);
        IntCol(*row, "Text", position);
    }
    // Goes to the parent of the screen panel, so it stands beside that panel and not inside it.
    AddElement(SampleOf(*screen), "KeyBoardControl")->SetAttribute("Visable", "true");
    return Send(std::move(document), link);
}

int SendTestPeripheralMenu(IMMILink& link, const MenuEntries& entries) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* detail = AddElement(*ScreenMainPanel(*document, 107), "LabelGrid", "FunctionDetail");
    for (const auto& [position, function] : entries) {
        TiXmlElement* row = AddElement(*detail, "Row");
        IntCol(*row, "CaptionID", function);
        IntCol(*row, "Text", position);
    }
    return Send(std::move(document), link);
}

int SendCaptionMenu(IMMILink& link, int panel, const char* grid, const std::vector<std::int32_t>& captions) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* detail = AddElement(*ScreenMainPanel(*document, panel), "LabelGrid", grid);
    for (std::size_t i = 0; i < captions.size(); ++i) {
        TiXmlElement* row = AddElement(*detail, "Row");
        IntCol(*row, "CaptionID", captions[i]);
        // The line number comes from the place in the vector: captions {40, 41} give the rows 40,
        // 1 and 41, 2.
        IntCol(*row, "Text", static_cast<int>(i + 1));
    }
    return Send(std::move(document), link);
}

int SendHistoryGrid(IMMILink& link, EHistoryGrid grid, const MMIMaintGridMsg& record) {
    const GridShape& shape = ShapeOf(grid);
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* detail = AddElement(*ScreenMainPanel(*document, shape.panel), "LabelGrid", shape.grid);
    // The count comes from the record and is signed, so it is bounded at both ends before it is
    // used as an index: -3 becomes 0 and 1200 becomes 1000.
    const std::size_t items = std::min<std::size_t>(
        static_cast<std::size_t>(std::max<std::int16_t>(record.itemCount, 0)), record.items.size());
    const std::size_t perRow = shape.columns.size();
    // The division drops an incomplete last row: 20 items of the nine-column transaction grid give
    // two rows, and the last two items are not shown.
    const std::size_t rows = items / perRow;
    for (std::size_t r = 0; r < rows; ++r) {
        TiXmlElement* row = AddElement(*detail, "Row");
        for (std::size_t c = 0; c < perRow; ++c) {
            const MMIGridItem& item = record.items[r * perRow + c];
            const Column& column = shape.columns[c];
            switch (column.form) {
                case EForm::Number:
                    AddElement(*row, "Col")->SetAttribute(column.attribute, ReadInt(item, 0));
                    break;
                case EForm::Date:
                    TextCol(*row, GridDate(item));
                    break;
                case EForm::Text:
                    TextCol(*row, GridText(item));
                    break;
                // The item is passed over without a cell, so the nine items of a transaction give
                // seven cells.
                case EForm::Skip:
                    break;
            }
        }
    }
    // Only the event grid gets a blank row in place of an empty grid. That includes a record with
    // one to four items, which is too few for a row of five.
    if (grid == EHistoryGrid::Event && rows == 0) {
        TiXmlElement* row = AddElement(*detail, "Row");
        for (int c = 0; c < kBlankEventCells; ++c) TextCol(*row, "");
    }
    return Send(std::move(document), link);
}

int SendBasePanel(IMMILink& link) {
    auto document = std::make_unique<TiXmlDocument>();
    NewScreenDocument(*document, 116, true);
    return Send(std::move(document), link);
}

int SendEndOfIntervention(IMMILink& link, bool flag) {
    auto document = std::make_unique<TiXmlDocument>();
    ScreenLabel(*ScreenMainPanel(*document, 106), "EndMaintenance", "CaptionID", flag ? 8 : 7);
    return Send(std::move(document), link);
}

// The value -1 marks a missing entry and so can never be shown as a keyed one. With "UdpPort",
// current 5000 and keyed -1, the panel has OldUdpPort 5000 and NeedToInit caption 5; keyed 5001
// adds InputUdpPort and changes the caption to 4.
int SendFirstInitKeyIn(IMMILink& link, int panel, const char* word, std::int32_t current, std::int32_t keyed) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* main = ScreenMainPanel(*document, panel);
    ScreenLabel(*main, ("Old" + std::string(word)).c_str(), "Text", current);
    if (keyed != -1) ScreenLabel(*main, ("Input" + std::string(word)).c_str(), "Text", keyed);
    ScreenLabel(*main, "NeedToInit", "CaptionID", keyed == -1 ? 5 : 4);
    return Send(std::move(document), link);
}

int SendTokenDispenserTest(IMMILink& link, int step, const std::int32_t* values, int subStep, bool error) {
    // Declared at function level because `values` may point to it until the last row is written.
    const std::int32_t none[4] = {0, 0, 0, 0};
    if (!values) values = none;
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* screen = NewScreenDocument(*document, 104);
    // At most one of the conditions below holds; for a step or sub-step outside them the area
    // stays null and is passed on like that.
    const char* area = nullptr;
    if (step == 1) area = "TokenSelection";
    if (step == 2) area = "NumberSelection";
    if (step == 3) area = "DestinationSelection";
    if (step == 4 && subStep == 1) area = "ProcessingSelection";
    if (step == 4 && subStep == 2) area = "ResultSelection";
    if (step == 4 && subStep == 3) area = "11";
    TiXmlElement* panel = AddElement(*screen, "Panel", area);
    if (step == 2) ScreenLabel(*panel, "NumberInfo", "Text", values[0]);
    if (step == 4 && subStep == 2) {
        TiXmlElement* grid = AddElement(*panel, "LabelGrid", "ResultDetail");
        // All four values are read here, under the captions 13 to 16, so a shorter array must not
        // be passed.
        for (int i = 0; i < 4; ++i) {
            TiXmlElement* row = AddElement(*grid, "Row");
            IntCol(*row, "CaptionID", 13 + i);
            IntCol(*row, "Text", values[i]);
        }
    }
    // In step 1 the error label belongs inside the area panel; in steps 2 and 3 it stands beside
    // the area, directly under the screen. Step 4 shows no error.
    if (error && step >= 1 && step <= 3) ScreenLabel(step == 1 ? *panel : *screen, "ErrorShow", "CaptionID", 10);
    return Send(std::move(document), link);
}

int SendPrinterTestResult(IMMILink& link, int result) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* msg =
        AddElement(*AddElement(*NewScreenDocument(*document, 320), "Panel", "ResultMsg"), "Label", "Msg");
    // Results 1 to 3 map to captions 2 to 4; for any other result the label stays without a
    // caption.
    if (result >= 1 && result <= 3) msg->SetAttribute("CaptionID", result + 1);
    return Send(std::move(document), link);
}

int SendTouchScreenTestResult(IMMILink& link, int result, const char* text) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* area = AddElement(*NewScreenDocument(*document, 321), "Panel", "ResultMsg");
    AddElement(*area, "Panel");
    TiXmlElement* msg = AddElement(*area, "Label", "Msg");
    if (result >= 1 && result <= 3) {
        msg->SetAttribute("CaptionID", result + 1);
        // The label is present for each of the results 1 to 3, but it carries the text only for 3
        // and is empty for 1 and 2 or when the text is null.
        AddElement(*area, "Label", "ButtonTouch")->SetAttribute("Text", result == 3 && text ? text : "");
    }
    return Send(std::move(document), link);
}

int SendCoinTest(IMMILink& link, int state, int first, int second) {
    static const char* const areas[] = {"CoinWaitInit", "CoinInsertMoney", "BeginOpenAccepter", "EndCoinTest"};
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* outer = AddElement(*NewScreenDocument(*document, 108), "Panel");
    // States count from 1 and the table from 0; the range check keeps other states from indexing
    // outside it and gives them a null id.
    TiXmlElement* area = AddElement(*outer, "Panel", state >= 1 && state <= 4 ? areas[state - 1] : nullptr);
    if (state == 2) {
        ScreenLabel(*area, "1_dollars_text", "Text", first);
        ScreenLabel(*area, "2_dollars_text", "Text", second);
    }
    return Send(std::move(document), link);
}

int SendNoteTest(IMMILink& link, int state, int amount) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* outer = AddElement(*NewScreenDocument(*document, 109), "Panel");
    const char* id = state == 1 ? "NoteWaitInit" : state == 2 ? "NoteInsertMoney" : nullptr;
    TiXmlElement* area = AddElement(*outer, "Panel", id);
    // Integer division drops the remainder: 205 is shown as 20.
    if (state == 2) ScreenLabel(*area, "InsertMoney", "Text", amount / 10);
    return Send(std::move(document), link);
}
