#pragma once
// Screen documents for the user-interface program: an XML document with the
// root "Sample" holding one screen "Panel" whose "ID" is the panel number, or
// a flat JSON object; printed on one line and handed to the link. A builder
// returns 0 when the link queued its document and 5 otherwise.
#include <cjson/cJSON.h>
#include <tinyxml.h>

#include <cstddef>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class IMMILink;

inline constexpr int kScreenSent = 0;
inline constexpr int kScreenNotSent = 5;

struct JsonDeleter {
    void operator()(cJSON* object) const { cJSON_Delete(object); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// A document of the screen `panel`: declaration (version only) when asked,
// "Sample", and its "Panel" with "ID"; the screen panel, which the document owns.
TiXmlElement* NewScreenDocument(TiXmlDocument& document, int panel, bool declaration = false);
// A new element, the last child of `parent`, with its "ID" when one is given.
TiXmlElement* AddElement(TiXmlElement& parent, const char* name, const char* id = nullptr);

// The screen `panel` with one inner panel, whose "ID" is `area` (none when null); the inner panel.
TiXmlElement* NewAreaDocument(TiXmlDocument& document, int panel, const char* area);
// The screen `panel` > "MainPanel" > the "LabelGrid" `grid`; the grid.
TiXmlElement* NewMainGrid(TiXmlDocument& document, int panel, const char* grid = "FunctionDetail");
// A new element as AddElement gives it, then the integer attribute `attribute`.
TiXmlElement* AddNumbered(TiXmlElement& parent, const char* name, const char* id, const char* attribute, int value);
// A "Col" of `row` with the integer attribute, or with the "Text".
TiXmlElement* AddIntCol(TiXmlElement& row, const char* attribute, int value);
TiXmlElement* AddTextCol(TiXmlElement& row, const std::string& text);
// A "Label" of `parent` with its "ID" (when given) and "Text".
TiXmlElement* AddTextLabel(TiXmlElement& parent, const char* id, const std::string& text);

// One line of a screen's table of steps: the step and the name it gives.
struct StepName {
    int step;
    const char* name;
};
// The name of `step` in `steps`; null for a step the table does not list.
const char* NameOfStep(std::span<const StepName> steps, int step);

// `seconds` as local time "%Y/%m/%d\n%X" (at most 19 characters); empty when not convertible.
std::string LocalDateText(std::time_t seconds);

// The document on one line: no indentation and no line breaks, so values keep
// their blanks; attribute values escaped by TinyXML (a line feed as "&#x0A;").
std::string FlattenXmlText(const TiXmlDocument& document);

// The common tail of the XML builders: prints the document, hands it to the link, drops it.
int SendScreenDocument(std::unique_ptr<TiXmlDocument> document, IMMILink& link);
// The common tail of the JSON builders: the object printed unformatted, handed to the link, deleted.
int SendJsonObject(JsonPtr object, IMMILink& link);

// Scans the child elements of `node` named `childName` (namespace prefix ignored,
// case counts); of those with the attribute `attributeName`, the last one wins:
// its value, cut to at most `maxLength` bytes on a character boundary, goes to
// `outText` and the element to `outChild`. Nothing matching leaves both as they
// were. 1 when the scan ran, 0 for a null node.
int FindChildAttribute(const TiXmlNode* node, std::string_view childName, std::string_view attributeName,
                       std::size_t maxLength, std::string& outText, const TiXmlElement** outChild = nullptr);
