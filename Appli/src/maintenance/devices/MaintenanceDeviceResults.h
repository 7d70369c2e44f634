#pragma once
// The result screens of the cash devices' maintenance commands: which
// screen a command result shows in which state, and the value it shows.
#include <cstdint>
#include <optional>
#include <string>

class CKIVEvent;
class IMaintenanceCounter;

enum class DeviceResultValue {
    kNone,
    kVersionText,      // tag 30
    kEncashTenths,     // tag 33 / 10, "%d"
    kEscrowTenths,     // tag 32 / 10, "%d"
    kDispensedSlots,   // tag 31: "quantity * unit value"
    kCoinAmountFloat,  // tag 32 / 10, "%.1f"
};

// Which encash report a result in its state also sends (with "New UD Log").
enum class DeviceResultReport { kNone, kBanknoteEncash, kCoinEncash };

struct DeviceResultScreen {
    bool amountScreen = false;
    int title = 0;
    int successCode = 1;
    DeviceResultValue value = DeviceResultValue::kNone;
    DeviceResultReport report = DeviceResultReport::kNone;
};

// The screen of a command result of that user type in that state; none when not shown.
std::optional<DeviceResultScreen> DeviceResultFor(int state, int userType);
// The value text of a successful result; empty when none can be read.
std::string DeviceResultText(DeviceResultValue value, const CKIVEvent& event, IMaintenanceCounter* counters);
