// Screen documents: the one-line print, the hand-over and the child search of the answers.
#include "mmi/ScreenDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mmi/IMMILink.h"

namespace {

// A link that takes what it is handed (or refuses it, as a link that is down).
class TakingLink : public IMMILink {
public:
    explicit TakingLink(bool up) : m_up(up) {}
    // Copies the view into an owned string, because the sender owns the document and its printed
    // text need not outlive the call. A refusal is -1 and stores nothing.
    int Send(std::string_view text) override {
        if (!m_up) return -1;
        texts.emplace_back(text);
        return 1;
    }
    std::vector<std::string> texts;

private:
    bool m_up;
};

TEST(ScreenDocument, PrintsOnOneLineKeepingBlanksAndWritingALineFeedAsACharacterReference) {
    // On the heap because SendScreenDocument takes ownership. The elements built below belong to
    // the document, so screen and area must not be used after the move.
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* screen = NewScreenDocument(*document, 302);
    TiXmlElement* area = AddElement(*screen, "Panel", "MainPanel");
    AddElement(*area, "Label", "Four")->SetAttribute("Text", "a    b   c");
    // A raw line feed inside an attribute would be normalised to a blank by an XML parser; the
    // character reference brings it through.
    AddElement(*area, "Label", "Date")->SetAttribute("Text", "2026/12/16\n05:00:00");
    AddElement(*screen, "LabelGrid", "FunctionTitle");
    TakingLink link(true);
    EXPECT_EQ(SendScreenDocument(std::move(document), link), kScreenSent);
    ASSERT_EQ(link.texts.size(), 1u);
    EXPECT_EQ(link.texts[0],
              "<Sample><Panel ID=\"302\"><Panel ID=\"MainPanel\"><Label ID=\"Four\" Text=\"a    b   c\" />"
              "<Label ID=\"Date\" Text=\"2026/12/16&#x0A;05:00:00\" /></Panel><LabelGrid ID=\"FunctionTitle\" />"
              "</Panel></Sample>");
}

TEST(ScreenDocument, TheDeclarationCarriesOnlyItsVersion) {
    TiXmlDocument document;
    // The third argument asks for the XML declaration; the print in the test above, made without
    // it, starts at the root element.
    NewScreenDocument(document, 116, true);
    EXPECT_EQ(FlattenXmlText(document), "<?xml version=\"1.0\" ?><Sample><Panel ID=\"116\" /></Sample>");
}

TEST(ScreenDocument, ALinkThatIsDownGivesFive) {
    auto document = std::make_unique<TiXmlDocument>();
    NewScreenDocument(*document, 1);
    TakingLink down(false);
    EXPECT_EQ(SendScreenDocument(std::move(document), down), kScreenNotSent);
    // The JSON path must report a refused send with the same code as the XML path.
    JsonPtr object(cJSON_CreateObject());
    cJSON_AddNumberToObject(object.get(), "LineNumber", 2);
    EXPECT_EQ(SendJsonObject(std::move(object), down), kScreenNotSent);
}

TEST(ScreenDocument, AJsonObjectGoesOutUnformatted) {
    JsonPtr object(cJSON_CreateObject());
    // A number is printed bare and a string quoted, so the expected text also pins the type of
    // each member.
    cJSON_AddNumberToObject(object.get(), "LineNumber", 2);
    cJSON_AddStringToObject(object.get(), "Paid_Show", "12.5");
    TakingLink link(true);
    EXPECT_EQ(SendJsonObject(std::move(object), link), kScreenSent);
    EXPECT_EQ(link.texts, std::vector<std::string>{"{\"LineNumber\":2,\"Paid_Show\":\"12.5\"}"});
}

TEST(FindChildAttribute, TakesTheLastMatchingChildCutsOnACharacterAndLeavesOutputsAloneWithoutAMatch) {
    TiXmlDocument document;
    // Three candidates bear the plain name Panel: one with an ID, one without, and a last one
    // whose ID is two characters of three bytes each in UTF-8. The last one must win.
    document.Parse(
        "<R><Panel ID=\"first\"/><Button ID=\"b\"/><x:Panel ID=\"second\"/><Panel/>"
        "<Panel ID=\"\xE4\xB8\xAD\xE6\x96\x87\"/></R>");
    const TiXmlElement* root = document.RootElement();
    std::string text = "untouched";
    const TiXmlElement* child = nullptr;
    // The answer is 1 even though no Label exists, so a caller has to look at the outputs, not the
    // return value, to learn whether a child was found.
    EXPECT_EQ(FindChildAttribute(root, "Label", "ID", 15, text, &child), 1);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(FindChildAttribute(root, "Panel", "ID", 15, text, &child), 1);
    EXPECT_EQ(text, "\xE4\xB8\xAD\xE6\x96\x87");
    // A limit of 4 bytes holds the first three-byte character and one byte of the second; that
    // partial byte is dropped, leaving 3 bytes. The limit of 15 above exceeds the 6 bytes present,
    // so nothing was cut there.
    EXPECT_EQ(FindChildAttribute(root, "Panel", "ID", 4, text, &child), 1);
    EXPECT_EQ(text, "\xE4\xB8\xAD") << "cut to 4 bytes, on a character boundary";
    ASSERT_NE(child, nullptr);
    // Only the missing parent gives 0.
    EXPECT_EQ(FindChildAttribute(nullptr, "Panel", "ID", 15, text, &child), 0);
}

}  // namespace
