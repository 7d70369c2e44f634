#pragma once
// What the maintenance automaton keeps between the events of the cash
// service, the dispensers and the smaller devices: the token actions, the
// dumps, the shake windows of the coin hoppers and the device tests.
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "Appli/src/maintenance/boxes/IMaintenanceBridge.h"

// The automaton's timer that starts the tag reading of a container put in.
inline constexpr std::uint16_t kTokenHopperTimer = 24;

struct MaintenanceDeviceState {
    // The agent opened the token actions in this intervention.
    bool inTdActionMenu = false;

    // Cash service.
    // m_bCommandInProgress: set while a device command runs; the result screens clear it.
    std::uint8_t commandInProgress = 0;

    // Dispensers.
    // Where the token test sends a token the dispenser reports present: 1 the outlet, -1 the trash.
    int testEjectMode = -1;
};
