// The first initialisation of the identities through its ports: the bounds of
// the device number and of a new port, the pending values of the newer
// screens, the order of what is applied, and the equipment identification.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/systemcontrol/FirstInitialisation.h"
#include "mmi/MMICodes.h"

namespace {

// Records each change as a line of text and never writes it back to the current identities.
// Repeated requests in one test therefore start from the same values unless the test alters them.
class FakeIdentities : public IMachineIdentities {
public:
    MachineIdentity Current() override { return current; }
    // Replaces the low 12 bits of the machine id with the device number: 0x208123 with device 4095
    // gives 0x208FFF. This holds for 0 to 4095 only, as a larger number would run into the bits
    // above.
    std::uint32_t MachineIdFor(std::int32_t deviceId, std::uint32_t machineId) override {
        return (machineId & ~0xFFFu) | static_cast<std::uint32_t>(deviceId);
    }
    void TreatCentralFirstInit() override { calls.push_back("central"); }
    void ResetRegisters() override { calls.push_back("registers"); }
    void SetLogicalId(std::int32_t logicalId) override { calls.push_back("logical " + std::to_string(logicalId)); }
    void SetEquipmentNumber(std::uint32_t machineId) override {
        calls.push_back("equipment " + std::to_string(machineId));
    }
    void SetUdpPort(std::uint16_t port) override { calls.push_back("port " + std::to_string(port)); }
    void AllowChangeModuleResets() override { calls.push_back("change module"); }
    void RenewLogMachineId() override { calls.push_back("log"); }

    // Port 5000, logical number 7 and device 0x123, which is 291 in decimal and matches the low 12
    // bits of machine id 0x208123. The tests' device text "0291" thus means no change.
    MachineIdentity current{true, 5000, 0x208123, 7, 0x123};
    std::vector<std::string> calls;
};

class FakeFirstInitScreens : public IFirstInitScreens {
public:
    // Keeps the function number of the refused screen, since the classic and the identification
    // screens refuse under different ones.
    void ShowRefused(int function) override { refused.push_back(function); }
    std::vector<int> refused;
};

MMIScreenEvent ClassicRequest(std::uint16_t port, const char* device, std::int32_t logical) {
    MMIScreenEvent screen;
    screen.code = E_INFORMATION_REQ;
    screen.record.udpPort = port;
    // Copies at most one character less than the field holds, so a long text cannot overwrite the
    // last byte.
    std::strncpy(screen.record.deviceNumber.data(), device, screen.record.deviceNumber.size() - 1);
    screen.record.number = logical;
    return screen;
}

class FirstInitialisationTest : public ::testing::Test {
protected:
    FakeIdentities identities;
    FakeFirstInitScreens screens;
    // The pair gives the lowest and highest port accepted as a new one. The unit is declared last
    // because its ports point to the two fakes above.
    FirstInitialisation unit{FirstInitPorts{&identities, &screens, nullptr}, {4000, 65535}};
};

TEST_F(FirstInitialisationTest, TheClassicRequestAppliesADeviceAndAPortWithinTheirBoundsOnly) {
    struct Case {
        const char* name;
        std::uint16_t port;
        const char* device;
        bool applied;
    };
    // The current port is 5000, so 4100 and 3999 both count as new and are held against the lower
    // bound of 4000, while 5000 is unchanged. Device 4095 is the largest that fits in 12 bits.
    const Case cases[] = {
        {"within the bounds", 4100, "0291", true},
        {"the greatest device", 5000, "4095", true},
        {"a device above 4095", 5000, "4096", false},
        {"a new port below the bounds", 3999, "0291", false},
        {"a device that is no number reads as 0", 5000, "abc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes and the unit live through all cases, so both lists are emptied before each
        // one.
        identities.calls.clear();
        screens.refused.clear();
        const MaintenanceStep step = unit.OnClassicRequest(ClassicRequest(c.port, c.device, 9));
        EXPECT_EQ(step, c.applied ? MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE) : MaintenanceStep::Stay());
        // A refusal must come before the first change: a bad port or device leaves no call at all,
        // not a half-applied identity.
        EXPECT_EQ(identities.calls.empty(), !c.applied);
        EXPECT_EQ(screens.refused, c.applied ? std::vector<int>{} : std::vector<int>{5});
    }
}

TEST_F(FirstInitialisationTest, AnUnchangedPortIsAllowedOutsideTheBoundsAndIsNotSetAgain) {
    // 3000 lies below the bound of 4000 but equals the port sent in the requests, so it is not
    // treated as new and the bound does not apply.
    identities.current.udpPort = 3000;
    // A device number that changes the machine id hands the port over once more.
    EXPECT_EQ(unit.OnClassicRequest(ClassicRequest(3000, "0292", 9)),
              MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    // Device 292 is 0x124, so the machine id becomes 0x208124. The port follows the equipment
    // number, and the change module comes last.
    EXPECT_EQ(identities.calls,
              (std::vector<std::string>{"central", "registers", "logical 9", "equipment " + std::to_string(0x208124),
                                        "port 3000", "change module"}));
    // Neither the port nor the machine id changed: the port is left alone.
    identities.calls.clear();
    // Device 291 yields the machine id already in use. The equipment number is still set again;
    // only the port call drops out.
    EXPECT_EQ(unit.OnClassicRequest(ClassicRequest(3000, "0291", 9)),
              MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    EXPECT_EQ(identities.calls, (std::vector<std::string>{"central", "registers", "logical 9",
                                                          "equipment " + std::to_string(0x208123), "change module"}));
}

TEST_F(FirstInitialisationTest, KeyedValuesWaitForTheConfirmationAndSurviveARefusal) {
    // Keeping a value does not check it: 4096, one above the limit, is stored as it is and refused
    // only on confirmation.
    unit.Keep(FirstInitialisation::Field::kDeviceId, 4096);
    EXPECT_EQ(unit.PendingValues().deviceId, 4096);
    EXPECT_EQ(unit.Confirm(), MaintenanceStep::Stay());
    EXPECT_EQ(screens.refused, std::vector<int>{5});
    EXPECT_TRUE(identities.calls.empty());
    // The refused value stays pending, so the operator can correct one field without keying the
    // others again.
    EXPECT_EQ(unit.PendingValues().deviceId, 4096);

    unit.Keep(FirstInitialisation::Field::kDeviceId, 4095);
    unit.Keep(FirstInitialisation::Field::kUdpPort, 4100);
    unit.Keep(FirstInitialisation::Field::kLogicalId, 12);
    EXPECT_EQ(unit.Confirm(), MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    // Device 4095 is 0xFFF, hence 0x208FFF. Unlike the classic request, a confirmation ends by
    // renewing the machine id of the log.
    EXPECT_EQ(identities.calls,
              (std::vector<std::string>{"central", "registers", "logical 12", "equipment " + std::to_string(0x208FFF),
                                        "port 4100", "change module", "log"}));
    // Success clears all three pending values; otherwise a later confirmation would apply them a
    // second time.
    EXPECT_EQ(unit.PendingValues().deviceId, FirstInitialisation::kNone);
    EXPECT_EQ(unit.PendingValues().udpPort, FirstInitialisation::kNone);
    EXPECT_EQ(unit.PendingValues().logicalId, FirstInitialisation::kNone);
}

TEST_F(FirstInitialisationTest, ConfirmingNothingKeyedAppliesTheCurrentIdentitiesWithoutANewPort) {
    // Each field left at kNone falls back to the current identity: logical number 7 and device
    // 291. The port is unchanged, so no port call appears.
    EXPECT_EQ(unit.Confirm(), MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    EXPECT_EQ(identities.calls,
              (std::vector<std::string>{"central", "registers", "logical 7", "equipment " + std::to_string(0x208123),
                                        "change module", "log"}));
}

TEST_F(FirstInitialisationTest, TheIdentificationChangesTheDeviceAndLogicalNumbersOnly) {
    // Port 0 is outside the bounds and differs from the current 5000, which the classic request
    // would refuse. The identification does not look at it, so the refusal here comes from device
    // 4096 alone.
    MMIScreenEvent screen = ClassicRequest(0, "4096", 3);
    screen.code = E_VALIDATE;
    EXPECT_EQ(unit.OnIdentification(screen), MaintenanceStep::Stay());
    EXPECT_EQ(screens.refused, std::vector<int>{81});
    EXPECT_TRUE(identities.calls.empty());

    // The rebuilt answer carries E_INFORMATION_REQ instead of E_VALIDATE and is applied all the
    // same.
    screen = ClassicRequest(0, "12", 3);
    EXPECT_EQ(unit.OnIdentification(screen), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    // Device 12 is 0x00C, giving 0x20800C. The equipment number comes before the logical number
    // here, the reverse of the classic order, and neither the central initialisation nor the
    // registers are touched.
    EXPECT_EQ(identities.calls, (std::vector<std::string>{"equipment " + std::to_string(0x20800C), "logical 3"}));
}

}  // namespace
