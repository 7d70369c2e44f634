// The identities' screens through their ports: the newer menu's positions and
// the value screens they open, the keyed values shown until the confirmation,
// which acts only with the right, and the classic screens' rights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/IdentityScreens.h"
#include "Appli/src/maintenance/systemcontrol/SystemControlHost.h"
#include "mmi/MMICodes.h"

namespace {

// Plays all five ports of the identity screens on one object. Calls that change the machine go to
// `applied`, what the agent would see goes to `shown` and relaunched functions go to `timers`, so
// a test can require that something was displayed while nothing was applied.
class IdentityRecorder : public IMachineIdentities,
                         public IFirstInitScreens,
                         public IIdentityScreens,
                         public ISystemControlHost,
                         public IAgentTimer {
public:
    MachineIdentity Current() override { return current; }
    // Keeps the bits above the low twelve and puts the device id in their place: 0x208123 with
    // device 12 becomes 0x20800C. The id is not masked, so it has to fit in twelve bits.
    std::uint32_t MachineIdFor(std::int32_t deviceId, std::uint32_t machineId) override {
        return (machineId & ~0xFFFu) | static_cast<std::uint32_t>(deviceId);
    }
    void TreatCentralFirstInit() override { applied.push_back("central"); }
    void ResetRegisters() override { applied.push_back("registers"); }
    void SetLogicalId(std::int32_t logicalId) override { applied.push_back("logical " + std::to_string(logicalId)); }
    // Records only the low twelve bits, the device part, so 0x20800C is noted as "equipment 12".
    void SetEquipmentNumber(std::uint32_t machineId) override {
        applied.push_back("equipment " + std::to_string(machineId & 0xFFFu));
    }
    void SetUdpPort(std::uint16_t port) override { applied.push_back("port " + std::to_string(port)); }
    void AllowChangeModuleResets() override {}
    void RenewLogMachineId() override {}
    void ShowRefused(int function) override { shown.push_back("refused " + std::to_string(function)); }

    void ClearMenu() override { menu.clear(); }
    void AddMenuFunction(std::int32_t position, std::int32_t function) override { menu[position] = function; }
    std::int32_t MenuFunction(int position) override {
        const auto found = menu.find(position);
        return found != menu.end() ? found->second : FirstInitialisation::kNone;
    }
    void ShowMenu(const std::vector<std::int32_t>& positions) override {
        shown.push_back("menu " + std::to_string(positions.size()));
    }
    // Noted as field number, current value, keyed value; a keyed value of -1 means nothing is
    // pending.
    void ShowValue(FirstInitialisation::Field field, std::int32_t now, std::int32_t keyed) override {
        shown.push_back("value " + std::to_string(static_cast<int>(field)) + " " + std::to_string(now) + " " +
                        std::to_string(keyed));
    }
    void ShowError(int function) override { shown.push_back("error " + std::to_string(function)); }
    void SendClassicForm(const std::string& equipment, std::int32_t port,
                         FirstInitialisation::PortBounds bounds) override {
        shown.push_back("form " + equipment + " " + std::to_string(port) + " " + std::to_string(bounds.min) + "-" +
                        std::to_string(bounds.max));
    }
    // Only the presence of the key counts, not the bool stored under it, so a test withdraws a
    // right by erasing the entry.
    bool Granted(int function, const char*) override { return rights.count(function) != 0; }
    void ShowManagementMenu() override { shown.push_back("management menu"); }
    void PostScreenEvent(std::int16_t) override {}
    void Relaunch(int function) override { timers.push_back(function); }

    // The last value is the low twelve bits of the machine id: 0x123 is 291, the number the
    // expectations below show in decimal.
    MachineIdentity current{true, 5000, 0x208123, 7, 0x123};
    std::map<std::int32_t, std::int32_t> menu;
    std::map<int, bool> rights{{FirstInitialisation::kFirstInitFunction, true},
                               {FirstInitialisation::kIdentificationFunction, true}};
    std::vector<std::string> applied;
    std::vector<std::string> shown;
    std::vector<int> timers;
};

MMIScreenEvent IdentityKey(const std::string& typed) {
    MMIScreenEvent screen;
    screen.code = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
    screen.typed = typed;
    return screen;
}

// Each record carries port 5000, the same as the recorder's current port, so a test varies only
// the code, the device number and the logical number. The copy stops one short of the array's size
// and leaves its last byte as the record initialised it.
MMIScreenEvent IdentityRecord(std::int16_t code, const char* device, std::int32_t logical) {
    MMIScreenEvent screen;
    screen.code = code;
    screen.record.udpPort = 5000;
    std::strncpy(screen.record.deviceNumber.data(), device, screen.record.deviceNumber.size() - 1);
    screen.record.number = logical;
    return screen;
}

class IdentityScreensTest : public ::testing::Test {
protected:
    // Reads the address of `r` while `unit` is being initialised, which is why `r` is declared
    // before `unit`.
    IdentityScreenPorts Ports() {
        IdentityScreenPorts ports;
        ports.identities = FirstInitPorts{&r, &r, nullptr};
        ports.bounds = {4000, 65535};
        ports.screens = &r;
        ports.host = &r;
        ports.timer = &r;
        return ports;
    }
    // A newer screen's answer in `state`.
    MaintenanceStep OnNew(int state, MMIScreenEvent screen) {
        // The state travels inside the event, so the same key or escape can be answered by
        // different screens.
        screen.state = state;
        return unit.OnNewScreen(screen);
    }
    IdentityRecorder r;
    IdentityScreens unit{Ports()};
    using Field = FirstInitialisation::Field;
};

TEST_F(IdentityScreensTest, TheMenuPositionsOpenTheValueScreensAndAnUnknownPositionOpensNone) {
    // Opening the menu fills the position table, shows the four positions and relaunches the
    // timer, and the key cases below depend on that table: without it each position would answer
    // kNone.
    unit.BeginMenu();
    EXPECT_EQ(unit.Menu(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(r.menu, (std::map<std::int32_t, std::int32_t>{{1, 213}, {2, 214}, {3, 215}, {4, 216}}));
    EXPECT_EQ(r.shown, std::vector<std::string>{"menu 4"});
    EXPECT_EQ(r.timers, std::vector<int>{FirstInitialisation::kFirstInitFunction});
    // Key "3" reads function 215 at position 3 and opens the port screen. "5" has no entry and "x"
    // is no number, so both stay.
    const struct {
        const char* key;
        MaintenanceStep step;
    } cases[] = {
        {"1", MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_LOGICAL_ID)},
        {"2", MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID)},
        {"3", MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT)},
        {"4", MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM)},
        {"5", MaintenanceStep::Stay()},
        {"x", MaintenanceStep::Stay()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnNew(STATE_MAINTENANCE_NEWMMI_FIRST_INIT, IdentityKey(c.key)), c.step) << c.key;
    // Escape climbs one level: from the menu to the local configuration, from a value screen back
    // to the menu.
    MMIScreenEvent escape;
    escape.code = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);
    EXPECT_EQ(OnNew(STATE_MAINTENANCE_NEWMMI_FIRST_INIT, escape),
              MaintenanceStep::To(STATE_MAINTENANCE_LOCAL_CONFIG_MENU));
    EXPECT_EQ(OnNew(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT, escape),
              MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_FIRST_INIT));
}

TEST_F(IdentityScreensTest, KeyedValuesAreShownUntilTheConfirmationWhichActsOnlyWithTheRight) {
    unit.BeginValue(Field::kDeviceId);
    EXPECT_EQ(r.shown.back(), "value 1 291 -1");
    // The keyed 12 is held by `unit` and nothing is applied yet; the next display therefore still
    // gives 291 as current, with 12 beside it.
    EXPECT_EQ(OnNew(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID, IdentityKey("12")),
              MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_FIRST_INIT));
    // No BeginValue precedes this answer: the event's state alone tells which field the 9 belongs
    // to.
    EXPECT_EQ(OnNew(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_LOGICAL_ID, IdentityKey("9")),
              MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_FIRST_INIT));
    unit.BeginValue(Field::kDeviceId);
    EXPECT_EQ(r.shown.back(), "value 1 291 12");
    unit.BeginValue(Field::kLogicalId);
    EXPECT_EQ(r.shown.back(), "value 0 7 9");
    // The port was never keyed, so it still shows -1; each field has its own pending value.
    unit.BeginValue(Field::kUdpPort);
    EXPECT_EQ(r.shown.back(), "value 2 5000 -1");

    // Without the right, Confirm shows an error and applies nothing, but must not drop the keyed
    // values, since the agent would otherwise have to key them again.
    r.rights.erase(FirstInitialisation::kFirstInitFunction);
    EXPECT_EQ(unit.Confirm(), MaintenanceStep::Stay());
    EXPECT_EQ(r.shown.back(), "error 5");
    EXPECT_TRUE(r.applied.empty());
    unit.BeginValue(Field::kDeviceId);
    EXPECT_EQ(r.shown.back(), "value 1 291 12") << "a refusal keeps the keyed values";

    // Nothing is keyed again here, so the 12 and the 9 applied below are the ones that survived
    // the refusal.
    r.rights[FirstInitialisation::kFirstInitFunction] = true;
    EXPECT_EQ(unit.Confirm(), MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    // Searching for single entries leaves the order and the other applied calls open.
    EXPECT_NE(std::find(r.applied.begin(), r.applied.end(), "equipment 12"), r.applied.end());
    EXPECT_NE(std::find(r.applied.begin(), r.applied.end(), "logical 9"), r.applied.end());
    // The current value is still 291 because the recorder notes the new equipment number without
    // changing `current`; only the pending value has gone.
    unit.BeginValue(Field::kDeviceId);
    EXPECT_EQ(r.shown.back(), "value 1 291 -1") << "nothing pending after";
}

TEST_F(IdentityScreensTest, TheClassicFormShowsTheEquipmentNumberThePortAndTheBoundsOfANewOne) {
    // The equipment number is padded to four digits, 291 becoming "0291", while the port and its
    // bounds are plain numbers.
    unit.BeginClassic();
    EXPECT_EQ(r.shown, std::vector<std::string>{"form 0291 5000 4000-65535"});
    EXPECT_EQ(r.timers, std::vector<int>{FirstInitialisation::kFirstInitFunction});
    // Without message communication: no current port.
    r.current = MachineIdentity{false, 0, 0x208FFF, 7, 0xFFF};
    // 0xFFF is 4095, already four digits, and the port is shown as 0.
    unit.BeginClassic();
    EXPECT_EQ(r.shown.back(), "form 4095 0 4000-65535");
}

TEST_F(IdentityScreensTest, TheClassicScreensActOnlyWithTheirRightAndTheIdentificationReturnsToTheMenu) {
    // With no rights at all both screens stay silent: not even a refusal is shown, unlike the
    // refused number further down.
    r.rights.clear();
    EXPECT_EQ(unit.OnClassicScreen(IdentityRecord(E_INFORMATION_REQ, "0291", 9)), MaintenanceStep::Stay());
    EXPECT_EQ(unit.OnIdentificationScreen(IdentityRecord(E_VALIDATE, "12", 3)), MaintenanceStep::Stay());
    EXPECT_TRUE(r.applied.empty());
    EXPECT_TRUE(r.shown.empty());

    r.rights[FirstInitialisation::kIdentificationFunction] = true;
    // The right is held this time, so the number itself is what gets refused: 4096 needs thirteen
    // bits, one more than the machine id keeps for the device.
    EXPECT_EQ(unit.OnIdentificationScreen(IdentityRecord(E_VALIDATE, "4096", 3)), MaintenanceStep::Stay());
    EXPECT_EQ(r.shown, std::vector<std::string>{"refused 81"}) << "no menu when refused";
    EXPECT_EQ(unit.OnIdentificationScreen(IdentityRecord(E_VALIDATE, "12", 3)),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(r.shown.back(), "management menu");
    // The two screens check different rights: the identification worked above without this one,
    // and the classic form needs it.
    r.rights[FirstInitialisation::kFirstInitFunction] = true;
    EXPECT_EQ(unit.OnClassicScreen(IdentityRecord(E_INFORMATION_REQ, "0291", 9)),
              MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    MMIScreenEvent periph;
    // This event carries no device or logical number, yet leads to the same state as the accepted
    // form.
    periph.code = E_PERIPH;
    EXPECT_EQ(unit.OnClassicScreen(periph), MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
}

}  // namespace
