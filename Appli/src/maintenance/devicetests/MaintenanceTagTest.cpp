/*
 * Translates box numbers between the screen and the bridge, finds the alarm raised when a box is
 * taken out, and turns a box's 16-byte tag into a line of text. The functions keep no state, and
 * the alarm lookup expects the bridge's number, so a screen number goes through BridgeBox first.
 */
#include "Appli/src/maintenance/devicetests/MaintenanceTagTest.h"

#include <ctime>

#include "KivCore/ComponentIds.h"
#include "platform/Format.h"

namespace tagtest {

namespace {
constexpr int kFirstScreenContainer = 4;
constexpr int kLastScreenContainer = 7;
constexpr int kFirstBridgeContainer = 9;
constexpr int kLastBridgeContainer = 12;

// Puts the first byte highest: 01 02 03 gives 66051. At most four bytes fit, and `first` + `count`
// must stay within 16.
std::uint32_t BigEndian(const std::array<std::uint8_t, 16>& tag, std::size_t first, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | tag[first + i];
    return value;
}
}  // namespace

int BridgeBox(int screenBox) {
    // Screen box 5 becomes 5 - 4 + 9 = 10. Numbers outside 4 to 7 pass unchanged, so both 4 and 9
    // give 9.
    return screenBox >= kFirstScreenContainer && screenBox <= kLastScreenContainer
               ? screenBox - kFirstScreenContainer + kFirstBridgeContainer
               : screenBox;
}

int ScreenBox(int bridgeBox) {
    return bridgeBox >= kFirstBridgeContainer && bridgeBox <= kLastBridgeContainer
               ? bridgeBox - kFirstBridgeContainer + kFirstScreenContainer
               : bridgeBox;
}

std::optional<ExtractedAlarm> ExtractedAlarmOf(int bridgeBox) {
    switch (bridgeBox) {
        case 0:
            return ExtractedAlarm{RORORODUZ_COMP, 62};  // bank notes extracted
        case 1:
            return ExtractedAlarm{RORORODUZ_COMP, 63};  // till extracted
        case 2:
            return ExtractedAlarm{RORORODUZ_COMP, 64};  // hopper 0 extracted
        case 3:
            return ExtractedAlarm{RORORODUZ_COMP, 65};  // hopper 1 extracted
        case 9:
            return ExtractedAlarm{CST_DISPENSER_COMP, 50};  // container 0 extracted
        case 10:
            return ExtractedAlarm{CST_DISPENSER_COMP, 51};
        case 11:
            // Same alarm numbers as boxes 9 and 10; the component tells them apart.
            return ExtractedAlarm{CSC_DISPENSER_COMP, 50};
        case 12:
            return ExtractedAlarm{CSC_DISPENSER_COMP, 51};
        default:
            return std::nullopt;
    }
}

std::string DecodedTag(int box, const std::array<std::uint8_t, 16>& tag) {
    std::string bytes;
    for (std::uint8_t byte : tag) bytes += platform::Format(" %02X", byte);
    // Bytes 7 to 10 hold seconds since 1970, printed below in the machine's local time.
    const auto time = static_cast<std::time_t>(BigEndian(tag, 7, 4));
    std::tm local{};
    (void)localtime_r(&time, &local);
    // Byte 0 packs two fields: 0x1A gives box type 2 and coin type 3. Bytes 13 and 14 appear only
    // in the hexadecimal dump.
    return platform::Format(
        "Tag of box %d :%s - box type %d coin type %d - equipment type %d - station %d - equipment logical id %d - "
        "amount %u - %02d/%02d/%04d - %02d:%02d:%02d - operator %u - security stamp %d",
        box, bytes.c_str(), tag[0] & 0x07, (tag[0] >> 3) & 0x07, tag[1], tag[2], tag[3], BigEndian(tag, 4, 3),
        local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
        BigEndian(tag, 11, 2), tag[15]);
}

}  // namespace tagtest
