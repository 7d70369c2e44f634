// The bill dispenser's frame, command data and reply decoding.
#include <gtest/gtest.h>

#include <string>

#include "platform/Format.h"
#include "rororoduz/src/bna_f56/F56Frame.h"
#include "rororoduz/src/bna_f56/F56Reply.h"

namespace {

// Each byte adds two digits and a space; the last space is removed, and the check keeps pop_back
// off an empty string.
std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t b : bytes) text += platform::Format("%02X ", b);
    if (!text.empty()) text.pop_back();
    return text;
}

TEST(F56Frame, GoldenFramesAndCommandData) {
    const std::string check = "123456789";
    // 0x2189 is the published check value of CRC-16/KERMIT for these nine digits.
    EXPECT_EQ(Crc16Kermit({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x2189);
    // After 10 02 comes the data length, high byte first: 00 03 covers 00 01 1C. Then 10 03 closes
    // the data and two CRC bytes end the frame.
    EXPECT_EQ(Hex(BuildF56Frame(F56PollData())), "10 02 00 03 00 01 1C 10 03 FA 97");
    const std::uint8_t eject[] = {0xF0};
    EXPECT_EQ(Hex(BuildF56Frame(F56CommandData(kF56EjectBack, eject))), "10 02 00 05 60 05 01 F0 1C 10 03 30 DC");
    // Counts travel as two parity digits, so 1 goes as 30 B1 and 3 as 30 33. The two pick retries
    // are plain bytes at offsets 20 and 21.
    EXPECT_EQ(Hex(F56CountData(kF56BillCount, 1, 0, 3, 3, 2, 2)),
              "60 03 15 E4 30 B1 30 30 30 33 30 33 30 30 30 30 30 30 30 30 02 02 00 00 1C");
    // Out of range: a count of 21 or -1 goes as 30 30, a pick retry of 16 as 00.
    EXPECT_EQ(Hex(F56CountData(kF56BillCount, 21, -1, 20, 0, 16, 15)).substr(0, 38),
              "60 03 15 E4 30 30 30 30 B2 30 30 30 30");
    EXPECT_EQ(F56CountData(kF56BillCount, 21, -1, 20, 0, 16, 15)[20], 0x00);
    EXPECT_EQ(F56CountData(kF56BillCount, 21, -1, 20, 0, 16, 15)[21], 0x0F);

    // A data byte 0x10 goes once and the receiver's check holds.
    const std::uint8_t withDle[] = {0x60, 0x10, 0x00, 0x1C};
    const auto frame = BuildF56Frame(withDle);
    // Two start bytes, two of length, four of data, two end bytes and two of CRC make 12; a
    // doubled 0x10 would make 13.
    EXPECT_EQ(frame.size(), 12u);
    EXPECT_TRUE(F56FrameIntact(frame));
    // One flipped bit is tried in the low length byte, in the 0x10 that closes the data and in the
    // last CRC byte.
    for (std::size_t at : {std::size_t{3}, frame.size() - 4, frame.size() - 1}) {
        auto bad = frame;
        bad[at] ^= 0x01;
        EXPECT_FALSE(F56FrameIntact(bad)) << at;
    }
}

TEST(F56Frame, ParityDigits) {
    // The top bit makes the number of one bits even: 0x31 has three, so 1 becomes 0xB1, while 0x33
    // has four and stays.
    const std::uint8_t digits[] = {0x30, 0xB1, 0xB2, 0x33, 0xB4, 0x35, 0x36, 0xB7, 0xB8, 0x39};
    for (int d = 0; d < 10; ++d) {
        EXPECT_EQ(ParityDigit(d), digits[d]);
        EXPECT_EQ(DigitOfParityByte(digits[d]), d);
    }
    EXPECT_EQ(DigitOfParityByte(0x31), 0);  // '1' without its parity bit
    const std::uint8_t pair[] = {0xB1, 0xB7};
    EXPECT_EQ(ParityPairValue(pair), 17);
}

TEST(F56Reply, ErrorClasses) {
    // The last two rows share class 9: 0x04 in the first byte needs a non-zero second byte to
    // reach class 6 or 7.
    const struct {
        std::array<std::uint8_t, 3> reg;
        std::uint32_t cls;
    } cases[] = {
        {{0x02, 0, 0x03}, 1}, {{0x02, 0, 0x02}, 2}, {{0x02, 0, 0}, 3}, {{0, 0, 0x83}, 4},    {{0, 0, 0x52}, 5},
        {{0x04, 1, 0x03}, 6}, {{0x04, 1, 0x02}, 7}, {{0x01, 0, 0}, 8}, {{0x04, 0, 0x03}, 9}, {{0, 0, 0}, 9},
    };
    for (const auto& c : cases) EXPECT_EQ(F56ErrorClass(c.reg), c.cls) << Hex(c.reg);
}

TEST(F56Reply, DecodesOnlyTheBytesPresent) {
    std::vector<std::uint8_t> data(56, 0);
    data[0] = 0xE0;
    data[1] = kF56BillCount;
    data[7] = 4;
    data[8] = 2;
    data[13] = 0x40;
    data[14] = 0x20;
    data[18] = 0x18;  // cassette 1 absent, code A
    data[19] = 0x04;
    data[39] = 0x30;
    data[40] = 0xB2;  // 2 dispensed from cassette 1
    data[49] = 0xB1;
    data[50] = 0x30;  // 10 rejected from cassette 2
    const F56Reply reply = DecodeF56Reply(data);
    EXPECT_TRUE(reply.positive);
    EXPECT_EQ(reply.versionMajor, 4);
    EXPECT_TRUE(reply.mediaInPool);
    EXPECT_FALSE(reply.trashBoxPresent);
    EXPECT_EQ(DecodeCassetteRegister(reply.cassetteRegister[0]).present, 0);
    EXPECT_EQ(DecodeCassetteRegister(reply.cassetteRegister[0]).denominationA, 1);
    EXPECT_EQ(reply.dispensed[0], 2);
    EXPECT_EQ(reply.rejected[1], 10);

    // Fifteen bytes reach offset 14, enough for the sensors but short of the cassette register at
    // 18 and the counts from 39, which stay 0.
    const F56Reply cut = DecodeF56Reply(std::span(data).first(15));
    EXPECT_TRUE(cut.hasSensors);
    EXPECT_FALSE(cut.hasCassetteRegisters);
    EXPECT_EQ(cut.dispensed[0], 0);
    EXPECT_FALSE(DecodeF56Reply(std::span(data).first(2)).hasSensors);
    EXPECT_FALSE(DecodeF56Reply({}).positive);
}

}  // namespace
