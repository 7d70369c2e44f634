/*
 * Checks byte reversal between two buffers and within one. On a little-endian machine 0x11223344
 * is stored as 44 33 22 11, so reversing gives 11 first.
 */
#include "kivtools/ReverseBytes.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(ReverseBytes, GivesNetworkOrderAndWorksInPlace) {
    const std::uint32_t value = 0x11223344;
    std::uint8_t out[4] = {};
    ReverseBytes(&value, out, 4);
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[3], 0x44);

    std::uint8_t odd[3] = {1, 2, 3};
    // Source and target are the same buffer, and with an odd length the middle byte stays where it
    // is.
    ReverseBytes(odd, odd, 3);
    EXPECT_EQ(odd[0], 3);
    EXPECT_EQ(odd[1], 2);
    EXPECT_EQ(odd[2], 1);
}
