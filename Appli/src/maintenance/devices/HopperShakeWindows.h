#pragma once
// The shake windows of the two coin hoppers (boxes 2 and 3): a box event of a
// hopper passes and closes its window for the shake time; while it is closed
// the hopper's events are held (the last one kept), and when its timer opens
// it again the held one passes, unless the hopper settled back where the
// passed one left it. Runs on the application's thread.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "Appli/src/maintenance/boxes/IMaintenanceBridge.h"

struct HopperShakePorts {
    // Arms the timer of hopper 0 or 1 for the shake time; empty: none is armed.
    std::function<void(int hopper)> armTimer;
};

class HopperShakeWindows {
public:
    static constexpr int kHoppers = 2;

    struct HeldEvent {
        std::int16_t userType = 0;
        MaintenanceBoxRecord record{};
    };

    explicit HopperShakeWindows(HopperShakePorts ports) : m_ports(std::move(ports)) {}

    // A box event of hopper 0 or 1: true when it passes now, false when it is held.
    [[nodiscard]] bool Pass(int hopper, std::int16_t userType, const MaintenanceBoxRecord& record);
    // The hopper's timer ran out: the event to treat now, if one was held and changes something.
    [[nodiscard]] std::optional<HeldEvent> Open(int hopper);

private:
    struct Window {
        bool mayPass = true;
        bool holding = false;
        std::int16_t lastUserType = 0;
        HeldEvent held;
    };

    HopperShakePorts m_ports;
    std::array<Window, kHoppers> m_windows{};
};
