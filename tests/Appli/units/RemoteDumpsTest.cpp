// The central system's remote dumps on recording ports: what each command
// starts, and what is answered when.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/systemcontrol/RemoteDumps.h"

namespace {

// Device calls and answers go to separate lists, so the order within each is checked but not the
// order between them.
class Devices : public IRemoteDumpDevices, public IRemoteDumpAnswers {
public:
    // Store 4 would hold 40 coins here, yet the moves expected below carry 65535, so this count is
    // not what is passed on.
    std::int32_t StoreCoins(int store) override { return store * 10; }
    int MoveIntoBox(int interface, std::uint32_t store, std::uint32_t coins) override {
        calls.push_back("MoveIntoBox " + std::to_string(interface) + " " + std::to_string(store) + " " +
                        std::to_string(coins));
        return moveAnswer;
    }
    void RefreshHopperInformation() override { calls.push_back("Refresh"); }
    bool HasTokenDispenser() override { return dispenser; }
    int DumpTokens(int container) override {
        calls.push_back("DumpTokens " + std::to_string(container));
        return dumpAnswer;
    }
    void Answer(int command, int result) override { answers.emplace_back(command, result); }

    std::vector<std::string> calls;
    std::vector<std::pair<int, int>> answers;
    // 0 lets a move start; another value refuses it. dumpAnswer works the same way for the tokens.
    int moveAnswer = 0;
    int dumpAnswer = 0;
    bool dispenser = true;
};

using Answers = std::vector<std::pair<int, int>>;

TEST(RemoteDumpsTest, ACoinDumpRunsAloneUntilItsEndIsAnsweredAndARefusedOrBadOneStartsNothing) {
    Devices d;
    RemoteDumps dumps(RemoteDumpPorts{&d, &d, nullptr});
    // Stores 0 and 6 lie just outside the range. Each is answered 4 at once, but the return is
    // still kTaken; kBusy is kept for a dump already running.
    EXPECT_EQ(dumps.StartCoinDump(0), RemoteDumps::Start::kTaken);
    EXPECT_EQ(dumps.StartCoinDump(6), RemoteDumps::Start::kTaken);
    EXPECT_TRUE(d.calls.empty());
    EXPECT_EQ(dumps.StartCoinDump(4), RemoteDumps::Start::kTaken);
    EXPECT_TRUE(dumps.CoinDumpPending());
    EXPECT_EQ(dumps.MarkedStores()[4], 1);
    EXPECT_EQ(dumps.StartCoinDump(1), RemoteDumps::Start::kBusy);
    // A failed end frees the dump and clears the marks like a good one, but answers 2 and
    // refreshes nothing.
    dumps.CoinDumpEnded(false);
    EXPECT_FALSE(dumps.CoinDumpPending());
    EXPECT_EQ(dumps.MarkedStores(), RemoteDumps::Stores{});
    // A refused move is answered 2 straight away and leaves nothing pending, so no end has to
    // follow it.
    d.moveAnswer = 5;
    EXPECT_EQ(dumps.StartCoinDump(1), RemoteDumps::Start::kTaken);
    EXPECT_FALSE(dumps.CoinDumpPending());
    d.moveAnswer = 0;
    EXPECT_EQ(dumps.StartCoinDump(2), RemoteDumps::Start::kTaken);
    dumps.CoinDumpEnded(true);
    // Stores 4, 1 and 2 go out through interfaces 3, 5 and 6. The single Refresh belongs to the
    // last dump, the one that ended well.
    EXPECT_EQ(d.calls, (std::vector<std::string>{"MoveIntoBox 3 4 65535", "MoveIntoBox 5 1 65535",
                                                 "MoveIntoBox 6 2 65535", "Refresh"}));
    EXPECT_EQ(d.answers, (Answers{{38, 4}, {38, 4}, {38, 3}, {38, 2}, {38, 2}, {38, 1}}));
}

TEST(RemoteDumpsTest, ATokenDumpNamesItsContainerAndRunsAloneUntilItsEnd) {
    Devices d;
    RemoteDumps dumps(RemoteDumpPorts{&d, &d, nullptr});
    dumps.StartTokenDump(0);
    dumps.StartTokenDump(4);
    dumps.StartTokenDump(3);
    EXPECT_TRUE(dumps.TokenDumpPending());
    dumps.StartTokenDump(1);
    // The good end gives answer 1 and frees the dispenser, without which the next start would be
    // answered busy.
    dumps.TokenDumpEnded(true);
    dumps.StartTokenDump(2);
    dumps.TokenDumpEnded(false);
    d.dumpAnswer = 3;
    dumps.StartTokenDump(1);
    EXPECT_FALSE(dumps.TokenDumpPending());
    // A missing dispenser gets the same answer 2 as a refused dump, but DumpTokens is not called.
    d.dispenser = false;
    dumps.StartTokenDump(1);
    // Containers 3, 2 and 1 become -1, 1 and 0; the numbers 0 and 4 and the busy request for 1
    // never reach the device.
    EXPECT_EQ(d.calls, (std::vector<std::string>{"DumpTokens -1", "DumpTokens 1", "DumpTokens 0"}));
    EXPECT_EQ(d.answers, (Answers{{40, 4}, {40, 4}, {40, 3}, {40, 1}, {40, 2}, {40, 2}, {40, 2}}));
}

}  // namespace
