/*
 * Checks how an event stores tagged values and how it refuses bad input. An entry is a 4-byte
 * header, a 16-bit tag and a 16-bit length with the low byte first, followed by the value padded
 * to a multiple of four. The add and get calls return 0 on success, 2 for a duplicate tag or
 * unusable arguments, 75 when a size does not fit and 76 when the tag is absent. Many tests preset
 * their outputs, so that a refused call can be seen to leave them alone.
 */
#include "KivCore/CKIVEvent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const CKIVEvent& evt) {
    // The bytes are copied, so a result taken earlier does not change when more entries are added.
    const auto used = evt.UsedData();
    return {used.begin(), used.end()};
}

// Fills the area with one raw entry so that exactly `left` bytes remain before its end.
void FillLeaving(CKIVEvent& evt, std::size_t left) {
    // The 4 accounts for the entry's header. Pass a multiple of four as `left`, or padding moves
    // the end and the check below fails.
    const std::vector<std::uint8_t> filler(CKIVEvent::kDataSize - left - 4, 0xAB);
    ASSERT_EQ(evt.AddData(1000, filler.data(), filler.size()), 0);
    ASSERT_EQ(evt.GetUsedLength(), CKIVEvent::kDataSize - left);
}

TEST(CKIVEventTest, NewRecordIsEmpty) {
    const CKIVEvent evt(LOG_COMP, RETURN_EVENT);
    EXPECT_EQ(evt.GetSource(), LOG_COMP);
    EXPECT_EQ(evt.GetType(), RETURN_EVENT);
    EXPECT_EQ(evt.GetUserType(), 0);
    EXPECT_EQ(evt.GetStatus(), 0);
    EXPECT_EQ(evt.GetUsedLength(), 0);
    std::uint16_t offset = 99, length = 99;
    EXPECT_EQ(evt.FindTag(0, offset, length), 76);
    EXPECT_EQ(offset, 99);
}

TEST(CKIVEventTest, EntriesArePaddedLittleEndianAndAligned) {
    CKIVEvent evt;
    ASSERT_EQ(evt.AddByte(0x0102, 0x7F), 0);
    // Tag 0x0102 is stored as 02 01 and length 1 as 01 00. The value byte then gets three bytes of
    // padding, 8 bytes in all.
    EXPECT_EQ(Bytes(evt), (std::vector<std::uint8_t>{0x02, 0x01, 1, 0, 0x7F, 0, 0, 0}));
    ASSERT_EQ(evt.AddULong(3, 0x11223344u), 0);
    EXPECT_EQ(evt.GetUsedLength(), 16);
    const auto bytes = Bytes(evt);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 8, bytes.end()),
              (std::vector<std::uint8_t>{3, 0, 4, 0, 0x44, 0x33, 0x22, 0x11}));
    ASSERT_EQ(evt.AddStdString(4, "abcde"), 0);  // 4 + 5 -> 12 bytes
    EXPECT_EQ(evt.GetUsedLength(), 28);
    // The earlier copy still has 16 bytes although the event now uses 28.
    EXPECT_EQ(bytes.size(), 16u);
    const auto all = Bytes(evt);
    // The string's entry starts at 16, its value takes bytes 20 to 24, and 25 to 27 are padding.
    EXPECT_EQ(std::vector<std::uint8_t>(all.begin() + 25, all.end()), (std::vector<std::uint8_t>{0, 0, 0}));

    std::uint16_t offset = 0, length = 0;
    ASSERT_EQ(evt.FindTag(3, offset, length), 0);
    // The offset points at the value, not at the header: the entry starts at 8, so 8 + 4 = 12.
    EXPECT_EQ(offset, 12);
    EXPECT_EQ(length, 4);
}

TEST(CKIVEventTest, FixedSizeValuesRoundTrip) {
    CKIVEvent evt;
    ASSERT_EQ(evt.AddByte(1, 0xFE), 0);
    ASSERT_EQ(evt.AddShort(2, -2), 0);
    ASSERT_EQ(evt.AddUShort(3, 0xFFFE), 0);
    ASSERT_EQ(evt.AddInt(4, -100000), 0);
    ASSERT_EQ(evt.AddLong(5, INT32_MIN), 0);
    ASSERT_EQ(evt.AddULong(6, 0xFFFFFFFFu), 0);
    // This value has bits set in both its upper and lower half, so losing or swapping either half
    // would show.
    ASSERT_EQ(evt.AddInt64(7, INT64_MIN + 5), 0);

    std::uint8_t b = 0;
    std::int16_t s = 0;
    std::uint16_t us = 0;
    std::int32_t i = 0, l = 0;
    std::uint32_t ul = 0;
    std::int64_t ll = 0;
    EXPECT_EQ(evt.GetByte(1, b), 0);
    EXPECT_EQ(evt.GetShort(2, s), 0);
    EXPECT_EQ(evt.GetUShort(3, us), 0);
    EXPECT_EQ(evt.GetInt(4, i), 0);
    EXPECT_EQ(evt.GetLong(5, l), 0);
    EXPECT_EQ(evt.GetULong(6, ul), 0);
    EXPECT_EQ(evt.GetInt64(7, ll), 0);
    EXPECT_EQ(b, 0xFE);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(us, 0xFFFE);
    EXPECT_EQ(i, -100000);
    EXPECT_EQ(l, INT32_MIN);
    EXPECT_EQ(ul, 0xFFFFFFFFu);
    EXPECT_EQ(ll, INT64_MIN + 5);
}

TEST(CKIVEventTest, WrongSizeOrAbsentLeavesOutputUntouched) {
    CKIVEvent evt;
    ASSERT_EQ(evt.AddLong(1, 42), 0);
    std::int16_t s = 7;
    // A stored 4-byte value is not cut down to 2 bytes. The sizes must match.
    EXPECT_EQ(evt.GetShort(1, s), 75);
    EXPECT_EQ(s, 7);
    std::int64_t ll = 7;
    EXPECT_EQ(evt.GetInt64(1, ll), 75);
    EXPECT_EQ(ll, 7);
    std::int32_t l = 7;
    EXPECT_EQ(evt.GetLong(2, l), 76);
    EXPECT_EQ(l, 7);
    std::string str = "keep";
    EXPECT_EQ(evt.GetStdString(2, str), 76);
    EXPECT_EQ(str, "keep");
    std::u16string wstr = u"keep";
    EXPECT_EQ(evt.GetStdWString(2, wstr), 76);
    EXPECT_EQ(wstr, u"keep");
}

TEST(CKIVEventTest, DuplicateTagIsRefusedAndRecordUnchanged) {
    CKIVEvent evt;
    ASSERT_EQ(evt.AddShort(5, 1), 0);
    const auto before = Bytes(evt);
    EXPECT_EQ(evt.AddShort(5, 2), 2);
    EXPECT_EQ(evt.AddStdString(5, "a longer value"), 2);
    // A null string counts as an empty value and would be accepted under a free tag, so the 2
    // comes from the duplicate.
    EXPECT_EQ(evt.AddString(5, nullptr), 2);
    EXPECT_EQ(Bytes(evt), before);
    // A value that would not fit is reported as such before the duplicate.
    const std::vector<std::uint8_t> big(CKIVEvent::kDataSize - 8, 0);
    // The value needs 65528 + 4 bytes, and 8 are already in use: 65540 exceeds the area of 65536.
    EXPECT_EQ(evt.AddData(5, big.data(), big.size()), 75);
    EXPECT_EQ(Bytes(evt), before);
}

TEST(CKIVEventTest, EmptyValuesTakeFourBytesAndAreFound) {
    CKIVEvent evt;
    ASSERT_EQ(evt.AddString(1, nullptr), 0);
    ASSERT_EQ(evt.AddWString(2, nullptr), 0);
    ASSERT_EQ(evt.AddStdString(3, ""), 0);
    ASSERT_EQ(evt.AddData(4, nullptr, 0), 0);
    EXPECT_EQ(evt.GetUsedLength(), 16);
    std::uint16_t offset = 0, length = 99;
    ASSERT_EQ(evt.FindTag(4, offset, length), 0);
    // The fourth header takes bytes 12 to 15, so the empty value's offset, 16, equals the used
    // length.
    EXPECT_EQ(offset, 16);
    EXPECT_EQ(length, 0);
    std::string str = "x";
    EXPECT_EQ(evt.GetStdString(1, str), 0);
    EXPECT_EQ(str, "");
    // A null pointer is accepted only with length 0. Here it comes with 3.
    EXPECT_EQ(evt.AddData(5, nullptr, 3), 2);
}

TEST(CKIVEventTest, FullAreaEdge) {
    {
        CKIVEvent evt;
        FillLeaving(evt, 8);
        EXPECT_EQ(evt.AddByte(1, 1), 75);  // padded end would reach 65536
        // An empty value needs just its header and ends at 65532, which is allowed. The next one
        // would end at 65536 and is refused, so an entry must end before the area does.
        EXPECT_EQ(evt.AddString(1, ""), 0);
        EXPECT_EQ(evt.GetUsedLength(), CKIVEvent::kDataSize - 4);
        EXPECT_EQ(evt.AddString(2, ""), 75);
        std::uint16_t offset = 0, length = 99;
        EXPECT_EQ(evt.FindTag(1, offset, length), 0);
        EXPECT_EQ(length, 0);
    }
    {
        CKIVEvent evt;
        FillLeaving(evt, 12);
        // With 12 bytes left, the 8-byte entry ends at 65532 and fits.
        EXPECT_EQ(evt.AddULong(1, 9), 0);
        std::uint32_t v = 0;
        EXPECT_EQ(evt.GetULong(1, v), 0);
        EXPECT_EQ(v, 9u);
    }
}

TEST(CKIVEventTest, OversizedLengthsAreRefusedNotTruncated) {
    CKIVEvent evt;
    const std::string huge(CKIVEvent::kDataSize + 4, 'x');  // would wrap to 4 in 16 bits
    EXPECT_EQ(evt.AddStdString(1, huge), 75);
    EXPECT_EQ(evt.AddString(1, huge.c_str()), 75);
    // The limit applies to bytes: 32770 characters make 65540 bytes.
    const std::u16string wide(CKIVEvent::kDataSize / 2 + 2, u'y');
    EXPECT_EQ(evt.AddStdWString(2, wide), 75);
    EXPECT_EQ(evt.GetUsedLength(), 0);
    // The largest single value that fits.
    EXPECT_EQ(evt.AddData(3, huge.data(), CKIVEvent::kDataSize - 8), 0);
    // 65528 bytes of value and 4 of header give 65532.
    EXPECT_EQ(evt.GetUsedLength(), CKIVEvent::kDataSize - 4);
}

TEST(CKIVEventTest, BufferReads) {
    CKIVEvent evt;
    ASSERT_EQ(evt.AddString(1, "hello"), 0);
    char exact[5];
    std::memset(exact, '#', sizeof exact);
    // A buffer of exactly the value's size is accepted, and no terminator is written.
    ASSERT_EQ(evt.GetString(1, exact, sizeof exact), 0);
    EXPECT_EQ(std::string(exact, 5), "hello");

    char larger[9];
    std::memset(larger, '#', sizeof larger);
    ASSERT_EQ(evt.GetString(1, larger, sizeof larger), 0);
    // Whatever the value does not fill is set to zero, here the last four of nine bytes.
    EXPECT_EQ(std::string(larger, sizeof larger), std::string("hello\0\0\0\0", 9));

    char small[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(evt.GetString(1, small, sizeof small), 75);
    // Four bytes cannot hold five, and the refused read copies no part of the value.
    EXPECT_EQ(std::string(small, 4), "####");
    EXPECT_EQ(evt.GetData(1, nullptr, 10), 2);
    EXPECT_EQ(evt.GetData(1, larger, 0), 2);
    EXPECT_EQ(evt.GetData(9, larger, sizeof larger), 76);
}

TEST(CKIVEventTest, WideStringsRoundTripAsUtf16Le) {
    CKIVEvent evt;
    const std::u16string text = u"Gare \u4E2D\u6587 \U0001F687";  // CJK and a surrogate pair
    ASSERT_EQ(evt.AddStdWString(1, text), 0);
    ASSERT_EQ(evt.AddWString(2, u"AB"), 0);
    std::uint16_t offset = 0, length = 0;
    ASSERT_EQ(evt.FindTag(1, offset, length), 0);
    // Length is in bytes: the text has 10 UTF-16 units, with the last character taking two, so 20
    // bytes.
    EXPECT_EQ(length, text.size() * 2);
    const auto bytes = Bytes(evt);
    // Five characters come before this one, so it starts at byte 10 of the value.
    EXPECT_EQ(bytes[offset + 10], 0x2D);  // U+4E2D, low byte first
    EXPECT_EQ(bytes[offset + 11], 0x4E);

    std::u16string back;
    ASSERT_EQ(evt.GetStdWString(1, back), 0);
    EXPECT_EQ(back, text);

    char16_t buf[10];
    std::fill(std::begin(buf), std::end(buf), u'#');
    ASSERT_EQ(evt.GetWString(2, buf, 10), 0);
    EXPECT_EQ(std::u16string(buf, 3), std::u16string(u"AB\0", 3));

    // Capacity counts characters: 10 characters take a 20-byte value, not 21.
    CKIVEvent limits;
    ASSERT_EQ(limits.AddStdWString(1, std::u16string(10, u'x')), 0);
    ASSERT_EQ(limits.AddStdString(2, std::string(21, 'x')), 0);
    EXPECT_EQ(limits.GetWString(1, buf, 10), 0);
    // Ten characters of room are 20 bytes, one short of the 21 stored.
    EXPECT_EQ(limits.GetWString(2, buf, 10), 75);
    EXPECT_EQ(limits.GetWString(1, nullptr, 10), 2);
}

TEST(CKIVEventTest, SourceKeepsUpperBits) {
    // The constructor gets bits above the component id, and GetSource returns the id without them.
    CKIVEvent evt(0x00050000u | TT_COMP, AUTO_EVENT);
    EXPECT_EQ(evt.GetSource(), TT_COMP);
    evt.SetSource(LED_COMP);
    EXPECT_EQ(evt.GetSource(), LED_COMP);
    // The upper bits survive a copy and a further SetSource.
    CKIVEvent copy(evt);
    copy.SetSource(TT_COMP);
    EXPECT_EQ(copy.GetSource(), TT_COMP);
    evt.SetType(QUIT_EVENT);
    evt.SetUserType(-3);
    evt.SetStatus(-4);
    EXPECT_EQ(evt.GetType(), QUIT_EVENT);
    EXPECT_EQ(evt.GetUserType(), -3);
    EXPECT_EQ(evt.GetStatus(), -4);
}

TEST(CKIVEventTest, CopyAssignAndClear) {
    CKIVEvent src(RORORODUZ_COMP, RETURN_EVENT);
    src.SetUserType(35);
    src.SetStatus(1);
    ASSERT_EQ(src.AddLong(1, 10), 0);
    ASSERT_EQ(src.AddStdString(2, "abc"), 0);

    CKIVEvent dst(LOG_COMP, AUTO_EVENT);
    // The target starts with 312 bytes of entries against 16 in the source, so leftovers of the
    // longer content would show after the assignment.
    ASSERT_EQ(dst.AddStdString(7, std::string(300, 'z')), 0);
    ASSERT_EQ(dst.AddLong(8, 1), 0);
    dst = src;
    EXPECT_EQ(dst.GetSource(), RORORODUZ_COMP);
    EXPECT_EQ(dst.GetType(), RETURN_EVENT);
    EXPECT_EQ(dst.GetUserType(), 35);
    EXPECT_EQ(dst.GetStatus(), 1);
    EXPECT_EQ(Bytes(dst), Bytes(src));
    std::int32_t v = 0;
    EXPECT_EQ(dst.GetLong(8, v), 76);  // earlier entries are gone
    EXPECT_EQ(dst.AddLong(8, 5), 0);   // and entries append after the copied ones
    EXPECT_EQ(dst.GetLong(1, v), 0);
    EXPECT_EQ(v, 10);

    const auto beforeSelf = Bytes(dst);
    const CKIVEvent& self = dst;
    // Assigning an event to itself must keep its content, so the copy may not clear the target
    // first.
    dst = self;
    EXPECT_EQ(Bytes(dst), beforeSelf);

    const CKIVEvent constructed(src);
    EXPECT_EQ(Bytes(constructed), Bytes(src));

    dst.Clear();
    // Clear also resets the header fields, not just the data.
    EXPECT_EQ(dst.GetSource(), SELF_COMP);
    EXPECT_EQ(dst.GetType(), STATUS_EVENT);
    EXPECT_EQ(dst.GetUserType(), 0);
    EXPECT_EQ(dst.GetStatus(), 0);
    EXPECT_EQ(dst.GetUsedLength(), 0);
    EXPECT_EQ(dst.GetLong(1, v), 76);
    ASSERT_EQ(dst.AddByte(1, 2), 0);
    // The new entry starts at byte 0 again, and tag 1 is free for reuse.
    EXPECT_EQ(Bytes(dst), (std::vector<std::uint8_t>{1, 0, 1, 0, 2, 0, 0, 0}));
}

}  // namespace
