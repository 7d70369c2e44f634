/*
 * Sends the screens for changing the mode, power, loading operation data, the print key-in and
 * setting the system time. Small tables translate a step or choice into an area name or a caption,
 * and the document built from it is moved to the link. Loading operation data builds no document
 * here but passes its rows to SendLoadEodScreen.
 */
#include "mmi/ModeScreens.h"

#include <memory>

#include "mmi/ResultScreens.h"
#include "mmi/ScreenDocument.h"

namespace {

constexpr StepName kModeChoices[] = {{0, "OutOfService"}, {1, "InService"}};
constexpr StepName kPowerSteps[] = {{1, "MainPanel"}, {2, "InProcess"}};
// The captions are kept as strings so that they fit the same StepName lookup as the area names.
constexpr StepName kTimeMessages[] = {{0, "5"}, {1, "2"}, {2, "3"}, {3, "9"}, {4, "4"}, {5, "8"}};

}  // namespace

int SendChangeMode(IMMILink& link, int choice) {
    auto document = std::make_unique<TiXmlDocument>();
    NewAreaDocument(*document, 202, NameOfStep(kModeChoices, choice));
    return SendScreenDocument(std::move(document), link);
}

int SendPowerScreen(IMMILink& link, int panel, int step) {
    auto document = std::make_unique<TiXmlDocument>();
    NewAreaDocument(*document, panel, NameOfStep(kPowerSteps, step));
    return SendScreenDocument(std::move(document), link);
}

int SendLoadOperationData(IMMILink& link, const std::map<std::string, int>* files, bool bare) {
    // A null map gives an empty list of rows. Otherwise the rows follow the map's order, sorted by
    // file name.
    const LoadedFiles rows = files ? LoadedFiles(files->begin(), files->end()) : LoadedFiles();
    return SendLoadEodScreen(link, 310, rows, bare);
}

int SendPrintKeyIn(IMMILink& link) {
    auto document = std::make_unique<TiXmlDocument>();
    NewScreenDocument(*document, 325);
    return SendScreenDocument(std::move(document), link);
}

int SendSetSystemTime(IMMILink& link, const char* text, int step) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* area = NewAreaDocument(*document, 329, "ResultMsg");
    TiXmlElement* msg = AddElement(*area, "Label", "Msg");
    // A step without an entry leaves the message without a caption, while the label itself stays
    // in the document.
    if (const char* caption = NameOfStep(kTimeMessages, step)) msg->SetAttribute("CaptionID", caption);
    if (step == 2 && text) AddTextLabel(*area, "Date", text);
    if (step == 3 && text) AddTextLabel(*area, "Time", text);
    // Step 5 writes both labels empty and ignores the text, whereas steps 2 and 3 each write one
    // label, and only when there is a text.
    if (step == 5) {
        AddTextLabel(*area, "Date", "");
        AddTextLabel(*area, "Time", "");
    }
    return SendScreenDocument(std::move(document), link);
}
