/*
 * Checks picking the machine's IPv4 address, judging interface names and passing a static address
 * request to an outside command. The address lists are linked by hand from Entry objects, so the
 * expected pick does not depend on the machine. The request test steps through the outcomes,
 * switching the command on and off by an environment variable, and then compares the script's
 * record of its calls with the request log.
 */
#include "platform/Network.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"

namespace {

// One entry of an address list as getifaddrs makes it.
struct Entry {
    // The entry points into this object's own name and socket, so an Entry must stay where it was
    // built while it is in a list; a copy would still point at the first one. The parameter hides
    // the member, hence this->name.
    Entry(const char* name, const char* address, unsigned flags, int family = AF_INET) : name(name) {
        socket.sin_family = static_cast<sa_family_t>(family);
        inet_pton(AF_INET, address, &socket.sin_addr);
        entry.ifa_name = this->name.data();
        entry.ifa_flags = flags;
        entry.ifa_addr = reinterpret_cast<sockaddr*>(&socket);
    }
    std::string name;
    sockaddr_in socket{};
    ifaddrs entry{};
};

}  // namespace

TEST(NetworkTest, TheFirstAddressIsTheFirstIpv4OneThatIsNotALoopback) {
    Entry loopback("lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK);
    Entry inet6("eth0", "10.0.0.9", IFF_UP, AF_INET6);
    Entry eth0("eth0", "192.168.10.20", IFF_UP);
    Entry eth1("eth1", "10.1.2.3", IFF_UP);
    loopback.entry.ifa_next = &inet6.entry;
    inet6.entry.ifa_next = &eth0.entry;
    eth0.entry.ifa_next = &eth1.entry;
    EXPECT_EQ(platform::FirstIpv4Address(&loopback.entry), "192.168.10.20");
    // A table of the loopback only names no address.
    loopback.entry.ifa_next = nullptr;
    EXPECT_EQ(platform::FirstIpv4Address(&loopback.entry), std::nullopt);
    EXPECT_EQ(platform::FirstIpv4Address(nullptr), std::nullopt);
    // This machine's own table: an address when there is one, never a loopback one.
    const auto own = platform::FirstIpv4Address();
    if (own) {
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the prefix.
        EXPECT_NE(own->rfind("127.", 0), 0u);
    }
}

TEST(NetworkTest, InterfaceNamesArePlainOnes) {
    // The last name has 15 characters, the most Linux allows, since its limit of 16 includes the
    // terminating zero. The list below has one of 16.
    for (const char* name : {"eth0", "enp0s3", "br-lan.1", "wlan0:1", "ABCDEFGHIJKLMNO"})
        EXPECT_TRUE(platform::IsPlainInterfaceName(name)) << name;
    for (const char* name : {"", "local area connection", "eth0;reboot", "ABCDEFGHIJKLMNOP", "eth0\n", "a/b", "$(x)"})
        EXPECT_FALSE(platform::IsPlainInterfaceName(name)) << name;
}

TEST(NetworkTest, ARequestIsRecordedAndOnlyAPlainNameIsHandedToTheCommand) {
    testsupport::TestRoot root;
    // Drops a value inherited from the environment. With no command set, the request is only
    // recorded.
    unsetenv("KIV_NETWORK_COMMAND");
    EXPECT_EQ(platform::RequestStaticAddress("eth0", "10.1.2.3", "255.255.255.0").outcome,
              platform::AddressRequest::kRecorded);
    const auto script = root.WriteFile("net.sh",
                                       "#!/bin/sh\n"
                                       "printf '[%s]' \"$@\" >> \"$KIV_ROOT/calls.txt\"\n"
                                       "echo >> \"$KIV_ROOT/calls.txt\"\n"
                                       "[ \"$3\" != 10.9.9.9 ] || exit 4\n");
    chmod(script.c_str(), 0755);
    setenv("KIV_NETWORK_COMMAND", script.c_str(), 1);
    EXPECT_EQ(platform::RequestStaticAddress("eth0", "10.1.2.4", "255.255.255.0").outcome,
              platform::AddressRequest::kSet);
    const auto failed = platform::RequestStaticAddress("eth0", "10.9.9.9", "255.255.255.0");
    EXPECT_EQ(failed.outcome, platform::AddressRequest::kFailed);
    EXPECT_EQ(failed.exitStatus, 4);
    EXPECT_EQ(platform::RequestStaticAddress("eth0; touch x", "10.1.2.5", "255.255.255.0").outcome,
              platform::AddressRequest::kRefusedInterface);
    unsetenv("KIV_NETWORK_COMMAND");
    // Two lines mean two calls: neither the request made without a command nor the one with the
    // refused name reached the script.
    EXPECT_EQ(root.ReadFile("calls.txt"),
              "[SETADDRESS][eth0][10.1.2.4][255.255.255.0]\n[SETADDRESS][eth0][10.9.9.9][255.255.255.0]\n");
    const std::string log = root.ReadFile("Registry/network-requests.log");
    // The log, unlike the script, also has the request made without a command, and the refused one
    // with a mark at its end.
    EXPECT_NE(log.find("\tSETADDRESS\teth0\t10.1.2.3\t255.255.255.0\n"), std::string::npos);
    EXPECT_NE(log.find("\tSETADDRESS\teth0; touch x\t10.1.2.5\t255.255.255.0\tREFUSED\n"), std::string::npos);
    // A shell given the refused name would have run its second half and created x in the working
    // folder, which is bin.
    EXPECT_FALSE(std::filesystem::exists(root.Bin() / "x"));
}
