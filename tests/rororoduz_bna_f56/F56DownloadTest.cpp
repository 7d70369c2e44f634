// The bill dispenser's firmware download against f56sim over a real pty: the
// image the simulator puts back together, the frames, the progress, the stops,
// and the requests refused before anything is sent.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "tests/rororoduz_bna_f56/F56Fixture.h"

namespace f56test {
namespace {

// Names the folder firmware may come from. Drive D: of the path is the folder D below the root of
// the test, as Folder spells it out.
constexpr const char* kIni = "[BankNote_Dispenser]\nFileToLoadPath=D:\\KIV\\Firmware\\\n";

// Turns hex text into bytes, two digits at a time: "00011C" gives 0, 1 and 28. A single digit left
// at the end is dropped, and a pair that does not start with a hex digit makes stoi throw.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A range that runs past the end gives an empty text, so a frame that is too short fails the
// comparison instead of being read beyond its end.
std::string Text(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t count) {
    return at + count <= data.size() ? std::string(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                   data.begin() + static_cast<std::ptrdiff_t>(at + count))
                                     : std::string();
}

// The driver takes its path as a block of 128 bytes. Up to 127 characters the zero fill supplies
// the closing NUL; 128 fill the block and leave no room for one, which a refusal test relies on.
std::array<std::uint8_t, 128> Request(const std::string& path) {
    std::array<std::uint8_t, 128> request{};
    std::memcpy(request.data(), path.data(), std::min(path.size(), request.size()));
    return request;
}

// Creates the firmware folder and starts the driver for each test. Ask puts a request in, and the
// tests then follow the download through the owner's progress reports and what the simulator
// recorded.
class F56Download : public ::testing::Test {
protected:
    F56Download() : rig(TestOptions(), kIni) {}
    void SetUp() override {
        std::filesystem::create_directories(Folder());
        ASSERT_TRUE(rig.Start());
    }

    std::filesystem::path Folder() const { return rig.root.Path() / "D" / "KIV" / "Firmware"; }
    // A firmware file of `size` bytes in the firmware folder.
    std::vector<std::uint8_t> WriteFirmware(const std::string& name, std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        // The i * 7 part alone would repeat every 256 bytes; i / 251 shifts it, so byte 0 is 0 but
        // byte 256 is 1. Swapped or misplaced blocks therefore change the image.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a download can read it.
        std::ofstream(Folder() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
        ::chmod((Folder() / name).c_str(), 0644);
        return bytes;
    }
    bool Ask(const std::string& path) { return rig.driver.StartFirmwareDownload(Request(path).data()); }
    // The download frames the simulator received, as their data.
    std::vector<std::vector<std::uint8_t>> DownloadFrames() {
        std::vector<std::vector<std::uint8_t>> frames;
        for (const std::string& hex : rig.sim.Frames()) {
            std::vector<std::uint8_t> data = Bytes(hex);
            // The second byte of the data tells the command; the three values pick out the blocks,
            // the end and the reset, and leave polls aside.
            if (data.size() > 1 && (data[1] == 0xD1 || data[1] == 0xD2 || data[1] == 0xD4)) frames.push_back(data);
        }
        return frames;
    }
    bool WaitForSteps(int count) {
        return testsupport::WaitFor(
            [&] {
                const std::string trace = rig.Trace();
                int found = 0;
                for (std::size_t at = trace.find("Result [0]"); at != std::string::npos;
                     at = trace.find("Result [0]", at + 1)) {
                    if (trace.compare(at - 12, 12, "SendDownload") == 0 ||
                        trace.compare(at - 15, 15, "SendDownloadEnd") == 0)
                        ++found;
                }
                return found >= count;
            },
            std::chrono::seconds(60));
    }
    // Waits until the latest report equals the given percentage, which for 100 means that the
    // reset has gone through as well.
    bool WaitForProgress(std::int32_t last) {
        return testsupport::WaitFor(
            [&] {
                const auto progress = rig.owner.Progress();
                return !progress.empty() && progress.back() == last;
            },
            std::chrono::seconds(120));
    }
    // Has the simulator write the image it put together into a file below the test root and reads
    // that back, for a comparison byte by byte with the source.
    std::vector<std::uint8_t> Image() {
        const std::filesystem::path path = rig.root.Path() / "image.bin";
        EXPECT_EQ(rig.sim.Control("image " + path.string()), "ok");
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    F56Fixture rig;
};

TEST_F(F56Download, TwoBlocksThenTheEndAndTheReset) {
    // 2428 bytes are exactly two blocks of 1214. With the end and the reset that makes four steps,
    // hence reports of 25, 50, 75 and 100.
    const auto file = WriteFirmware("f56.bin", 2428);
    ASSERT_TRUE(Ask("D:\\KIV\\Firmware\\f56.bin"));
    ASSERT_TRUE(WaitForProgress(100));
    EXPECT_EQ(rig.owner.Progress(), (std::vector<std::int32_t>{25, 50, 75, 100}));
    EXPECT_EQ(rig.driver.GetDownloadProgress(), 100);
    EXPECT_EQ(Image(), file);

    const auto frames = DownloadFrames();
    ASSERT_EQ(frames.size(), 4u);
    const std::vector<std::uint8_t>& second = frames[1];
    // The 35 bytes around the block are 22 in front of the header, the 12 of the header and the
    // closing 0x1C.
    EXPECT_EQ(second.size(), 1214u + 35);
    EXPECT_EQ(Text(second, 6, 8), "01LD00H0");
    // A length in hex: 0x04CE is 1230, the 1214 bytes of the block plus 4 for its number and 12
    // for the header.
    EXPECT_EQ(Text(second, 14, 4), "04CE");
    EXPECT_EQ(Text(second, 18, 4), "0002");
    // The header: the 12 bytes at offset 32 of the file.
    EXPECT_TRUE(std::equal(file.begin() + 32, file.begin() + 44, second.begin() + 22));
    EXPECT_EQ(second[2], 0xFF);
    // A length in three bytes, high byte first. It leaves out the six bytes up to its own end and
    // the closing byte: 1214 + 35 - 7 is 1214 + 28.
    EXPECT_EQ((second[3] << 16) | (second[4] << 8) | second[5], 1214 + 28);
    EXPECT_EQ(second.back(), 0x1C);
    // The end frame has the layout of a block without data: its length 0x0010 is 16, number and
    // header alone, and its number 3 follows the two blocks.
    EXPECT_EQ(Text(frames[2], 6, 16), "01LE00H000100003");
    EXPECT_EQ(frames[2].size(), 35u);
    // The length 0x000E is 14, the digits of the date and time; with 18 bytes in front and one
    // behind, the frame has 33.
    EXPECT_EQ(Text(frames[3], 6, 12), "01RT00I2000E");
    EXPECT_EQ(frames[3].size(), 33u);
    EXPECT_NE(rig.Trace().find("SHA-256 ["), std::string::npos);
}

TEST_F(F56Download, AShortLastBlock) {
    // One byte more than a full block, so the second block carries a single byte and is not
    // padded. Its length is 1 + 16 = 17, or 0x0011.
    const auto file = WriteFirmware("short.bin", 1215);
    ASSERT_TRUE(Ask("D:\\KIV\\Firmware\\short.bin"));
    ASSERT_TRUE(WaitForProgress(100));
    const auto frames = DownloadFrames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(Text(frames[1], 14, 8), "00110002");
    EXPECT_EQ(frames[1].size(), 1u + 35);
    EXPECT_EQ(Image(), file);
}

TEST_F(F56Download, FortyEightBlocksReportTruncatedPercents) {
    const auto file = WriteFirmware("big.bin", 48 * 1214);
    ASSERT_TRUE(Ask("D:\\KIV\\Firmware\\big.bin"));
    ASSERT_TRUE(WaitForProgress(100));
    const auto progress = rig.owner.Progress();
    // 48 blocks, the end and the reset are 50 steps of two percent; entry i of the list is the
    // report after step i + 1.
    ASSERT_EQ(progress.size(), 50u);
    EXPECT_EQ(progress[28], 57);  // 29 / 50 * 100.0 lies just below 58
    EXPECT_EQ(progress[48], 98);
    EXPECT_EQ(Image(), file);
}

TEST_F(F56Download, TheResetCarriesTheLocalDateAndTime) {
    const char* zone = std::getenv("TZ");
    // Copied, because the pointer from getenv may no longer hold once the variable is set anew.
    const std::string saved = zone ? zone : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    platform::SystemTime when;
    when.wYear = 2026;
    when.wMonth = 3;
    when.wDay = 5;
    when.wHour = 9;
    when.wMinute = 7;
    when.wSecond = 2;
    ASSERT_TRUE(platform::SetSystemTime(when));
    // 44 bytes is the smallest size that holds the whole header, 12 bytes from offset 32; a file
    // of 43 is refused further down.
    WriteFirmware("f56.bin", 44);
    const bool asked = Ask("D:\\KIV\\Firmware\\f56.bin");
    // Kept in a variable and asserted further down, because ASSERT_TRUE leaves the test at once
    // and would skip putting the clock and the time zone back.
    const bool done = asked && WaitForProgress(100);
    platform::ResetClockOffsets();
    if (zone) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    ASSERT_TRUE(done);
    // The answer holds one block, 44 bytes and the end count 2, which is one more than the blocks;
    // the rest is the stamp from the reset.
    const std::string stamp = rig.sim.Control("download").substr(std::string("1 44 2 ").size());
    ASSERT_EQ(stamp.size(), 14u) << stamp;
    EXPECT_EQ(stamp.substr(0, 12), "202603050907");  // the seconds follow from 02, as time passed
    EXPECT_GE(std::stoi(stamp.substr(12)), 2);
}

// Five blocks, the end and the reset are seven steps, so the first block alone reports 100 / 7,
// cut to 14. A block answered NAK is not counted by the simulator, whereas one with a negative
// answer is: 1214 bytes against 2428. In both cases no end and no reset follow.
TEST(F56DownloadStops, TheFirstFailedStepEndsIt) {
    const struct {
        const char* name;
        const char* fault;
        std::uint32_t errorCode;
        const char* simulator;  // "<blocks> <bytes> <end count> <reset>"
    } cases[] = {
        {"NAK of block 2", "nakblock 2", F56_ERROR_NAK, "1 1214 0 -"},
        {"negative answer to block 2", "negativeblock 2", 1, "2 2428 0 -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        F56Fixture fresh(TestOptions(), kIni);
        ASSERT_TRUE(fresh.Start());
        std::filesystem::create_directories(fresh.root.Path() / "D" / "KIV" / "Firmware");
        const std::filesystem::path file = fresh.root.Path() / "D" / "KIV" / "Firmware" / "five.bin";
        std::ofstream(file, std::ios::binary) << std::string(5 * 1214, 'x');
        ::chmod(file.c_str(), 0644);
        fresh.sim.Set(c.fault);
        ASSERT_TRUE(fresh.driver.StartFirmwareDownload(Request("D:\\KIV\\Firmware\\five.bin").data()));
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                // Waits for the traced failure and for the record together, so that the checks
                // below do not run ahead of either.
                return fresh.Trace().find("SendDownload Result [0]") != std::string::npos && fresh.Result().kind == 7 &&
                       fresh.Result().positive == 0;
            },
            std::chrono::seconds(60)));
        // Nothing more goes out once a block failed.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(fresh.owner.Progress(), std::vector<std::int32_t>{14});
        EXPECT_EQ(fresh.Result().errorCode, c.errorCode);
        EXPECT_EQ(fresh.sim.Control("download"), c.simulator);
    }
}

TEST(F56DownloadStops, AFailedLinkSendsNothing) {
    F56Fixture fresh(TestOptions(500ms), kIni);
    // Set before the start, so that the first poll stays unanswered and Start fails with the link
    // down.
    fresh.sim.Set("silent 1");
    EXPECT_FALSE(fresh.Start());
    std::filesystem::create_directories(fresh.root.Path() / "D" / "KIV" / "Firmware");
    const std::filesystem::path file = fresh.root.Path() / "D" / "KIV" / "Firmware" / "f.bin";
    std::ofstream(file, std::ios::binary) << std::string(3000, 'y');
    ::chmod(file.c_str(), 0644);
    // The request is still accepted, since the file is good; the dead link shows later, when the
    // first block fails in the running download.
    ASSERT_TRUE(fresh.driver.StartFirmwareDownload(Request("D:\\KIV\\Firmware\\f.bin").data()));
    ASSERT_TRUE(testsupport::WaitFor([&] { return fresh.Trace().find("SendDownload Result [0]") != std::string::npos; },
                                     std::chrono::seconds(60)));
    EXPECT_TRUE(fresh.owner.Progress().empty());
    EXPECT_EQ(fresh.Result().kind, 7u);
    EXPECT_EQ(fresh.Result().errorCode, F56_ERROR_NO_ANSWER);
    EXPECT_EQ(fresh.sim.Control("download"), "0 0 0 -");
}

TEST_F(F56Download, BadRequestsAreRefusedBeforeAnythingIsSent) {
    WriteFirmware("ok.bin", 100);
    WriteFirmware("empty.bin", 0);
    WriteFirmware("short.bin", 43);
    const auto big = Folder() / "big.bin";
    { std::ofstream(big, std::ios::binary) << ""; }
    // One byte more than 9999 full blocks, 12138787 in all, so the file would need a 10000th
    // block.
    std::filesystem::resize_file(big, 9999ull * 1214 + 1);
    ::chmod(big.c_str(), 0644);
    // Good apart from its mode, which the next step opens to writing by the group.
    WriteFirmware("open.bin", 100);
    ::chmod((Folder() / "open.bin").c_str(), 0664);
    ::mkfifo((Folder() / "fifo.bin").c_str(), 0644);
    // Fine in size and mode, so what gets it refused is its place outside the folder, reached once
    // through a link and once through "..".
    const auto outside = rig.root.Path() / "D" / "KIV" / "outside.bin";
    std::ofstream(outside, std::ios::binary) << std::string(100, 'z');
    ::chmod(outside.c_str(), 0644);
    std::filesystem::create_symlink(outside, Folder() / "link.bin");

    const std::string longPath = "D:\\KIV\\Firmware\\" + std::string(112, 'a');  // 128 bytes, no room for the NUL
    ASSERT_EQ(longPath.size(), 128u);
    const char* refused[] = {"D:\\KIV\\Firmware\\missing.bin",
                             "D:\\KIV\\Firmware\\empty.bin",
                             "D:\\KIV\\Firmware\\short.bin",
                             "D:\\KIV\\Firmware\\big.bin",
                             "D:\\KIV\\Firmware\\open.bin",
                             "D:\\KIV\\Firmware\\fifo.bin",
                             "D:\\KIV\\Firmware\\link.bin",
                             "D:\\KIV\\Firmware\\..\\outside.bin",
                             "D:\\KIV\\Firmware\\",
                             longPath.c_str()};
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Ask(path));
    }
    // A payment running refuses even a good file.
    rig.owner.m_idle = false;
    // The owner has to be set for the driver to see that it is busy; it is taken off again after
    // this one request.
    rig.driver.SetPeriph(&rig.owner);
    EXPECT_FALSE(Ask("D:\\KIV\\Firmware\\ok.bin"));
    rig.driver.SetPeriph(nullptr);
    // Gives a download that was started by mistake the time to show itself in the frames or the
    // progress.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(DownloadFrames().empty());
    EXPECT_TRUE(rig.owner.Progress().empty());
    EXPECT_NE(rig.Trace().find("StartFirmwareDownload - refused: not a regular file"), std::string::npos);
    EXPECT_NE(rig.Trace().find("StartFirmwareDownload - refused: path of 128 bytes or more"), std::string::npos);
}

}  // namespace
}  // namespace f56test
