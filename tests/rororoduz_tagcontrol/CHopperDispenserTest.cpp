// The hopper dispenser board driver against the board simulator over a real pty.
#include <gtest/gtest.h>

#include <thread>

#include "rororoduz/src/hopperdispenser/CHopperDispenser.h"
#include "tests/rororoduz_tagcontrol/BoardSimulator.h"
#include "tests/support/TestRoot.h"

namespace tagtest {
namespace {

constexpr int kCom = 4;

// Without Start the timeout is the built-in 20000. A distribute then reports TimedOut with no
// record, where the tag reader driver in the same state reports Disconnected.
TEST(HopperDispenser, NeverStartedEveryDistributeFails) {
    testsupport::TestRoot root;
    CHopperDispenser board;
    EXPECT_EQ(board.GetDropCoinTimeoutMs(), 20000u);
    const TagCommandOutcome out = board.SendDistributeItem(1, 3);
    EXPECT_EQ(out.status, EDriverStatus::TimedOut);
    EXPECT_FALSE(out.answer);
    EXPECT_FALSE(board.CheckConnection());
}

// Start replaces the built-in 20000 by 30000 when no file gives a value. A second Start on the
// same object reads the file again, so a changed setting takes effect without a new driver.
TEST(HopperDispenser, DropCoinTimeoutIsReadAtStart) {
    testsupport::TestRoot root;
    BoardSimulator simulator(kCom, true);
    ASSERT_TRUE(simulator.Running());
    CHopperDispenser board;
    ASSERT_TRUE(board.Start(kCom, 9600));
    EXPECT_EQ(board.GetDropCoinTimeoutMs(), 30000u);
    root.WriteFile("Configuration/Application/Rororoduz.ini", "[Rororoduz]\nDropCoinTimeout=4500\n");
    ASSERT_TRUE(board.Start(kCom, 9600));
    EXPECT_EQ(board.GetDropCoinTimeoutMs(), 4500u);
    // A wait out of range falls back (below 1 ms: the default; above an hour: an hour).
    for (const auto& [value, used] :
         {std::pair{"-1", 30000u}, std::pair{"0", 30000u}, std::pair{"99999999", 3600000u}}) {
        root.WriteFile("Configuration/Application/Rororoduz.ini", std::string("[Rororoduz]\nDropCoinTimeout=") + value);
        ASSERT_TRUE(board.Start(kCom, 9600));
        EXPECT_EQ(board.GetDropCoinTimeoutMs(), used) << value;
    }
}

class HopperBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_simulator.Running());
        ASSERT_TRUE(m_board.Start(kCom, 9600));
    }
    // Closes each test with the simulator's own count of malformed requests, which must still be
    // zero.
    void TearDown() override { EXPECT_EQ(m_simulator.Send("badframes"), "ok 0"); }

    // Declaration order matters: the root must exist before the simulator opens its COM port
    // there, and it is destroyed last, after the driver and the simulator.
    testsupport::TestRoot m_root;
    BoardSimulator m_simulator{kCom, true};
    CHopperDispenser m_board;
};

// The rows run in order against stock that the board keeps. Hopper 1 starts with 10 and gives 4,
// so 6 are left: "040601". Hopper 2 holds 2 when 5 are asked for, so both are given and the
// command is still refused: "020002".
TEST_F(HopperBoardTest, DistributeStatusTable) {
    m_simulator.Send("hopper 1 10");
    m_simulator.Send("hopper 2 2");
    m_simulator.Send("hopper 3 0");
    const struct {
        const char* setup;
        int hopper;
        std::uint8_t count;
        EDriverStatus status;
        std::uint32_t recordResult;  // with a record
        const char* data;            // the three result bytes: given, left, hopper code; none without a record
    } cases[] = {
        {"", 1, 4, EDriverStatus::Ok, TAG_RESULT_SUCCESS, "040601"},
        {"", 2, 5, EDriverStatus::Refused, TAG_RESULT_HOPPER_FAULT, "020002"},                  // 0x11: too few items
        {"shortstatus 0x81", 3, 1, EDriverStatus::Refused, TAG_RESULT_HOPPER_FAULT, "000003"},  // 0x81: jammed
        {"", 4, 1, EDriverStatus::Refused, 0, nullptr},  // hopper 4 goes as code 0, which the board refuses
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hopper);
        if (*c.setup) m_simulator.Send(c.setup);
        const TagCommandOutcome out = m_board.SendDistributeItem(c.hopper, c.count);
        EXPECT_EQ(out.status, c.status);
        // A refusal may come with or without a record: hoppers 2 and 3 report what they gave,
        // hopper 4 gives no record at all.
        ASSERT_EQ(out.answer.has_value(), c.data != nullptr);
        if (!out.answer) continue;
        EXPECT_EQ(out.answer->TagEvent, TAG_EVENT_DISTRIBUTE);
        EXPECT_EQ(out.answer->Result, c.recordResult);
        // Six hex digits and the terminator.
        char hex[7];
        std::snprintf(hex, sizeof(hex), "%02X%02X%02X", out.answer->Data[0], out.answer->Data[1], out.answer->Data[2]);
        EXPECT_STREQ(hex, c.data);
    }
    const auto frames = m_simulator.Frames();
    // Four commands make four frames, so Start itself sends nothing to this board and frames[n]
    // belongs to row n.
    ASSERT_EQ(frames.size(), 4u);
    // Start 02, length 07, command 08, hopper 02, count 05, end 03, check 53. In frames[3] the
    // byte after the command is 00 although hopper 4 was asked for, and the count 01 follows it.
    EXPECT_EQ(frames[1], "02070802050353");
    EXPECT_EQ(frames[3].substr(0, 10), "0207080001");
}

// The first command keeps the link busy while the board holds back its answer. The second one
// gives up waiting for the link and marks the board disconnected. The late success of the first
// does not clear that mark; the next good polling does.
TEST_F(HopperBoardTest, LockTimeOutMarksTheBoardDisconnectedUntilAPolling) {
    EXPECT_TRUE(m_board.CheckConnection());
    m_simulator.Send("hold 1");
    std::thread first([&] { EXPECT_TRUE(m_board.SendDistributeItem(1, 1).IsOk()); });
    // The polling above is frame one and the distribute of the thread is frame two. Waiting for
    // both makes sure that the thread owns the link before the second command competes for it.
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_simulator.Frames().size() == 2; }));
    const TagCommandOutcome out = m_board.SendDistributeItem(1, 1);
    EXPECT_EQ(out.status, EDriverStatus::Disconnected);
    EXPECT_FALSE(out.answer);
    EXPECT_FALSE(m_board.IsConnected());
    // The hold is lifted before the join, so that the first command can still get its answer and
    // end with Ok.
    m_simulator.Send("hold 0");
    first.join();
    EXPECT_FALSE(m_board.IsConnected());
    EXPECT_TRUE(m_board.CheckConnection());
    EXPECT_TRUE(m_board.IsConnected());
}

TEST_F(HopperBoardTest, PollingFollowsTheBoard) {
    m_simulator.Send("silent 1");
    EXPECT_FALSE(m_board.CheckConnection());
    m_simulator.Send("silent 0");
    // Unlike "silent", which lasts until it is switched off, "corrupt" spoils one reply: the first
    // polling fails and the next passes with no command in between.
    m_simulator.Send("corrupt etx");
    EXPECT_FALSE(m_board.CheckConnection());
    EXPECT_TRUE(m_board.CheckConnection());
}

}  // namespace
}  // namespace tagtest
