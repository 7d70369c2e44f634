/*
 * Checks the cached local time by bracketing it between two direct clock readings, first with the
 * clock running normally and then after shifting it forwards, backwards and back to its real
 * offset.
 */
#include "kivtools/LocalTimeCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <tuple>

namespace {

// Tuples compare field by field from the year down, which gives time order. The day of the week is
// left out because it would not sort.
auto Key(const platform::SystemTime& t) {
    return std::make_tuple(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

// The cached time lies between two direct readings taken around it.
void ExpectBetweenDirectReadings(LocalTimeCache& cache) {
    const auto before = platform::LocalTimeNow();
    const auto cached = cache.Now();
    const auto after = platform::LocalTimeNow();
    EXPECT_LE(Key(before), Key(cached));
    EXPECT_LE(Key(cached), Key(after));
}

}  // namespace

TEST(LocalTimeCache, FollowsTheClockAcrossSecondsAndShifts) {
    LocalTimeCache cache;
    ExpectBetweenDirectReadings(cache);
    ExpectBetweenDirectReadings(cache);
    platform::ShiftBy(std::chrono::milliseconds(1500));
    ExpectBetweenDirectReadings(cache);
    // Going back thirty hours also changes the date; a cache that only moved forwards would now
    // exceed the later reading.
    platform::ShiftBy(std::chrono::hours(-30));
    ExpectBetweenDirectReadings(cache);
    platform::ResetClockOffsets();
    ExpectBetweenDirectReadings(cache);
}
