/*
 * Lets one box event of a hopper through Pass and then shuts that hopper's window, until Open
 * reopens it and hands back at most the latest held event; only Pass records the userType that
 * Open compares against.
 */
#include "Appli/src/maintenance/devices/HopperShakeWindows.h"

bool HopperShakeWindows::Pass(int hopper, std::int16_t userType, const MaintenanceBoxRecord& record) {
    Window& window = m_windows.at(static_cast<std::size_t>(hopper));
    if (!window.mayPass) {
        window.holding = true;
        window.held = HeldEvent{userType, record};
        return false;
    }
    window.lastUserType = userType;
    // Closed before the timer is armed, so that an Open coming from inside armTimer would not be
    // undone here.
    window.mayPass = false;
    if (m_ports.armTimer) m_ports.armTimer(hopper);
    return true;
}

std::optional<HopperShakeWindows::HeldEvent> HopperShakeWindows::Open(int hopper) {
    Window& window = m_windows.at(static_cast<std::size_t>(hopper));
    window.mayPass = true;
    if (!window.holding) return std::nullopt;
    window.holding = false;
    // Settled where it began: nothing to treat again.
    if (window.held.userType == window.lastUserType) return std::nullopt;
    return window.held;
}
