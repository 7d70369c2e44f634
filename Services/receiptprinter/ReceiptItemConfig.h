#pragma once
// One item of a sales receipt layout: a text (a value, or a key the printer
// service translates), its layout attributes and whether it is printed.
// Texts keep at most 99 UTF-16 characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ReceiptItemConfig {
public:
    static constexpr std::size_t kMaxTextChars = 99;

    // Text kinds and value formats with a meaning for the printer service.
    static constexpr std::int32_t kTextTranslated = 1;
    static constexpr std::int32_t kValueAmount = 1;
    static constexpr std::int32_t kValuePercentage = 2;
    // Alignments.
    static constexpr std::int32_t kAlignLeft = 0;
    static constexpr std::int32_t kAlignRight = 1;
    static constexpr std::int32_t kAlignCentre = 2;

    // Copies the text, the four attributes and the printed flag of `other`.
    void Assign(const ReceiptItemConfig& other) { *this = other; }

    const std::string& GetText() const { return m_text; }
    void SetText(std::string_view text);
    // The text becomes `prefix` followed by the old text.
    void PrependText(std::string_view prefix);
    void AppendText(std::string_view text);

    std::int32_t GetTextKind() const { return m_textKind; }
    void SetTextKind(std::int32_t kind) { m_textKind = kind; }
    std::int32_t GetAlignment() const { return m_alignment; }
    void SetAlignment(std::int32_t alignment) { m_alignment = alignment; }
    std::int32_t GetLineAdvance() const { return m_lineAdvance; }
    void SetLineAdvance(std::int32_t advance) { m_lineAdvance = advance; }
    std::int32_t GetValueFormat() const { return m_valueFormat; }
    void SetValueFormat(std::int32_t format) { m_valueFormat = format; }
    bool IsPrinted() const { return m_printed; }
    void SetPrinted(bool printed) { m_printed = printed; }

private:
    std::string m_text;
    std::int32_t m_textKind = 0;
    std::int32_t m_alignment = 0;
    std::int32_t m_lineAdvance = 0;
    std::int32_t m_valueFormat = 0;
    bool m_printed = false;
};
