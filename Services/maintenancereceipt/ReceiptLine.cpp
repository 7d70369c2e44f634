/*
 * Collects the pieces of one receipt line and prints them at a common y through the receipt page.
 * AddText splits a layout, formats its first part and stores the result at its column; a layout or
 * format that fails becomes a visible error text, so printing goes on. Print then takes the pieces
 * in the order they were added.
 */
#include "Services/maintenancereceipt/ReceiptLine.h"

#include <algorithm>

#include "Services/Inta/ICmdPrinter.h"
#include "Services/receiptprinter/IReceiptPage.h"

namespace {

std::int32_t Chars(std::string_view text) {
    std::int32_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

void ReceiptLine::AddPlainText(std::string text, std::int32_t x) {
    const std::int32_t length = Chars(text);
    m_totalLength += length;
    m_texts.push_back({std::move(text), length, x});
}

bool ReceiptLine::AddText(std::string_view layout, ReceiptValues values) {
    const std::vector<std::string> parts = SplitLayout(layout);
    if (parts.size() != 2 && parts.size() != 3) {
        AddPlainText(std::string(kLineError), 0);
        return !layout.empty();
    }
    const std::optional<std::string> text = FormatReceiptText(parts[0], values, kReceiptTextChars);
    AddPlainText(text ? *text : std::string(kFormatError), LayoutNumber(parts[1]));
    // The size belongs to the whole line, so the last layout that names one decides for all
    // pieces.
    if (parts.size() == 3) m_textSize = LayoutNumber(parts[2]);
    return true;
}

std::int32_t ReceiptLine::GetTotalLength() const {
    std::int32_t total = 0;
    for (const ReceiptText& text : m_texts) total += text.length;
    return total;
}

bool ReceiptLine::Print(std::int32_t& /*x*/, std::int32_t& y) {
    if (!m_page) return false;
    const std::int32_t remembered = m_page->GetTextSize();
    m_totalLength = GetTotalLength();
    if (m_totalLength == 0) return false;
    SPrintRect rect{};
    bool measured = false;
    for (const ReceiptText& piece : m_texts) {
        m_page->SetTextSize(m_textSize);
        std::string text = piece.text;
        // A '|' in a layout stands for a blank, which SplitLayout would strip at either end of a
        // part.
        std::replace(text.begin(), text.end(), '|', ' ');
        (void)m_page->PrintLine(text, piece.x, y);
        m_page->SetTextSize(remembered);
        measured = m_page->CalcPrintLine(text, piece.x, y, &rect) == 0;
    }
    // y moves only when the last piece could be measured.
    if (measured) y = rect.bottom;
    return true;
}
