#pragma once
// What the token-dispenser test keeps: the request handed to the dispenser,
// the tokens asked and the values typed on the keyboard screens.
#include <cstdint>

#include "Services/framework/IDispenser.h"

struct MaintenanceTokenTest {
    DispenserTestRequest request{};
    std::int32_t asked = 0;
    // Typed on the keyboard screens: container 1 or 2, number, destination 1 outlet or 2 trash.
    std::int32_t container = 0;
    std::int32_t number = 0;
    std::int32_t destination = 0;
    // The tokens the chosen container can give.
    std::int32_t available = 0;
};
