#include <gtest/gtest.h>

#include "MsgCom/CCorbaInterface_v2.h"

namespace {

TEST(CCorbaInterfaceTest, EndPointNamesTheMachinesAddressAndTheOrbPort) {
    // 192.168.1.5 kept with its first octet in the low byte.
    EXPECT_EQ(CCorbaInterface_v2::EndPoint(0x0501A8C0u, 10002), "giop:tcp:192.168.1.5:10002");
    EXPECT_EQ(CCorbaInterface_v2::EndPoint(0, 10002), "giop:tcp:127.0.0.1:10002");
}

TEST(CCorbaInterfaceTest, AddressHostOfEachTransport) {
    const std::pair<const char*, const char*> cases[] = {
        {"giop:tcp:10.1.2.3:2809", "10.1.2.3"},
        {"GIOP:TCP:10.1.2.3:2809", "10.1.2.3"},
        {"giop:unix:/tmp/sps", "/tmp/sps"},
        {"giop:ssl:host:1", "host"},
        {"", ""},
    };
    for (const auto& [address, host] : cases) EXPECT_EQ(CCorbaInterface_v2::AddressHost(address), host) << address;
}

}  // namespace
