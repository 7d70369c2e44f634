/*
 * Decides what a finished device command shows, in two steps. DeviceResultFor looks up the screen
 * by user type and state, and the row it finds names a DeviceResultValue; DeviceResultText then
 * takes that kind and reads the matching tag from the same event. A tag that cannot be read gives
 * an empty text, not an error. Nothing is kept between calls.
 */
#include "Appli/src/maintenance/devices/MaintenanceDeviceResults.h"

#include <array>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/RororoduzEvents.h"
#include "Services/Inta/CashPayloads.h"

namespace {

constexpr int kAnyState = -1;

struct Row {
    int userType;
    int state;
    DeviceResultScreen screen;
};

using V = DeviceResultValue;
using R = DeviceResultReport;

// The first matching row wins, so a row for one state must stand before a kAnyState row of the
// same user type. A state may appear under several user types: 195 has success code 4 and no value
// under 53, but code 1 and the escrow amount under 57.
const Row kRows[] = {
    {53, 192, {false, 75, 1, V::kNone, R::kNone}},
    {53, 193, {false, 76, 1, V::kNone, R::kNone}},
    {53, 194, {false, 78, 1, V::kNone, R::kNone}},
    {53, 195, {true, 77, 4, V::kNone, R::kNone}},
    {53, 197, {false, 79, 1, V::kNone, R::kNone}},
    {54, 198, {false, 81, 1, V::kVersionText, R::kNone}},
    {54, 202, {false, 85, 1, V::kVersionText, R::kNone}},
    {54, 208, {false, 91, 1, V::kVersionText, R::kNone}},
    {55, 196, {false, 80, 1, V::kEncashTenths, R::kBanknoteEncash}},
    {55, 206, {false, 90, 1, V::kNone, R::kCoinEncash}},
    {56, kAnyState, {false, 82, 1, V::kNone, R::kNone}},
    {57, 195, {true, 77, 1, V::kEscrowTenths, R::kNone}},
    {58, 200, {true, 83, 1, V::kDispensedSlots, R::kNone}},
    {58, 201, {true, 84, 1, V::kDispensedSlots, R::kNone}},
    {59, 203, {false, 86, 1, V::kNone, R::kNone}},
    {59, 204, {true, 87, 1, V::kNone, R::kNone}},
    {59, 205, {false, 88, 1, V::kNone, R::kNone}},
    {59, 207, {false, 89, 1, V::kNone, R::kNone}},
    {62, 204, {true, 87, 1, V::kCoinAmountFloat, R::kNone}},
};

constexpr int kUnitValueCounter = 685;
constexpr std::uint32_t kSlots = 5;

// Builds "quantity * unit value" from the dispense report. Example: 3 notes of item type 2, with
// counter 687 (685 + 2) holding 500, give "3 * 50".
std::string DispensedSlots(const CKIVEvent& event, IMaintenanceCounter* counters) {
    cash::RororoduzTestDispense report;
    if (!maintevent::ReadExact(event, RORORODUZ_EVT_TAG_DISPENSE_REPORT, &report, sizeof report)) return {};
    const std::array<std::pair<std::uint32_t, std::uint32_t>, 2> pairs = {
        std::pair{report.notesCassette1, report.itemTypeCassette1},
        std::pair{report.notesCassette2, report.itemTypeCassette2}};
    std::string text;
    for (std::uint32_t slot = 0; slot < kSlots; ++slot) {
        for (const auto& [quantity, named] : pairs) {
            // An empty cassette is passed over, and an item type of 5 or more matches no slot, so
            // neither produces text.
            if (named != slot || quantity == 0) continue;
            std::int32_t unit = 0;
            // Without counters the unit stays 0 and the quantity is still shown, as in "3 * 0".
            if (counters != nullptr) (void)counters->GetValue(kUnitValueCounter + static_cast<int>(slot), unit);
            text = AutomatonText("%d * %d", static_cast<int>(quantity), unit / 10);
        }
    }
    return text;
}

}  // namespace

std::optional<DeviceResultScreen> DeviceResultFor(int state, int userType) {
    for (const Row& row : kRows)
        if (row.userType == userType && (row.state == state || row.state == kAnyState)) return row.screen;
    return std::nullopt;
}

std::string DeviceResultText(DeviceResultValue value, const CKIVEvent& event, IMaintenanceCounter* counters) {
    std::int32_t number = 0;
    switch (value) {
        case V::kNone:
            return {};
        case V::kVersionText: {
            std::uint16_t offset = 0;
            std::uint16_t length = 0;
            // The length is checked before the data is fetched, since the buffer takes 256 bytes
            // plus a closing zero.
            if (event.FindTag(RORORODUZ_EVT_TAG_VERSION, offset, length) != 0 || length > 256) return {};
            std::array<char, 257> text{};
            if (event.GetData(RORORODUZ_EVT_TAG_VERSION, text.data(), length) != 0) return {};
            // Cuts the text at its first zero byte, so padding in the tag does not end up in the
            // string.
            return std::string(text.data(), strnlen(text.data(), length));
        }
        case V::kEncashTenths:
            if (!maintevent::ReadInt32(event, RORORODUZ_EVT_TAG_ENCASH_RESULT, number)) return {};
            // Integer division drops the last digit: 125 shows as "12".
            return AutomatonText("%d", number / 10);
        case V::kEscrowTenths:
            if (!maintevent::ReadInt32(event, RORORODUZ_EVT_TAG_EVENT_DATA, number)) return {};
            return AutomatonText("%d", number / 10);
        case V::kCoinAmountFloat:
            if (!maintevent::ReadInt32(event, RORORODUZ_EVT_TAG_EVENT_DATA, number)) return {};
            // Here the tenth is kept: 125 shows as "12.5".
            return AutomatonText("%.1f", static_cast<double>(number) / 10.0);
        case V::kDispensedSlots:
            return DispensedSlots(event, counters);
    }
    return {};
}
