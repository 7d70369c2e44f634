// The checkout queue: its steps by kind and boxes in place, the token dump
// after the coin dump's end, the failures that drop their wait, the end's
// bookings before its receipts, and the checkout record.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "tests/Appli/SaleTestSupport.h"

namespace {

// Runs the checkout queue on fakes, with the test playing the part of the devices: Push starts a
// checkout, and StartNext then names the step that has just finished, until the queue is empty and
// the end is booked. The devices and the bookings write to one shared call list, which makes the
// order of dumps, bookings and receipts checkable. The last test leaves the queue aside and reads
// the bytes of a checkout record at their offsets.
class FakeCheckoutDevices : public ICheckoutDevices {
public:
    bool CoinDumpAllowed() override { return dumpAllowed; }
    // A box counts as out when its own alarm is in the set, or when boxesOut covers them all.
    bool BoxOutAlarm(std::int16_t alarm) override { return boxesOut || out.count(alarm) != 0; }
    bool ReleaseBox(int box) override {
        released.push_back(box);
        return true;
    }
    bool StartCoinDump() override {
        calls.push_back("coin dump");
        // A refused move also raises the error that CoinDumpError returns, and nothing in the fake
        // lowers it again, so the later result screen still shows it.
        if (!moveAccepted) coinError = true;
        return moveAccepted;
    }
    bool CoinDumpError() override { return coinError; }
    bool HasTokenDispenser() override { return tokenDispenser; }
    int DumpTokens() override {
        calls.push_back("token dump");
        // 0 accepts the token dump; the failing case uses 3.
        return tokenAnswer;
    }
    void ResetTokenTrash() override { calls.push_back("trash reset"); }
    bool dumpAllowed = true;
    bool boxesOut = false;
    std::set<std::int16_t> out;
    bool moveAccepted = true;
    bool coinError = false;
    bool tokenDispenser = true;
    int tokenAnswer = 0;
    std::vector<int> released;
    std::vector<std::string> calls;
};

class FakeCheckoutScreens : public ICheckoutScreens {
public:
    void ShowCheckout(int mode, const std::int32_t* block) override {
        shown.push_back("checkout " + std::to_string(mode));
        // A call without a block leaves the previous one in place, so lastBlock is the last block
        // really passed.
        if (block != nullptr) lastBlock.assign(block, block + CheckoutQueue::kBlockSize);
    }
    void ShowResult(int kind, bool coinError, bool tokenError) override {
        shown.push_back("result " + std::to_string(kind) + " " + std::to_string(coinError) + " " +
                        std::to_string(tokenError));
    }
    std::vector<std::string> shown;
    std::vector<std::int32_t> lastBlock;
};

class FakeBookings : public ICheckoutBookings {
public:
    // Takes the devices' call list and the counters by reference; both must outlive this object.
    explicit FakeBookings(std::vector<std::string>& calls, saletest::FakeCounters& counters)
        : m_calls(calls), m_counters(counters) {}
    void TraceLine(int, const std::string&) override {}
    void RelaunchAgentTimer() override { ++timerRelaunches; }
    std::int64_t Now() override { return now; }
    std::int32_t AgentId() override { return 77; }
    std::map<std::int32_t, std::int64_t> CheckoutRegisters() override { return registers; }
    void AddToHistory(const CheckoutHistoryRecord& record) override {
        m_calls.push_back("history");
        records.push_back(record);
    }
    void PrintTrashReset(std::int32_t countBefore) override {
        // The bookings are written when the receipts print.
        m_calls.push_back("trash receipt " + std::to_string(countBefore) + " counter " +
                          std::to_string(m_counters.Value(118)) + " time " + std::to_string(m_counters.Value(1010)));
    }
    void PrintCheckout() override { m_calls.push_back("checkout receipt"); }
    void CloseLogFiles() override { m_calls.push_back("log files"); }
    std::int64_t now = 1000;
    int timerRelaunches = 0;
    std::map<std::int32_t, std::int64_t> registers;
    std::vector<CheckoutHistoryRecord> records;

private:
    std::vector<std::string>& m_calls;
    saletest::FakeCounters& m_counters;
};

struct CheckoutBench {
    saletest::FakeCounters counters;
    FakeCheckoutDevices devices;
    FakeCheckoutScreens screens;
    // Member order matters here: the bookings refer to the devices' list and the counters, and the
    // queue below refers to all of these and to the command flag.
    FakeBookings bookings{devices.calls, counters};
    // Starts at 1, as if a command were running, so that a 0 later shows that the queue cleared
    // it.
    std::uint8_t commandInProgress = 1;
    CheckoutQueue queue{devices, screens, bookings, &counters, commandInProgress};
    std::vector<std::int32_t> Queue() const { return queue.Queue(); }
};

TEST(CheckoutQueueTest, WithoutTheTokenDispenserAndEveryBoxOutTheCheckoutEndsWithTheCoinDump) {
    CheckoutBench b;
    // With no box in place there is nothing to release or extract, so the coin dump's wait is the
    // only step.
    b.devices.boxesOut = true;
    (void)b.counters.Put(118, 12);
    (void)b.counters.Put(1010, 500);
    (void)b.counters.Put(53, 42);
    b.queue.Push(0);
    // The coin dump has already been started by Push; what is queued is the wait for its end.
    EXPECT_EQ(b.Queue(), (std::vector<std::int32_t>{CHECKOUT_COIN_DUMP_DONE}));
    EXPECT_TRUE(b.devices.released.empty());
    EXPECT_TRUE(b.queue.InProgress());
    EXPECT_TRUE(b.queue.Started());
    EXPECT_EQ(b.screens.shown, (std::vector<std::string>{"checkout 2"}));
    // The first entry is 3 while the coin dump runs. The second is 0 because kind 0 has no token
    // dump. The last six stand for the boxes, 1 when out and 2 when in place.
    EXPECT_EQ(b.screens.lastBlock, (std::vector<std::int32_t>{3, 0, 1, 1, 1, 1, 1, 1}));
    b.queue.StartNext(CHECKOUT_COIN_DUMP_DONE);
    EXPECT_TRUE(b.Queue().empty());
    EXPECT_FALSE(b.queue.InProgress());
    EXPECT_EQ(b.commandInProgress, 0);
    // Everything is booked before the first receipt, whose count is the one before the reset.
    EXPECT_EQ(b.devices.calls,
              (std::vector<std::string>{"coin dump", "trash reset", "history", "trash receipt 12 counter 0 time 1000",
                                        "checkout receipt", "log files"}));
    // Result 3 with both error flags at 0 is the end without a failure.
    EXPECT_EQ(b.screens.shown.back(), "result 3 0 0");
    // The previous checkout time, 500, moves from 1010 to 1009 before 1010 takes the current time,
    // 1000.
    EXPECT_EQ(b.counters.Value(1009), 500);
    EXPECT_EQ(b.counters.Value(1010), 1000);
    ASSERT_EQ(b.bookings.records.size(), 1u);
    // The transaction number comes from counter 53, set to 42 above.
    EXPECT_EQ(b.bookings.records[0].m_transactionNumber[0], 42u);
    EXPECT_EQ(b.bookings.records[0].m_agentId, 77);
    // The end runs once.
    b.queue.End();
    EXPECT_EQ(b.bookings.records.size(), 1u);
}

TEST(CheckoutQueueTest, TheTokenDumpStartsOnlyAfterTheCoinDumpsEndAndTheBoxesInPlaceAreReleased) {
    CheckoutBench b;
    b.devices.out = {62, 86, 123};  // banknote box, bill hopper 1, bill trash box out
    b.queue.Push(1);
    // Three of the six boxes are not out, so three are released at once and three extraction steps
    // close the queue.
    EXPECT_EQ(b.devices.released, (std::vector<int>{1, 11, 2}));
    EXPECT_EQ(b.Queue(),
              (std::vector<std::int32_t>{CHECKOUT_COIN_DUMP_DONE, CHECKOUT_START_TOKEN_DUMP, CHECKOUT_TOKEN_DUMP_DONE,
                                         CHECKOUT_COIN_BOX_EXTRACTION, CHECKOUT_BILL_HOPPER0_EXTRACTION,
                                         CHECKOUT_COIN_HOPPER0_EXTRACTION}));
    // The second entry is 4 while the token dump is still to come, and 2 once it has ended, as
    // checked further down. Boxes in place show 2, so three of the last six do.
    EXPECT_EQ(b.screens.lastBlock, (std::vector<std::int32_t>{3, 4, 2, 1, 2, 1, 1, 2}));
    EXPECT_EQ(b.devices.calls, (std::vector<std::string>{"coin dump"}));
    b.queue.StartNext(CHECKOUT_COIN_DUMP_DONE);
    // One call does two things: it removes the finished wait and runs the token dump's start step,
    // which needs no event of its own.
    EXPECT_EQ(b.devices.calls, (std::vector<std::string>{"coin dump", "token dump"}));
    b.queue.StartNext(CHECKOUT_TOKEN_DUMP_DONE);
    // The first two extractions leave the checkout running and show its screen again; the third
    // empties the queue and ends it.
    for (std::int32_t box : {CHECKOUT_COIN_BOX_EXTRACTION, CHECKOUT_BILL_HOPPER0_EXTRACTION}) {
        b.queue.StartNext(box);
        EXPECT_EQ(b.screens.shown.back(), "checkout 2");
        EXPECT_EQ(b.screens.lastBlock[0], 2);
        EXPECT_EQ(b.screens.lastBlock[1], 2);
    }
    EXPECT_TRUE(b.queue.InProgress());
    b.queue.StartNext(CHECKOUT_COIN_HOPPER0_EXTRACTION);
    EXPECT_FALSE(b.queue.InProgress());
    EXPECT_EQ(b.bookings.records.size(), 1u);
}

TEST(CheckoutQueueTest, AFailedStepDropsItsWaitAndTheCheckoutEndsOnTheErrorScreen) {
    struct Case {
        const char* name;
        int kind;
        bool moveAccepted;
        bool tokenDispenser;
        int tokenAnswer;
        const char* result;
    };
    // The result's two flags tell the failed part: coins first, tokens second. A missing dispenser
    // ends in the same way as a refused token dump.
    const Case cases[] = {
        {"refused coin move", 0, false, true, 0, "result 2 1 0"},
        {"no token dispenser", 1, true, false, 0, "result 2 0 1"},
        {"refused token dump", 1, true, true, 3, "result 2 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckoutBench b;
        b.devices.boxesOut = true;
        b.devices.moveAccepted = c.moveAccepted;
        b.devices.tokenDispenser = c.tokenDispenser;
        b.devices.tokenAnswer = c.tokenAnswer;
        // With the coin move refused, no wait is left in the queue, so Push itself goes through to
        // the end.
        b.queue.Push(c.kind);
        // The coin dump's end comes only when its move was taken.
        if (c.moveAccepted) b.queue.StartNext(CHECKOUT_COIN_DUMP_DONE);
        EXPECT_TRUE(b.Queue().empty());
        EXPECT_FALSE(b.queue.InProgress());
        EXPECT_EQ(b.screens.shown.back(), c.result);
        // A checkout that failed is still booked, once.
        EXPECT_EQ(b.bookings.records.size(), 1u);
    }
    // An error shown at a box's extraction stops the checkout there.
    CheckoutBench b;
    // Five alarms are set, which leaves just the coin box in place and so one extraction step
    // after the failed dump.
    b.devices.out = {62, 66, 86, 123, 64};
    b.devices.moveAccepted = false;
    b.queue.Push(0);
    EXPECT_EQ(b.Queue(), (std::vector<std::int32_t>{CHECKOUT_COIN_BOX_EXTRACTION}));
    // Set again so that the 0 checked below can come only from the extraction step.
    b.commandInProgress = 1;
    b.queue.StartNext(CHECKOUT_COIN_BOX_EXTRACTION);
    EXPECT_EQ(b.screens.shown.back(), "result 2 1 0");
    EXPECT_EQ(b.commandInProgress, 0);
}

TEST(CheckoutQueueTest, ARefusedDumpQueuesNothingAndASecondCheckoutWaitsForTheFirst) {
    CheckoutBench refused;
    refused.devices.dumpAllowed = false;
    refused.queue.Push(0);
    EXPECT_TRUE(refused.Queue().empty());
    EXPECT_TRUE(refused.devices.released.empty());
    // Result 4 is shown with no error flag: the dump was not allowed, so nothing was started and
    // no box was released.
    EXPECT_EQ(refused.screens.shown, (std::vector<std::string>{"result 4 0 0"}));
    EXPECT_EQ(refused.commandInProgress, 0);
    EXPECT_FALSE(refused.queue.InProgress());

    CheckoutBench twice;
    twice.queue.Push(0);
    const std::vector<std::int32_t> first = twice.Queue();
    // The second request has another kind, so the checks below would notice if it replaced the
    // kind, added steps or started a second dump.
    twice.queue.Push(1);
    EXPECT_EQ(twice.Queue(), first);
    EXPECT_FALSE(twice.queue.WithTokenDispenser());
    EXPECT_EQ(twice.devices.calls, (std::vector<std::string>{"coin dump"}));
}

TEST(CheckoutQueueTest, TwoCheckoutsLeaveTheFirstTimeIn1009AndTheSecondIn1010) {
    CheckoutBench b;
    b.devices.boxesOut = true;
    // The first round leaves 1000 in 1010; the second moves it to 1009 and writes 2000. Writing
    // 1010 first would leave 2000 in both. The same queue serves both rounds, so it must be ready
    // for a new Push after its end.
    for (const std::int64_t now : {1000, 2000}) {
        b.bookings.now = now;
        b.queue.Push(0);
        b.queue.StartNext(CHECKOUT_COIN_DUMP_DONE);
    }
    EXPECT_EQ(b.counters.Value(1009), 1000);
    EXPECT_EQ(b.counters.Value(1010), 2000);
    EXPECT_EQ(b.bookings.records.size(), 2u);
}

TEST(CheckoutQueueTest, TheRecordHoldsRegisterNAt8NThenTimeTransactionAndAgent) {
    // The values test the full width of a register: 3 << 40 does not fit in 32 bits, and -2 needs
    // its sign kept. Register 199 is the last one stored, and 200 and -1 lie just outside on
    // either side.
    const std::map<std::int32_t, std::int64_t> registers = {
        {0, 5}, {7, std::int64_t{3} << 40}, {199, -2}, {200, 9}, {-1, 9}};
    const CheckoutHistoryRecord record = MakeCheckoutRecord(registers, 1600000000u, (std::int64_t{1} << 32) + 53, 616);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    // Copies the bytes out, so the read depends neither on alignment nor on the field types of the
    // record.
    const auto at64 = [bytes](std::size_t offset) {
        std::int64_t value = 0;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    };
    const auto at32 = [bytes](std::size_t offset) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    };
    EXPECT_EQ(at64(0), 5);
    EXPECT_EQ(at64(8 * 7), std::int64_t{3} << 40);
    EXPECT_EQ(at64(8 * 199), -2);
    // The 200 registers take 200 x 8 = 1600 bytes, so the time starts here. Four zero bytes follow
    // it, which puts the 64-bit transaction number at 1608, a multiple of 8.
    EXPECT_EQ(at32(1600), 1600000000u);
    EXPECT_EQ(at32(1604), 0u);
    // The number is above 32 bits, so losing its upper half would give 53.
    EXPECT_EQ(at64(1608), (std::int64_t{1} << 32) + 53);
    EXPECT_EQ(at32(1616), 616u);
    EXPECT_EQ(at32(1620), 0u);
    // Registers 200 and over (and below 0) stay out of the record.
    for (std::size_t n = 0; n < 200; ++n) {
        // Registers missing from the map must read 0, so the record has to be cleared before the
        // known ones are filled in.
        if (n != 0 && n != 7 && n != 199) {
            EXPECT_EQ(at64(8 * n), 0) << n;
        }
    }
}

}  // namespace
