#pragma once
// The machine's IPv4 address and the setting of a static address.
//
// A static address is never set by the programs themselves: the request is
// appended to $KIV_ROOT/Registry/network-requests.log as
// "<local time>\tSETADDRESS\t<interface>\t<address>\t<mask>" and, only when the
// environment variable KIV_NETWORK_COMMAND names a program and the interface
// name is a plain one ([A-Za-z0-9_.:-], 1 to 15 characters), that program runs
// with the arguments SETADDRESS <interface> <address> <mask> (no shell). A name
// that is not plain is recorded with a last field "REFUSED" and passed to nobody.
#include <ifaddrs.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The first IPv4 address of the machine that is not a loopback address, dotted; nothing when none.
std::optional<std::string> FirstIpv4Address();
// The same over an address list as getifaddrs gives it.
std::optional<std::string> FirstIpv4Address(const ifaddrs* list);

// True for 1 to 15 characters of letters, digits, '_', '.', ':' and '-'.
bool IsPlainInterfaceName(std::string_view name);

enum class AddressRequest {
    kSet,               // the command ran and exited with 0
    kRecorded,          // recorded, no command is set
    kRefusedInterface,  // recorded, not passed on
    kNotRecorded,       // the request file could not be written
    kFailed,            // the command failed (see the exit status) or could not run
};
struct [[nodiscard]] AddressRequestResult {
    AddressRequest outcome = AddressRequest::kNotRecorded;
    std::optional<int> exitStatus;
    bool Succeeded() const { return outcome == AddressRequest::kSet || outcome == AddressRequest::kRecorded; }
};

AddressRequestResult RequestStaticAddress(std::string_view interface, std::string_view address, std::string_view mask);

}  // namespace platform
