#include "kivtools/Crc32.h"

#include <gtest/gtest.h>

#include <string_view>

TEST(Crc32, MatchesStandardCheckValues) {
    constexpr std::string_view check = "123456789";
    EXPECT_EQ(ComputeCrc32(check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(ComputeCrc32("", 0), 0u);
    constexpr std::string_view fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(ComputeCrc32(fox.data(), fox.size()), 0x414FA339u);
}

TEST(Crc32, ContinuesOverSplitBlocks) {
    constexpr std::string_view check = "123456789";
    const auto head = ComputeCrc32(check.data(), 4);
    EXPECT_EQ(ComputeCrc32Continue(head, check.data() + 4, check.size() - 4), 0xCBF43926u);
}
