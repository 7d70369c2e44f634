#pragma once
// Object references built by hand: a reference of an existing object sent to
// other addresses, through further profiles and alternate addresses.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>

namespace referencetest {

struct SAddress {
    std::string host;
    std::uint16_t port;
};

// The reference and the first IIOP profile of `reference` (an "IOR:" text).
inline void Decode(const std::string& reference, IOP::IOR& ior, IIOP::ProfileBody& body) {
    std::vector<CORBA::Octet> bytes;
    for (std::size_t i = 4; i + 1 < reference.size(); i += 2)
        bytes.push_back(static_cast<CORBA::Octet>(std::stoi(reference.substr(i, 2), nullptr, 16)));
    cdrEncapsulationStream in(bytes.data(), static_cast<CORBA::ULong>(bytes.size()), 1);
    ior <<= in;
    ASSERT_GT(ior.profiles.length(), 0u);
    ASSERT_EQ(ior.profiles[0].tag, IOP::TAG_INTERNET_IOP);
    IIOP::unmarshalProfile(ior.profiles[0], body);
}

// The host and port of the first profile of `reference`.
inline SAddress FirstProfile(const std::string& reference) {
    IOP::IOR ior;
    IIOP::ProfileBody body;
    Decode(reference, ior, body);
    return {body.address.host.in(), body.address.port};
}

// `reference` (an "IOR:" text) with its IIOP profile sent to `first`, the alternate addresses
// (TAG_ALTERNATE_IIOP_ADDRESS) `alternates` added to it, and one more IIOP profile of the same
// object per address of `profiles`.
inline std::string Rebuilt(const std::string& reference, const SAddress& first, const std::vector<SAddress>& alternates,
                           const std::vector<SAddress>& profiles) {
    IOP::IOR ior;
    IIOP::ProfileBody body;
    Decode(reference, ior, body);
    body.address.host = first.host.c_str();
    body.address.port = first.port;
    for (const SAddress& alternate : alternates) {
        cdrEncapsulationStream data;
        IIOP::Address address;
        address.host = alternate.host.c_str();
        address.port = alternate.port;
        address >>= data;
        const CORBA::ULong at = body.components.length();
        body.components.length(at + 1);
        body.components[at].tag = IOP::TAG_ALTERNATE_IIOP_ADDRESS;
        data.setOctetSeq(body.components[at].component_data);
    }
    IOP::TaggedProfileList list;
    list.length(static_cast<CORBA::ULong>(1 + profiles.size()));
    IIOP::encodeProfile(body, list[0]);
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        IIOP::ProfileBody other = body;
        other.components.length(0);
        other.address.host = profiles[i].host.c_str();
        other.address.port = profiles[i].port;
        IIOP::encodeProfile(other, list[static_cast<CORBA::ULong>(i + 1)]);
    }
    ior.profiles = list;
    cdrEncapsulationStream out;
    ior >>= out;
    std::string text = "IOR:";
    const auto* octets = static_cast<const CORBA::Octet*>(out.bufPtr());
    for (CORBA::ULong i = 0; i < out.bufSize(); ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", octets[i]);
        text += hex;
    }
    return text;
}

}  // namespace referencetest
