// The coin module simulator on its own, spoken to byte by byte over its pty.
#include <bit>

#include <gtest/gtest.h>

#include "platform/SerialPort.h"
#include "tests/support/Esm2500Sim.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Members are torn down in reverse order, so the port closes before the simulator ends, and the
// root goes last. The 3 given to the simulator pairs with the COM3 opened below.
struct SimLine {
    testsupport::TestRoot root;
    testsupport::Esm2500Sim sim{KIV_ESM2500SIM, 3};
    platform::SerialPort port;

    SimLine() { EXPECT_TRUE(port.Open("COM3")); }

    // The result holds the bytes that came, none if the read gives no value. Callers use at() or
    // check the size first, so a missing byte fails the test instead of being read past the end.
    Bytes Exchange(const Bytes& out, std::size_t expected) {
        port.Write(out, platform::SerialPort::Clock::now() + 10s);
        Bytes in(expected);
        const auto got = port.Read(in, platform::SerialPort::Clock::now() + 10s);
        in.resize(got.value_or(0));
        return in;
    }
};

// The last two bytes are a parity and an XOR over what follows 0x05: 0x82 and 0x01 have three set
// bits, so the parity is 1, and they XOR to 0x83.
const Bytes kPoll{0x05, 0x82, 0x01, 0x01, 0x83};
const Bytes kInit{0x05, 0xC2, 0x01, 0x07, 0x00, 0x07, 0x00, 0x04, 0x00, 0x10, 0x00, 0xD7};

TEST(Esm2500SimTest, AnswersACommandOnTheNextPollAndCountsBadFrames) {
    SimLine line;
    EXPECT_EQ(line.Exchange(kPoll, 5).at(1), 0x92);  // short status: nothing to say
    EXPECT_EQ(line.Exchange(kInit, 1), Bytes{0x06});
    EXPECT_EQ(line.Exchange({0x04}, 1), Bytes{0x04});
    const Bytes block = line.Exchange(kPoll, 4 + 36 + 2);
    ASSERT_EQ(block.size(), 42u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 6), (Bytes{0x05, 0xC2, 0x01, 37, 0x00, 0x07}));
    EXPECT_EQ(line.Exchange({0x06}, 1), Bytes{0x04});
    EXPECT_EQ(line.Exchange(kPoll, 5).at(1), 0x92);  // acknowledged: gone

    Bytes badX = kInit;
    badX.back() ^= 1;
    EXPECT_EQ(line.Exchange(badX, 1), Bytes{0x15});
    EXPECT_EQ(line.sim.Number("bad-frames"), 1);
    EXPECT_EQ(line.sim.Control("last-poll"), "05 82 01 01 83");
}

TEST(Esm2500SimTest, CoinsNeedAnOpenAcceptorAndAreReportedOnce) {
    SimLine line;
    EXPECT_EQ(line.sim.Control("coin 10"), "closed");
    // A closed acceptor is reported before the coin is looked at: once open, the same command is
    // an error, as 20 is not one of 10, 5 or reject.
    EXPECT_EQ(line.sim.Control("coin 20"), "closed");
    // Makes the answer block follow the frame at once, without the 0x06, 0x04 and poll steps of
    // the test above.
    line.sim.Set("immediate 1");
    const Bytes open{0x05, 0xC2, 0x01, 0x07, 0x00, 0x20, 0x00, 0x04, 0x00, 0x00};
    Bytes frame = open;
    std::uint8_t x = 0;
    int ones = 0;
    for (std::size_t i = 1; i < frame.size(); ++i) {
        x ^= frame[i];
        ones += std::popcount(frame[i]);
    }
    // Nine set bits give parity 1. The XOR, 0xE0, leaves the parity byte out.
    frame.push_back(static_cast<std::uint8_t>(ones & 1));
    frame.push_back(x);
    const Bytes answer = line.Exchange(frame, 4 + 36 + 2);
    ASSERT_EQ(answer.size(), 42u);
    EXPECT_EQ(answer[5], 0x20);
    EXPECT_EQ(line.Exchange({0x06}, 1), Bytes{0x04});
    line.sim.Set("coin 10");
    line.sim.Set("coin reject");
    EXPECT_EQ(line.sim.Control("coin 20"), "error coin 10|5|reject");
    const Bytes report = line.Exchange(kPoll, 4 + 46 + 2);
    ASSERT_EQ(report.size(), 52u);
    EXPECT_EQ(Bytes(report.begin() + 4, report.begin() + 10), (Bytes{0x00, 0x8C, 0x00, 44, 0x00, 0x11}));
    EXPECT_EQ(line.Exchange(kPoll, 52).at(9), 0x12);  // the reject, without any ACK between
    EXPECT_EQ(line.Exchange(kPoll, 5).at(1), 0x92);
    EXPECT_EQ(line.sim.Control("counts").substr(0, 18), "counters 1 0 1 0 e");
    // A re-initialisation closes the acceptor.
    EXPECT_EQ(line.Exchange(kInit, 42).at(5), 0x07);
    EXPECT_EQ(line.Exchange({0x06}, 1), Bytes{0x04});
    EXPECT_EQ(line.sim.Control("coin 10"), "closed");
    EXPECT_EQ(line.sim.Number("bad-frames"), 0);
}

}  // namespace
