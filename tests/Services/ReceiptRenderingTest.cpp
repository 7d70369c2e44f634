// Whole receipts rendered on the simulated printer, against the pages that
// tests/fixtures/receipts/generate.py wrote from the rendering rules.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Services/receiptprinter/ReceiptTextConfig.h"
#include "tests/Services/ReceiptPrinterFixture.h"

namespace {

// Read in binary so that the bytes compare exactly with a printed page. A file that cannot be
// opened gives an empty string.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(KIV_RECEIPT_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits "a|b|c" into at most `count` fields, the last one keeping any '|'.
std::vector<std::string> Fields(const std::string& line, int count) {
    // With count 3, "412|1|a|b" gives "412", "1" and "a|b". The line needs at least count - 1
    // bars.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (int i = 1; i < count; ++i) {
        const std::size_t bar = line.find('|', start);
        fields.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

class ReceiptRenderingTest : public receipttest::ReceiptPrinterFixture {
protected:
    // The fixtures' settings with the simulator as the library, and the printer started.
    void StartWithFixtures(int language) {
        // The settings files must be in place before StartPrinter, since the parameters read
        // theirs when they are constructed.
        m_root.WriteFile("Data/Parameters/I18N.ini", Fixture("I18N.ini"));
        m_root.WriteFile("Data/Parameters/Parameters.ini", Fixture("Parameters.ini"));
        std::string settings = Fixture("ReceiptPrinter.ini");
        const std::string section = "[COMP_RECEIPTPRINTER]\n";
        // The library path depends on the build, so it is put in right after the section header
        // instead of being kept in the fixture.
        settings.insert(settings.find(section) + section.size(),
                        std::string("DllPath=") + testsupport::SimPeripheralsPath() + "\n");
        m_root.WriteFile("Data/Parameters/ReceiptPrinter.ini", settings);
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_EQ(StartPrinter(), 0);
        std::istringstream products(Fixture("products.txt"));
        // A line is kind|code|language|text, in the order of the key that GetProductText looks up;
        // the text may itself hold a bar.
        for (std::string line; std::getline(products, line);) {
            const auto f = Fields(line, 4);
            m_parameters->products[{std::stoi(f[0]), std::stoi(f[1]), std::stoi(f[2])}] = f[3];
        }
        m_printer->SetReceiptLanguage(language);
    }
    // Layout 8 filled as the fixture says.
    ReceiptLayout Receipt8() {
        ReceiptLayout layout;
        // EXPECT, because an ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(m_printer->GetReceiptLayout(8, layout), 0);
        std::istringstream fills(Fixture("receipt8-fill.txt"));
        for (std::string line; std::getline(fills, line);) {
            const auto f = Fields(line, 3);
            const int id = std::stoi(f[0]);
            // The hundreds of an item's number are its group: item 105 is in group 1.
            ReceiptItemConfig& item = layout.at(id / 100).at(id);
            item.SetPrinted(f[1] == "1");
            item.SetText(f[2]);
        }
        return layout;
    }
};

class ReceiptLanguageTest : public ReceiptRenderingTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The parameter is also part of the golden page's name, so it stays a word and is turned into
    // the language number here.
    int Language() const { return std::string(GetParam()) == "English" ? 2 : 1; }
};

TEST_P(ReceiptLanguageTest, TransactionReceiptMatchesItsGoldenPage) {
    StartWithFixtures(Language());
    ReceiptLayout layout = Receipt8();
    EXPECT_EQ(m_printer->PrintReceipt(layout), 0);
    EXPECT_EQ(Page(1), Fixture(std::string("receipt8-") + GetParam() + ".page"));
    // The texts were rewritten in place; the page counter is the page model's only.
    EXPECT_EQ(layout.at(1).at(105).GetText().substr(0, 4), "0005");
    EXPECT_EQ(Counter(CReceiptPrinter::kCounterPages), 0);
    // Each text is placed after its column is computed and its font chosen.
    const auto calls = Calls();
    // The search result is checked before use, since the lines below look at the calls on both
    // sides of it.
    const auto first = std::find(calls.begin(), calls.end(), "0 NewPage");
    ASSERT_NE(first, calls.end());
    // The paper length is first set just before the page is opened. It is not the final one: the
    // same receipt in RefusalsOfTheLibrary ends on a page of 910.
    EXPECT_EQ(*std::prev(first), "0 SetPaperLength 30150");
    EXPECT_EQ(*(first + 1), "0 setLineAttributes 540");
    EXPECT_EQ(*(first + 2), "0 GetExtents");
}

TEST_P(ReceiptLanguageTest, TestReceiptMatchesItsGoldenPage) {
    StartWithFixtures(Language());
    ReceiptLayout layout;
    ASSERT_EQ(m_printer->GetReceiptLayout(5, layout), 0);
    EXPECT_EQ(m_printer->PrintTestReceipt(layout), 0);
    EXPECT_EQ(Page(1), Fixture(std::string("receipt5-") + GetParam() + ".page"));
    // Unlike PrintReceipt, the test receipt leaves the paper length as it is.
    EXPECT_TRUE(Calls("SetPaperLength").empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, ReceiptLanguageTest, ::testing::Values("English", "Chinese"));

TEST_F(ReceiptRenderingTest, AnEmptyLayoutPrintsAnEmptyPageOfTheMinimalLength) {
    StartWithFixtures(2);
    ReceiptLayout empty;
    EXPECT_EQ(m_printer->PrintReceipt(empty), 0);
    EXPECT_EQ(Page(1), Fixture("empty.page"));
    // Without group 7 the test receipt is an empty page too.
    EXPECT_EQ(m_printer->PrintTestReceipt(empty), 0);
    // A test receipt sends no SetPaperLength, so 400 is the length left by the print before it.
    EXPECT_EQ(Page(2), "paper 400 copies 1\n");
}

TEST_F(ReceiptRenderingTest, RefusalsOfTheLibrary) {
    StartWithFixtures(2);
    // A refused text is counted and the next ones are printed.
    ReceiptLayout layout = Receipt8();
    Sim("answer 0 PrintText 0x80002001");
    EXPECT_EQ(m_printer->PrintReceipt(layout), 0);
    // Each refused text adds to the counter, but PrintReceipt still returns 0 and the page comes
    // out.
    EXPECT_GE(Counter(CReceiptPrinter::kCounterRefusals), 20);
    EXPECT_EQ(Page(1).substr(0, Page(1).find('\n')), "paper 910 copies 1");
    Sim("answer 0 PrintText 0");

    struct Case {
        const char* script;
        int result;
    };
    const Case cases[] = {
        {"answer 0 NewPage 0x81010001", 3},
        {"answer 0 PrintPage 0x81010001", 3},
        {"answer 0 SetPaperLength 0x80002001", 5},
    };
    for (const Case& c : cases) {
        Sim(c.script);
        // Filled anew for each case, because printing rewrites the layout's texts in place.
        layout = Receipt8();
        EXPECT_EQ(m_printer->PrintReceipt(layout), c.result) << c.script;
        // Cuts the script at its last blank and appends 0: "answer 0 NewPage 0x81010001" becomes
        // "answer 0 NewPage 0", so one case's refusal does not reach the next.
        Sim(std::string(c.script).substr(0, std::string(c.script).rfind(' ')) + " 0");
    }
    // The one page printed is that of the first receipt; a refusal at any of the three steps
    // leaves no second page.
    EXPECT_TRUE(Page(2).empty());
}

TEST_F(ReceiptRenderingTest, DatesAndTranslationsOfSingleItems) {
    StartWithFixtures(2);
    std::string text;
    // Without an item and a value, the fixed clock's time is given in full.
    m_printer->GetDate(text);
    EXPECT_EQ(text, "2024-03-05 07:08:09");
    // The value is UTC, shown once in local time (CST-8).
    m_printer->GetDate(text, 412, "1709622489");
    EXPECT_EQ(text, "05/03/2024 15:08");
    // In English a value that is zero, empty or not a number leaves no date, and the text of the
    // call before is cleared.
    for (const char* value : {"0", "", "not a number"}) {
        m_printer->GetDate(text, 412, value);
        EXPECT_TRUE(text.empty()) << value;
    }
    m_printer->GetDate(text, 507, "1709622489");  // no format key: the identifier is the format
    EXPECT_EQ(text, "507");
    m_printer->SetReceiptLanguage(1);
    // In language 1 the value 0 gives the fixed clock's time, where English gave an empty text.
    m_printer->GetDate(text, 412, "0");
    EXPECT_EQ(text, "2024年3月5日 7:08:09");
    m_printer->Translate(text, 543);
    EXPECT_EQ(text, "車票");
    m_printer->Translate(text, 111);
    EXPECT_TRUE(text.empty());
    // The result can be the identifier itself, as with the date format of 507 above.
    m_printer->Translate(text, 110);
    EXPECT_EQ(text, "110");
}

TEST_F(ReceiptRenderingTest, DateFormatsAreBoundedTo29Characters) {
    // The limit holds for the finished date, not for its format: the first format has 26
    // characters and gives 28. A date that is too long comes out empty, not cut.
    m_root.WriteFile("Data/Parameters/I18N.ini",
                     "[English]\n412=%Y-%m-%d %H:%M:%S and more\n418=%d/%m/%Y %H:%M:%S...........\n"
                     "524=%d/%m/%Y %H:%M:%S..........\n");
    WritePrinterSettings("");
    ASSERT_EQ(StartPrinter(), 0);
    std::string text;
    m_printer->GetDate(text, 412, "1709622489");
    EXPECT_EQ(text, "2024-03-05 15:08:09 and more");  // 28 characters
    m_printer->GetDate(text, 524, "1709622489");
    EXPECT_EQ(text, "05/03/2024 15:08:09..........");  // 29 characters
    m_printer->GetDate(text, 418, "1709622489");
    EXPECT_TRUE(text.empty());  // 30 characters do not fit
}

TEST_F(ReceiptRenderingTest, ColumnsCountBig5Bytes) {
    WritePrinterSettings("");
    ASSERT_EQ(StartPrinter(), 0);
    struct Case {
        int alignment;
        std::string text;
        int column;
    };
    // A line has 48 columns. Alignment 1 gives 48 - bytes and 2 gives half of that; other values
    // give 0. The four characters take 8 bytes in Big5, hence 40 and 20. Halves are cut towards
    // zero, so 49 bytes give -1 / 2 = 0 and 50 give -1. Overlong texts keep their negative column.
    const Case cases[] = {
        {1, "四個字元", 40},
        {2, "四個字元", 20},
        {0, "四個字元", 0},
        {2, std::string(49, 'x'), 0},
        {2, std::string(50, 'x'), -1},
        {1, std::string(60, 'x'), -12},
        {1, "", 48},
        {7, "abc", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_printer->GetTextAlignment(c.alignment, c.text), c.column) << c.alignment << " " << c.text;
    Sim("answer 0 GetExtents 0x80002001");
    // When the library cannot measure the text, the column falls back to 0; otherwise it would be
    // 48 - 3 = 45.
    EXPECT_EQ(m_printer->GetTextAlignment(1, "abc"), 0);
}

}  // namespace
