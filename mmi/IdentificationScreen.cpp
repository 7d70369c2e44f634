/*
 * Builds the agent identification screen for one step and queues it on the link. The step selects
 * the message caption and which of the two key-in fields appear: step 1 shows the identifier and
 * opens the password, step 3 empties both and opens the identifier, and other steps show the
 * message alone.
 */
#include "mmi/IdentificationScreen.h"

#include <memory>
#include <string>

#include "mmi/ScreenDocument.h"
#include "mmi/TextConverters.h"
#include "platform/Utf16.h"

namespace {

int MessageCaption(int step) {
    switch (step) {
        case 1:
            return 3;
        case 2:
            return 5;
        case 3:
            return 6;
        case 4:
            return 9;
        default:
            return -1;
    }
}

}  // namespace

int SendIdentificationScreen(IMMILink& link, int step, const char* identifier) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* screen = NewScreenDocument(*document, 101, true);
    TiXmlElement* main = AddElement(*screen, "Panel", "MainPanel");
    TiXmlElement* msg = AddElement(*main, "Label", "Msg");
    // A step outside 1 to 4 still sends the screen, with a message label that has no caption.
    if (const int caption = MessageCaption(step); caption >= 0) msg->SetAttribute("CaptionID", caption);
    if (step == 1) {
        TiXmlElement* id = AddElement(*main, "Label", "ID");
        id->SetAttribute("KeyinActive", "false");
        if (identifier) {
            std::u16string wide = platform::ToUtf16(identifier);
            // The cut is made on UTF-16 units before the conversion, so it counts characters of
            // the identifier rather than its UTF-8 bytes.
            if (wide.size() > kMaxAgentIdentifier) wide.resize(kMaxAgentIdentifier);
            std::string text;
            WideToOemString(text, wide);
            id->SetAttribute("Text", text.c_str());
        }
        TiXmlElement* password = AddElement(*main, "Label", "Password");
        password->SetAttribute("KeyinActive", "true");
        password->SetAttribute("KeyinEncode", "true");
    } else if (step == 3) {
        TiXmlElement* id = AddElement(*main, "Label", "ID");
        id->SetAttribute("KeyinActive", "true");
        id->SetAttribute("Text", "");
        TiXmlElement* password = AddElement(*main, "Label", "Password");
        password->SetAttribute("Text", "");
        password->SetAttribute("KeyinActive", "false");
    }
    // The keyboard control is added to the parent of the screen element, beside the screen and not
    // inside it.
    AddElement(*screen->Parent()->ToElement(), "KeyBoardControl")->SetAttribute("Visable", "false");
    return SendScreenDocument(std::move(document), link);
}
