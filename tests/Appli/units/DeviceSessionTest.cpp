// The device work kept between events: the command flag a result screen is
// handed is the one the commands read, so its clearing ends the command.
#include <gtest/gtest.h>

#include "Appli/src/maintenance/devices/DeviceSession.h"

namespace {

TEST(DeviceSessionTest, TheResultScreenClearingItsFlagEndsTheCommand) {
    DeviceSession session;
    IDeviceCommandFlag& command = session;
    EXPECT_FALSE(command.CommandRunning());
    command.SetCommandRunning(true);
    std::uint8_t* const flag = session.CommandFlag();
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(*flag, 1);
    *flag = 0;
    EXPECT_FALSE(command.CommandRunning());
}

}  // namespace
