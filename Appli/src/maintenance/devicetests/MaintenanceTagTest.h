#pragma once
// The tag test of the cash boxes: the results of a box on the test screen,
// the numbering of the screen against the bridge's and the decoded trace of a
// tag read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct MaintenanceTagTest {
    // Screen boxes 0 bank-note box, 1 coin box, 2 and 3 hoppers, 4 to 7 the bridge's boxes 9 to 12.
    static constexpr std::size_t kResultCount = 11;
    static constexpr std::int32_t kNotTested = 0;
    static constexpr std::int32_t kRead = 1;
    static constexpr std::int32_t kNotRead = 2;
};

namespace tagtest {

// Screen boxes 4 to 7 are the bridge's 9 to 12; the others keep their number.
int BridgeBox(int screenBox);
// The inverse: 9 to 12 give 4 to 7.
int ScreenBox(int bridgeBox);

// The alarm (component, alarm) that says the bridge's box is out of the machine; nothing for a
// box the test does not know.
struct ExtractedAlarm {
    std::int16_t component;
    std::int16_t alarm;
};
std::optional<ExtractedAlarm> ExtractedAlarmOf(int bridgeBox);

// The box number and the tag decoded: its bytes, box and coin type, equipment type, station,
// equipment logical id, amount, the local date and time, operator and security stamp.
std::string DecodedTag(int box, const std::array<std::uint8_t, 16>& tag);

}  // namespace tagtest
