#pragma once
// The network address operations of the maintenance screens: the machine's
// current address and a new static address for the interface that
// "..//Data//Parameters//IPConfigSetting.ini" names ([IPSet] IPInterface,
// default "local area connection"), with the mask 255.255.255.0.
#include <string>
#include <string_view>

namespace maintenancenetwork {
// SetStaticIPAddress's failures besides a failed command's own exit status.
inline constexpr int kAddressRefused = 1;
inline constexpr int kInterfaceRefused = 2;
inline constexpr int kNotRecorded = 3;
inline constexpr int kCommandDidNotRun = 4;
// Recorded for a later carrying out: no network command is set.
inline constexpr int kOnlyRecorded = 5;
}  // namespace maintenancenetwork

// Refreshes the current-address text with the first IPv4 address that is not a loopback one; none
// leaves it as it was (empty at start).
void GetFirstAdapterAddress();
// The current-address text.
std::string CurrentAdapterAddress();
// 0 when the address was set; kOnlyRecorded when, no network command being set, it was only
// recorded; a text that is not a dotted address (four fields of one to three digits, each at most 255) is refused and
// nothing runs.
int SetStaticIPAddress(std::string_view address);
// A decimal digit, or '.' when dots are allowed.
bool IsIPAddressChar(char c, bool dotAllowed);
// Four fields of one to three decimal digits, each at most 255, separated by three dots.
bool IsDottedAddress(std::string_view text);
