#pragma once
// The fixed tables of the mode manager: start levels, peripheral presence
// keys and the alarms raised when a component fails to start.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "Appli/ComponentDescriptor.h"
#include "KivCore/ComponentIds.h"

inline constexpr int kLevelCount = 10;
// The level of the peripheral services.
inline constexpr int kPeripheralLevel = 6;

using LevelMap = std::map<std::uint16_t, ComponentDescriptor>;
using StartLevels = std::array<LevelMap, kLevelCount>;

StartLevels BuildStartLevels();

struct SPeripheralPresence {
    std::string_view key;  // in Hardware.ini section "Peripherals"
    int level;
    std::uint16_t componentId;
    std::int16_t alarm;  // the mode manager's presence alarm
};

inline constexpr std::array<SPeripheralPresence, 13> PeripheralPresenceTable{{
    {"Rororoduz Present", kPeripheralLevel, RORORODUZ_COMP, 0},
    {"Bank Card Reader Present", kPeripheralLevel, BANKCARD_COMP, 1},
    {"Front CSC Reader Present", kPeripheralLevel, FRONT_READER_COMP, 2},
    {"Rear CSC Reader Present", kPeripheralLevel, BACK_READER_COMP, 3},
    {"CST Dispenser Present", kPeripheralLevel, CST_DISPENSER_COMP, 4},
    {"CSC Dispenser Present", kPeripheralLevel, CSC_DISPENSER_COMP, 5},
    {"CT Dispenser Present", kPeripheralLevel, CT_DISPENSER_COMP, 6},
    {"TFC Dispenser Present", kPeripheralLevel, TFC_DISPENSER_COMP, 7},
    {"Receipt Printer Present", kPeripheralLevel, RECEIPT_COMP, 8},
    {"Top Panel Graphic Present", kPeripheralLevel, TPG_COMP, 9},
    {"Web Present", kPeripheralLevel, WEB_COMP, 10},
    {"CSC Receiver Present", kPeripheralLevel, CSC_RECEIVER_COMP, 16},
    {"CSC AddValue Present", kPeripheralLevel, ADDVALUE_CSC_COMP, 17},
}};

// The component's own alarm raised when its Start fails; none for the others.
std::optional<std::int16_t> StartFailureAlarm(std::uint16_t componentId);
