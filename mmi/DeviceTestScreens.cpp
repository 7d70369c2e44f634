/*
 * Builds one XML document per device-test screen and hands it to the link. Each sender creates the
 * document, gets from NewMainGrid or NewAreaDocument the element to fill, adds its rows or labels
 * there and returns what SendScreenDocument answers. The two readings of panel 359 go through
 * SendReading. Nothing is kept between calls, so each document is built from the arguments alone.
 */
#include "mmi/DeviceTestScreens.h"

#include <cstdio>
#include <memory>
#include <string>

#include "mmi/ScreenDocument.h"

namespace {

constexpr int kDioRows = 5;
constexpr int kNotRead = 99;

// Panel 359's area with its one label: the text when read, else caption 99.
int SendReading(IMMILink& link, const char* area, const char* label, const char* text) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* info = AddElement(*NewAreaDocument(*document, 359, area), "Label", label);
    if (text)
        info->SetAttribute("Text", text);
    else
        info->SetAttribute("CaptionID", kNotRead);
    // The document owns its elements, so `info` must not be used once the document has been moved
    // away.
    return SendScreenDocument(std::move(document), link);
}

}  // namespace

int SendDioTest(IMMILink& link, std::int16_t row, std::uint8_t result) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* detail = NewMainGrid(*document, 322);
    for (int k = 0; k < kDioRows; ++k) {
        TiXmlElement* line = AddElement(*detail, "Row");
        AddIntCol(*line, "CaptionID", k + 10);
        AddIntCol(*line, "CaptionID", k + 20);
        TiXmlElement* outcome = AddElement(*line, "Col");
        // With row 2 and result 1 the third line reads captions 12, 22 and 32. The outcome cell is
        // added before this choice, so a line that is not marked still has its third column, only
        // without a caption.
        if (k == row)
            outcome->SetAttribute("CaptionID", result + 31);
        else if (row == -1)
            outcome->SetAttribute("CaptionID", 30);
    }
    return SendScreenDocument(std::move(document), link);
}

int SendTagTestInProgress(IMMILink& link) {
    auto document = std::make_unique<TiXmlDocument>();
    NewAreaDocument(*document, 323, "InProcess");
    return SendScreenDocument(std::move(document), link);
}

int SendTagTestResult(IMMILink& link, const std::map<int, int>& tags) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* detail = NewMainGrid(*document, 323);
    // The map yields the boxes in ascending order, one row each; an empty map sends a grid without
    // rows.
    for (const auto& [box, value] : tags) {
        TiXmlElement* row = AddElement(*detail, "Row");
        AddIntCol(*row, "CaptionID", box);
        AddTextCol(*row, "");
        AddIntCol(*row, "Text", value);
    }
    return SendScreenDocument(std::move(document), link);
}

int SendCommunicationTestResult(IMMILink& link, const char* address, int step) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* area = NewAreaDocument(*document, 324, "ResultMsg");
    TiXmlElement* msg = AddElement(*area, "Label", "Msg");
    // Steps 0 to 3 give captions 3 to 6; another step leaves the label without a caption.
    if (step >= 0 && step <= 3) msg->SetAttribute("CaptionID", step + 3);
    if (address) AddElement(*area, "Label", "ip")->SetAttribute("Text", address);
    return SendScreenDocument(std::move(document), link);
}

int SendDioSensorTest(IMMILink& link, const std::uint8_t* states) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* detail = NewMainGrid(*document, 326);
    for (int k = 0; k < kDioSensors; ++k) {
        TiXmlElement* row = AddElement(*detail, "Row");
        AddIntCol(*row, "CaptionID", k + 4);
        // The null test comes first, so without states each sensor reads caption 13 and nothing is
        // dereferenced.
        AddIntCol(*row, "CaptionID", states && states[k] != 0 ? 12 : 13);
    }
    return SendScreenDocument(std::move(document), link);
}

int SendSamId(IMMILink& link, bool read, const std::uint8_t* id) {
    std::string text;
    if (read && id) {
        // Two hex digits and the terminator. The padding keeps leading zeros, so byte 10 gives
        // "0a" and eight bytes always give sixteen characters.
        char digits[3];
        for (int i = 0; i < kSamIdSize; ++i) {
            std::snprintf(digits, sizeof digits, "%02x", id[i]);
            text += digits;
        }
    }
    return SendReading(link, "SamID", "SamIDInfo", read && id ? text.c_str() : nullptr);
}

int SendFirmwareVersion(IMMILink& link, bool read, const char* version) {
    // A version that was read but is null becomes an empty text, which keeps it apart from the
    // caption for a failed reading.
    return SendReading(link, "FWVersion", "FWVersionInfo", read ? (version ? version : "") : nullptr);
}
