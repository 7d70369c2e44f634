/*
 * Checks the bounded message queue: what it drops when full and where it cuts a long message.
 */
#include "Data/LogMessageRing.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LogMessageRing, TheTwentyFirstMessagePushesOutTheOldest) {
    LogMessageRing ring;
    std::vector<std::uint8_t> out(LogMessageRing::kSlotSize);
    // Get returns 2 when empty, 1 while more messages wait and 0 with the last one.
    EXPECT_EQ(ring.Get(out.data()), 2);
    // Store returns true only when it had to push out a message, here at the 21st.
    for (std::uint8_t i = 1; i <= 21; ++i) EXPECT_EQ(ring.Store(&i, 1), i == 21);
    EXPECT_EQ(ring.Count(), 20);
    for (std::uint8_t i = 2; i <= 21; ++i) {
        out.assign(out.size(), 0xEE);
        EXPECT_EQ(ring.Get(out.data()), i == 21 ? 0 : 1);
        EXPECT_EQ(out[0], i);
        EXPECT_EQ(out[1], 0xEE);  // only the kept length is copied
    }
    EXPECT_EQ(ring.Get(out.data()), 2);
}

TEST(LogMessageRing, AMessageLongerThanASlotIsCut) {
    LogMessageRing ring;
    std::vector<std::uint8_t> big(LogMessageRing::kSlotSize + 50, 7);
    ring.Store(big.data(), big.size());
    // The larger, zeroed buffer reveals a copy past the slot size.
    std::vector<std::uint8_t> out(LogMessageRing::kSlotSize + 50, 0);
    EXPECT_EQ(ring.Get(out.data()), 0);
    EXPECT_EQ(out[LogMessageRing::kSlotSize - 1], 7);
    EXPECT_EQ(out[LogMessageRing::kSlotSize], 0);
}
