#pragma once
// One printed line of a maintenance receipt: texts placed at columns, printed
// in one text size through the receipt printer's page model.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Services/maintenancereceipt/ReceiptFormat.h"

class IReceiptPage;

struct ReceiptText {
    std::string text;
    std::int32_t length = 0;  // characters when set
    std::int32_t x = 0;
};

class ReceiptLine {
public:
    static constexpr std::string_view kLineError = "Line Error";
    static constexpr std::string_view kFormatError = "line error";

    ReceiptLine(IReceiptPage* page, std::int32_t textSize) : m_page(page), m_textSize(textSize) {}

    // A text layout "format, x" or "format, x, size": the format
    // applied to the values, placed at x; another count of parts gives
    // "Line Error" at 0. True when the layout was not empty.
    bool AddText(std::string_view layout, ReceiptValues values = {});
    // A text placed as it is.
    void AddPlainText(std::string text, std::int32_t x);

    // Prints the texts at y, which becomes the bottom of the last one; the
    // x argument is not used. Nothing happens without a page or without text.
    // True when something was printed.
    bool Print(std::int32_t& x, std::int32_t& y);

    std::int32_t GetTextSize() const { return m_textSize; }
    void SetTextSize(std::int32_t size) { m_textSize = size; }
    std::int32_t GetAlignment() const { return m_alignment; }
    const std::vector<ReceiptText>& GetTexts() const { return m_texts; }
    std::int32_t GetTotalLength() const;

private:
    IReceiptPage* m_page;
    std::int32_t m_totalLength = 0;
    std::int32_t m_alignment = 1;
    std::int32_t m_textSize;
    std::vector<ReceiptText> m_texts;
};
