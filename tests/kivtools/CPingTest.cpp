#include "kivtools/CPing.h"
#include "kivtools/CTrace.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>
#include <thread>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

namespace {

bool CanOpenIcmpSocket() {
    for (const int type : {SOCK_DGRAM, SOCK_RAW}) {
        const int fd = ::socket(AF_INET, type, IPPROTO_ICMP);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

class Ping : public ::testing::Test {
protected:
    std::string TraceText() const { return tracetest::ReadTraceText(root.Path() / "D" / "KIV" / "log" / "Ping.txt"); }
    testsupport::TestRoot root;
    CTrace trace{"Ping", CTrace::kPrintf};
};

TEST(PingMessage, EchoRequestLayoutAndChecksum) {
    const CPing::EchoMessage m = CPing::BuildEchoRequest(0x0102, 0x0304, 0x11223344);
    EXPECT_EQ(m[0], 8);
    EXPECT_EQ(m[1], 0);
    std::uint16_t id = 0, seq = 0;
    std::uint32_t tick = 0, zero = 1;
    std::memcpy(&id, &m[4], 2);
    std::memcpy(&seq, &m[6], 2);
    std::memcpy(&zero, &m[8], 4);
    std::memcpy(&tick, &m[12], 4);
    EXPECT_EQ(id, 0x0102);
    EXPECT_EQ(seq, 0x0304);
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(tick, 0x11223344u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(m[16 + i], 0x20 + i);
    // A message carrying its checksum sums to zero.
    EXPECT_EQ(CPing::Checksum(m.data(), m.size()), 0);
}

TEST(PingMessage, ChecksumOfRfc1071Example) {
    // RFC 1071's example words 0001 f203 f4f5 f6f7 sum to ddf2 (one's complement 220d), in memory order.
    const std::uint8_t bytes[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    const std::uint16_t sum = CPing::Checksum(bytes, sizeof bytes);
    std::uint8_t out[2];
    std::memcpy(out, &sum, 2);
    EXPECT_EQ(out[0], 0x22);
    EXPECT_EQ(out[1], 0x0d);
    // An odd last byte counts as the low-address byte of a word padded with zero.
    const std::uint8_t odd[] = {0x00, 0x01, 0xf2};
    const std::uint8_t padded[] = {0x00, 0x01, 0xf2, 0x00};
    EXPECT_EQ(CPing::Checksum(odd, 3), CPing::Checksum(padded, 4));
}

TEST_F(Ping, LoopbackOneIsRefusedWithoutSending) {
    CPing ping(&trace, 200ms, 0ms);
    EXPECT_EQ(ping.Ping(4, "127.0.0.1"), CPing::kFailed);
    if (!CanOpenIcmpSocket()) return;  // then the socket step refused it
    const std::string text = TraceText();
    EXPECT_THAT(text, HasSubstr("Pinging 127.0.0.1 [127.0.0.1] with 32 bytes of data."));
    EXPECT_THAT(text, HasSubstr("Pinging Localhost - so returning error"));
    EXPECT_THAT(text, Not(HasSubstr("Reply[")));
}

TEST_F(Ping, AnUnresolvableHostFails) {
    if (!CanOpenIcmpSocket()) GTEST_SKIP() << "no ICMP socket (datagram or raw) may be opened here";
    CPing ping(&trace, 200ms, 0ms);
    EXPECT_EQ(ping.Ping(1, ""), CPing::kFailed);
    EXPECT_THAT(TraceText(), HasSubstr("Host not found"));
}

TEST_F(Ping, ALoopbackAddressAnswersEveryRequest) {
    if (!CanOpenIcmpSocket()) GTEST_SKIP() << "no ICMP socket (datagram or raw) may be opened here";
    CPing ping(&trace, 2000ms, 0ms);
    const std::uint32_t longest = ping.Ping(3, "127.0.0.2");
    EXPECT_LT(longest, 2000u);
    const std::string text = TraceText();
    for (const char* reply : {"Reply[1] from: 127.0.0.2 : bytes=32 time=", "Reply[2] from: 127.0.0.2 : bytes=32 time=",
                              "Reply[3] from: 127.0.0.2 : bytes=32 time="})
        EXPECT_THAT(text, HasSubstr(reply));
    EXPECT_THAT(text, Not(HasSubstr("Request Timed Out")));
    EXPECT_THAT(text, Not(HasSubstr("TTL=0 ")));
}

TEST_F(Ping, ARequestWithoutReplyMakesTheResultFail) {
    if (!CanOpenIcmpSocket()) GTEST_SKIP() << "no ICMP socket (datagram or raw) may be opened here";
    // The loopback broadcast address takes no echo request (the send is refused
    // without the broadcast option), so each request times out; nothing leaves this machine.
    CPing ping(&trace, 100ms, 0ms);
    EXPECT_EQ(ping.Ping(2, "127.255.255.255"), CPing::kFailed);
    const std::string text = TraceText();
    EXPECT_THAT(text, HasSubstr("sendto()  - WSAError: "));
    EXPECT_THAT(text, HasSubstr("Request Timed Out"));
}

TEST_F(Ping, DatagramsThatAreNotTheReplyAreNotTakenForIt) {
    const int decoy = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (decoy < 0) GTEST_SKIP() << "no raw ICMP socket to send stray replies from";
    // Echo replies that answer no request of ours: a foreign identifier and
    // sequence, and one cut short. Every raw ICMP socket of this machine sees them.
    CPing::EchoMessage foreign = CPing::BuildEchoRequest(0xFFFF, 0xFFFF, 0);
    foreign[0] = 0;
    foreign[2] = foreign[3] = 0;
    const std::uint16_t sum = CPing::Checksum(foreign.data(), foreign.size());
    std::memcpy(&foreign[2], &sum, 2);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // And replies carrying the identifiers and sequences this process sends first,
    // as another process's ping gets them, but from a host that was not pinged.
    std::vector<CPing::EchoMessage> lookalikes;
    for (std::uint16_t n = 1; n <= 4; ++n) {
        CPing::EchoMessage m = CPing::BuildEchoRequest(n, n, 0);
        m[0] = 0;
        m[2] = m[3] = 0;
        const std::uint16_t s = CPing::Checksum(m.data(), m.size());
        std::memcpy(&m[2], &s, 2);
        lookalikes.push_back(m);
    }
    std::jthread sender([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            ::sendto(decoy, foreign.data(), foreign.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ::sendto(decoy, foreign.data(), 8, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            for (const auto& m : lookalikes)
                ::sendto(decoy, m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(5ms);  // pacing of the stray traffic
        }
    });

    CPing ping(&trace, 150ms, 0ms);
    EXPECT_EQ(ping.Ping(2, "127.255.255.255"), CPing::kFailed);
    sender.request_stop();
    sender.join();
    ::close(decoy);
    EXPECT_THAT(TraceText(), Not(HasSubstr("Reply[")));
}

}  // namespace
