// The (high, low) serial-key search of paper tickets and tokens in the black list.
#include <algorithm>
#include <random>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/TpDll/TpBlackListBuilder.h"
#include "TpDll/tpef/TpSerialKeySearch.h"

namespace {

using tptest::BlackListBuilder;

std::optional<std::uint16_t> Ticket(BlackListBuilder& b, std::uint32_t high, std::uint32_t low) {
    return TP_FindSerialKey(&b.List(), TpSerialMedium::PaperTicket, {high, low});
}
std::optional<std::uint16_t> Token(BlackListBuilder& b, std::uint32_t high, std::uint32_t low) {
    return TP_FindSerialKey(&b.List(), TpSerialMedium::Token, {high, low});
}

TEST(TpSerialKeySearch, SerialsCompareByHighThenLow) {
    BlackListBuilder b;
    b.Ticket(1, 900, 11).Ticket(2, 5, 12).Ticket(2, 7, 13).Ticket(3, 0, 14);
    EXPECT_EQ(Ticket(b, 2, 7), 13);
    EXPECT_EQ(Ticket(b, 1, 900), 11);
    EXPECT_EQ(Ticket(b, 3, 0), 14);
    EXPECT_EQ(Ticket(b, 2, 6), std::nullopt);
    EXPECT_EQ(Ticket(b, 0, 7), std::nullopt);
    EXPECT_EQ(Ticket(b, 4, 0), std::nullopt);
    EXPECT_EQ(Token(b, 2, 7), std::nullopt) << "the token arrays are other arrays";
}

TEST(TpSerialKeySearch, EachPartOfARangeLiesWithinItsOwnBounds) {
    BlackListBuilder b;
    b.TicketRange(1, 10, 3, 20, 17);
    EXPECT_EQ(Ticket(b, 2, 15), 17);
    EXPECT_EQ(Ticket(b, 1, 10), 17) << "first bounds included";
    EXPECT_EQ(Ticket(b, 3, 20), 17) << "last bounds included";
    // Between (1, 10) and (3, 20) as pairs, but the low part is outside its bounds.
    EXPECT_EQ(Ticket(b, 2, 5), std::nullopt);
    EXPECT_EQ(Ticket(b, 2, 21), std::nullopt);
    EXPECT_EQ(Ticket(b, 4, 15), std::nullopt);
}

TEST(TpSerialKeySearch, ARangeThatABinarySearchOverPairsPassesByIsFound) {
    // Sorted as pairs by their first bound, (2, 0)-(2, 9) lies in the middle;
    // the key (5, 3) orders after it, yet (1, 0)-(9, 5) before it holds the key.
    BlackListBuilder b;
    b.TokenRange(1, 0, 9, 5, 18).TokenRange(2, 0, 2, 9, 17).TokenRange(7, 0, 8, 9, 16);
    EXPECT_EQ(Token(b, 5, 3), 18);
    EXPECT_EQ(Token(b, 2, 9), 17) << "the first range does not hold the low part 9";
    EXPECT_EQ(Token(b, 7, 5), 18) << "the first range holding the key answers";
}

TEST(TpSerialKeySearch, ASerialEntryIsFoundBeforeTheRanges) {
    BlackListBuilder b;
    b.Token(5, 5, 40).TokenRange(0, 0, 9, 9, 41);
    EXPECT_EQ(Token(b, 5, 5), 40);
    EXPECT_EQ(Token(b, 5, 6), 41);
}

TEST(TpSerialKeySearch, CountsAreBoundedByTheDecodedArrays) {
    BlackListBuilder b;
    b.Ticket(1, 1, 11).TicketRange(0, 0, 0, 0, 12);
    b.List().Fields[2] = 60000;
    b.List().Fields[3] = 60000;
    EXPECT_EQ(Ticket(b, 1, 1), 11);
    EXPECT_EQ(Ticket(b, 9, 9), std::nullopt);
    b.List().Fields[2] = 0;
    EXPECT_EQ(Ticket(b, 1, 1), std::nullopt) << "a count of 0 searches nothing";
    EXPECT_EQ(TP_FindSerialKey(nullptr, TpSerialMedium::Token, {1, 1}), std::nullopt);
}

// Seeded random lists against a plain scan: sorted serial arrays always agree;
// unsorted arrays and counts past the arrays only have to stay in bounds.
TEST(TpSerialKeySearch, SeededRandomListsAgreeWithAPlainScan) {
    std::mt19937 engine(6001);
    auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
    for (int round = 0; round < 200; ++round) {
        BlackListBuilder b;
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>> serials;
        const int n = static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i)
            serials.emplace_back(random() % 8, random() % 16, static_cast<std::uint16_t>(i + 1));
        const bool sorted = round % 4 != 3;
        if (sorted) {
            std::sort(serials.begin(), serials.end());
            serials.erase(std::unique(serials.begin(), serials.end(),
                                      [](const auto& a, const auto& c) {
                                          return std::get<0>(a) == std::get<0>(c) && std::get<1>(a) == std::get<1>(c);
                                      }),
                          serials.end());
        }
        for (const auto& [h, l, c] : serials) b.Token(h, l, c);
        struct Range {
            std::uint32_t lh, ll, hh, hl;
            std::uint16_t code;
        };
        std::vector<Range> ranges;
        const int m = static_cast<int>(random() % 6);
        for (int i = 0; i < m; ++i) {
            const Range r{random() % 8, random() % 16, random() % 8, random() % 16,
                          static_cast<std::uint16_t>(100 + i)};
            ranges.push_back(r);
            b.TokenRange(r.lh, r.ll, r.hh, r.hl, r.code);
        }
        const bool recount = round % 5 == 4;
        if (recount) {
            b.List().Fields[4] = static_cast<std::uint16_t>(random());
            b.List().Fields[5] = static_cast<std::uint16_t>(random());
        }
        for (std::uint32_t h = 0; h < 9; ++h) {
            for (std::uint32_t l = 0; l < 17; ++l) {
                const auto found = Token(b, h, l);
                if (!sorted || recount) continue;
                std::optional<std::uint16_t> expected;
                for (const auto& [sh, sl, c] : serials)
                    if (sh == h && sl == l) expected = c;
                if (!expected) {
                    for (const Range& r : ranges) {
                        if (r.lh <= h && h <= r.hh && r.ll <= l && l <= r.hl) {
                            expected = r.code;
                            break;
                        }
                    }
                }
                ASSERT_EQ(found, expected) << "round " << round << " key " << h << "," << l;
            }
        }
    }
}

}  // namespace
