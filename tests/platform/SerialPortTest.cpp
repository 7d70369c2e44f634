/*
 * Checks the serial port class against a pseudo-terminal instead of real hardware. Line creates
 * the pty under the root, linked as COM5, and opens the port by that name, so what a test writes
 * on the device side arrives at the port and the other way round. Deadlines are absolute times:
 * long ones where data is expected, short ones where the wait is meant to run out. The first two
 * tests need no pty and cover names, links and refused devices.
 */
#include "platform/SerialPort.h"

#include <fstream>

#include <gtest/gtest.h>

#include "sim/serial/PtyEndpoint.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using Clock = platform::SerialPort::Clock;
using Bytes = std::vector<std::uint8_t>;

// A pty line linked as COM5 and the port opened on it.
struct Line {
    // Declaration order matters: the device is created inside the root, and the constructor body
    // opens the port once both exist. Destruction runs the other way, so the port goes first.
    testsupport::TestRoot root;
    std::unique_ptr<sim::PtyEndpoint> device = sim::PtyEndpoint::Create(root.Path(), 5);
    platform::SerialPort port;

    Line() {
        EXPECT_TRUE(device);
        EXPECT_TRUE(port.Open("COM5"));
    }
};

TEST(SerialPortTest, ComNamesAndWhereTheyLead) {
    struct Case {
        const char* name;
        std::optional<int> number;
    };
    // The match covers the whole name: case and the "\\.\" prefix are accepted, but trailing
    // characters, a missing number and 0 are not.
    const Case cases[] = {
        {"COM1", 1},
        {"com9", 9},
        {"\\\\.\\COM10", 10},
        {"\\\\.\\com255", 255},
        {"COM0", std::nullopt},
        {"COM", std::nullopt},
        {"COM1x", std::nullopt},
        {"LPT1", std::nullopt},
        {"\\\\.\\", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::SerialPort::ComNumber(c.name), c.number) << c.name;

    testsupport::TestRoot root;
    // Without a link, COM n leads to ttyS(n - 1), so COM3 is ttyS2. Once Run/COM3 exists, the path
    // of the link itself is returned, while COM4 keeps the default.
    EXPECT_EQ(platform::SerialPort::DevicePath(3), "/dev/ttyS2");
    std::filesystem::create_directories(root.Path() / "Run");
    std::filesystem::create_symlink("/dev/null", root.Path() / "Run" / "COM3");
    EXPECT_EQ(platform::SerialPort::DevicePath(3), root.Path() / "Run" / "COM3");
    EXPECT_EQ(platform::SerialPort::DevicePath(4), "/dev/ttyS3");
}

TEST(SerialPortTest, OpensOnlyTerminalsThatExist) {
    testsupport::TestRoot root;
    platform::SerialPort port;
    std::filesystem::create_directories(root.Path() / "Run");
    std::filesystem::create_symlink(root.Path() / "gone", root.Path() / "Run" / "COM2");
    EXPECT_FALSE(port.Open("COM2"));  // a dangling link is no way to /dev/ttyS1
    std::ofstream(root.Path() / "plain") << "x";
    std::filesystem::create_symlink(root.Path() / "plain", root.Path() / "Run" / "COM6");
    EXPECT_FALSE(port.Open("COM6"));  // no terminal
    EXPECT_FALSE(port.Open("PRN"));
    EXPECT_FALSE(port.IsOpen());
    // Closing a port that was never opened counts as success.
    EXPECT_TRUE(port.Close());
}

TEST(SerialPortTest, LineSettingsHoldAndModemLinesAPtyLacksAreRefused) {
    Line line;
    platform::SerialLineSettings s;
    s.baudRate = 19200;
    s.stopBits = platform::SerialStopBits::Two;
    s.parityCheck = true;
    EXPECT_TRUE(line.port.SetLine(s));
    EXPECT_EQ(line.port.GetLine(), s);
    s.baudRate = 12345;  // no such speed
    EXPECT_FALSE(line.port.SetLine(s));
    s.baudRate = 9600;
    s.parity = platform::SerialParity::Even;  // a pty keeps no parity
    EXPECT_FALSE(line.port.SetLine(s));
    // The refused call still changed the speed: it reads 9600, not the 19200 set before. A false
    // from SetLine therefore does not mean that the old settings are still in force.
    EXPECT_EQ(line.port.GetLine()->baudRate, 9600u);
    EXPECT_FALSE(line.port.SetDtr(true));
    EXPECT_FALSE(line.port.SetRts(false));
    // The port stays usable.
    const Bytes hello{0x05, 0x82, 0x01};
    EXPECT_EQ(line.port.Write(hello, Clock::now() + 10s), 3u);
    EXPECT_EQ(line.device->Read(3, 10s), hello);
}

TEST(SerialPortTest, WaitsAndReadsAreBoundedAndKeepWhatTheyDidNotTake) {
    Line line;
    const Bytes five{1, 2, 3, 4, 5};
    ASSERT_TRUE(line.device->Write(five));
    EXPECT_TRUE(line.port.WaitForBytes(5, Clock::now() + 10s));
    EXPECT_EQ(line.port.BytesWaiting(), 5u);
    // Five bytes are there and six are asked for, so the wait runs out after 20 ms.
    EXPECT_FALSE(line.port.WaitForBytes(6, Clock::now() + 20ms));
    EXPECT_EQ(line.port.BytesWaiting(), 5u);  // looking took nothing

    Bytes two(2);
    // A deadline of now means no waiting: the read takes what has already arrived, up to the
    // buffer's two bytes.
    EXPECT_EQ(line.port.Read(two, Clock::now()), 2u);
    EXPECT_EQ(two, (Bytes{1, 2}));
    Bytes more(8);
    EXPECT_EQ(line.port.Read(more, Clock::now() + 20ms), 3u);  // the deadline ends a short read
    EXPECT_EQ(Bytes(more.begin(), more.begin() + 3), (Bytes{3, 4, 5}));
    EXPECT_EQ(line.port.BytesWaiting(), 0u);

    // The interval ends a read once bytes stopped coming, long before its deadline.
    ASSERT_TRUE(line.device->Write(five));
    ASSERT_TRUE(line.port.WaitForBytes(5, Clock::now() + 10s));
    // The buffer holds eight bytes but five come, so it never fills. The 10 ms of silence after
    // the last byte ends the read.
    EXPECT_EQ(line.port.Read(more, Clock::now() + 60s, 10ms), 5u);
}

TEST(SerialPortTest, PurgeDropsWhatCameAndWasNotRead) {
    Line line;
    ASSERT_TRUE(line.device->Write(Bytes{9, 9, 9}));
    ASSERT_TRUE(line.port.WaitForBytes(3, Clock::now() + 10s));
    Bytes one(1);
    ASSERT_EQ(line.port.Read(one, Clock::now()), 1u);
    // One of the three bytes was read, and the purge drops the other two. The byte sent afterwards
    // must arrive, so the line still works.
    EXPECT_TRUE(line.port.Purge(true, true));
    EXPECT_EQ(line.port.BytesWaiting(), 0u);
    ASSERT_TRUE(line.device->Write(Bytes{7}));
    EXPECT_EQ(line.port.Read(one, Clock::now() + 10s), 1u);
    EXPECT_EQ(one[0], 7);
}

TEST(SerialPortTest, AHungUpLineEndsWaitsAtOnce) {
    Line line;
    // Destroying the device closes the far end of the pty, which the port sees as a hang-up.
    line.device.reset();
    // Far end gone: the wait ends without its minute-long deadline.
    EXPECT_FALSE(line.port.WaitForBytes(1, Clock::now() + 60s));
    Bytes one(1);
    const auto got = line.port.Read(one, Clock::now() + 60s);
    // Either outcome is accepted for a dead line: an error without a count, or zero bytes read.
    EXPECT_TRUE(!got || *got == 0);
    EXPECT_TRUE(line.port.Close());
}

}  // namespace
