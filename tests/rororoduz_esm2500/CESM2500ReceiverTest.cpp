// The coin module driver's receiver against random answers on a real pty: frames of every shape
// with lengths at and around its 1024-byte buffer; it stays inside the buffer and goes on polling.
#include <gtest/gtest.h>

#include <random>

#include "rororoduz/src/esm2500/Esm2500Frames.h"
#include "sim/serial/PtyEndpoint.h"
#include "tests/rororoduz_esm2500/Esm2500Fixture.h"

namespace esm2500test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the host sent, up to a pause.
Bytes HostBytes(sim::PtyEndpoint& pty) {
    Bytes got;
    const auto first = pty.ReadByte(10s);
    if (!first) return got;
    got.push_back(*first);
    while (const auto next = pty.ReadByte(30ms)) got.push_back(*next);
    return got;
}

TEST(CoinModuleReceiver, ReceiverTakesAnyInput) {
    testsupport::TestRoot root;
    std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
    auto pty = sim::PtyEndpoint::Create(root.Path(), kCom);
    ASSERT_TRUE(pty);
    RecordingResp resp;
    CESM2500::Options options;
    options.pollPeriod = 20ms;
    options.link.queue = 300ms;  // an answer cut short ends soon
    CESM2500 driver(&resp, options);
    ASSERT_TRUE(driver.Start(kCom, 9600));

    std::mt19937 random(2500);
    const auto bytes = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        return b;
    };
    // Data blocks: L at and around the one-byte limit; long blocks: lengths around the buffer.
    const std::size_t dataLengths[] = {0, 1, 2, 3, 254, 255};
    const std::size_t longLengths[] = {0, 1, 1018, 1019, 1020, 1023, 1024, 1025, 2047, 2048, 4096};
    for (int round = 0; round < 240; ++round) {
        ASSERT_FALSE(HostBytes(*pty).empty()) << "the driver stopped talking at round " << round;
        Bytes answer;
        const auto header = static_cast<std::uint8_t>(random() & 0x0F);
        switch (round % 6) {
            case 0:
                answer = bytes(random() % 64);
                break;
            case 1: {  // a data block, its checks right half of the time
                const std::size_t length = dataLengths[random() % std::size(dataLengths)];
                answer = {esm2500::kEnq, static_cast<std::uint8_t>(0x40 | header), 0x01,
                          static_cast<std::uint8_t>(length)};
                const Bytes data = bytes(length > 0 ? length - 1 : 0);
                answer.insert(answer.end(), data.begin(), data.end());
                const auto checks = esm2500::ComputeChecks(std::span(answer).subspan(1));
                answer.push_back(random() % 2 ? checks.parity : static_cast<std::uint8_t>(random()));
                answer.push_back(random() % 2 ? checks.xorSum : static_cast<std::uint8_t>(random()));
                break;
            }
            case 2: {  // a long block, whole or cut short
                const std::size_t length = longLengths[random() % std::size(longLengths)];
                answer = {esm2500::kEnq, static_cast<std::uint8_t>(0x50 | header), 0x01,
                          static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
                const Bytes data = bytes(random() % 4 ? length : length / 2);
                answer.insert(answer.end(), data.begin(), data.end());
                break;
            }
            case 3:  // a short status, or its start
                answer = {esm2500::kEnq, static_cast<std::uint8_t>(0x10 | header)};
                if (random() % 2) {
                    const Bytes rest = bytes(3);
                    answer.insert(answer.end(), rest.begin(), rest.end());
                }
                break;
            case 4: {
                const std::uint8_t controls[] = {esm2500::kAck, esm2500::kNak, esm2500::kEot, esm2500::kEnq};
                answer = {controls[random() % std::size(controls)]};
                break;
            }
            default:  // a header of any frame type and whatever follows
                answer = {esm2500::kEnq, static_cast<std::uint8_t>(random())};
                for (const auto b : bytes(random() % 8)) answer.push_back(b);
                break;
        }
        ASSERT_TRUE(pty->Write(answer));
    }
    // The reader is still there: it polls as before.
    const auto poll = esm2500::PollFrame();
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            const Bytes host = HostBytes(*pty);
            return host.size() >= poll.size() && std::equal(poll.begin(), poll.end(), host.end() - poll.size());
        },
        60s));
}

}  // namespace
}  // namespace esm2500test
