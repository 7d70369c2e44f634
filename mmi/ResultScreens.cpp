/*
 * Builds the XML documents for single results and settings and hands them to the link. Each sender
 * owns its document through a unique_ptr and fills it through raw element pointers that belong to
 * the document. It then moves the document into SendScreenDocument, which prints and frees it, so
 * no element pointer may be used after that call. Codes become caption numbers through a step
 * table or a fixed offset, and no state is kept between calls.
 */
#include "mmi/ResultScreens.h"

#include <memory>

#include "mmi/ScreenDocument.h"

namespace {

// Added to a file's state to get its caption: state 0 shows caption 4, state 2 shows caption 6.
constexpr int kLoadStateCaption = 4;
constexpr int kNoValue = -100;
constexpr StepName kIpResults[] = {{0, "5"}, {1, "3"}, {2, "4"}};
constexpr StepName kFirmwareMessages[] = {{0, "1"}, {1, "3"}, {2, "4"}, {3, "5"}};
constexpr StepName kCardPositions[] = {{0, "1"}, {1, "2"}, {2, "3"}};

}  // namespace

int SendSetIpResult(IMMILink& link, const char* ip, int result) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* area = NewAreaDocument(*document, 327, "ResultMsg");
    TiXmlElement* msg = AddElement(*area, "Label", "Msg");
    // A result outside 0 to 2 leaves the label without a CaptionID; the document is sent all the
    // same.
    if (const char* caption = NameOfStep(kIpResults, result)) msg->SetAttribute("CaptionID", caption);
    if (ip) AddTextLabel(*area, "ip", ip);
    return SendScreenDocument(std::move(document), link);
}

int SendLoadEodScreen(IMMILink& link, int panel, const LoadedFiles& files, bool bare) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* screen = NewScreenDocument(*document, panel);
    if (!bare) {
        TiXmlElement* grid = AddElement(*AddElement(*screen, "Panel", "MainPanel"), "LabelGrid", "LoadEODDetail");
        for (const auto& [name, state] : files) {
            TiXmlElement* row = AddElement(*grid, "Row");
            AddTextCol(*row, name);
            AddIntCol(*row, "CaptionID", state + kLoadStateCaption);
        }
    }
    return SendScreenDocument(std::move(document), link);
}

int SendModeSetting(IMMILink& link, int panel, int options, int mode) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* main = NewAreaDocument(*document, panel, "MainPanel");
    TiXmlElement* title = AddElement(*AddElement(*main, "LabelGrid", "FunctionTitle"), "Row");
    AddIntCol(*title, "CaptionID", 2);
    // Modes count from 1, in step with the option rows below: mode 2 gives caption 4, the caption
    // of the row with i = 1, whose Text is 2. Changing one offset without the other would make the
    // title name a different option.
    AddIntCol(*title, "CaptionID", mode + 2);
    TiXmlElement* detail = AddElement(*main, "LabelGrid", "FunctionDetail");
    for (int i = 0; i < options; ++i) {
        TiXmlElement* row = AddElement(*detail, "Row");
        AddIntCol(*row, "CaptionID", i + 3);
        AddIntCol(*row, "Text", i + 1);
    }
    return SendScreenDocument(std::move(document), link);
}

int SendLoudSpeakerVolume(IMMILink& link, int volume) {
    auto document = std::make_unique<TiXmlDocument>();
    AddNumbered(*NewAreaDocument(*document, 357, "ResultMsg"), "Label", "volume", "Text", volume);
    return SendScreenDocument(std::move(document), link);
}

int SendFirmwareUpdateProgress(IMMILink& link, int caption, int step, int percent) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* main = NewAreaDocument(*document, 312, "MainPanel");
    AddNumbered(*main, "Label", "FirmwareUpdate", "CaptionID", caption);
    // For a step outside 0 to 3 neither "msg" nor "confirm" is added, and the document carries
    // just the caption and the percentage.
    if (const char* message = NameOfStep(kFirmwareMessages, step)) {
        AddElement(*main, "Label", "msg")->SetAttribute("CaptionID", message);
        // Step 0 is the one step that gives "confirm" caption 2; steps 1 to 3 still send the
        // label, with -100.
        AddNumbered(*main, "Label", "confirm", "CaptionID", step == 0 ? 2 : kNoValue);
    }
    // The label is present even without a percentage: -1 gives an empty text, 45 gives "45%".
    AddTextLabel(*main, "percent", percent == -1 ? std::string() : std::to_string(percent) + "%");
    return SendScreenDocument(std::move(document), link);
}

int SendCardLoaderTest(IMMILink& link, int caption, int position) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* main = NewAreaDocument(*document, 251, "MainPanel");
    AddNumbered(*main, "Label", "Function", "CaptionID", caption);
    TiXmlElement* card = AddElement(*main, "Label", "CardPosition");
    // A position outside 0 to 2 keeps the label but gives it no caption.
    if (const char* shown = NameOfStep(kCardPositions, position)) card->SetAttribute("CaptionID", shown);
    return SendScreenDocument(std::move(document), link);
}
