// The serial link classes over a real pty pair.
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "rororoduz/src/rs232_asynchrone/CRs232_Asynchrone.h"
#include "rororoduz/src/rs232_asynchrone_2/CRs232_Asynchrone2.h"
#include "rororoduz/src/rs232_synchrone/CRs232_Synchrone.h"
#include "rororoduz/src/rs232_synchrone_2/CRs232_Synchrone_2.h"
#include "sim/serial/PtyEndpoint.h"
#include "tests/support/TestRoot.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A test root with a log folder and a device on COM<n>.
struct Bench {
    // The root is declared before the device, so the device is created inside it and closed before
    // it goes away.
    testsupport::TestRoot root;
    std::unique_ptr<sim::PtyEndpoint> device;

    explicit Bench(int com = 7) {
        fs::create_directories(root.Path() / "D" / "KIV" / "log");
        device = sim::PtyEndpoint::Create(root.Path(), com);
        // EXPECT is used because gtest's ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(device);
    }
    // The text of the one trace file whose name starts with `prefix`.
    std::string Trace(const std::string& prefix) const {
        for (const auto& entry : fs::directory_iterator(root.Path() / "D" / "KIV" / "log")) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) {
                std::ifstream in(entry.path());
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
        }
        return "<no trace " + prefix + ">";
    }
};

DCB Settings(std::uint32_t baud, std::uint8_t parity) {
    DCB dcb;
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = parity;
    dcb.StopBits = ONESTOPBIT;
    return dcb;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    // Counts overlapping matches as well, since each search starts one character after the last
    // hit.
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(SerialLinkTest, PortNamesAndTraceNames) {
    EXPECT_EQ(CRs232Link::DeviceName(1), "COM1");
    EXPECT_EQ(CRs232Link::DeviceName(9), "COM9");
    // Windows opens ports from COM10 upwards only by the "\\.\" form, while COM1 to COM9 also work
    // by their short names.
    EXPECT_EQ(CRs232Link::DeviceName(10), "\\\\.\\COM10");
    EXPECT_EQ(CRs232Link::TraceName(7, 9600), "D://KIV//log//Log_Com_7_Baud_9600");
    const std::uint8_t bytes[] = {0x05, 0x0C, 0x1A};
    // Each byte is followed by a blank, the last one included, which is why the trace searches
    // below expect a blank before the line end.
    EXPECT_EQ(CRs232Link::HexLine(bytes), "0x05 0x0C 0x1A ");

    // Port 10 goes by "\\.\COM10" to the same place as the short names.
    Bench bench(10);
    CRs232_Synchrone_2 link;
    const DCB dcb = Settings(19200, NOPARITY);
    link.SetPortSettings(&dcb, 10);
    ASSERT_TRUE(link.OpenPort());
    // The second argument asks for the bytes to be traced; the last check of this test depends on
    // it.
    EXPECT_TRUE(link.WritePort(bytes, true));
    EXPECT_EQ(bench.device->Read(3, 10s), Bytes(bytes, bytes + 3));
    const std::string trace = bench.Trace("Log_Com_10_Baud_19200_");
    EXPECT_NE(trace.find("Open port success..."), std::string::npos) << trace;
    EXPECT_NE(trace.find("\t0x05 0x0C 0x1A \n"), std::string::npos) << trace;
}

TEST(SerialLinkTest, AFailedOpenLeavesItsTraceAndAClosedLink) {
    Bench bench;
    CRs232_Synchrone_2 link;
    // Close succeeds on a link that holds no port, both here and after the failed open below.
    EXPECT_TRUE(link.Close());  // never opened
    const DCB dcb = Settings(9600, EVENPARITY);
    // Bench puts its device on COM7, so this open must fail. The trace file is still expected,
    // named after the port and baud rate that were tried.
    link.SetPortSettings(&dcb, 3);  // nothing on COM3 here
    EXPECT_FALSE(link.OpenPort());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.GetHandle(), nullptr);
    EXPECT_NE(bench.Trace("Log_Com_3_Baud_9600_").find("Open Port failed..!!!"), std::string::npos);
    EXPECT_TRUE(link.Close());
}

TEST(SerialLinkTest, OpenAppliesTheClassTimeoutsAndSurvivesRefusedSettings) {
    Bench bench;
    CRs232_Synchrone_2 blocking;
    blocking.SetTimeouts({7, 7, 7, 7, 7});  // lost: OpenPort sets its own
    const DCB even = Settings(9600, EVENPARITY);
    blocking.SetPortSettings(&even, 7);
    // Refused line settings are only traced; they do not make OpenPort fail.
    ASSERT_TRUE(blocking.OpenPort());  // a pty keeps no parity
    const COMMTIMEOUTS t = blocking.GetTimeouts();
    // With a multiplier of 0 the total read time does not depend on the number of bytes: 5 bytes
    // get 0 * 5 + 1000 = 1000 ms.
    EXPECT_EQ(
        std::vector<std::uint32_t>({t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                                    t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant}),
        std::vector<std::uint32_t>({65535, 0, 1000, 0, 1000}));
    EXPECT_NE(bench.Trace("Log_Com_7_Baud_9600_").find("SetCommState: line settings refused by COM7"),
              std::string::npos);
    // Frees COM7 before the next link opens the same port.
    blocking.Close();

    // The overlapped classes also drop DTR and RTS, which a pty lacks.
    CRs232_Asynchrone2 overlapped;
    const DCB plain = Settings(4800, NOPARITY);
    overlapped.SetPortSettings(&plain, 7);
    ASSERT_TRUE(overlapped.OpenPort());
    // This class sets a write limit of its own, 500 ms against the 1000 ms above.
    EXPECT_EQ(overlapped.GetTimeouts().WriteTotalTimeoutConstant, 500u);
    const std::string trace = bench.Trace("Log_Com_7_Baud_4800_");
    EXPECT_NE(trace.find("DTR refused"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Open port success..."), std::string::npos) << trace;
}

// Bench is the base, so the device exists before the link opens the port, and the link is
// destroyed before the device. The 200 ms wait keeps reads that must fail short.
struct SynchroneLink : Bench {
    CRs232_Synchrone_2 link{CRs232_Synchrone_2::Waits{200ms}};
    SynchroneLink() {
        const DCB dcb = Settings(9600, NOPARITY);
        link.SetPortSettings(&dcb, 7);
        EXPECT_TRUE(link.OpenPort());
    }
};

TEST(SerialLinkTest, BlockingReadPortReadsAllOrNothing) {
    SynchroneLink s;
    ASSERT_TRUE(s.device->Write(Bytes{1, 2, 3, 4, 5}));
    Bytes buffer(16, 0xEE);
    // Starts at a value no read here can give, so the checks for 0 prove that ReadPort writes the
    // count on failure too.
    std::uint32_t read = 99;
    EXPECT_FALSE(s.link.ReadPort(buffer, &read, 6, true));  // 5 came: nothing read, all stay
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(buffer[0], 0xEE);
    // The failed read must not consume anything: all five bytes are needed by the successful read
    // further down.
    EXPECT_EQ(s.link.GetHandle()->BytesWaiting(), 5u);
    EXPECT_TRUE(s.link.ReadPort(buffer, &read, 0, true));  // nothing asked: at once
    EXPECT_EQ(read, 0u);
    // Five bytes are waiting, but the span holds four. The call fails without taking any, so
    // nothing is cut off or lost.
    EXPECT_FALSE(s.link.ReadPort(std::span(buffer).first(4), &read, 5, true));  // more than the buffer holds
    EXPECT_TRUE(s.link.ReadPort(buffer, &read, 5, true));
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{1, 2, 3, 4, 5}));
    const std::string trace = s.Trace("Log_Com_7_Baud_9600_");
    EXPECT_NE(trace.find("\tNo data Receive\n"), std::string::npos);
    EXPECT_NE(trace.find("\t0x01 0x02 0x03 0x04 0x05 \n"), std::string::npos);
}

TEST(SerialLinkTest, ReadWaitingStopsAtTheBufferAndTracesOnlyWhenAsked) {
    SynchroneLink s;
    std::uint32_t read = 99;
    Bytes buffer(3);
    EXPECT_FALSE(s.link.ReadWaiting(buffer, &read, true));  // silence
    EXPECT_EQ(read, 0u);
    ASSERT_TRUE(s.device->Write(Bytes{0x11, 0x22, 0x33, 0x44, 0x55}));
    // Waits until all five bytes are queued; otherwise ReadWaiting could return fewer than three.
    ASSERT_TRUE(s.link.GetHandle()->WaitForBytes(5, platform::SerialPort::Clock::now() + 10s));
    EXPECT_TRUE(s.link.ReadWaiting(buffer, &read, false));
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(buffer, (Bytes{0x11, 0x22, 0x33}));
    // The first call took 3 of the 5 bytes, so this one gets the 2 left over and does not wait to
    // fill the buffer.
    EXPECT_TRUE(s.link.ReadWaiting(buffer, &read, false));
    EXPECT_EQ(read, 2u);
    EXPECT_TRUE(s.link.WritePort(Bytes{0x7E}, false));
    const std::string trace = s.Trace("Log_Com_7_Baud_9600_");
    // Reads and writes with the flag false must leave no bytes in the trace.
    EXPECT_EQ(trace.find("0x11"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("0x7E"), std::string::npos) << trace;

    // CRs232_Synchrone traces every read and write.
    s.link.Close();
    // This class has no trace flag on its calls. The different baud rate, 2400, gives it a trace
    // file of its own.
    CRs232_Synchrone always{CRs232_Synchrone::Waits{200ms}};
    const DCB dcb = Settings(2400, NOPARITY);
    always.SetPortSettings(&dcb, 7);
    ASSERT_TRUE(always.OpenPort());
    EXPECT_TRUE(always.WritePort(Bytes{0xA1, 0x0B}));
    ASSERT_TRUE(s.device->Write(Bytes{0x5C}));
    EXPECT_TRUE(always.ReadWaiting(buffer, &read));
    EXPECT_EQ(read, 1u);
    const std::string second = s.Trace("Log_Com_7_Baud_2400_");
    EXPECT_NE(second.find("\t0xA1 0x0B \n"), std::string::npos) << second;
    EXPECT_NE(second.find("\t0x5C \n"), std::string::npos) << second;
}

TEST(SerialLinkTest, OverlappedReadPortLooksAtTheQueueUntilItsLimitThenReadsWhatCame) {
    Bench bench;
    CRs232_Asynchrone link{CRs232_Asynchrone::Waits{50ms, 100ms, 200ms}};
    const DCB dcb = Settings(9600, NOPARITY);
    link.SetPortSettings(&dcb, 7);
    ASSERT_TRUE(link.OpenPort());
    platform::Event event;
    OVERLAPPED overlapped;
    // The event belongs to the caller and has to outlive the operations that use the structure.
    overlapped.hEvent = &event;
    // An arbitrary value that ReadPort must reset to 0, which shows that it prepares the structure
    // itself.
    overlapped.Offset = 77;
    Bytes buffer(8);
    std::uint32_t read = 99;
    // Unlike the blocking class, this returns true even when the time runs out with no data, so
    // callers must look at the count.
    EXPECT_TRUE(link.ReadPort(buffer, 4, &read, &overlapped, 200));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(overlapped.Offset, 0u);
    const std::string trace = bench.Trace("Log_Com_7_Baud_9600_");
    EXPECT_GE(Occurrences(trace, "ReadPort: 0 Byte(s) waiting InQue but 4 Byte(s) are expected \n"), 1u);
    EXPECT_NE(trace.find("ReadPort - END"), std::string::npos);

    // Six bytes come: ReadPort takes 4, ReadWaiting takes 1 into a one-byte span, and the last one
    // makes WaitForData return true.
    ASSERT_TRUE(bench.device->Write(Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(link.ReadPort(buffer, 4, &read, &overlapped, 10000));
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(overlapped.InternalHigh, 4u);
    EXPECT_TRUE(link.ReadWaiting(std::span(buffer).first(1), &read, &overlapped));
    EXPECT_EQ(read, 1u);
    EXPECT_TRUE(link.WaitForData(&overlapped));  // one byte still waits
    OVERLAPPED noEvent;
    // Without an event in the structure there is nothing to wait on, and the call reports failure.
    EXPECT_FALSE(link.WaitForData(&noEvent));
    EXPECT_TRUE(link.WritePort(Bytes{9, 8}, &overlapped));
    EXPECT_EQ(bench.device->Read(2, 10s), (Bytes{9, 8}));
}

TEST(SerialLinkTest, OverlappedReadWaitingEndsAfterItsWaitsWithNothingOrTakesAllThatCame) {
    Bench bench;
    CRs232_Asynchrone2 link{CRs232_Asynchrone2::Waits{20ms, 40ms, 10ms, 20ms, 100ms}};
    const DCB dcb = Settings(9600, NOPARITY);
    link.SetPortSettings(&dcb, 7);
    ASSERT_TRUE(link.OpenPort());
    Bytes buffer(4);
    std::uint32_t read = 99;
    // Silence is not an error here: the call returns true with a count of 0 once its waits are
    // over.
    EXPECT_TRUE(link.ReadWaiting(buffer, &read));
    EXPECT_EQ(read, 0u);
    ASSERT_TRUE(bench.device->Write(Bytes{1, 2, 3, 4, 5, 6}));
    // All six bytes must be queued first, so that the count of 4 below comes from the buffer's
    // size and not from late arrival.
    ASSERT_TRUE(link.GetHandle()->WaitForBytes(6, platform::SerialPort::Clock::now() + 10s));
    EXPECT_TRUE(link.ReadWaiting(buffer, &read));
    EXPECT_EQ(read, 4u);  // the buffer's size
    // The 2 bytes that did not fit stayed in the queue, and ReadPort now returns them in order as
    // 5 and 6.
    EXPECT_TRUE(link.ReadPort(buffer, 2, &read));
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 2), (Bytes{5, 6}));
    EXPECT_TRUE(link.WritePort(Bytes{0x42}));
    EXPECT_EQ(bench.device->Read(1, 10s), Bytes{0x42});
}

}  // namespace
