// The receipt layouts read from the printer's settings, the receipt item and
// the receipt texts.
#include "Services/receiptprinter/CReceiptLayouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Services/receiptprinter/ReceiptTextConfig.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/TestRoot.h"

namespace {

// Each layout test writes a settings file, loads it and copies receipts out again. Items are
// listed by number in one section and receipts by their groups in another, where the hundreds of
// an item's number are its group, so item 101 belongs to group 1. The remaining tests cover the
// number scanner, the text limits of a single item, and the texts and fonts chosen by language.
class ReceiptLayoutsTest : public ::testing::Test {
protected:
    int Load(const std::string& text) {
        // The file has to exist before the CIniFile for it is created in the next line.
        m_root.WriteFile("Data/Parameters/ReceiptPrinter.ini", text);
        return m_layouts.Load(CIniFile("ReceiptPrinter"), m_trace, "ReceiptPrinter");
    }
    // Checks the result of the copy as well; a receipt without a layout is expected to answer 5.
    ReceiptLayout Layout(int receipt, int expected = 0) {
        ReceiptLayout layout;
        EXPECT_EQ(m_layouts.CopyLayout(receipt, layout), expected);
        return layout;
    }
    static std::vector<int> Identifiers(const ReceiptGroup& group) {
        std::vector<int> ids;
        for (const auto& [id, item] : group) ids.push_back(id);
        return ids;
    }

    // The root is declared before the trace, which writes its log below it, so it is created first
    // and destroyed last.
    testsupport::TestRoot m_root;
    CTrace m_trace{"ReceiptPrinter", 5};
    CReceiptLayouts m_layouts;
};

TEST(ReceiptScanTest, NumbersReadAsTheScanFormatReadsThem) {
    struct Case {
        const char* text;
        int count;
        // The most characters one number may take, with 0 for no limit: width 3 reads "1234" as
        // 123.
        std::size_t width;
        int read;
        std::vector<int> values;  // from {9, 9, 9, 9}
    };
    const Case cases[] = {
        {"1, 0, 30, 2", 4, 0, 4, {1, 0, 30, 2}},
        {"1, 2", 4, 0, 2, {1, 2, 9, 9}},
        {"1,2,3", 3, 0, 3, {1, 2, 3, 9}},
        {"1 ,2", 4, 0, 1, {1, 9, 9, 9}},  // the comma must follow the number
        {"x, 2", 4, 0, 0, {9, 9, 9, 9}},
        {"  -5,\t7", 2, 0, 2, {-5, 7, 9, 9}},
        {"99999999999, 1", 2, 0, 2, {2147483647, 1, 9, 9}},
        {"1234", 1, 3, 1, {123, 9, 9, 9}},
        {"-12", 1, 3, 1, {-12, 9, 9, 9}},
        {"", 1, 3, 0, {9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        // The nines show which places were not written: "1, 2" with count 4 reads two numbers and
        // leaves the last two at 9. A number too large for 32 bits becomes 2147483647.
        std::int32_t values[4] = {9, 9, 9, 9};
        EXPECT_EQ(receiptconfig::ScanNumbers(c.text, values, c.count, c.width), c.read) << c.text;
        EXPECT_EQ(std::vector<int>(values, values + 4), c.values) << c.text;
    }
}

TEST_F(ReceiptLayoutsTest, EntriesCarryOverWhatTheyLackAndGroupsEndAt98) {
    ASSERT_EQ(Load("[RECEIPT CONF COMPONENT]\n"
                   "100=1, 0, 30, 2\n"
                   "101=1, 2\n"
                   "150=0, 1, 10, 0\n"
                   "199=0, 0, 5, 0\n"
                   "20x=3, 1, 1, 1\n"  // reads as item 20
                   "300=0, 0, 7, 1\n"
                   "abc=2, 2, 2, 2\n"  // no number: item 300 again (keys come in text order)
                   "[RECEIPT CONF TYPE]\n"
                   "Receipt3=1\n"
                   "Receipt8=1, 3, 0\n"
                   "Receipt8b=0\n"  // still receipt 8: replaces its group 0
                   "Other=3\n"),    // still receipt 8
              0);
    const ReceiptLayout three = Layout(3);
    ASSERT_EQ(three.size(), 1u);
    const ReceiptGroup& group = three.at(1);
    // Item 199 was configured but is missing, because group 1 runs from 100 to 198.
    EXPECT_EQ(Identifiers(group), (std::vector<int>{100, 101, 150}));
    const ReceiptItemConfig& carried = group.at(101);
    EXPECT_EQ(carried.GetTextKind(), 1);
    EXPECT_EQ(carried.GetAlignment(), 2);
    // Entry 101 gives only its first two numbers, so the line advance 30 and the value format 2
    // come from entry 100 before it.
    EXPECT_EQ(carried.GetLineAdvance(), 30);
    EXPECT_EQ(carried.GetValueFormat(), 2);
    EXPECT_FALSE(carried.IsPrinted());
    EXPECT_TRUE(carried.GetText().empty());

    const ReceiptLayout eight = Layout(8);
    EXPECT_EQ(Identifiers(eight.at(0)), (std::vector<int>{20}));
    EXPECT_EQ(eight.at(0).at(20).GetLineAdvance(), 1);
    EXPECT_EQ(Identifiers(eight.at(3)), (std::vector<int>{300}));
    // The entry "abc" has no number and applies to the item read before it, so its advance 2
    // replaces the 7 of item 300.
    EXPECT_EQ(eight.at(3).at(300).GetLineAdvance(), 2);
    EXPECT_EQ(eight.count(1), 1u);

    // Only groups 0 to 9 are handed out; entries of the caller's other groups stay.
    ReceiptLayout mine;
    mine[4][400].SetText("kept");
    // Receipt 3 has group 1, so the caller's group 1 is replaced as a whole and item 999
    // disappears rather than being merged.
    mine[1][999].SetText("replaced");
    EXPECT_EQ(m_layouts.CopyLayout(3, mine), 0);
    EXPECT_EQ(Identifiers(mine.at(1)), (std::vector<int>{100, 101, 150}));
    EXPECT_EQ(mine.at(4).at(400).GetText(), "kept");
    Layout(4, 5);
}

TEST_F(ReceiptLayoutsTest, MissingSectionsGive5AndLeaveNoLayout) {
    EXPECT_EQ(Load("[RECEIPT CONF TYPE]\nReceipt3=1\n"), 5);
    // Without the component section the receipt types are still read: receipt 3 exists, but its
    // group 1 is empty.
    EXPECT_TRUE(Layout(3).at(1).empty());
    EXPECT_EQ(Load("[RECEIPT CONF COMPONENT]\n100=1, 0, 30, 2\n"), 5);
    // The receipt 3 of the previous load is gone, so a failed load does not leave the old layouts
    // in place.
    Layout(3, 5);
    const std::string trace = tracetest::ReadTraceText(m_root.Path() / "D" / "KIV" / "log" / "ReceiptPrinter.txt");
    EXPECT_NE(trace.find("ReceiptPrinterCReceiptPrinter::SetReceiptConfig : Configuration of component not found"),
              std::string::npos);
    EXPECT_NE(trace.find("CReceiptPrinter::SetReceiptConfig : Configuration of receipt type not found"),
              std::string::npos);
}

TEST(ReceiptItemConfigTest, TextsKeepAtMost99Characters) {
    ReceiptItemConfig item;
    EXPECT_EQ(item.GetTextKind() + item.GetAlignment() + item.GetLineAdvance() + item.GetValueFormat(), 0);
    item.SetText(std::string(120, 'a'));
    EXPECT_EQ(item.GetText(), std::string(99, 'a'));
    item.SetText("5");
    item.PrependText("000");
    item.AppendText("HKD");
    EXPECT_EQ(item.GetText(), "0005HKD");
    // Characters, not bytes: 99 Chinese characters fit, a 100th does not.
    std::string chinese;
    for (int i = 0; i < 100; ++i) chinese += "字";
    item.SetText(chinese);
    // Each of these characters takes 3 bytes in UTF-8, so 99 of them make 297 bytes.
    EXPECT_EQ(item.GetText().size(), 99u * 3);
    item.SetText(std::string(98, 'b'));
    // After 98 characters there is room for one more; the second is dropped whole, not cut within
    // its bytes.
    item.AppendText("字字");
    EXPECT_EQ(item.GetText(), std::string(98, 'b') + "字");

    ReceiptItemConfig copy;
    item.SetAlignment(2);
    item.SetPrinted(true);
    copy.Assign(item);
    EXPECT_EQ(copy.GetText(), item.GetText());
    EXPECT_EQ(copy.GetAlignment(), 2);
    EXPECT_TRUE(copy.IsPrinted());
}

TEST(ReceiptTextConfigTest, TextsAndFontsByLanguage) {
    testsupport::TestRoot root;
    ReceiptTextConfig texts;
    // There is no settings file yet, so the font and both numbers below are the defaults.
    texts.Load();
    texts.SetLanguage("English");
    EXPECT_EQ(texts.GetFontName(), std::optional<std::string>("Arial"));
    EXPECT_EQ(texts.GetNumberTransactionToPrint(), 4);
    EXPECT_EQ(texts.GetNumberIncidentsToPrint(), 4);

    root.WriteFile("Data/Parameters/MaintenanceReceiptPrinter.ini",
                   "[English]\nTitleClaim=CLAIM\nEmpty=\n[Chinese]\nTitleAccounting=帳目\n"
                   "[RECEIPT]\nChineseFont=MingLiU\nNumberIncidentsToPrint=7\n");
    texts.Load();
    std::string text = "old";
    EXPECT_EQ(texts.GetText("TitleClaim", text), 0);
    EXPECT_EQ(text, "CLAIM");
    // The title exists for Chinese only. A failed lookup also empties the caller's text, so the
    // earlier "CLAIM" does not remain.
    EXPECT_EQ(texts.GetText("TitleAccounting", text), 5);
    EXPECT_TRUE(text.empty());
    // A key with an empty value is treated like a missing one.
    EXPECT_EQ(texts.GetText("Empty", text), 5);
    // Changing the language takes effect without loading the file again.
    texts.SetLanguage("Chinese");
    EXPECT_EQ(texts.GetText("TitleAccounting", text), 0);
    EXPECT_EQ(text, "帳目");
    EXPECT_EQ(texts.GetFontName(), std::optional<std::string>("MingLiU"));
    EXPECT_EQ(texts.GetNumberIncidentsToPrint(), 7);
    // An unknown language does not fall back to another: it has neither texts nor a font.
    texts.SetLanguage("French");
    EXPECT_EQ(texts.GetText("TitleClaim", text), 5);
    EXPECT_FALSE(texts.GetFontName().has_value());
}

}  // namespace
