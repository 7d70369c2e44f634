// The coin hoppers' shake windows alone: what passes, what is held, what the
// timer lets through.
#include <gtest/gtest.h>

#include <vector>

#include "Appli/src/maintenance/devices/HopperShakeWindows.h"

namespace {

MaintenanceBoxRecord Record(std::uint8_t mark) {
    MaintenanceBoxRecord record{};
    record[4] = mark;
    return record;
}

TEST(HopperShakeWindowsTest, EachHopperHoldsItsLatestEventWhileClosedAndPassesItOnlyWhenItChangesSomething) {
    std::vector<int> armed;
    HopperShakeWindows windows(HopperShakePorts{[&](int hopper) { armed.push_back(hopper); }});
    EXPECT_TRUE(windows.Pass(0, 15, Record(1)));
    EXPECT_FALSE(windows.Pass(0, 14, Record(2)));
    EXPECT_FALSE(windows.Pass(0, 15, Record(3)));
    // The other hopper has its own window.
    EXPECT_TRUE(windows.Pass(1, 14, Record(4)));
    EXPECT_EQ(armed, (std::vector<int>{0, 1}));
    // Back where the passed one left it: nothing to treat, and the window is open.
    EXPECT_FALSE(windows.Open(0).has_value());
    EXPECT_TRUE(windows.Pass(0, 14, Record(5)));
    EXPECT_FALSE(windows.Pass(0, 15, Record(6)));
    const std::optional<HopperShakeWindows::HeldEvent> held = windows.Open(0);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->userType, 15);
    EXPECT_EQ(held->record, Record(6));
    // Taken once; an expiry with nothing held passes nothing.
    EXPECT_FALSE(windows.Open(0).has_value());
    EXPECT_FALSE(windows.Open(1).has_value());
    EXPECT_EQ(armed, (std::vector<int>{0, 1, 0}));
}

}  // namespace
