/*
 * Gives date and time texts for a moment in seconds, either in a fixed pattern or with the formats
 * set in the parameters. ParameterTimeTexts breaks the seconds down once, reads each format as
 * UTF-16, checks it and passes it to strftime; a step that fails leaves that text empty.
 */
#include "Services/maintenancereceipt/ReceiptTimeTexts.h"

#include <string_view>

#include "Data/IParameters.h"
#include "kivtools/TimeConversion.h"
#include "platform/Format.h"
#include "platform/Utf16.h"
#include "Services/maintenancereceipt/ReceiptFormat.h"

namespace {

constexpr int kFormatChars = 30;
constexpr std::size_t kTimeTextChars = 59;

std::tm LocalTm(std::time_t seconds) {
    std::tm tm{};
    TimeTToTm(seconds, tm);
    return tm;
}

// Only the conversions of a time format reach strftime; a text that holds
// anything else (or is over long) gives an empty result.
bool IsTimeFormat(std::string_view format) {
    // strftime has undefined behaviour for an unknown conversion, so each one must be in this
    // list.
    constexpr std::string_view kAllowed = "aAbBcdHIjmMpSUwWxXyYZ%eFTRDhnrtuVGgCz";
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i >= format.size()) return false;
        // An E or O modifier is stepped over and the conversion after it is checked.
        if (format[i] == 'E' || format[i] == 'O') ++i;
        if (i >= format.size() || kAllowed.find(format[i]) == std::string_view::npos) return false;
    }
    return true;
}

std::string FormatTime(const std::string& format, const std::tm& tm) {
    if (format.empty() || !IsTimeFormat(format)) return {};
    // Room for 59 characters of 4 bytes each and the terminator, 237 bytes.
    char buffer[kTimeTextChars * 4 + 1];
    const std::size_t written = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
    if (written == 0) return {};
    const std::string text(buffer, written);
    // A text that is too long is dropped, not cut.
    if (CutToChars(text, kTimeTextChars) != text) return {};
    return text;
}

std::string ReadFormat(IParameters* parameters, bool date) {
    std::u16string buffer(kFormatChars + 1, u'\0');
    const int capacity = static_cast<int>(buffer.size());
    const bool read = date ? parameters->GetPrintedDateOnlyFormat(buffer.data(), capacity)
                           : parameters->GetPrintedTimeOnlyFormat(buffer.data(), capacity);
    if (!read) return {};
    // Without this the unused rest of the buffer would be converted too.
    const std::size_t end = buffer.find(u'\0');
    if (end != std::u16string::npos) buffer.resize(end);
    return platform::ToUtf8(buffer);
}

}  // namespace

ReceiptTimeTexts FixedTimeTexts(std::time_t seconds) {
    const std::tm tm = LocalTm(seconds);
    // tm counts years from 1900 and months from 0, so 124 and 0 print as 2024 and 01.
    return {platform::Format("%.4d/%.2d/%.2d -", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
            platform::Format("%.2d:%.2d:%.2d", tm.tm_hour, tm.tm_min, tm.tm_sec)};
}

ReceiptTimeTexts ParameterTimeTexts(IParameters* parameters, std::time_t seconds) {
    if (!parameters) return {};
    const std::tm tm = LocalTm(seconds);
    return {FormatTime(ReadFormat(parameters, true), tm), FormatTime(ReadFormat(parameters, false), tm)};
}
