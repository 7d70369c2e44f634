/*
 * Lists the hosts found in an object reference and checks them against permitted IPv4 addresses.
 * ReferenceHosts reads both the raw profiles and the addresses omniORB decoded from them, so the
 * same host can appear more than once. FirstHostNotAllowed then works on the plain texts and looks
 * up no names.
 */
#include "MsgCom/ReferenceHosts.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <omniORB4/omniIOR.h>
#include <omniORB4/omniObjRef.h>
#include <strings.h>

namespace {

void AddAlternates(const IOP::MultipleComponentProfile& components, std::vector<std::string>& hosts) {
    for (CORBA::ULong i = 0; i < components.length(); ++i) {
        if (components[i].tag != IOP::TAG_ALTERNATE_IIOP_ADDRESS) continue;
        // The component's data is a CDR encapsulation, which begins with its own byte-order octet,
        // so it needs an encapsulation stream to be decoded correctly.
        cdrEncapsulationStream stream(components[i].component_data.get_buffer(), components[i].component_data.length(),
                                      1);
        IIOP::Address address;
        address <<= stream;
        hosts.emplace_back(address.host.in() ? address.host.in() : "");
    }
}

}  // namespace

std::string AddressHost(const std::string& address) {
    for (const char* prefix : {"giop:tcp:", "giop:ssl:", "giop:unix:", "giop:fd:"}) {
        const std::size_t length = std::strlen(prefix);
        if (address.size() < length || strncasecmp(address.c_str(), prefix, length) != 0) continue;
        std::string rest = address.substr(length);
        // A socket path has no port, so it is returned whole; cutting at a colon could shorten the
        // path.
        if (std::strcmp(prefix, "giop:unix:") == 0) return rest;
        // The last colon marks the port, which keeps an IPv6 literal whole: "[::1]:2809" gives
        // "[::1]".
        const auto colon = rest.rfind(':');
        return colon == std::string::npos ? rest : rest.substr(0, colon);
    }
    return address;
}

std::vector<std::string> ReferenceHosts(CORBA::Object_ptr object) {
    std::vector<std::string> hosts;
    if (CORBA::is_nil(object)) return hosts;
    omniIOR_var ior = object->_PR_getobj()->_getIOR();
    const IOP::TaggedProfileList& profiles = ior->iopProfiles();
    for (CORBA::ULong i = 0; i < profiles.length(); ++i) {
        if (profiles[i].tag == IOP::TAG_INTERNET_IOP) {
            IIOP::ProfileBody body;
            IIOP::unmarshalProfile(profiles[i], body);
            hosts.emplace_back(body.address.host.in() ? body.address.host.in() : "");
            AddAlternates(body.components, hosts);
        } else if (profiles[i].tag == IOP::TAG_MULTIPLE_COMPONENTS) {
            IOP::MultipleComponentProfile components;
            IIOP::unmarshalMultiComponentProfile(profiles[i], components);
            AddAlternates(components, hosts);
        }
    }
    for (const omni::giopAddress* address : ior->getIORInfo()->addresses())
        hosts.push_back(AddressHost(address->address()));
    return hosts;
}

std::string FirstHostNotAllowed(const std::vector<std::string>& hosts, const std::vector<std::uint32_t>& allowed) {
    if (hosts.empty()) return "?";
    for (const std::string& host : hosts) {
        in_addr address{};
        // A host name, an IPv6 literal or a socket path fails inet_pton and counts as not allowed,
        // even if the name would resolve to a permitted address. An empty host is answered as "?",
        // because "" is the answer for a list that passed.
        if (::inet_pton(AF_INET, host.c_str(), &address) != 1 ||
            std::find(allowed.begin(), allowed.end(), address.s_addr) == allowed.end())
            return host.empty() ? "?" : host;
    }
    return {};
}
