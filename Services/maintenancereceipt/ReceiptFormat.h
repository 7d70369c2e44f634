#pragma once
// The typed formatter of the receipt line layouts. A layout is
// a text of the settings file, never a printf format: each directive is read
// here and checked against the value it takes.
//
// Directives: %% and %[flags][width][.precision][length]conversion with the
// flags "-+ #0", the lengths l, ll and I64 and the conversions d i u x X c s f.
//   - d i u x X: a 32-bit value; with ll or I64 a 64-bit value, or two 32-bit
//     values, the low half then the high half.
//   - c: a 32-bit value, the character's code point.
//   - s (or ls): a text; width and precision count characters.
//   - f (or lf): a real.
// Any other directive (%n, %p, '*' widths ...), a missing value or a value of
// another kind fails the whole text. Values left over are ignored. The result
// holds at most `maxChars` characters.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ReceiptValue {
public:
    enum class Kind { Int, Int64, Real, Text };

    ReceiptValue(std::int32_t value) : m_kind(Kind::Int), m_integer(value) {}
    ReceiptValue(std::int64_t value) : m_kind(Kind::Int64), m_integer(value) {}
    ReceiptValue(double value) : m_kind(Kind::Real), m_real(value) {}
    ReceiptValue(std::string value) : m_kind(Kind::Text), m_text(std::move(value)) {}
    ReceiptValue(const char* value) : m_kind(Kind::Text), m_text(value ? value : "") {}

    Kind GetKind() const { return m_kind; }
    std::int64_t Integer() const { return m_integer; }
    double Real() const { return m_real; }
    const std::string& Text() const { return m_text; }

private:
    Kind m_kind;
    std::int64_t m_integer = 0;
    double m_real = 0;
    std::string m_text;
};

using ReceiptValues = std::span<const ReceiptValue>;

// The values of one line: Values(count, "text", 1.5).
template <typename... T>
std::vector<ReceiptValue> Values(T... values) {
    return {ReceiptValue(values)...};
}

// The longest formatted text of a line layout and of a text layout.
inline constexpr std::size_t kReceiptLineChars = 259;
inline constexpr std::size_t kReceiptTextChars = 199;

// None when a directive is refused or does not match its value.
std::optional<std::string> FormatReceiptText(std::string_view format, ReceiptValues values, std::size_t maxChars);

// The first `maxChars` characters (code points) of a UTF-8 text.
std::string CutToChars(std::string_view text, std::size_t maxChars);

// A line or text layout split at every comma, each part stripped of
// blanks; an empty layout has no part.
std::vector<std::string> SplitLayout(std::string_view layout);
// A part read as a decimal integer; 0 when it is not a number.
std::int32_t LayoutNumber(std::string_view part);
