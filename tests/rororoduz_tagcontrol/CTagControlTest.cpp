// The tag reader driver: its frame, its layouts, its simulation file, and the
// board simulator over a real pty.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Format.h"
#include "rororoduz/src/tagcontrol/CTagControl.h"
#include "rororoduz/src/tagcontrol/TagBoardFrame.h"
#include "rororoduz/src/tagcontrol/TagDataLayout.h"
#include "tests/rororoduz_tagcontrol/BoardSimulator.h"
#include "tests/support/TestRoot.h"

namespace tagtest {
namespace {

constexpr int kTagCom = 3;

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t b : bytes) text += platform::Format("%02X", b);
    return text;
}

// Takes the digits in pairs; an odd last digit is dropped, so "ABC" gives the one byte AB.
std::vector<std::uint8_t> HexBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The content of the Part's example tag: HopperId 1234, DeviceID "012", Time 1409616634, Amount 2000.
const std::string kExampleContent =
    "D204000054323130"
    "00FA0A0500D00700";

// The second byte counts the whole frame, not just the data: 5 bytes with no data, 7 with the two
// bytes {2, 5}. The command follows it, then the data, the end byte 03 and the check.
TEST(TagBoardFrame, FramesAndCheck) {
    const struct {
        std::uint8_t command;
        std::vector<std::uint8_t> data;
        const char* frame;
    } cases[] = {
        {5, {}, "0205050368"},
        {6, {3}, "02060603036E"},
        {8, {2, 5}, "02070802050353"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(BuildBoardFrame(c.command, c.data)), c.frame);
    const std::string check = "123456789";
    // 0x75 is the standard check value of CRC-7/MMC for the text "123456789".
    EXPECT_EQ(Crc7Mmc({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x75);

    const std::vector<std::uint8_t> reply = BuildBoardFrame(5, std::vector<std::uint8_t>{0x05, 0});
    EXPECT_TRUE(BoardReplyFramed(reply));
    // Flips one bit in the start byte, the length, the end byte and the check in turn; each damage
    // alone must make the reply invalid.
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, reply.size() - 2, reply.size() - 1}) {
        std::vector<std::uint8_t> bad = reply;
        bad[at] ^= 0x10;
        EXPECT_FALSE(BoardReplyFramed(bad)) << at;
    }
    // 27 is the 5 framing bytes and 22 of data. A length of 0 stands for a command that has no
    // known reply.
    EXPECT_EQ(BoardReplyLength(6), 27u);
    EXPECT_EQ(BoardReplyLength(11), 0u);
}

// HopperId keeps its place. The high byte of Time (54) moves to offset 4, in front of the
// DeviceID, which is reversed to 32 31 30. Offset 8 is 00, followed by the low bytes of Time, FA
// 0A 05; offset 12 is 00, followed by the low bytes of Amount, D0 07 00.
TEST(TagDataLayout, ConversionsAreInverse) {
    const std::vector<std::uint8_t> fields = HexBytes("D204000030313200FA0A0554D0070000");
    std::uint8_t layout[16] = {};
    SwapTagDataULMOtoIO8(fields.data(), layout, nullptr);
    EXPECT_EQ(Hex(layout), kExampleContent);
    std::uint8_t back[16] = {};
    SwapTagDataIO8toULMO(layout, back, nullptr);
    EXPECT_EQ(Hex(back), Hex(fields));
}

class TagControlTest : public ::testing::Test {
protected:
    CTagControl::Options Options() {
        CTagControl::Options options;
        // No pause at start, so the tests do not wait for it.
        options.startPause = std::chrono::milliseconds(0);
        // The callback holds a pointer to the fixture, so a driver made with these options must
        // not outlive it.
        options.hostLog = [this](const std::string& line) { m_hostLog.push_back(line); };
        return options;
    }
    // Joins all files of the log folder. Their order is that of the directory iterator, so the
    // text is fit for counting messages, not for checking their order across files.
    std::string Trace() {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(m_root.Path() / "D" / "KIV" / "log")) {
            std::ifstream in(entry.path());
            std::ostringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }
    // Goes on one character after each hit, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    testsupport::TestRoot m_root;
    // A member so that the folder is made right after the root and before a driver in a derived
    // fixture is constructed.
    const bool m_logFolder = std::filesystem::create_directories(m_root.Path() / "D" / "KIV" / "log");
    std::vector<std::string> m_hostLog;
};

TEST_F(TagControlTest, SimulatedChannelsAnswerFromTheFileWithoutBoard) {
    m_root.WriteFile("Data/Parameters/TagSimulation.ini",
                     "[Hopper_Tag_3]\nSimulation=1\n[Hopper_Tag_6]\nSimulation=1\nHopperId=42\nDeviceId=ABCD\n"
                     "[Hopper_Tag_7]\nSimulation=0\n");
    CTagControl tags(nullptr, Options());
    // Channel 7 has a section but Simulation=0, so it is not listed.
    EXPECT_EQ(tags.SimulatedChannels(), (std::vector<int>{3, 6}));
    EXPECT_EQ(m_hostLog.size(), 2u);

    TagCommandOutcome read = tags.SendReadTag(3, true);
    ASSERT_TRUE(read.IsOk());
    ASSERT_TRUE(read.answer);
    EXPECT_EQ(read.answer->TagEvent, TAG_EVENT_READ);
    EXPECT_EQ(read.answer->Result, TAG_RESULT_SUCCESS);
    // Channel 3 sets no fields of its own and gets the default serial 611E0000 with the example
    // content behind it.
    EXPECT_EQ(Hex({read.answer->Data, 20}), "611E0000" + kExampleContent);
    read = tags.SendReadTag(6, true);
    ASSERT_TRUE(read.IsOk());
    // HopperId 42 is 0x2A, stored with its low byte first after the four serial bytes.
    EXPECT_EQ(Hex({read.answer->Data, 8}), "611E00002A000000");
    // Offset 9 skips four bytes of serial, four of HopperId and the high byte of Time. "ABCD" is
    // cut to "ABC" and stored as "CBA".
    EXPECT_EQ(Hex({read.answer->Data + 9, 3}), "434241");  // DeviceID reversed, cut to three

    // A simulated write changes what the next read gives, in memory only.
    const std::vector<std::uint8_t> block = HexBytes(
        "01020304"
        "0A0B0C0D0E0F1011"
        "1213141500161718");
    // Four bytes of serial and sixteen of content, the size that SendWriteTag is given below.
    ASSERT_EQ(block.size(), 19u + 1);
    const TagCommandOutcome written = tags.SendWriteTag(3, block.data(), 20);
    EXPECT_TRUE(written.IsOk());
    ASSERT_TRUE(written.answer);
    EXPECT_EQ(written.answer->TagEvent, TAG_EVENT_WRITE);
    read = tags.SendReadTag(3, true);
    ASSERT_TRUE(read.IsOk());
    // Compares from offset 4, so only the content and not the serial is expected to follow the
    // write.
    EXPECT_EQ(Hex({read.answer->Data + 4, 16}), Hex({block.data() + 4, 16}));
    // A second driver loads the file afresh. It still gives the example content, so the write did
    // not reach the file.
    CTagControl reloaded(nullptr, Options());
    read = reloaded.SendReadTag(3, true);
    ASSERT_TRUE(read.answer);
    EXPECT_EQ(Hex({read.answer->Data + 4, 16}), kExampleContent);

    // Channels without simulation need the board, which was never started.
    EXPECT_EQ(tags.SendReadTag(7, true).status, EDriverStatus::Disconnected);
    EXPECT_FALSE(tags.CheckConnection());
    EXPECT_TRUE(tags.IsDisconnected());
}

class TagBoardTest : public TagControlTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_board.Running());
        // A set bit marks a channel as unusable: 0x05 blocks channels 0 and 2. It is sent before
        // Start because the polling done there already takes over the mask.
        m_board.Send("usable 0x05");
        ASSERT_TRUE(m_tags.Start(kTagCom, 9600));
    }
    void TearDown() override { EXPECT_EQ(m_board.Send("badframes"), "ok 0"); }

    // Reads with the expected status checked, and returns the outcome so that the caller can look
    // at the record.
    TagCommandOutcome Read(int index, EDriverStatus expected) {
        TagCommandOutcome outcome = m_tags.SendReadTag(index, true);
        EXPECT_EQ(outcome.status, expected) << index;
        return outcome;
    }

    // The simulator is built before the driver and so outlives it.
    BoardSimulator m_board{kTagCom, false};
    CTagControl m_tags{nullptr, Options()};
};

TEST_F(TagBoardTest, PollingMarksTheChannels) {
    // Start polls this board itself: the first frame is command 5 without data.
    EXPECT_EQ(m_board.Frames().front(), "0205050368");
    EXPECT_FALSE(m_tags.IsDisconnected());
    for (int channel = 0; channel < CTagControl::kChannels; ++channel)
        EXPECT_EQ(m_tags.IsReaderOk(channel), channel != 0 && channel != 2) << channel;
    m_board.Send("usable 0");
    // The new mask reaches the driver with the next polling, not when the board changes it.
    EXPECT_TRUE(m_tags.CheckConnection());
    EXPECT_TRUE(m_tags.IsReaderOk(0));
    // Each flag that changes is traced once: six at the start, two now.
    EXPECT_EQ(Count(Trace(), "UpdateTagReaderStatus - Reader"), 8);
}

// Indexes 8 and 9 are served by channels 5 and 2; index 3 is its own channel. Indexes -1 and 10
// are refused before anything is sent, so the frame count stays the same.
TEST_F(TagBoardTest, ReadsMapIndexesToChannels) {
    m_board.Send("usable 0");
    // Channel 2 is blocked by the setup, so the cleared mask must be polled before index 9 can be
    // read.
    ASSERT_TRUE(m_tags.CheckConnection());
    m_board.Send("tag 5 0x11111111 " + kExampleContent);
    m_board.Send("tag 2 0x22222222 " + kExampleContent);
    m_board.Send("tag 3 0x33333333 " + kExampleContent);
    const struct {
        int index;
        const char* serial;
        const char* frame;
    } cases[] = {{8, "11111111", "02060605"}, {9, "22222222", "02060602"}, {3, "33333333", "02060603036E"}};
    for (const auto& c : cases) {
        const TagCommandOutcome out = Read(c.index, EDriverStatus::Ok);
        ASSERT_TRUE(out.answer);
        EXPECT_EQ(out.answer->Result, TAG_RESULT_SUCCESS);
        EXPECT_EQ(Hex({out.answer->Data, 20}), std::string(c.serial) + kExampleContent);
        // Tests a prefix only: the first two rows leave out the end byte and the check.
        EXPECT_EQ(m_board.Frames().back().rfind(c.frame, 0), 0u) << c.index;
    }
    const std::size_t frames = m_board.Frames().size();
    for (int index : {-1, 10}) EXPECT_FALSE(Read(index, EDriverStatus::Refused).answer);
    EXPECT_EQ(m_board.Frames().size(), frames);
}

// The three rows are no tag at all, a tag whose serial is 0, and a tag with a serial whose first
// twelve content bytes are zero. The board answers each request, so the result is Refused and not
// a lost connection, and no record is given.
TEST_F(TagBoardTest, InvalidReadsAreTriedThreeTimes) {
    const struct {
        const char* setup;
    } cases[] = {
        {"notag 1"}, {"tag 1 0 000102030405060708090A0B0C0D0E0F"}, {"tag 1 7 00000000000000000000000001020304"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        m_board.Send(c.setup);
        const std::size_t before = m_board.Frames().size();
        // Answered three times, never with a valid tag.
        EXPECT_FALSE(Read(1, EDriverStatus::Refused).answer);
        EXPECT_EQ(m_board.Frames().size(), before + 3);
    }
    // An unusable channel is not asked at all.
    const std::size_t before = m_board.Frames().size();
    // Channel 0 is blocked by the mask from the setup: the status is Disconnected and no frame
    // goes out.
    EXPECT_FALSE(Read(0, EDriverStatus::Disconnected).answer);
    EXPECT_EQ(m_board.Frames().size(), before);
}

TEST_F(TagBoardTest, WritesGoToTheBoard) {
    const std::vector<std::uint8_t> block = HexBytes("44332211" + kExampleContent);
    TagCommandOutcome out = m_tags.SendWriteTag(1, block.data(), 20);
    EXPECT_TRUE(out.IsOk());
    ASSERT_TRUE(out.answer);
    EXPECT_EQ(out.answer->TagEvent, TAG_EVENT_WRITE);
    EXPECT_EQ(out.answer->Result, TAG_RESULT_SUCCESS);
    // The board holds the whole block, serial included, not just the content.
    EXPECT_EQ(m_board.Send("content 1"), "ok " + Hex(block));
    // The length 1A is 26: 5 framing bytes, the channel and the block of 20. Then come command 07
    // and channel 01.
    EXPECT_EQ(m_board.Frames().back().substr(0, 8), "021A0701");

    // The exchange is done, the write is not.
    m_board.Send("writestatus 0x57");
    out = m_tags.SendWriteTag(1, block.data(), 20);
    EXPECT_EQ(out.status, EDriverStatus::Refused);
    // A write that the board itself turns down still has a record, with the failure in it. The
    // refusals below are made by the driver and have none.
    ASSERT_TRUE(out.answer);
    EXPECT_EQ(out.answer->Result, TAG_RESULT_FAILURE);
    // 0 and 2 (also for 9) are unusable; -1 names no reader.
    const std::pair<int, EDriverStatus> refused[] = {{0, EDriverStatus::Disconnected},
                                                     {2, EDriverStatus::Disconnected},
                                                     {9, EDriverStatus::Disconnected},
                                                     {-1, EDriverStatus::Refused}};
    for (const auto& [index, status] : refused) {
        out = m_tags.SendWriteTag(index, block.data(), 20);
        EXPECT_EQ(out.status, status) << index;
        EXPECT_FALSE(out.answer) << index;
    }
}

// Each fault spoils one reply: the polling that meets it fails and the next one succeeds, so bad
// framing does not block the link for good.
TEST_F(TagBoardTest, RepliesWithBadFramingFailTheExchange) {
    for (const char* fault : {"stx", "len", "etx", "chk"}) {
        SCOPED_TRACE(fault);
        m_board.Send(std::string("corrupt ") + fault);
        EXPECT_FALSE(m_tags.CheckConnection());
        EXPECT_TRUE(m_tags.CheckConnection());
    }
    // A read is retried after a bad reply.
    m_board.Send("tag 1 0x5 " + kExampleContent);
    m_board.Send("corrupt chk");
    const std::size_t before = m_board.Frames().size();
    const TagCommandOutcome read = Read(1, EDriverStatus::Ok);
    ASSERT_TRUE(read.answer);
    EXPECT_EQ(read.answer->Result, TAG_RESULT_SUCCESS);
    // One request got the spoiled reply and the second the good one; the caller sees just the
    // success.
    EXPECT_EQ(m_board.Frames().size(), before + 2);
}

// A polling that is answered again clears the disconnected state, with no new Start.
TEST_F(TagBoardTest, BoardThatStopsAnsweringIsDisconnected) {
    m_board.Send("silent 1");
    EXPECT_FALSE(m_tags.CheckConnection());
    EXPECT_TRUE(m_tags.IsDisconnected());
    m_board.Send("silent 0");
    EXPECT_TRUE(m_tags.CheckConnection());
}

// Does not use TagBoardTest, whose driver is made before the test body runs: the setting has to be
// in the file before the driver is made and started. The same "corrupt chk" fails a polling under
// the default settings.
TEST_F(TagControlTest, ChecksOfRepliesCanBeTurnedOff) {
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[Rororoduz]\nVerifyReceivedChecks=0\n");
    BoardSimulator board(kTagCom, false);
    ASSERT_TRUE(board.Running());
    CTagControl tags(nullptr, Options());
    ASSERT_TRUE(tags.Start(kTagCom, 9600));
    board.Send("corrupt chk");
    EXPECT_TRUE(tags.CheckConnection());
}

}  // namespace
}  // namespace tagtest
