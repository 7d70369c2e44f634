/*
 * Turns a bridge event into the screen event the handlers read: the user type, the answer record
 * and the keyed text. A tag that is missing or of the wrong size leaves its part empty, and the
 * event is still delivered.
 */
#include "Appli/src/maintenance/MaintenanceScreenEvent.h"

#include <cstring>

#include "KivCore/CKIVEvent.h"

namespace {

constexpr std::size_t kKeyedTextSize = 16;

}  // namespace

std::string ReadKeyedText(const CKIVEvent& event, std::size_t bufferSize) {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    // A length equal to the buffer size is refused too, which leaves room for a closing zero: with
    // 16, 15 characters pass and 16 give an empty text.
    if (bufferSize == 0 || event.FindTag(MMICode(KIVMMI_TAG_KEY_TEXT), offset, length) != 0 || length >= bufferSize)
        return {};
    const auto data = event.UsedData();
    if (static_cast<std::size_t>(offset) + length > data.size()) return {};
    const char* const text = reinterpret_cast<const char*>(data.data() + offset);
    // The text ends at its first zero byte, even when the tag is longer.
    return std::string(text, strnlen(text, length));
}

MMIScreenEvent ParseScreenEvent(const CKIVEvent& event, std::int32_t state) {
    MMIScreenEvent screen;
    screen.code = event.GetUserType();
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    // A copy that fails may have written part of the record, so it is cleared again.
    if (event.FindTag(MMICode(KIVMMI_TAG_ANSWER_RECORD), offset, length) == 0 && length == sizeof(MMIAnswerRecord) &&
        event.GetData(MMICode(KIVMMI_TAG_ANSWER_RECORD), &screen.record, sizeof(MMIAnswerRecord)) != 0)
        screen.record = MMIAnswerRecord{};
    screen.typed = ReadKeyedText(event, kKeyedTextSize);
    screen.state = state;
    return screen;
}
