// The container tag's fields, the hopper action queue's order and the box
// history records.
#include <gtest/gtest.h>

#include <array>

#include "Appli/src/maintenance/boxes/ContainerTag.h"
#include "Appli/src/maintenance/boxes/HopperActionQueue.h"
#include "Services/maintenancereceipt/BoxHistoryBlock.h"

namespace {

// 2010-01-01 00:00:00 UTC.
constexpr std::uint32_t kFirstOf2010 = 1262304000;

// Each field has a fixed place in the 16 bytes: origin in 1 to 3, amount in 4 to 6, time in 7 to
// 10, operator in 11 and 12, container in 13 and 14.
TEST(ContainerTagCodecTest, FieldsGoMostSignificantByteFirst) {
    ContainerTag tag;
    EXPECT_TRUE(tag.SetAmount(70000));
    tag.SetDateTime(kFirstOf2010);
    tag.SetOperatorId(0x1234);
    tag.SetContainerId(0x0102);
    // Each part of the origin has one byte, so only its low byte is kept: 0x101 reads back as 1
    // and 0x205 as 5.
    tag.SetOrigin(0x101, 7, 0x205);
    // 70000 is 0x011170 and 1262304000 is 0x4B3D3B00, each written from its high byte down.
    const std::array<std::uint8_t, 16> expected = {0,    0x01, 7,    0x05, 0x01, 0x11, 0x70, 0x4B,
                                                   0x3D, 0x3B, 0x00, 0x12, 0x34, 0x01, 0x02, 0};
    EXPECT_EQ(tag.bytes, expected);
    const ContainerTag read = ContainerTag::FromBytes(tag.bytes);
    EXPECT_EQ(read.Amount(), 70000);
    EXPECT_EQ(read.DateTime(), kFirstOf2010);
    EXPECT_EQ(read.OperatorId(), 0x1234);
    EXPECT_EQ(read.ContainerId(), 0x0102);
    EXPECT_EQ(read.EquipmentType(), 1);
    EXPECT_EQ(read.EquipmentLogicalId(), 5);
}

TEST(ContainerTagCodecTest, AmountsOutsideTheThreeBytesAreClampedAndSaySo) {
    // Three bytes hold at most 0xFFFFFF, or 16777215. One more is kept as that maximum, -1 as 0,
    // and 5000000000 needs a parameter wider than 32 bits.
    const std::pair<std::int64_t, std::int32_t> cases[] = {
        {0xFFFFFF, 0xFFFFFF}, {0x1000000, 0xFFFFFF}, {5000000000LL, 0xFFFFFF}, {-1, 0}};
    for (const auto& [amount, kept] : cases) {
        ContainerTag tag;
        tag.bytes[7] = 0xAA;  // the next field is left alone
        // The result is true only when the amount was stored unchanged, here just for the first
        // case.
        EXPECT_EQ(tag.SetAmount(amount), amount == kept) << amount;
        EXPECT_EQ(tag.Amount(), kept) << amount;
        EXPECT_EQ(tag.bytes[7], 0xAA);
    }
}

TEST(ContainerTagCodecTest, ByteZeroHoldsTheBoxAndCoinTypes) {
    ContainerTag tag;
    // The coin type is shifted above the three low bits, which leaves those to the box type; coin
    // type 2 adds 16 to the byte.
    tag.bytes[0] = static_cast<std::uint8_t>(2 << 3 | ContainerTag::kCoinHopper);
    EXPECT_EQ(tag.BoxType(), ContainerTag::kCoinHopper);
    EXPECT_EQ(tag.CoinType(), 2);
}

HopperAction Action(EHopperActionType type, EHopperActionState state = HOPPER_STATE_PENDING) {
    HopperAction action;
    action.type = type;
    action.state = state;
    return action;
}

TEST(HopperActionQueueTest, TheOldestActionGoesFirstAndTheLowerBoxAmongEqualTimes) {
    CHopperActionQueue queue;
    (void)queue.Add({3, 100}, Action(ACTION_INSERTION));
    (void)queue.Add({2, 100}, Action(ACTION_INSERTION));
    (void)queue.Add({1, 99}, Action(ACTION_AUTOMATIC_UPDATE));
    EXPECT_EQ(queue.Next(), (HopperActionKey{1, 99}));
    ASSERT_TRUE(queue.Erase({1, 99}));
    EXPECT_EQ(queue.Next(), (HopperActionKey{2, 100}));
    // While one runs nothing else may start.
    queue.Find({3, 100})->state = HOPPER_STATE_CONFIRM_DATA;
    // {2, 100} is still pending and would be next if the action of box 3 were not running.
    EXPECT_EQ(queue.Next(), std::nullopt);
    EXPECT_EQ(queue.InProgress(), (HopperActionKey{3, 100}));
    EXPECT_FALSE(queue.Erase({1, 99}));
    EXPECT_EQ(queue.Size(), 2u);
}

TEST(HopperActionQueueTest, PendingLookUpAndErasureByType) {
    CHopperActionQueue queue;
    (void)queue.Add({2, 10}, Action(ACTION_AUTOMATIC_UPDATE, HOPPER_STATE_READ_TAG));
    (void)queue.Add({2, 11}, Action(ACTION_AUTOMATIC_UPDATE));
    (void)queue.Add({2, 12}, Action(ACTION_TEST_TAG));
    // The older action at time 10 is no longer pending, so the look-up passes over it and gives
    // 11.
    EXPECT_EQ(queue.FindPending(2, ACTION_AUTOMATIC_UPDATE), (HopperActionKey{2, 11}));
    EXPECT_EQ(queue.FindPending(2, ACTION_INSERTION), std::nullopt);
    // Erasing goes by box and type whatever the state, so the action already reading its tag goes
    // too; the erased times come back in ascending order.
    EXPECT_EQ(queue.EraseOfType(2, ACTION_AUTOMATIC_UPDATE), (std::vector<std::int64_t>{10, 11}));
    EXPECT_FALSE(queue.HasType(2, ACTION_AUTOMATIC_UPDATE));
    EXPECT_TRUE(queue.HasType(2, ACTION_TEST_TAG));
    EXPECT_TRUE(queue.EraseOfType(7, ACTION_TEST_TAG).empty());
}

TEST(HopperActionNamesTest, TypesAndStatesHaveTheirTraceNames) {
    EXPECT_STREQ(HopperActionTypeText(ACTION_AUTOMATIC_UPDATE), "Auto Update");
    EXPECT_STREQ(HopperActionTypeText(7), "No action");
    EXPECT_STREQ(HopperActionTypeName(ACTION_TEST_TAG), "ACTION_TEST_TAG");
    EXPECT_STREQ(HopperActionStateName(HOPPER_STATE_DISPLAY_INSERTION_FAILURE),
                 "HOPPER_STATE_DISPLAY_INSERTION_FAILURE");
    EXPECT_STREQ(HopperActionStateName(6), "UNKNOWN");
}

}  // namespace
