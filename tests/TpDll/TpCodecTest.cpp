// The bit-field codec: the worked examples, bounds, and a round trip over random fields.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TpDll/TpCoreFixture.h"
#include "tests/TpDll/TpTestBlock.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpCodec.h"
#include "TpDll/tpef/TpDictionary.h"

namespace tptest {
namespace {

// Checks the bit-field codec on hand-worked values, random fields and descriptors it must refuse.
// Field makes a one-entry object list current, so entry 0 is the field under test. Decoding takes
// its bits from the read image and encoding puts them into the write image, so the tests copy one
// image to the other to compare the two directions.
class TpCodecTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        Run(96);  // binds the context
    }
    // Makes a one-entry object list current.
    void Field(unsigned block, unsigned offset, unsigned length) {
        // The work area keeps only a pointer into m_list, so the list has to be a member that
        // outlives this call.
        m_list = ObjectList({{60, Descriptor(block, offset, length)}});
        Area().ObjectList = m_list.data();
    }
    // Both images are handled as one flat run of bytes: byte n of block b is at 16 * b + n.
    std::uint8_t* Read() { return &Ctx().ReadImage[0][0]; }
    std::uint8_t* Write() { return &Ctx().WriteImage[0][0]; }
    std::vector<std::uint8_t> m_list;
};

TEST_F(TpCodecTest, TheWorkedExamples) {
    struct Case {
        unsigned slot, offset, length;
        std::vector<std::uint8_t> bytes;  // at the field's first byte
        std::uint32_t value;
    };
    // Bits count from the top of each byte, and the first eight bits of a field form the value's
    // lowest byte. For offset 4 and length 12 in 12 34, the bits are 0010 0011 0100: 0x23 comes
    // first, the remaining 4 goes above it, giving 0x0423.
    const Case cases[] = {
        {0, 3, 5, {0xAD}, 0x0D},
        {0, 4, 12, {0x12, 0x34}, 0x0423},
        {0, 0, 16, {0x34, 0x12}, 0x1234},
        {2, 0, 32, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {0, 7, 1, {0x01}, 1},
        {3, 200, 8, {0x5A}, 0x5A},
        {5, 0, 20, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset * 100 + c.length);
        std::memset(Read(), 0, sizeof Ctx().ReadImage);
        std::memcpy(Read() + 16 * c.slot + c.offset / 8, c.bytes.data(), c.bytes.size());
        Field(0, c.offset, c.length);
        EXPECT_EQ(TP_DecodeFieldAt(static_cast<std::uint8_t>(c.slot), 0), c.value);
        std::memcpy(Write(), Read(), sizeof Ctx().WriteImage);  // the write image starts as the read one
        // Encoding the value that is already there must leave every byte of the image as it was.
        TP_EncodeFieldAt(static_cast<std::uint8_t>(c.slot), 0, c.value);
        EXPECT_EQ(std::memcmp(Write(), Read(), sizeof Ctx().ReadImage), 0);
    }
    // Offset 200 of slot 3 is byte 9 of slot 4.
    EXPECT_EQ(Read()[16 * 4 + 9], 0);
    std::memset(Read(), 0, sizeof Ctx().ReadImage);
    Read()[16 * 4 + 9] = 0x5A;
    Field(0, 200, 8);
    EXPECT_EQ(TP_DecodeFieldAt(3, 0), 0x5Au);
}

TEST_F(TpCodecTest, DecodingAFieldByItsIdentifier) {
    m_list = ObjectList({{54, Descriptor(24, 103, 17)}});
    Area().ObjectList = m_list.data();
    // TP_DecodeField finds its entry by field number, so the index is cleared and built for this
    // list first.
    TP_ClearEntryOfField();
    TP_IndexObjectList();
    // 17 bits from bit 103 of block 24: bit 7 of byte 12 onward.
    Read()[16 * 24 + 12] = 0x01;
    Read()[16 * 24 + 13] = 0x80;
    Read()[16 * 24 + 14] = 0x40;
    TP_DecodeField(54);
    EXPECT_EQ(+Ctx().FieldValue[54], 0x20C0);  // b0 = 1100 0000, b1 = 0010 0000, then a 0 bit
}

TEST_F(TpCodecTest, ARoundTripChangesOnlyTheField) {
    // The fixed seed gives the same fields on every run.
    std::mt19937 random(20261216);
    for (int round = 0; round < 2000; ++round) {
        const unsigned length = 1 + random() % 32;
        // Slots stop at 62 because a field may run on into the next block; offset plus length is
        // at most 255, so the last bit stays inside the 64 blocks.
        const unsigned slot = random() % 63;
        const unsigned offset = random() % (256 - length);
        // Shifting a 32-bit one by 32 is undefined, so the full length takes the random word
        // unmasked.
        const std::uint32_t value = length == 32 ? random() : random() & ((1u << length) - 1);
        std::vector<std::uint8_t> before(sizeof Ctx().WriteImage);
        for (auto& b : before) b = static_cast<std::uint8_t>(random());
        std::memcpy(Write(), before.data(), before.size());
        Field(0, offset, length);
        TP_EncodeFieldAt(static_cast<std::uint8_t>(slot), 0, value);
        std::memcpy(Read(), Write(), before.size());
        ASSERT_EQ(TP_DecodeFieldAt(static_cast<std::uint8_t>(slot), 0), value) << round;
        const unsigned first = 128 * slot + offset;
        for (unsigned bit = 0; bit < 8 * before.size(); ++bit) {
            if (bit >= first && bit < first + length) continue;
            const bool was = (before[bit / 8] >> (7 - bit % 8)) & 1;
            const bool is = (Write()[bit / 8] >> (7 - bit % 8)) & 1;
            ASSERT_EQ(was, is) << "round " << round << " bit " << bit;
        }
    }
}

TEST_F(TpCodecTest, DescriptorsOutsideTheLimitsAreRefused) {
    struct Case {
        unsigned slot, offset, length;
    };
    // Lengths 0 and 33 lie outside 1 to 32. The other two run past the image: block 63 has 128
    // bits left, but the fields end at bits 136 and 257.
    for (const Case& c : {Case{0, 0, 0}, Case{0, 0, 33}, Case{63, 120, 16}, Case{63, 255, 2}}) {
        SCOPED_TRACE(c.length);
        static Case current;
        current = c;
        Scripted(7, {Step{[this](TpgContext&) -> std::uint16_t {
                     Field(0, current.offset, current.length);
                     TP_DecodeFieldAt(static_cast<std::uint8_t>(current.slot), 0);
                     return COMMAND_OK;
                 }}});
        EXPECT_EQ(Run(7), PROCESS_NOK);
        EXPECT_EQ(+Ctx().RefuseCode, 124);
    }
}

TEST_F(TpCodecTest, RawWordsAndBitmapBits) {
    std::uint8_t bytes[4];
    TP_WriteRaw32(bytes, 0x11223344);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(TP_ReadRaw32(bytes), 0x11223344u);
    std::uint8_t bitmap[4] = {};
    TP_SetBitmapBit(bitmap, 0, 1);
    TP_SetBitmapBit(bitmap, 9, 1);
    // A value of 3 still sets one bit only: byte 3 becomes 0x01.
    TP_SetBitmapBit(bitmap, 31, 3);
    EXPECT_EQ(bitmap[0], 0x80);
    EXPECT_EQ(bitmap[1], 0x40);
    EXPECT_EQ(bitmap[3], 0x01);
    TP_SetBitmapBit(bitmap, 0, 0);
    EXPECT_EQ(bitmap[0], 0x00);
}

}  // namespace
}  // namespace tptest
