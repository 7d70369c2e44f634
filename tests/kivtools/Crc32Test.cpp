/*
 * Compares the CRC-32 functions with published check values and with a simple bytewise reference
 * kept in the test. The reference covers fixture files and random data at different lengths and
 * alignments, so a faster implementation must give identical results. Two further tests cover
 * continuing a CRC over split data and adjusting one after part of a block has changed, both
 * measured against a full computation.
 */
#include "kivtools/Crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The CRC as the files of earlier releases were sealed: one byte at a time.
std::uint32_t BytewiseCrc32(const void* bytes, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    // Starts from all ones and inverts at the end, so an empty input gives 0. Each inner step
    // shifts out the lowest bit and applies the reflected polynomial when that bit was set.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

std::vector<unsigned char> RandomBytes(std::size_t count, unsigned seed) {
    // A fixed seed gives the same bytes on each run, which keeps a failure reproducible. The cast
    // keeps the low 8 bits of each number.
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes) b = static_cast<unsigned char>(generator());
    return bytes;
}

}  // namespace

TEST(Crc32, MatchesStandardCheckValues) {
    constexpr std::string_view check = "123456789";
    EXPECT_EQ(ComputeCrc32(check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(ComputeCrc32("", 0), 0u);
    // A null pointer is accepted together with length 0.
    EXPECT_EQ(ComputeCrc32(nullptr, 0), 0u);
    constexpr std::string_view fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(ComputeCrc32(fox.data(), fox.size()), 0x414FA339u);
}

TEST(Crc32, ContinuesOverSplitBlocks) {
    constexpr std::string_view check = "123456789";
    // This is the finished CRC of "1234". Continue takes such a finished value, so callers need
    // not keep an inner state between blocks.
    const auto head = ComputeCrc32(check.data(), 4);
    EXPECT_EQ(ComputeCrc32Continue(head, check.data() + 4, check.size() - 4), 0xCBF43926u);
    EXPECT_EQ(ComputeCrc32Continue(head, nullptr, 0), head);
}

// Every stored file keeps its seal: the same CRC as the bytewise form over the
// fixture files, and over every short length at every alignment.
TEST(Crc32, EqualsTheBytewiseForm) {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KIV_FIXTURES)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(ComputeCrc32(bytes.data(), bytes.size()), BytewiseCrc32(bytes.data(), bytes.size())) << entry.path();
        ++files;
    }
    // Without this, an empty fixture folder would let the loop pass without a single comparison.
    EXPECT_GT(files, 0);

    // The 8 extra bytes leave room for the start offsets: the long run below starts at 3 and ends
    // at 600007 of 600012. Starts 0 to 7 with lengths 0 to 79 cover the unaligned head and tail of
    // word-wise processing.
    const auto bytes = RandomBytes(600004 + 8, 7);
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::size_t length = 0; length < 80; ++length)
            ASSERT_EQ(ComputeCrc32(bytes.data() + offset, length), BytewiseCrc32(bytes.data() + offset, length))
                << offset << "+" << length;
    EXPECT_EQ(ComputeCrc32(bytes.data() + 3, 600004), BytewiseCrc32(bytes.data() + 3, 600004));
}

TEST(Crc32, UpdateFollowsAChangedRange) {
    const auto block = RandomBytes(1000, 11);
    const auto replacement = RandomBytes(1000, 12);
    struct Case {
        std::size_t offset;
        std::size_t length;
    };
    // The ranges touch the first byte, the whole block, the last byte, eight bytes at a multiple
    // of eight, an odd length in the middle, and the second half up to the end.
    for (const Case c : {Case{0, 1}, Case{0, 1000}, Case{999, 1}, Case{72, 8}, Case{80, 333}, Case{500, 500}}) {
        std::vector<unsigned char> changed = block;
        std::copy_n(replacement.begin() + c.offset, c.length, changed.begin() + c.offset);
        // Passes the old CRC, the block size and the old and new bytes of the range alone. The
        // unchanged rest of the block is not handed over.
        const std::uint32_t updated = UpdateCrc32(ComputeCrc32(block.data(), block.size()), block.size(), c.offset,
                                                  block.data() + c.offset, changed.data() + c.offset, c.length);
        EXPECT_EQ(updated, ComputeCrc32(changed.data(), changed.size())) << c.offset << "+" << c.length;
    }
    // Nothing changed, or a range outside the block: the CRC stays.
    EXPECT_EQ(UpdateCrc32(0x12345678u, 1000, 10, block.data(), block.data(), 20), 0x12345678u);
    // 990 + 20 is 1010, past the block size of 1000, so the CRC comes back unchanged although the
    // bytes differ.
    EXPECT_EQ(UpdateCrc32(0x12345678u, 1000, 990, block.data(), replacement.data(), 20), 0x12345678u);
    EXPECT_EQ(UpdateCrc32(0x12345678u, 1000, 10, block.data(), replacement.data(), 0), 0x12345678u);
}
