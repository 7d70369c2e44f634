/*
 * Builds the XML documents of the caption, version, menu, result, file and warning panels and
 * hands them to the link. Each sending function creates a document, hangs its elements below the
 * screen panel and moves the document into SendScreenDocument, whose answer it returns. The
 * element pointers belong to the document, so they must not be used after that move. For the two
 * result panels, ResultOf turns a device code into a caption and a decision on the caller's
 * pending flag, and ResultPanel carries out both.
 */
#include "mmi/MaintenancePanels.h"

#include <memory>

#include "mmi/CCaptionTrail.h"
#include "mmi/ScreenDocument.h"

namespace {

// A non-null flags array given to SendNotInPositionWarning must hold at least this many bytes.
constexpr int kModules = 14;

// What one device code means on the command panel (1002) and on the amount panel (1003): the
// message caption, and whether the code ends the pending command. A message of -1 is still written
// as the CaptionID.
struct ResultRow {
    int commandMsg;
    bool commandClears;
    int amountMsg;
    bool amountClears;
};

// The two panels can differ for one code. Code 2 shows caption 3 on both but clears the flag only
// on the command panel; code 4 has caption 4 on the amount panel and -1 on the other. Code 3
// leaves the flag set on both. An unknown code clears it, so an unexpected answer does not leave
// the command pending.
ResultRow ResultOf(int code) {
    switch (code) {
        case 1:
            return {2, true, 2, true};
        case 2:
            return {3, true, 3, false};
        case 3:
            return {1, false, 1, false};
        case 4:
            return {-1, true, 4, true};
        case 5:
            return {7, true, 1, true};
        default:
            return {-1, true, -1, true};
    }
}

// Cells are appended, so the order of the calls is the order of the columns.
TiXmlElement* Col(TiXmlElement& row, const char* attribute, int value) {
    TiXmlElement* col = AddElement(row, "Col");
    col->SetAttribute(attribute, value);
    return col;
}

TiXmlElement* Label(TiXmlElement& parent, const char* id, const char* attribute, int value) {
    TiXmlElement* label = AddElement(parent, "Label", id);
    label->SetAttribute(attribute, value);
    return label;
}

// The heading row of the function menus and their rows: the function's caption, then the position.
void AddFunctionGrids(TiXmlElement& main, const MenuEntries& entries) {
    TiXmlElement* title = AddElement(main, "LabelGrid", "FunctionTitle");
    TiXmlElement* heading = AddElement(*title, "Row");
    Col(*heading, "CaptionID", 2);
    Col(*heading, "CaptionID", 3);
    TiXmlElement* detail = AddElement(main, "LabelGrid", "FunctionDetail");
    // The map's key is the position and goes into the second cell: the entry {1, 40} gives a row
    // with CaptionID 40 and then Text 1.
    for (const auto& [position, function] : entries) {
        TiXmlElement* row = AddElement(*detail, "Row");
        Col(*row, "CaptionID", function);
        Col(*row, "Text", position);
    }
}

// A document of `panel` with its "MainPanel" area.
TiXmlElement* MainPanel(TiXmlDocument& document, int panel) {
    return AddElement(*NewScreenDocument(document, panel), "Panel", "MainPanel");
}

// The head of the result panels: title and message; the pending flag cleared after the message.
TiXmlElement* ResultPanel(TiXmlDocument& document, int panel, int title, int msg, bool clears, std::uint8_t* pending) {
    TiXmlElement* main = MainPanel(document, panel);
    Label(*main, "Title", "CaptionID", title);
    Label(*main, "Msg", "CaptionID", msg);
    // This happens while the document is being built, so the flag is already down even if the send
    // then answers 5. A null pointer means that there is no flag to clear.
    if (pending && clears) *pending = 0;
    return main;
}

}  // namespace

int SendCaptionDocument(IMMILink& link, const std::list<int>* trail) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* label = AddElement(*NewScreenDocument(*document, 9998), "Label", "TestLabel");
    if (trail) label->SetAttribute("MultipleCaption", CCaptionTrail::Text(*trail).c_str());
    return SendScreenDocument(std::move(document), link);
}

int SendVersionDocument(IMMILink& link, const std::string& version) {
    auto document = std::make_unique<TiXmlDocument>();
    AddElement(*NewScreenDocument(*document, 9999), "Label", "VersionNumber")->SetAttribute("Text", version.c_str());
    return SendScreenDocument(std::move(document), link);
}

// The panel number is used as given, and no "Function" label is written; that label is what
// SendFunctionMenu adds before the same two grids.
int SendManagementMenu(IMMILink& link, int panel, const MenuEntries& entries) {
    auto document = std::make_unique<TiXmlDocument>();
    AddFunctionGrids(*MainPanel(*document, panel), entries);
    return SendScreenDocument(std::move(document), link);
}

int SendFunctionMenu(IMMILink& link, int caption, const MenuEntries& entries) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* main = MainPanel(*document, 1001);
    Label(*main, "Function", "CaptionID", caption);
    AddFunctionGrids(*main, entries);
    return SendScreenDocument(std::move(document), link);
}

int SendDeviceCommandResult(IMMILink& link, int title, int code, std::uint8_t* pending, const char* version) {
    auto document = std::make_unique<TiXmlDocument>();
    const ResultRow result = ResultOf(code);
    TiXmlElement* main = ResultPanel(*document, 1002, title, result.commandMsg, result.commandClears, pending);
    // These four titles take caption 5 over the version and all others take 6. Without a version
    // the caption is -1 and the text is empty, but both labels are still written.
    const bool versionTitle = title == 81 || title == 85 || title == 91 || title == 94;
    Label(*main, "VersionTitle", "CaptionID", !version ? -1 : (versionTitle ? 5 : 6));
    AddElement(*main, "Label", "Version")->SetAttribute("Text", version ? version : "");
    return SendScreenDocument(std::move(document), link);
}

int SendDeviceAmountResult(IMMILink& link, int title, int code, std::uint8_t* pending, const char* amount) {
    auto document = std::make_unique<TiXmlDocument>();
    const ResultRow result = ResultOf(code);
    // Uses the amount half of the row: code 2 leaves the pending flag set here, while
    // SendDeviceCommandResult would clear it.
    TiXmlElement* main = ResultPanel(*document, 1003, title, result.amountMsg, result.amountClears, pending);
    AddElement(*main, "Label", "Amount")->SetAttribute("Text", amount ? amount : "");
    return SendScreenDocument(std::move(document), link);
}

int SendFileSelection(IMMILink& link, int caption, const std::list<std::string>& files) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* main = MainPanel(*document, 1004);
    Label(*main, "Function", "CaptionID", caption);
    TiXmlElement* detail = AddElement(*main, "LabelGrid", "FunctionDetail");
    // The number shown is the place in the list, so a choice by number can be resolved only
    // against the same list in the same order.
    int counter = 1;
    for (const std::string& file : files) {
        TiXmlElement* row = AddElement(*detail, "Row");
        AddElement(*row, "Col")->SetAttribute("Text", file.c_str());
        Col(*row, "Text", counter++);
    }
    return SendScreenDocument(std::move(document), link);
}

int SendNotInPositionWarning(IMMILink& link, const std::uint8_t* flags) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* detail = AddElement(*MainPanel(*document, 1005), "LabelGrid", "FunctionDetail");
    // Null flags end the loop before the first read, and the panel goes out with an empty grid.
    for (int i = 0; flags && i < kModules; ++i) {
        // Only the exact value 1 gives a row; other non-zero values are passed over like 0.
        if (flags[i] != 1) continue;
        TiXmlElement* row = AddElement(*detail, "Row");
        // The module captions run from 11 for index 0 to 24 for index 13.
        Col(*row, "CaptionID", i + 11);
        Col(*row, "CaptionID", 3);
    }
    return SendScreenDocument(std::move(document), link);
}
