// The bill dispenser driver's reader against a raw dispenser line on a pty: frames at the
// receive area's limit, a line that hangs up and comes back, a device that babbles.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <random>
#include <thread>

#include "rororoduz/src/bna_f56/F56Frame.h"
#include "sim/serial/PtyEndpoint.h"
#include "tests/rororoduz_bna_f56/F56Fixture.h"

namespace f56test {
namespace {

using Octets = std::vector<std::uint8_t>;

// The dispenser's end: acknowledges the host's ENQ and frames, answers each poll, counts the
// host's DLE ACKs, and can hang up and come back.
class RawDispenser {
public:
    explicit RawDispenser(const std::filesystem::path& root) : m_root(root) { Connect(); }
    ~RawDispenser() { HangUp(); }

    void HangUp() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        m_pty.reset();
    }
    void Connect() {
        m_pty = sim::PtyEndpoint::Create(m_root, kCom);
        ASSERT_TRUE(m_pty);
        m_stop = false;
        m_thread = std::thread([this] { Serve(); });
    }
    void Send(const Octets& bytes) { ASSERT_TRUE(m_pty->Write(bytes)); }
    int Acks() const { return m_acks; }

private:
    void Serve() {
        while (!m_stop) {
            const auto b = m_pty->ReadByte(20ms);
            if (!b || *b != kF56Dle) continue;
            const auto code = m_pty->ReadByte(2000ms);
            if (!code) continue;
            if (*code == kF56Ack) ++m_acks;
            if (*code == kF56Enq) m_pty->Write(Octets{kF56Dle, kF56Ack});
            if (*code != kF56Stx) continue;
            const Octets length = m_pty->Read(2, 2000ms);
            if (length.size() < 2) continue;
            const Octets rest = m_pty->Read(((length[0] << 8) | length[1]) + 4u, 2000ms);
            m_pty->Write(Octets{kF56Dle, kF56Ack});
            // Every command is answered as a positive reply to it: class 0x60, its code, no more.
            if (rest.size() >= 2) m_pty->Write(BuildF56Frame(Octets{0x60, rest[1]}));
        }
    }

    const std::filesystem::path m_root;
    std::unique_ptr<sim::PtyEndpoint> m_pty;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_acks{0};
    std::thread m_thread;
};

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::uintmax_t TraceBytes(const testsupport::TestRoot& root) {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root.Path() / "D" / "KIV" / "log"))
        if (entry.path().filename().string().rfind("F56_", 0) == 0) total += entry.file_size();
    return total;
}

class F56LineFault : public ::testing::Test {
protected:
    static CBNA_F56::Options Options() {
        CBNA_F56::Options options = TestOptions(5000ms);
        options.reopenPause = 100ms;
        return options;
    }
    void SetUp() override { ASSERT_TRUE(driver.Start(kCom, 9600, 1, 1, 1)); }

    testsupport::TestRoot root;
    bool folders = std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
    RawDispenser dispenser{root.Path()};
    RecordingOwner owner;
    CBNA_F56 driver{&owner, Options()};
};

// The data of a frame fits the receive area up to 2040 bytes (2048 with the 8 around it);
// a longer frame is dropped unacknowledged and the line goes on.
TEST_F(F56LineFault, FramesAtTheReceiveAreaLimit) {
    // The start's poll reply has been acknowledged.
    ASSERT_TRUE(testsupport::WaitFor([&] { return dispenser.Acks() >= 1; }, 10s));
    for (const std::size_t length : {std::size_t{2039}, std::size_t{2040}, std::size_t{2041}, std::size_t{2044},
                                     std::size_t{2045}, std::size_t{2048}}) {
        SCOPED_TRACE(length);
        const int before = dispenser.Acks();
        Octets data(length, 0x10);  // DLE bytes inside are data, not doubled
        data[1] = 0x7F;             // a command nobody waits for
        dispenser.Send(BuildF56Frame(data));
        ASSERT_TRUE(driver.SendPoll());
        const int expected = before + (length <= kF56MaxData ? 2 : 1);
        ASSERT_TRUE(testsupport::WaitFor([&] { return dispenser.Acks() >= expected; }, 10s));
        EXPECT_EQ(dispenser.Acks(), expected);
    }
    EXPECT_EQ(kF56MaxData, 2040u);
    EXPECT_NE(F56Trace(root).find("Frame of 2041 bytes announced: 2045 bytes dropped"), std::string::npos);
}

// A line that hangs up neither spins the reader nor stays dead: the link fails, the port is closed
// and opened again once the device is back.
TEST_F(F56LineFault, HungUpLineIsClosedAndReopened) {
    ASSERT_TRUE(driver.SendPoll());
    dispenser.HangUp();
    ASSERT_TRUE(testsupport::WaitFor([&] { return F56Trace(root).find("Line hung up") != std::string::npos; }, 30s));
    EXPECT_TRUE(driver.IsDisconnected());
    const double cpu = CpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - wall < 1s) std::this_thread::sleep_for(50ms);
    EXPECT_LT(CpuSeconds() - cpu, 0.3) << "the reader spins on the hung-up line";
    dispenser.Connect();
    EXPECT_TRUE(testsupport::WaitFor([&] { return driver.SendPoll(); }, 30s));
    EXPECT_FALSE(driver.IsDisconnected());
    const std::string trace = F56Trace(root);
    EXPECT_NE(trace.find("Line hung up: link failed, port closed"), std::string::npos);
    EXPECT_NE(trace.find("Port COM10 reopened"), std::string::npos);
}

// Random bytes cost a bounded trace: the reader resynchronises on what it has buffered and counts
// what it drops, and a poll is answered afterwards.
TEST_F(F56LineFault, BabblingDeviceCostsABoundedTrace) {
    ASSERT_TRUE(driver.SendPoll());
    const std::uintmax_t traceBefore = TraceBytes(root);
    const double cpu = CpuSeconds();
    std::mt19937 random(56);
    Octets noise(1 << 20);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    dispenser.Send(noise);
    EXPECT_TRUE(testsupport::WaitFor([&] { return driver.SendPoll(); }, 60s));
    EXPECT_LT(TraceBytes(root) - traceBefore, 64u * 1024u);
    EXPECT_LT(CpuSeconds() - cpu, 5.0);
    EXPECT_NE(F56Trace(root).find("Bytes outside a frame dropped: "), std::string::npos);
}

// Random bytes, control pairs and frames of every length around the receive area, whole, cut short
// or with a wrong CRC: the reader stays inside its area and a poll is answered afterwards.
TEST_F(F56LineFault, ReceiverTakesAnyInput) {
    std::mt19937 random(2048);
    const auto bytes = [&](std::size_t n) {
        Octets b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        return b;
    };
    const std::uint8_t interesting[] = {kF56Dle, kF56Stx, kF56Etx, kF56Enq, kF56Ack, kF56Nak, kF56End};
    const std::size_t lengths[] = {0, 1, 2, 3, 2039, 2040, 2041, 2044, 2045, 2048, 4096, 65535};
    // Each length once intact and once with a wrong CRC, then noise of every kind.
    for (const std::size_t length : lengths) {
        Octets frame = BuildF56Frame(bytes(length));
        dispenser.Send(frame);
        frame.back() ^= 0x5A;
        dispenser.Send(frame);
    }
    for (int round = 0; round < 160; ++round) {
        Octets chunk;
        switch (round % 4) {
            case 0:
                for (std::size_t n = random() % 300; n > 0; --n)
                    chunk.push_back(random() % 2 ? interesting[random() % std::size(interesting)]
                                                 : static_cast<std::uint8_t>(random()));
                break;
            case 1: {  // a frame, intact or with a wrong CRC
                chunk = BuildF56Frame(bytes(lengths[random() % std::size(lengths)]));
                if (random() % 2) chunk.back() ^= 0x5A;
                break;
            }
            case 2:
                chunk = {kF56Dle, interesting[random() % std::size(interesting)]};
                break;
            default: {  // a frame cut short after its length or inside its data
                const std::size_t length = lengths[random() % std::size(lengths)];
                chunk = {kF56Dle, kF56Stx, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
                const Octets data = bytes(std::min<std::size_t>(length / 2, 1024));
                chunk.insert(chunk.end(), data.begin(), data.end());
                break;
            }
        }
        dispenser.Send(chunk);
    }
    EXPECT_TRUE(testsupport::WaitFor([&] { return driver.SendPoll(); }, 120s));
}

}  // namespace
}  // namespace f56test
