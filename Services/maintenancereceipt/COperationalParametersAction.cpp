/*
 * Writes one block of lines for each named version record: the name, the version, the displayed
 * date and the state. The base class clears the document and sets the base size before
 * GenerateLines runs, so the code here relies on being reached through Generate. Without the
 * version component the section stays empty.
 */
#include "Services/maintenancereceipt/COperationalParametersAction.h"

#include <ctime>
#include <string>

#include "Data/IParameters.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/TimeConversion.h"
#include "platform/Utf16.h"
#include "Services/maintenancereceipt/IReceiptVersions.h"

namespace {

constexpr int kFormatChars = 30;
constexpr std::size_t kDateChars = 519;

std::string DisplayedDate(IParameters* parameters, std::int64_t seconds) {
    if (!parameters) return {};
    // The extra unit leaves room for the terminator. The cut at the first zero below drops the
    // unused padding, which would otherwise be carried into the converted format.
    std::u16string format(kFormatChars + 1, u'\0');
    if (!parameters->GetDisplayedDateOnlyFormat(format.data(), static_cast<int>(format.size()))) return {};
    const std::size_t end = format.find(u'\0');
    if (end != std::u16string::npos) format.resize(end);
    std::tm tm{};
    TimeTToTm(static_cast<std::time_t>(seconds), tm);
    // The format is used as a time format only: the conversions of strftime.
    const std::string narrow = platform::ToUtf8(format);
    char buffer[kDateChars * 4 + 1];
    // strftime returns 0 when the result does not fit and leaves the buffer unspecified, so only
    // the written length is taken.
    const std::size_t written = narrow.empty() ? 0 : std::strftime(buffer, sizeof buffer, narrow.c_str(), &tm);
    return CutToChars(std::string(buffer, written), kDateChars);
}

}  // namespace

void COperationalParametersAction::GenerateLines() {
    IReceiptVersions* versions = FindComponent<IReceiptVersions>(VERSION_COMP);
    if (!versions) return;
    for (const ReceiptVersion& record : versions->GetReceiptVersions()) {
        if (record.name.empty()) continue;
        // The name is the catalogue's text: printed as it is, never read as a layout.
        ReceiptLine& name = AddPlainLine(record.name);
        name.SetTextSize(BaseSize());
        Line("Version", Values(record.version));
        Line("ApplicationDate", Values(DisplayedDate(m_parameters, record.date)));
        Line("State", Values(std::string(record.future ? "F" : "A")));
        BlankLine();
    }
}
