/*
 * Provides the building blocks shared by the screen builders, plus one reader of XML attributes.
 * Builders grow a tree from NewScreenDocument or NewAreaDocument with the Add functions, which
 * return pointers to elements owned by the document. SendScreenDocument and SendJsonObject end the
 * path: they take ownership, print to one line, free the tree and turn the link's answer into 0 or
 * 5. FindChildAttribute works the other way, reading a value out of a parsed tree.
 */
#include "mmi/ScreenDocument.h"

#include "mmi/IMMILink.h"

namespace {

// Drops everything up to the first colon: "a:Row" gives "Row", and a name without a colon stays
// whole.
std::string_view BaseName(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// At most `maxLength` bytes of UTF-8 text, never ending inside a character.
std::string Bounded(std::string_view text, std::size_t maxLength) {
    if (text.size() <= maxLength) return std::string(text);
    // text[cut] is the first byte left out, and it exists because the text is longer than
    // maxLength. While it is a UTF-8 continuation byte, the cut moves back to the lead byte. With
    // a three-byte character at offsets 4 to 6 and maxLength 5, the cut ends at 4 and the whole
    // character is dropped.
    std::size_t cut = maxLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

}  // namespace

TiXmlElement* NewScreenDocument(TiXmlDocument& document, int panel, bool declaration) {
    // Linked before the root so that it prints first. LinkEndChild takes ownership of the node, so
    // the raw `new` needs no matching delete.
    if (declaration) document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* sample = new TiXmlElement("Sample");
    document.LinkEndChild(sample);
    auto* screen = new TiXmlElement("Panel");
    sample->LinkEndChild(screen);
    screen->SetAttribute("ID", panel);
    return screen;
}

TiXmlElement* AddElement(TiXmlElement& parent, const char* name, const char* id) {
    auto* element = new TiXmlElement(name);
    parent.LinkEndChild(element);
    if (id) element->SetAttribute("ID", id);
    return element;
}

TiXmlElement* NewAreaDocument(TiXmlDocument& document, int panel, const char* area) {
    return AddElement(*NewScreenDocument(document, panel), "Panel", area);
}

TiXmlElement* NewMainGrid(TiXmlDocument& document, int panel, const char* grid) {
    return AddElement(*NewAreaDocument(document, panel, "MainPanel"), "LabelGrid", grid);
}

TiXmlElement* AddNumbered(TiXmlElement& parent, const char* name, const char* id, const char* attribute, int value) {
    TiXmlElement* element = AddElement(parent, name, id);
    element->SetAttribute(attribute, value);
    return element;
}

TiXmlElement* AddIntCol(TiXmlElement& row, const char* attribute, int value) {
    return AddNumbered(row, "Col", nullptr, attribute, value);
}

TiXmlElement* AddTextCol(TiXmlElement& row, const std::string& text) {
    TiXmlElement* col = AddElement(row, "Col");
    col->SetAttribute("Text", text.c_str());
    return col;
}

TiXmlElement* AddTextLabel(TiXmlElement& parent, const char* id, const std::string& text) {
    TiXmlElement* label = AddElement(parent, "Label", id);
    label->SetAttribute("Text", text.c_str());
    return label;
}

const char* NameOfStep(std::span<const StepName> steps, int step) {
    // The first matching entry wins if a table lists a step twice.
    for (const StepName& entry : steps)
        if (entry.step == step) return entry.name;
    return nullptr;
}

std::string LocalDateText(std::time_t seconds) {
    std::tm local{};
    char text[20] = {};
    // The zeroed buffer is what makes the result empty when localtime_r fails. In the C locale the
    // text takes ten characters for the date, one for the line feed and eight for the time; with
    // the terminator that fills the 20 bytes exactly.
    if (localtime_r(&seconds, &local)) std::strftime(text, sizeof text, "%Y/%m/%d\n%X", &local);
    return text;
}

std::string FlattenXmlText(const TiXmlDocument& document) {
    TiXmlPrinter printer;
    // TiXmlPrinter indents and breaks lines by default, so both have to be switched off before
    // Accept.
    printer.SetIndent("");
    printer.SetLineBreak("");
    document.Accept(&printer);
    return printer.Str();
}

int SendScreenDocument(std::unique_ptr<TiXmlDocument> document, IMMILink& link) {
    if (!document) return kScreenNotSent;
    const std::string text = FlattenXmlText(*document);
    // `text` is an independent copy, so the tree can be freed before the link takes its time to
    // send.
    document.reset();
    return link.Send(text) > 0 ? kScreenSent : kScreenNotSent;
}

int SendJsonObject(JsonPtr object, IMMILink& link) {
    if (!object) return kScreenNotSent;
    // cJSON allocates this buffer and returns null on failure. It does not belong to the object,
    // so it outlives the reset and needs its own cJSON_free.
    char* printed = cJSON_PrintUnformatted(object.get());
    object.reset();
    if (!printed) return kScreenNotSent;
    const int result = link.Send(printed) > 0 ? kScreenSent : kScreenNotSent;
    cJSON_free(printed);
    return result;
}

int FindChildAttribute(const TiXmlNode* node, std::string_view childName, std::string_view attributeName,
                       std::size_t maxLength, std::string& outText, const TiXmlElement** outChild) {
    if (!node) return 0;
    // A string_view need not end in a null character, but Attribute expects a C string.
    const std::string attribute(attributeName);
    for (const TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (BaseName(child->ValueStr()) != childName) continue;
        const char* value = child->Attribute(attribute.c_str());
        // A child of the right name without the attribute is passed over and does not clear an
        // earlier match.
        if (!value) continue;
        outText = Bounded(value, maxLength);
        // The pointer leads into the caller's tree and is valid only as long as that tree is.
        if (outChild) *outChild = child;
    }
    return 1;
}
