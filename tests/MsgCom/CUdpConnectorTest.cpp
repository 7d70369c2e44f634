/*
 * Runs CUdpConnector against real loopback sockets and checks which datagrams reach its observer.
 * A simulated central sends packets whose sequence numbers identify them, the observer records
 * what is delivered, and the trace file shows why other packets were dropped. Because sending and
 * delivery are asynchronous, the tests poll for a trace line or send a marker packet before they
 * assert that something did not arrive. The fixture owns the trace, sender, observer and
 * connector, and each test creates the connector with its own port and allow-list.
 */
#include <condition_variable>
#include <set>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kivtools/CTrace.h"
#include "MsgCom/CUdpConnector.h"
#include "MsgCom/SpsPacketReference.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/MsgCom/CentralSim.h"
#include "tests/support/FreePort.h"
#include "tests/support/TestRoot.h"

namespace {

// Stores a copy of each delivered packet. The lock is needed because the connector delivers from
// its own thread while the test thread reads.
class RecordingObserver : public IUdpObserver {
public:
    void NetworkActivityUpdate(SpsUdpPacket& packet) override {
        std::lock_guard guard(m_lock);
        m_packets.push_back(packet);
    }
    // Returns a copy, so callers can iterate without the lock while more packets arrive.
    std::vector<SpsUdpPacket> Packets() {
        std::lock_guard guard(m_lock);
        return m_packets;
    }
    std::vector<std::uint32_t> Sequence() {
        std::vector<std::uint32_t> numbers;
        // Packets() takes the lock itself. Holding m_lock here as well would deadlock, since
        // std::mutex is not recursive.
        for (const auto& packet : Packets()) numbers.push_back(packet.SeqNumber);
        return numbers;
    }
    bool Has(std::uint32_t seq) {
        const auto numbers = Sequence();
        return std::find(numbers.begin(), numbers.end(), seq) != numbers.end();
    }

private:
    std::mutex m_lock;
    std::vector<SpsUdpPacket> m_packets;
};

// A free UDP port, or one held by the socket left in `keep`.
std::uint16_t HeldUdpPort(int* keep = nullptr) {
    if (!keep) return testsupport::FreeUdpPort();
    *keep = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Zero initialisation leaves the port at 0, which makes bind pick a free one; getsockname then
    // writes the chosen port back into this structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    EXPECT_EQ(::bind(*keep, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ::getsockname(*keep, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// The result stays in network byte order, as inet_pton stores it, and is passed in that form to
// the allow-list.
std::uint32_t Address(const char* dotted) {
    in_addr in{};
    ::inet_pton(AF_INET, dotted, &in);
    return in.s_addr;
}

class CUdpConnectorTest : public ::testing::Test {
protected:
    CUdpConnectorTest() : m_trace("MsgCom", 5) {}

    void Make(std::uint16_t port, std::vector<std::uint32_t> allowed = {}) {
        CUdpConnector::Timing timing;
        // A short first wait keeps the test that needs repeated bind failures quick.
        timing.firstBackOff = std::chrono::milliseconds(100);
        m_connector = std::make_unique<CUdpConnector>(&m_observer, port, &m_trace, std::move(allowed), timing);
    }
    // Packets sent before the thread bound its socket would be lost.
    bool Listening() {
        return testsupport::WaitFor([this] { return m_connector->IsListening(); });
    }
    void Presence(std::uint16_t port, const std::string& options) {
        m_sim.Send("presence 127.0.0.1 " + std::to_string(port) + " " + options);
    }
    // Sends a marker packet until it is delivered; packets sent before it have been handled.
    bool Marker(std::uint16_t port, std::uint32_t seq, const std::string& options = {}) {
        // Each round sends the marker again and waits up to 200 ms for it, so a lost datagram does
        // not fail the test. The same number may therefore be recorded more than once. Use a
        // number not yet delivered in the test, or Has() succeeds at once.
        return testsupport::WaitFor([&] {
            Presence(port, "seq=" + std::to_string(seq) + " " + options);
            return testsupport::WaitFor([&] { return m_observer.Has(seq); }, std::chrono::milliseconds(200));
        });
    }
    std::string Trace() { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/MsgCom.txt"); }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        // The search resumes one character after each hit, so overlapping matches count too: "aa"
        // occurs twice in "aaa".
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }

    // Declaration order matters: members are destroyed in reverse, so the connector goes first,
    // while the observer and trace it was given pointers to still exist.
    testsupport::TestRoot m_root;
    CTrace m_trace;
    testsupport::CentralSim m_sim;
    RecordingObserver m_observer;
    std::unique_ptr<CUdpConnector> m_connector;
};

TEST_F(CUdpConnectorTest, DeliversOnlyWholePacketsWithTheirNumbersInHostOrder) {
    const std::uint16_t port = HeldUdpPort();
    Make(port);
    ASSERT_TRUE(Listening());
    m_connector->NotifyOnNetworkActivity(true);
    struct Case {
        std::string options;
        bool delivered;
    };
    // 1051 and 1053 lie one byte either side of the accepted size, and 65507 is the largest UDP
    // payload over IPv4. Numbers start at 100, so the five wrong lengths are 100 to 104 and the
    // two deliverable cases are 105 and 106.
    const Case cases[] = {
        {"length=0", false},     {"length=1", false},
        {"length=1051", false},  {"length=1053", false},
        {"length=65507", false}, {"magic=0xDEADBEEF version=77 transport=3 sps=4 station=5 start=6 ref=IOR:0011", true},
        {"reffill=1024", true},
    };
    std::uint32_t seq = 100;
    std::set<std::uint32_t> expected;
    for (const auto& c : cases) {
        Presence(port, "seq=" + std::to_string(seq) + " " + c.options);
        if (c.delivered) expected.insert(seq);
        ++seq;
    }
    ASSERT_TRUE(Marker(port, 999));
    const auto packets = m_observer.Packets();
    std::set<std::uint32_t> delivered;
    for (const auto& packet : packets) delivered.insert(packet.SeqNumber);
    // The marker is not one of the cases; the set has already merged any resent copies.
    delivered.erase(999);
    EXPECT_EQ(delivered, expected);
    for (const auto& packet : packets) {
        if (packet.SeqNumber == 105) {
            EXPECT_EQ(packet.MagicNb, 0xDEADBEEFu);
            EXPECT_EQ(packet.Version, 77u);
            EXPECT_EQ(packet.TransportID, 3u);
            EXPECT_EQ(packet.SpsId, 4u);
            EXPECT_EQ(packet.StationID, 5u);
            EXPECT_EQ(packet.RAStartTime, 6u);
            EXPECT_EQ(SpsPacketReference(packet), "IOR:0011");
        }
        if (packet.SeqNumber == 106) {
            EXPECT_EQ(SpsPacketReference(packet), std::string(1024, 'R'));  // no zero: 1024, never beyond
        }
    }
    EXPECT_EQ(Count(Trace(), "datagram of another size dropped"), 5u) << Trace();
    EXPECT_NE(Trace().find("packet from 127.0.0.1"), std::string::npos);  // no allow-list: the sender is traced
}

TEST_F(CUdpConnectorTest, PacketsWhileDeliveryIsOffAreNeverDeliveredLater) {
    const std::uint16_t port = HeldUdpPort();
    Make(port);
    ASSERT_TRUE(Listening());
    Presence(port, "seq=1 count=3");
    // All three drops must be traced before delivery is turned on; a packet still waiting in the
    // socket could otherwise be handled afterwards and delivered.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Count(Trace(), "packet dropped, delivery off") == 3; }));
    m_connector->NotifyOnNetworkActivity(true);
    ASSERT_TRUE(Marker(port, 50));
    EXPECT_EQ(m_observer.Sequence(), std::vector<std::uint32_t>{50});
    // A flood: one call per packet, none lost or repeated.
    Presence(port, "seq=1000 count=60");
    ASSERT_TRUE(Marker(port, 2000));
    // The full expected order is 50, then 1000 to 1059, then 2000, so a gap or a reordering fails
    // the comparison.
    std::vector<std::uint32_t> expected{50};
    for (std::uint32_t i = 1000; i < 1060; ++i) expected.push_back(i);
    expected.push_back(2000);
    auto numbers = m_observer.Sequence();
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());  // markers sent again
    EXPECT_EQ(numbers, expected);
}

TEST_F(CUdpConnectorTest, MovingThePortTurnsDeliveryOn) {
    const std::uint16_t first = HeldUdpPort();
    Make(first);
    ASSERT_TRUE(Listening());
    m_connector->SetNewUdpPort(first);  // the same port: nothing changes, delivery stays off
    Presence(first, "seq=1");
    // The drop line proves that delivery is still off after setting the same port.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Count(Trace(), "packet dropped, delivery off") == 1; }));
    const std::uint16_t second = HeldUdpPort();
    m_connector->SetNewUdpPort(second);
    EXPECT_EQ(m_connector->GetPort(), second);
    // Nothing here calls NotifyOnNetworkActivity, so the marker's arrival shows that the move
    // itself enabled delivery.
    ASSERT_TRUE(Marker(second, 2));
    Presence(first, "seq=3");
    ASSERT_TRUE(Marker(second, 4));
    EXPECT_FALSE(m_observer.Has(3));
}

TEST_F(CUdpConnectorTest, APortHeldElsewhereIsTakenOnceFreed) {
    int holder = -1;
    const std::uint16_t port = HeldUdpPort(&holder);
    Make(port);
    // Delivery is enabled before the connector has a socket, and the setting must survive the
    // failed binds because it is not repeated later.
    m_connector->NotifyOnNetworkActivity(true);
    // Waiting for a second failure shows that the connector keeps retrying.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Count(Trace(), "bind function failed") >= 2; }));
    EXPECT_FALSE(m_connector->IsListening());
    ::close(holder);
    // No wait for listening is needed, since the marker is resent until the retried bind succeeds.
    EXPECT_TRUE(Marker(port, 7));
    EXPECT_NE(Trace().find("socket made again after"), std::string::npos);
}

TEST_F(CUdpConnectorTest, AnAllowListDropsOtherSenders) {
    const std::uint16_t port = HeldUdpPort();
    Make(port, {Address("127.0.0.2")});
    ASSERT_TRUE(Listening());
    m_connector->NotifyOnNetworkActivity(true);
    Presence(port, "seq=1 from=127.0.0.3");
    Presence(port, "seq=2 from=127.0.0.3");
    Presence(port, "seq=3");
    // The marker comes from the one allowed address; a marker from the default sender would be
    // dropped like packet 3.
    ASSERT_TRUE(Marker(port, 4, "from=127.0.0.2"));
    EXPECT_EQ(m_observer.Sequence(), std::vector<std::uint32_t>{4});
    const std::string trace = Trace();
    EXPECT_EQ(Count(trace, "packet from 127.0.0.3 dropped: not in CentralAddresses"), 1u);  // once a minute
    EXPECT_EQ(Count(trace, "packet from 127.0.0.1 dropped: not in CentralAddresses"), 1u);
}

}  // namespace
