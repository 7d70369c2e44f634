/*
 * Turns line layouts and values into ReceiptLine objects, keeps them in order and prints them
 * through the receipt page. The Add methods all start from NewLine, which appends to the list, and
 * return the line so that a caller can add to it. The page may be null: lines can still be built,
 * but texts are not found and nothing is printed.
 */
#include "Services/maintenancereceipt/MaintenanceReceiptDocument.h"

#include <string>
#include <vector>

#include "KivCore/ModeAccess.h"
#include "Services/receiptprinter/IReceiptPage.h"
#include "Services/receiptprinter/ReceiptTextConfig.h"

MaintenanceReceiptDocument::MaintenanceReceiptDocument() : m_page(FindComponent<IReceiptPage>(RECEIPT_COMP)) {}

ReceiptTextConfig* MaintenanceReceiptDocument::GetTexts() const {
    return m_page ? &m_page->GetReceiptTexts() : nullptr;
}

int MaintenanceReceiptDocument::GetText(std::string_view key, std::string& text) const {
    text.clear();
    const ReceiptTextConfig* texts = GetTexts();
    return texts ? texts->GetText(key, text) : 5;
}

ReceiptLine& MaintenanceReceiptDocument::NewLine() {
    // The list keeps returned references valid while more lines are added; Clear ends them.
    return m_lines.emplace_back(m_page, m_page ? m_page->GetTextSize() : 0);
}

ReceiptLine& MaintenanceReceiptDocument::AddLine(std::string_view layout, ReceiptValues values) {
    // The line is appended before the layout is checked, so a bad layout still leaves a line,
    // carrying the error text.
    ReceiptLine& line = NewLine();
    const std::vector<std::string> parts = SplitLayout(layout);
    auto formatted = [values](const std::string& format) {
        const std::optional<std::string> text = FormatReceiptText(format, values, kReceiptLineChars);
        return text ? *text : std::string(ReceiptLine::kFormatError);
    };
    switch (parts.size()) {
        case 1:
            line.AddPlainText(formatted(parts[0]), 0);
            break;
        case 2:
            line.AddPlainText(formatted(parts[0]), 0);
            line.SetTextSize(LayoutNumber(parts[1]));
            break;
        // The parts Total, 200, a format and 12 put the label at 0 and the formatted values at
        // 200, in size 12. The label is cut to the line width and takes no values.
        case 4:
            line.AddPlainText(CutToChars(parts[0], kReceiptLineChars), 0);
            line.AddPlainText(formatted(parts[2]), LayoutNumber(parts[1]));
            line.SetTextSize(LayoutNumber(parts[3]));
            break;
        default:
            line.AddPlainText(std::string(ReceiptLine::kLineError), 0);
            break;
    }
    return line;
}

ReceiptLine& MaintenanceReceiptDocument::AddLineWithSize(std::string_view layout, std::int32_t size,
                                                         ReceiptValues values) {
    ReceiptLine& line = AddLine(layout, values);
    // Set after AddLine, so this size replaces one given by the layout.
    line.SetTextSize(size);
    return line;
}

ReceiptLine& MaintenanceReceiptDocument::AddEmptyLine() {
    ReceiptLine& line = NewLine();
    line.AddPlainText(" ", 0);
    return line;
}

bool MaintenanceReceiptDocument::Print(std::int32_t& x, std::int32_t& y) {
    if (!m_page || m_lines.empty()) return true;
    bool printed = false;
    // Print stands first in the condition so that every line is printed; the other way round, the
    // first success would skip the rest.
    for (ReceiptLine& line : m_lines) printed = line.Print(x, y) || printed;
    if (printed) y += m_page->GetParagraphSpacing() + m_page->GetLineSpacing();
    return true;
}
