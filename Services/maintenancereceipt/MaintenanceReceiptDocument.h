#pragma once
// The printable lines of one section of a maintenance receipt, built from
// line layouts of the receipt texts and printed through the receipt
// printer service (component 21), looked up when the document is made.
//
// A line layout has 1 part (format), 2 (format, size) or 4 (label,
// x, format, size); any other count gives the line "Line Error", a format
// that does not match its values the text "line error".
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "Services/maintenancereceipt/ReceiptLine.h"

class ReceiptTextConfig;

class MaintenanceReceiptDocument {
public:
    MaintenanceReceiptDocument();
    explicit MaintenanceReceiptDocument(IReceiptPage* page) : m_page(page) {}

    // An empty line in the printer's current text size.
    ReceiptLine& NewLine();
    ReceiptLine& AddLine(std::string_view layout, ReceiptValues values = {});
    ReceiptLine& AddLineWithSize(std::string_view layout, std::int32_t size, ReceiptValues values = {});
    // The single text " " at column 0.
    ReceiptLine& AddEmptyLine();
    void Clear() { m_lines.clear(); }

    // Prints every line; when something was printed y also gains the
    // printer's paragraph and line spacings. Always true.
    bool Print(std::int32_t& x, std::int32_t& y);

    const std::list<ReceiptLine>& GetLines() const { return m_lines; }
    IReceiptPage* GetPage() const { return m_page; }
    // The page's receipt texts; none without the printer service.
    ReceiptTextConfig* GetTexts() const;
    // 0 with the text of `key` in the texts' language; 5 with an empty text
    // otherwise, and without the printer service.
    int GetText(std::string_view key, std::string& text) const;

private:
    IReceiptPage* m_page;
    std::list<ReceiptLine> m_lines;
};
