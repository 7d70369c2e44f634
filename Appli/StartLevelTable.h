#pragma once
// The fixed tables of the mode manager: start levels, peripheral presence
// keys and the alarms raised when a component fails to start.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "Appli/ComponentDescriptor.h"

inline constexpr int kLevelCount = 10;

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
    {"Rororoduz Present", 6, 13, 0},
    {"Bank Card Reader Present", 6, 14, 1},
    {"Front CSC Reader Present", 6, 15, 2},
    {"Rear CSC Reader Present", 6, 16, 3},
    {"CST Dispenser Present", 6, 17, 4},
    {"CSC Dispenser Present", 6, 18, 5},
    {"CT Dispenser Present", 6, 19, 6},
    {"TFC Dispenser Present", 6, 20, 7},
    {"Receipt Printer Present", 6, 21, 8},
    {"Top Panel Graphic Present", 6, 22, 9},
    {"Web Present", 6, 30, 10},
    {"CSC Receiver Present", 6, 32, 16},
    {"CSC AddValue Present", 6, 33, 17},
}};

// The component's own alarm raised when its Start fails; none for the others.
std::optional<std::int16_t> StartFailureAlarm(std::uint16_t componentId);
