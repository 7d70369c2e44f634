// The coin dump of the change module: the store keyed or chosen on the
// classic screen, the stores dumped one after the other, the surplus booked
// by coin value, a refused move, a cancel and the screens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Appli/src/maintenance/checkout/CoinDump.h"
#include "mmi/MMICodes.h"
#include "tests/Appli/SaleTestSupport.h"

namespace {

// Plays the cash service of the dump: moves are written down and answered at once, while their
// completion is left to the test, which sends the report events itself. That gap lets a test look
// at the dump while a store is still being emptied.
class FakeDumpCash : public ICoinDumpCash {
public:
    // Keeps interface, entry and coins in that order. An answer of 0 lets the dump run on; the
    // tests use other values as a refusal.
    int MoveIntoBox(int interfaceNumber, std::uint32_t entry, std::uint32_t coins) override {
        moves.push_back({interfaceNumber, static_cast<int>(entry), static_cast<int>(coins)});
        return moveAnswer;
    }
    void RefreshHopperInformation() override { ++refreshes; }
    // Only vault 5 holds coins, 100 by default. This is the stock against which the surplus of
    // recycler 1 is worked out.
    bool VaultContent(int vault, std::int32_t& coinValue, std::int32_t& coinCount) override {
        coinValue = 10;
        coinCount = vault == 5 ? recycler1 : 0;
        return true;
    }
    int ReinitChangeModule() override { return 0; }
    bool CoinSelectorAlarm() override { return selectorAlarm; }
    std::vector<std::vector<int>> moves;
    int moveAnswer = 0;
    int refreshes = 0;
    std::int32_t recycler1 = 100;
    bool selectorAlarm = false;
};

// Keeps each shown panel as six numbers: four counts, then the mode at index 4 and the entry at
// index 5, which is where the tests look.
class FakeDumpScreens : public ICoinDumpScreens {
public:
    void ShowCoinDump(int count1, int count2, int count3, int count4, int mode, int entry) override {
        shown.push_back({count1, count2, count3, count4, mode, entry});
    }
    void SendGrid(const MMIMaintGridMsg&) override { ++grids; }
    // Only counts the request. The start is not delivered to the dump, so a test has to send
    // E_DUMP_COIN_DRUM itself, or leave it out to keep the key pending.
    void PostStartOfDump() override { ++posted; }
    std::vector<std::vector<int>> shown;
    int grids = 0;
    int posted = 0;
};

// Holds the timer as a flag and not as a count, so the tests see whether it is armed at the end
// and not how often it was restarted.
class FakeDumpHost : public ICoinDumpHost {
public:
    void TraceLine(int, const std::string& text) override { lines.push_back(text); }
    void RelaunchAgentTimer() override { timerArmed = true; }
    void DisarmAgentTimer() override { timerArmed = false; }
    void ReportCoins(int position, std::int32_t count) override { reports.push_back({position, count}); }
    void PrintDumpMore(const DumpMoreReceipt& receipt) override { receipts.push_back(receipt); }
    void RecalculateGlobalAmount() override { ++recalculations; }
    std::vector<std::string> lines;
    bool timerArmed = false;
    std::vector<std::pair<int, int>> reports;
    std::vector<DumpMoreReceipt> receipts;
    int recalculations = 0;
};

// A fresh dump with its fakes for each case, already begun. The counters are filled before Begin,
// so the dump starts with stock in one recycler and one hopper.
struct DumpBench {
    DumpBench() {
        (void)counters.Put(607, 100);  // recycler 1
        (void)counters.Put(601, 40);   // hopper 1
        dump.Begin();
    }
    // A key typed on the dump screen and the start of the dump it posts.
    void Key(const std::string& typed) {
        (void)dump.TreatScreenEvent(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), nullptr, typed);
        // The count is never reset, so Key can be used once on a bench. When this fails, only Key
        // returns: the dump is not started, but the calling test goes on.
        ASSERT_EQ(screens.posted, 1);
        (void)dump.TreatScreenEvent(E_DUMP_COIN_DRUM, nullptr, "");
    }
    // Builds a report with the given vault and total; coin counts that are not given stay zero.
    static RororoduzMoveIntoBoxReport Report(std::uint32_t vault, std::uint32_t moved,
                                             std::array<std::uint32_t, 4> coins = {}) {
        RororoduzMoveIntoBoxReport report;
        report.cmdState = 1;
        report.vault = vault;
        report.moved = moved;
        // The size copied is that of the target, so the report's rest must not be larger than the
        // four 32-bit counts.
        std::memcpy(report.rest, coins.data(), sizeof report.rest);
        return report;
    }
    saletest::FakeCounters counters;
    FakeDumpCash cash;
    FakeDumpScreens screens;
    FakeDumpHost host;
    // Declared last, so that it is built after the parts it points to and destroyed before them.
    CoinDump dump{&cash, &counters, &screens, host};
};

TEST(CoinDumpTest, TheKeyedStoreIsDumpedThroughItsInterface) {
    struct Case {
        const char* typed;
        std::vector<std::vector<int>> moves;
        std::int32_t result;
        int entryShown;
    };
    // The moves read interface, entry, coins: entry 3 goes through interface 2 and entry 5 through
    // interface 5. The interface is therefore not simply the entry's number.
    const Case cases[] = {
        {"3", {{2, 3, 65535}}, COIN_DUMP_RUNNING, 3},
        // Store 5 is dumped even though it holds no coins.
        {"5", {{5, 5, 65535}}, COIN_DUMP_RUNNING, 5},
        // Nothing selected: the dump ends at once.
        {"9", {}, COIN_DUMP_ENDED, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        DumpBench bench;
        ASSERT_TRUE(bench.host.timerArmed);
        bench.Key(c.typed);
        EXPECT_EQ(bench.cash.moves, c.moves);
        EXPECT_EQ(bench.dump.Result(), c.result);
        // Begin armed the timer. It stays armed while a store is being dumped and is disarmed as
        // soon as the dump has ended, even when nothing was moved.
        EXPECT_EQ(bench.host.timerArmed, c.result == COIN_DUMP_RUNNING);
        // Stops the test before back() would be called on an empty list.
        ASSERT_FALSE(bench.screens.shown.empty());
        EXPECT_EQ(bench.screens.shown.back()[5], c.entryShown);
        if (c.entryShown == -1) {
            EXPECT_EQ(bench.screens.shown.back()[4], 0);
        }
    }
}

// The surplus is what was moved beyond the 100 held: 120 moved gives 20, 100 moved gives none.
// With face value 10 the 20 coins go to counter 736. With face value 2 that counter stays 0, yet
// the receipt is still printed with the same 20.
TEST(CoinDumpTest, ASurplusIsBookedByItsCoinValueAndPrintedOnce) {
    struct Case {
        std::uint32_t moved;
        std::int32_t face;
        std::int64_t counter736;
        std::size_t receipts;
    };
    // Recycler 1 held 100 by the cash service.
    const Case cases[] = {{120, 10, 20, 1}, {100, 10, 0, 0}, {120, 2, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        DumpBench bench;
        (void)bench.counters.Put(701, c.face);
        bench.Key("1");
        ASSERT_EQ(bench.cash.moves, (std::vector<std::vector<int>>{{5, 1, 65535}}));
        // The report carries the total and the same number as its first coin count.
        bench.dump.TreatCashEvent(RORORODUZ_EVT_USERTYPE_HOPPER_MOVEINTOBOX, true,
                                  DumpBench::Report(1, c.moved, {c.moved, 0, 0, 0}));
        EXPECT_EQ(bench.counters.Value(736), c.counter736);
        EXPECT_EQ(bench.host.receipts.size(), c.receipts);
        EXPECT_EQ(bench.host.reports.size(), c.receipts);
        EXPECT_EQ(bench.dump.Marks()[1], COIN_DUMP_DONE);
        EXPECT_EQ(bench.dump.Result(), COIN_DUMP_ENDED);
        // The global amount is worked out again once per dump, with or without a surplus.
        EXPECT_EQ(bench.host.recalculations, 1);
        if (c.receipts == 1) {
            EXPECT_EQ(bench.host.receipts[0].dumpMore, 20);
            EXPECT_EQ(bench.host.receipts[0].faceValue, c.face);
            // The coins reported at position 0 are all those moved, 120, and not just the surplus
            // of 20.
            EXPECT_EQ(bench.host.reports[0], (std::pair<int, int>{0, static_cast<int>(c.moved)}));
        }
    }
}

// Three reports that must book nothing: vaults 9 and 8, and one without data. The first claims 500
// coins against 100 held, so a booking under any store would be seen in the counters or receipts.
TEST(CoinDumpTest, AReportOfAVaultOutOfRangeOrWithoutItsDataBooksNothing) {
    DumpBench bench;
    (void)bench.counters.Put(701, 10);
    bench.Key("1");
    bench.dump.TreatCashEvent(RORORODUZ_EVT_USERTYPE_HOPPER_MOVEINTOBOX, true, DumpBench::Report(9, 500, {500}));
    bench.dump.TreatCashEvent(RORORODUZ_EVT_USERTYPE_MOVEINTOBOX_REPORT, true, DumpBench::Report(8, 5, {5}));
    bench.dump.TreatCashEvent(RORORODUZ_EVT_USERTYPE_MOVEINTOBOX_REPORT, true, std::nullopt);
    // Looks at the whole group of counters, so a booking under another coin value would not go
    // unnoticed.
    for (int counter = 734; counter <= 738; ++counter) EXPECT_EQ(bench.counters.Value(counter), 0);
    EXPECT_TRUE(bench.host.receipts.empty());
    EXPECT_TRUE(bench.host.reports.empty());
    // The dump itself went on: the store is done.
    EXPECT_EQ(bench.dump.Marks()[1], COIN_DUMP_DONE);
}

TEST(CoinDumpTest, TheStoresOfTheClassicScreenAreDumpedOneAfterTheOther) {
    DumpBench bench;
    MMIAnswerRecord record;
    // The record is filled by byte offset: the seven selections from byte 32 and the eight counts
    // from byte 152. Selections start at entry 1, so index 0 is entry 1 and index 2 is entry 3;
    // the counts carry an unused place 0, so index 1 is entry 1.
    auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
    const std::int32_t selections[7] = {1, 0, 1, 0, 0, 0, 0};  // entries 1 and 3
    const std::int32_t counts[8] = {0, 100, 0, 40, 0, 0, 0, 0};
    std::memcpy(bytes + 32, selections, sizeof selections);
    std::memcpy(bytes + 152, counts, sizeof counts);
    (void)bench.dump.TreatScreenEvent(E_DUMP_COIN_DRUM, &record, "");
    EXPECT_EQ(bench.cash.moves, (std::vector<std::vector<int>>{{5, 1, 65535}}));
    // The success flag alone moves the dump on to the next store; the report's data is not needed
    // for that.
    bench.dump.TreatCashEvent(RORORODUZ_EVT_USERTYPE_HOPPER_MOVEINTOBOX, true, std::nullopt);
    EXPECT_EQ(bench.cash.moves.back(), (std::vector<int>{2, 3, 65535}));
    // A failed report marks the store and the dump goes on to its end with result 2.
    bench.dump.TreatCashEvent(RORORODUZ_EVT_USERTYPE_HOPPER_MOVEINTOBOX, false, std::nullopt);
    EXPECT_EQ(bench.dump.Marks()[3], COIN_DUMP_FAILED);
    EXPECT_TRUE(bench.dump.Error());
    EXPECT_EQ(bench.dump.Result(), COIN_DUMP_ENDED_WITH_FAILURE);
    // The hopper information is refreshed once for the whole dump and not after each store.
    EXPECT_EQ(bench.cash.refreshes, 1);
}

TEST(CoinDumpTest, ARefusedMoveEndsTheDumpAndACancelWhileDumpingLetsTheStoreFinish) {
    DumpBench refused;
    // The refusal is answered within the move call, so the first bench reaches its end during Key,
    // with no cash event.
    refused.cash.moveAnswer = 3;
    refused.Key("1");
    EXPECT_EQ(refused.dump.Marks()[1], COIN_DUMP_FAILED);
    EXPECT_EQ(refused.dump.Result(), COIN_DUMP_ENDED_WITH_FAILURE);
    EXPECT_FALSE(refused.host.timerArmed);
    EXPECT_EQ(refused.screens.shown.back()[4], COIN_DUMP_FAILED);

    DumpBench cancelled;
    cancelled.Key("1");
    (void)cancelled.dump.TreatScreenEvent(E_CANCEL, nullptr, "");
    // The cancel changes the result only. The store keeps its dumping mark and the timer stays
    // armed, because the move already under way still has to report.
    EXPECT_EQ(cancelled.dump.Result(), COIN_DUMP_CANCELLED_WHILE_DUMPING);
    EXPECT_TRUE(cancelled.host.timerArmed);
    EXPECT_EQ(cancelled.dump.Marks()[1], COIN_DUMP_DUMPING);
}

TEST(CoinDumpTest, EscapeShowsThePanelAgainThenLeavesAndWaitsWhileAKeyIsPending) {
    DumpBench bench;
    bench.Key("9");
    CoinDump::ScreenAnswer answer = bench.dump.TreatScreenEvent(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD), nullptr, "");
    EXPECT_EQ(answer.result, 0);
    // The first escape after an ended dump stays on the screen with result 0 and draws the panel
    // from the stock: 100 for the recycler in the first place, 40 for the hopper in the third,
    // mode 0. Only the second escape gives result 77 and the next state.
    EXPECT_EQ(bench.screens.shown.back(), (std::vector<int>{100, 0, 40, 0, 0, 1}));
    answer = bench.dump.TreatScreenEvent(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD), nullptr, "");
    EXPECT_EQ(answer.result, 77);
    EXPECT_EQ(answer.nextState, 189);

    // Here the key has posted its start but the start has not been treated yet. An escape in
    // between neither leaves nor redraws, so the count of shown panels stays the same.
    DumpBench pending;
    (void)pending.dump.TreatScreenEvent(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), nullptr, "2");
    const std::size_t shown = pending.screens.shown.size();
    answer = pending.dump.TreatScreenEvent(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD), nullptr, "");
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(pending.screens.shown.size(), shown);
    // A text without a number changes nothing.
    (void)pending.dump.TreatScreenEvent(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), nullptr, "x");
    // Still the one start posted by "2".
    EXPECT_EQ(pending.screens.posted, 1);
}

// The checkout starts without a key or a posted event, and the panel is never redrawn. With the
// stock of this bench a single move, of entry 5, is made, and its successful report is enough to
// end the dump.
TEST(CoinDumpTest, TheCheckoutDumpsEveryStoreBehindItsOwnScreen) {
    DumpBench bench;
    const std::size_t shown = bench.screens.shown.size();
    EXPECT_TRUE(bench.dump.StartCheckoutDump());
    EXPECT_EQ(bench.cash.moves, (std::vector<std::vector<int>>{{5, 5, 65535}}));
    bench.dump.TreatCashEvent(RORORODUZ_EVT_USERTYPE_HOPPER_MOVEINTOBOX, true, std::nullopt);
    EXPECT_TRUE(bench.dump.IsOver());
    EXPECT_FALSE(bench.dump.Error());
    EXPECT_EQ(bench.screens.shown.size(), shown);

    DumpBench refused;
    refused.cash.moveAnswer = 7;
    // The refusal is known at once: the start itself returns false and the error is set, without
    // waiting for a report.
    EXPECT_FALSE(refused.dump.StartCheckoutDump());
    EXPECT_TRUE(refused.dump.Error());
}

}  // namespace
