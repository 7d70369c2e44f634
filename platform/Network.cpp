/*
 * Finds the machine's own IPv4 address and passes requests for a static address on to
 * RecordRequest. RequestStaticAddress checks the interface name first, then folds what
 * RecordRequest reports (written or not, command set or not, exit status) into a single outcome.
 * Choosing an address is kept apart from fetching the list, so it also works on a list the caller
 * supplies.
 */
#include "platform/Network.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <vector>

#include "platform/RecordedRequest.h"

namespace platform {

namespace {
constexpr std::size_t kInterfaceNameMax = 15;
}  // namespace

std::optional<std::string> FirstIpv4Address(const ifaddrs* list) {
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
        return std::string(text);
    }
    return std::nullopt;
}

std::optional<std::string> FirstIpv4Address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    // The result is a string of its own, so the list can be freed before returning.
    std::optional<std::string> first = FirstIpv4Address(list);
    freeifaddrs(list);
    return first;
}

bool IsPlainInterfaceName(std::string_view name) {
    if (name.empty() || name.size() > kInterfaceNameMax) return false;
    for (char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '.' || c == ':' || c == '-';
        if (!plain) return false;
    }
    return true;
}

AddressRequestResult RequestStaticAddress(std::string_view interface, std::string_view address, std::string_view mask) {
    std::vector<std::string> arguments{std::string(interface), std::string(address), std::string(mask)};
    const bool plain = IsPlainInterfaceName(interface);
    if (!plain) arguments.emplace_back("REFUSED");
    const RequestOutcome outcome =
        RecordRequest("network-requests.log", "KIV_NETWORK_COMMAND", "SETADDRESS", arguments, plain);
    AddressRequestResult result;
    result.exitStatus = outcome.exitStatus;
    // The order of the tests matters: a request that could not be written is reported as such even
    // when the name was refused too, so kRefusedInterface implies a recorded request.
    if (!outcome.recorded)
        result.outcome = AddressRequest::kNotRecorded;
    else if (!plain)
        result.outcome = AddressRequest::kRefusedInterface;
    else if (!outcome.commandSet)
        result.outcome = AddressRequest::kRecorded;
    else
        result.outcome = outcome.exitStatus == 0 ? AddressRequest::kSet : AddressRequest::kFailed;
    return result;
}

}  // namespace platform
