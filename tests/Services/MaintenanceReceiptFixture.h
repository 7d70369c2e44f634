#pragma once
// The maintenance receipts on the receipt printer service over the simulated
// printer: text size 20, spacings 6 and 4, no bottom margin or minimal length,
// so a page's paper length is the y reached. Receipt texts from `English`.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "KivCore/CKIVEvent.h"
#include "KivCore/IComponent.h"
#include "platform/Utf16.h"
#include "Services/cash/IReceiptCash.h"
#include "Services/maintenancereceipt/MaintenanceReceiptDocument.h"
#include "Services/receiptprinter/ReceiptTextConfig.h"
#include "tests/Services/ReceiptPrinterFixture.h"
#include "tests/support/FakeParameters.h"

namespace receipttest {

class NoComponent : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
};

// Coins of 5 and 10 tenths, bills of 100 and 200 tenths.
class FakeCash : public NoComponent, public IReceiptCash {
public:
    int GetReceiptFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t& value) override {
        const auto& table = kind == kCoin ? coins : bills;
        const auto found = table.find(index);
        if (found == table.end()) return 5;
        value = found->second;
        return 0;
    }
    std::map<std::uint32_t, std::uint32_t> coins{{0, 5}, {1, 10}};
    std::map<std::uint32_t, std::uint32_t> bills{{0, 100}, {1, 200}};
};

// Parameters with the alarm display field, its count and the printed formats.
class SectionParameters : public testsupport::FakeParameters {
public:
    std::uint8_t Get_TFA_NbAlarmDisplay(int) override { return alarmDisplay; }
    bool GetPrintedDateOnlyFormat(char16_t* buffer, int capacity) override {
        return Copy(dateFormat, buffer, capacity);
    }
    bool GetPrintedTimeOnlyFormat(char16_t* buffer, int capacity) override {
        return Copy(timeFormat, buffer, capacity);
    }

    std::uint8_t alarmDisplay = 0;
    std::string dateFormat = "%d/%m/%Y";
    std::string timeFormat = "%H:%M";

private:
    static bool Copy(const std::string& text, char16_t* buffer, int capacity) {
        const std::u16string wide = platform::ToUtf16(text);
        if (static_cast<int>(wide.size()) >= capacity) return false;
        std::fill_n(buffer, capacity, u'\0');
        std::copy(wide.begin(), wide.end(), buffer);
        return true;
    }
};

class MaintenanceReceiptFixture : public ReceiptPrinterFixture {
protected:
    static constexpr const char* kPrinterKeys =
        "ReceiptTextFont=Arial\nDefaultReceiptTextSize=20\nReceiptLineSpacing=4\nReceiptParagraphSpacing=6\n"
        "ReceiptBottomMarge=0\nReceiptMinimalSize=0\n";

    // Starts the printer service, makes it component 21 and loads `english` as the English texts.
    void StartReceipts(const std::string& english) {
        WritePrinterSettings(kPrinterKeys);
        ASSERT_EQ(StartPrinter(), 0) << Trace();
        m_mode.components[RECEIPT_COMP] = m_printer.get();
        WriteTexts(english);
    }
    void WriteTexts(const std::string& english) {
        m_root.WriteFile("Data/Parameters/MaintenanceReceiptPrinter.ini", "[English]\n" + english);
        m_printer->GetReceiptTexts().Load();
        m_printer->GetReceiptTexts().SetLanguage("English");
    }
    // The parameters the sections read in place of the printer's.
    void UseSectionParameters() { m_mode.components[PARAM_COMP] = &m_sectionParameters; }

    // A page as the simulator writes it: its paper length, then "x y size text" rows in Arial.
    static std::string Golden(int paper, const std::vector<std::string>& rows) {
        std::string page = "paper " + std::to_string(paper) + " copies 1\n";
        for (const std::string& row : rows) {
            std::istringstream in(row);
            std::string x, y, size;
            in >> x >> y >> size;
            std::string text;
            std::getline(in, text);
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            page += x + "\t" + y + "\tArial\t" + size + "\t" + text + "\n";
        }
        return page;
    }

    // An event of the user-interface bridge carrying an answer record with `fields` (offset, value).
    static CKIVEvent ScreenEvent(std::int16_t userType,
                                 std::initializer_list<std::pair<std::size_t, std::int32_t>> fields) {
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(userType);
        std::vector<std::uint8_t> record(496, 0);
        for (const auto& [offset, value] : fields) std::memcpy(record.data() + offset, &value, sizeof value);
        EXPECT_EQ(event.AddData(0, record.data(), record.size()), 0);
        return event;
    }

    // The texts of a document's lines, the pieces of a line joined by "+".
    static std::vector<std::string> LinesOf(const MaintenanceReceiptDocument& document) {
        std::vector<std::string> lines;
        for (const ReceiptLine& line : document.GetLines()) {
            std::string text;
            for (const ReceiptText& piece : line.GetTexts()) text += (text.empty() ? "" : "+") + piece.text;
            lines.push_back(text);
        }
        return lines;
    }

    SectionParameters m_sectionParameters;
};

}  // namespace receipttest
