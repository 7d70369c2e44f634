/*
 * Checks the basic XDR routines against bytes written out by hand: scalars, strings and counted
 * arrays. Small packed structs with their own routines go through the Encode and Decode helpers.
 * The decoding tests show the two ownership modes: a null pointer makes the decoder allocate, a
 * set pointer makes it fill the caller's storage within its size.
 */
#include "Data/XdrCoding.h"
#include "tests/Data/XdrTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace xdrtest;

namespace {

#pragma pack(push, 1)
// Packing puts the pointer at offset 1, so the string routine has to cope with an unaligned field.
struct Text {
    uint8_t Lead;
    char* Value;
};
struct Words {
    uint8_t Lead;
    XdrArray<uint16_t> Values;
};
#pragma pack(pop)

bool_t xdr_Text(XDR* xdrs, Text* value) {
    return XdrOk(XdrUInt8(xdrs, &value->Lead) && XdrString(xdrs, &value->Value));
}

bool_t xdr_Words(XDR* xdrs, Words* value) {
    return XdrOk(XdrUInt8(xdrs, &value->Lead) && XdrVarArrayOf(xdrs, value->Values, XdrUInt16));
}

}  // namespace

TEST(XdrCoding, StringIsLengthBytesAndZeroPadding) {
    char abc[] = "abc";
    Text text{9, abc};
    // Length 3 is followed by three characters and one zero that fills the unit, 12 bytes in all
    // with the lead.
    EXPECT_EQ(Encode(xdr_Text, text), (Bytes{0, 0, 0, 9, 0, 0, 0, 3, 'a', 'b', 'c', 0}));
}

TEST(XdrCoding, ScalarsOfEveryWidthTakeOneUnit) {
#pragma pack(push, 1)
    struct Mixed {
        int8_t a;
        uint8_t b;
        uint16_t c;
        int32_t d;
    };
#pragma pack(pop)
    // The unary plus turns the lambda into a plain function pointer, from which the helper
    // templates can deduce their type.
    auto routine = +[](XDR* x, Mixed* m) -> bool_t {
        return XdrOk(XdrInt8(x, &m->a) && XdrUInt8(x, &m->b) && XdrUInt16(x, &m->c) && XdrInt32(x, &m->d));
    };
    Mixed value{-2, 0xFE, 0xBEEF, -3};
    const Bytes bytes = Encode(routine, value);
    // Signed values are sign-extended, so -2 becomes 0xFFFFFFFE, while the unsigned 0xFE stays
    // 0xFE.
    EXPECT_EQ(bytes, Units({0xFFFFFFFE, 0xFE, 0xBEEF, 0xFFFFFFFD}));
    Mixed back{};
    ASSERT_TRUE(Decode(routine, back, bytes));
    EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0);
}

TEST(XdrCoding, ArrayDecodedIntoNullIsAllocatedWithItsCount) {
    const Bytes bytes = Units({7, 3, 0x101, 0x202, 0x303});
    Words words{};
    ASSERT_TRUE(Decode(xdr_Words, words, bytes));
    // The unary plus passes a copy, as gtest takes references and a packed field cannot be bound
    // to one.
    ASSERT_EQ(+words.Values.count, 3u);
    ASSERT_NE(+words.Values.items, nullptr);
    EXPECT_EQ(+words.Values.items[2], 0x303);
    XdrRelease(xdr_Words, &words);
    EXPECT_EQ(+words.Values.items, nullptr);
}

TEST(XdrCoding, DecodingIntoCallerBuffersIsBoundedByTheirSize) {
    // A caller's array holds as many elements as its count says.
    uint16_t storage[2] = {};
    Words words{0, {2, storage}};
    EXPECT_FALSE(Decode(xdr_Words, words, Units({7, 3, 1, 2, 3})));
    // The refused count of 3 must not replace the capacity of 2, which the next decode relies on.
    EXPECT_EQ(+words.Values.count, 2u);
    EXPECT_TRUE(Decode(xdr_Words, words, Units({7, 2, 1, 2})));
    EXPECT_EQ(storage[1], 2);

    // A caller's string buffer holds its current text.
    char buffer[] = "xy";
    Text text{0, buffer};
    // The text xy gives room for two characters: abc is refused, ab fits.
    EXPECT_FALSE(Decode(xdr_Text, text, Units({1, 3, 0x61626300})));
    EXPECT_TRUE(Decode(xdr_Text, text, Units({1, 2, 0x61620000})));
    EXPECT_STREQ(buffer, "ab");
}
