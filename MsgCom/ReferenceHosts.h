#pragma once
// The hosts an object reference sends the ORB to, and the check of them
// against the central systems' addresses ("CentralAddresses").
#include <cstdint>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

// The host of an ORB address text ("giop:tcp:10.1.2.3:2809" gives 10.1.2.3, "giop:unix:/tmp/sps" /tmp/sps).
std::string AddressHost(const std::string& address);

// Every host the ORB may connect to for `object`: the host of each IIOP
// profile, each alternate address (TAG_ALTERNATE_IIOP_ADDRESS) of those
// profiles and of multiple-component profiles, and the host of each address
// the ORB decoded from the reference (a Unix socket gives its path). Throws
// what the decoding throws on a malformed reference.
std::vector<std::string> ReferenceHosts(CORBA::Object_ptr object);

// The first of `hosts` that is not one of `allowed` (IPv4, network order), ""
// when all are; a reference without any host answers "?".
std::string FirstHostNotAllowed(const std::vector<std::string>& hosts, const std::vector<std::uint32_t>& allowed);
