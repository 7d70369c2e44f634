/*
 * Checks a store of 64-bit counters with indexes 0 to 1999, its saved copies and the counters that
 * measure durations. Changes go to memory and are written to disk when the caller asks for it or
 * on Stop, and Start reads them back. UpdateDurationCounters turns the time since a start counter
 * into whole minutes on a matching total, so the tests set a start in the past or shift the clock.
 * Return codes used here are 0 for success, 2 for a bad index, 35 for a value too large for a
 * 32-bit read and 36 for an overflow.
 */
#include "Data/CMaintenanceCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "platform/Clock.h"
#include "tests/Data/DataLayerTestSupport.h"

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Reads the same shiftable clock as the counters, so expected times move along with ShiftBy.
std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(platform::Now().time_since_epoch()).count();
}

// The root member is constructed before the constructor body runs, so the folder exists when the
// context folders are set up. The destructor removes clock shifts even after a failed assertion.
class MaintenanceCounterTest : public ::testing::Test {
protected:
    MaintenanceCounterTest() { datatest::UseContextFolders(); }
    ~MaintenanceCounterTest() override { platform::ResetClockOffsets(); }

    // Reads through the 64-bit getter, as the 32-bit one would refuse large values. A failed read
    // marks the test and yields 0.
    std::int64_t Value(CMaintenanceCounter& counters, int index) {
        std::int64_t value = 0;
        EXPECT_EQ(counters.GetValue64(index, value), 0);
        return value;
    }

    testsupport::TestRoot root;
};

enum class EOp { Set32, Set64, Add32, Add64, Get32 };

// The initial value always goes into counter 0, while the index is the one operated on. Rows with
// a bad index thus also show that counter 0 stays as it was.
struct SCase {
    const char* name;
    std::int64_t initial;
    EOp op;
    int index;
    std::int64_t argument;
    int expected;
    std::int64_t stored;  // counter 0 afterwards (or the 32-bit read)
};

TEST_F(MaintenanceCounterTest, OperationTable) {
    // The rows sit on both sides of each limit. Adding 1 at the maximum gives 36 and keeps the
    // value, while adding -1 there works. For 32-bit reads -2147483648 still fits and -2147483649
    // gives 35.
    const SCase cases[] = {
        {"set -1 widens with sign", 0, EOp::Set32, 0, -1, 0, -1},
        {"set64 large", 0, EOp::Set64, 0, 4294967296LL, 0, 4294967296LL},
        {"add at max overflows", kMax, EOp::Add32, 0, 1, 36, kMax},
        {"add -1 at max", kMax, EOp::Add32, 0, -1, 0, kMax - 1},
        {"add -1 at min overflows", kMin, EOp::Add64, 0, -1, 36, kMin},
        {"add 0 at min", kMin, EOp::Add64, 0, 0, 0, kMin},
        {"add64 negative", 5, EOp::Add64, 0, -7, 0, -2},
        {"32-bit read of -1", -1, EOp::Get32, 0, 0, 0, -1},
        {"32-bit read of 2^32", 4294967296LL, EOp::Get32, 0, 0, 35, 0},
        {"32-bit read of int min", -2147483648LL, EOp::Get32, 0, 0, 0, -2147483648LL},
        {"32-bit read below int min", -2147483649LL, EOp::Get32, 0, 0, 35, 0},
        {"set index 2000", 0, EOp::Set32, 2000, 1, 2, 0},
        {"set64 index -1", 0, EOp::Set64, -1, 1, 2, 0},
        {"add index 2000", 0, EOp::Add32, 2000, 1, 2, 0},
        {"add64 index -1", 0, EOp::Add64, -1, 1, 2, 0},
        {"get index 2000", 0, EOp::Get32, 2000, 0, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row, not started and with saving off, so rows touch no file and
        // cannot affect each other.
        CMaintenanceCounter counters(7);
        ASSERT_EQ(counters.SetValue64(0, c.initial, false), 0);
        int result = -1;
        switch (c.op) {
            case EOp::Set32:
                result = counters.SetValue(c.index, static_cast<std::int32_t>(c.argument), false);
                break;
            case EOp::Set64:
                result = counters.SetValue64(c.index, c.argument, false);
                break;
            case EOp::Add32:
                result = counters.Add(c.index, static_cast<std::int32_t>(c.argument), false);
                break;
            case EOp::Add64:
                result = counters.Add64(c.index, c.argument, false);
                break;
            case EOp::Get32: {
                // A marker value: a failed read must leave the caller's variable alone, so 77 has
                // to be still there.
                std::int32_t read = 77;
                result = counters.GetValue(c.index, read);
                EXPECT_EQ(read, result == 0 ? static_cast<std::int32_t>(c.stored) : 77) << "out value";
                break;
            }
        }
        EXPECT_EQ(result, c.expected);
        if (c.op != EOp::Get32) {
            EXPECT_EQ(Value(counters, 0), c.stored);
        }
        std::int64_t untouched = 0;
        // 2000 is the first index past the end and -1 the last one before the start, so both
        // bounds are tested in every row.
        EXPECT_EQ(counters.GetValue64(2000, untouched), 2);
        EXPECT_EQ(counters.GetValue64(-1, untouched), 2);
    }
}

TEST_F(MaintenanceCounterTest, DefaultsAndSaveBeforeStart) {
    CMaintenanceCounter counters(7);
    // Counter 105 starts at 1, unlike its neighbour 104, even before any context has been opened.
    EXPECT_EQ(Value(counters, 105), 1);
    EXPECT_EQ(Value(counters, 104), 0);
    // No context copy is open yet: the change stays in memory.
    EXPECT_EQ(counters.SetValue(3, 9, true), 1);
    EXPECT_EQ(Value(counters, 3), 9);
}

TEST_F(MaintenanceCounterTest, PersistsAcrossRestartAndClearsStartTimes) {
    {
        // The block ends the first object's life before the second one opens the same context, as
        // in a restart.
        CMaintenanceCounter counters(7);
        EXPECT_EQ(counters.Start(), 0);
        EXPECT_EQ(Value(counters, 105), 1);
        EXPECT_EQ(counters.SetValue64(1999, 123456789012LL, true), 0);
        EXPECT_EQ(counters.Add(1, 1, true), 0);
        EXPECT_EQ(counters.SetValue(746, 1000, false), 0);
        EXPECT_EQ(counters.SetValue(105, 0, false), 0);
        EXPECT_EQ(counters.Stop(), 0);  // saves what was left in memory
    }
    CMaintenanceCounter counters(7);
    EXPECT_EQ(counters.Start(), 0);
    EXPECT_EQ(Value(counters, 1999), 123456789012LL);
    EXPECT_EQ(Value(counters, 1), 1);
    // The stored 0 wins over the default of 1, so defaults must not be applied again when a
    // context is found.
    EXPECT_EQ(Value(counters, 105), 0);
    // These hold start times and are cleared by Start, even though Stop saved 1000 in 746.
    // Otherwise the time the program was off would be counted.
    for (int start : {746, 22, 17, 810, 769, 224, 36}) EXPECT_EQ(Value(counters, start), 0) << start;
}

TEST_F(MaintenanceCounterTest, CorruptContextIsRecreatedFromDefaults) {
    {
        CMaintenanceCounter counters(7);
        ASSERT_EQ(counters.Start(), 0);
        ASSERT_EQ(counters.SetValue(5, 5, true), 0);
    }
    // Both copies are damaged, so neither can supply the counters and Start has to fall back to
    // the defaults.
    root.WriteFile("Data/Context/MaintenaceCounter.dat", "garbage");
    root.WriteFile("D/KIV/Data/MaintenaceCounter.dat", "garbage");
    CMaintenanceCounter counters(7);
    EXPECT_EQ(counters.Start(), 0);  // the forced open's result
    EXPECT_EQ(Value(counters, 5), 0);
    EXPECT_EQ(Value(counters, 105), 1);
}

TEST_F(MaintenanceCounterTest, DurationsRollWholeMinutesAndKeepTheRest) {
    CMaintenanceCounter counters(7);
    ASSERT_EQ(counters.Start(), 0);
    const std::int64_t now = NowSeconds();
    // 150 seconds make two whole minutes: the total in 743 goes from 10 to 12 and the start moves
    // on by 120 seconds, to 30 seconds ago.
    counters.SetValue64(746, now - 150, false);
    counters.SetValue64(743, 10, false);
    counters.SetValue64(118, 4242, false);
    counters.UpdateDurationCounters();
    EXPECT_EQ(Value(counters, 743), 12);
    // The 30 seconds short of a minute stay in the running span.
    EXPECT_NEAR(static_cast<double>(Value(counters, 746)), static_cast<double>(now - 30), 2.0);
    // The same update also copies counter 118 into 172.
    EXPECT_EQ(Value(counters, 172), 4242);

    // The 30 seconds kept plus these 31 make 61, enough for one more minute. Had the rest been
    // dropped, the total would stay at 12.
    platform::ShiftBy(std::chrono::seconds(31));
    counters.UpdateDurationCounters();
    EXPECT_EQ(Value(counters, 743), 13);  // 181 s in all
}

TEST_F(MaintenanceCounterTest, ClockSteppedBackAddsNothingAndRestartsTheSpan) {
    CMaintenanceCounter counters(7);
    ASSERT_EQ(counters.Start(), 0);
    const std::int64_t now = NowSeconds();
    counters.SetValue64(22, now - 600, false);
    counters.SetValue64(21, 3, false);
    // The start is now 3000 seconds in the future, so the span is negative. Nothing may be
    // subtracted from the total, and the start is set to the new current time.
    platform::ShiftBy(std::chrono::seconds(-3600));
    counters.UpdateDurationCounters();
    EXPECT_EQ(Value(counters, 21), 3);
    const std::int64_t restarted = Value(counters, 22);
    EXPECT_NEAR(static_cast<double>(restarted), static_cast<double>(now - 3600), 2.0);

    // Two minutes after the restarted span the total rises from 3 to 5, so counting goes on
    // normally from the new start.
    platform::ShiftBy(std::chrono::seconds(120));
    counters.UpdateDurationCounters();
    EXPECT_EQ(Value(counters, 21), 5);
}

TEST_F(MaintenanceCounterTest, InterventionCountsOnlyWhileOutOfOrder) {
    datatest::FakeModeAccess mode;
    CMaintenanceCounter counters(7);
    ASSERT_EQ(counters.Start(), 0);
    const std::int64_t start = NowSeconds() - 120;
    counters.SetValue64(17, start, false);
    mode.mode = 2;
    counters.UpdateDurationCounters();
    EXPECT_EQ(Value(counters, 16), 0);
    // In mode 2 the start is left alone rather than moved, so the full 120 seconds still count
    // once the mode is 3.
    EXPECT_EQ(Value(counters, 17), start);

    mode.mode = 3;  // OUT_OF_ORDER
    counters.UpdateDurationCounters();
    EXPECT_EQ(Value(counters, 16), 2);
}

TEST_F(MaintenanceCounterTest, ReceiptPrinterStartMustBePositive) {
    CMaintenanceCounter counters(7);
    // A negative start is neither counted nor replaced. The valid start in 810 is handled in the
    // same pass and adds its one minute to 803, so the bad one does not stop the update.
    counters.SetValue64(746, -100, false);
    counters.SetValue64(810, NowSeconds() - 60, false);
    counters.UpdateDurationCounters();
    EXPECT_EQ(Value(counters, 743), 0);
    EXPECT_EQ(Value(counters, 746), -100);
    EXPECT_EQ(Value(counters, 803), 1);
}

}  // namespace
