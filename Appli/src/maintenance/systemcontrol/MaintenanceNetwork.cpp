/*
 * Keeps the current IPv4 address as text behind a lock, and asks the platform layer for a new
 * static one. The two are independent: setting an address leaves the kept text alone until
 * GetFirstAdapterAddress runs again.
 */
#include "Appli/src/maintenance/systemcontrol/MaintenanceNetwork.h"

#include <mutex>

#include "kivtools/CIniFile.h"
#include "platform/Network.h"

namespace {
constexpr std::size_t kInterfaceCapacity = 1024;
constexpr const char* kMask = "255.255.255.0";

std::mutex g_addressLock;
std::string g_currentAddress;
}  // namespace

void GetFirstAdapterAddress() {
    // The lookup runs before the lock is taken, so readers wait only for the assignment.
    const auto address = platform::FirstIpv4Address();
    if (!address) return;
    std::lock_guard lock(g_addressLock);
    g_currentAddress = *address;
}

std::string CurrentAdapterAddress() {
    std::lock_guard lock(g_addressLock);
    // The copy is made while the lock is held; a reference would be read after its release.
    return g_currentAddress;
}

bool IsIPAddressChar(char c, bool dotAllowed) { return (c >= '0' && c <= '9') || (dotAllowed && c == '.'); }

bool IsDottedAddress(std::string_view text) {
    int fields = 0;
    std::size_t digits = 0;
    int value = 0;
    for (char c : text) {
        if (!IsIPAddressChar(c, true)) return false;
        if (c == '.') {
            // A dot must close a field with digits, and a fourth dot is refused: "1..2" fails at
            // its second dot.
            if (digits == 0 || ++fields > 3) return false;
            digits = 0;
            value = 0;
            continue;
        }
        // Three digits at most keep `value` below 1000, so it cannot overflow.
        if (++digits > 3) return false;
        value = value * 10 + (c - '0');
        if (value > 255) return false;
    }
    // The last field has no closing dot, so its digits are checked here: "1.2.3." fails.
    return fields == 3 && digits != 0;
}

int SetStaticIPAddress(std::string_view address) {
    if (!IsDottedAddress(address)) return maintenancenetwork::kAddressRefused;
    std::string interface;
    (void)CIniFile("IPConfigSetting")
        .GetKey("IPSet", "IPInterface", interface, "local area connection", kInterfaceCapacity);
    const platform::AddressRequestResult result = platform::RequestStaticAddress(interface, address, kMask);
    switch (result.outcome) {
        case platform::AddressRequest::kSet:
            return 0;
        case platform::AddressRequest::kRecorded:
            return maintenancenetwork::kOnlyRecorded;
        case platform::AddressRequest::kRefusedInterface:
            return maintenancenetwork::kInterfaceRefused;
        case platform::AddressRequest::kNotRecorded:
            return maintenancenetwork::kNotRecorded;
        case platform::AddressRequest::kFailed:
            break;
    }
    return result.exitStatus.value_or(maintenancenetwork::kCommandDidNotRun);
}
