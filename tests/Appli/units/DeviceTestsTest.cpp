// The light and peripheral tests through their ports: the lights set from the
// application's flags, switched one by one and put back as they were; the
// peripheral grid's rows from the cash elements, the token dispenser's alarms
// and the counters, and the grid drawn again when a kept element lost its state.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/ComponentIds.h"
#include "mmi/MMICodes.h"

namespace {

using Icons = std::vector<std::pair<int, int>>;

// Keeps the values and not the status, so a light display can be compared state by state.
struct Command {
    std::int32_t command = 0;
    int function = 0;
    std::vector<std::int32_t> values;
    friend bool operator==(const Command&, const Command&) = default;
};

class FakeScreens : public IDeviceTestsScreens {
public:
    void SendTestCommand(std::int32_t command, int function, std::int32_t,
                         std::initializer_list<std::int32_t> values) override {
        commands.push_back({command, function, values});
    }
    // Reduces every used grid item to its words 3 and 4. The loop stops at the item count, so the
    // unused tail of the message is not read.
    void SendGrid(const MMIMaintGridMsg& grid) override {
        Icons icons;
        for (std::size_t i = 0; i < static_cast<std::size_t>(grid.itemCount); ++i)
            icons.emplace_back(GridWord(grid, i, 3), GridWord(grid, i, 4));
        grids.push_back(icons);
    }
    void ShowTestMenu() override { ++menus; }
    std::vector<Command> commands;
    std::vector<Icons> grids;
    int menus = 0;
};

// Keeps each light's identifier and new state in the order they were sent, which the restore check
// depends on.
class FakeIndicators : public ILightTestIndicators {
public:
    int StartSignal(std::int32_t id, std::int32_t state) override {
        signals.emplace_back(id, state);
        return 0;
    }
    std::vector<std::pair<int, int>> signals;
};

class FakeSources : public IPeripheralTestSources {
public:
    // On failure the caller's words are left untouched, so a caller that ignored the return value
    // would work on its old contents.
    bool ReadElementState(ElementWords& read) override {
        if (!readable) return false;
        read = words;
        return true;
    }
    bool AlarmActive(std::int16_t component, std::int16_t alarm) override {
        return alarms.count({component, alarm}) != 0;
    }
    // Indexing the map gives 0 for a counter the test did not set, so an unlisted counter reads as
    // empty.
    std::uint32_t Counter(int index) override { return counters[index]; }
    bool HasTokenDispenser() override { return tokenDispenser; }
    ElementWords words{};
    bool readable = true;
    std::set<std::pair<int, int>> alarms;
    std::map<int, std::uint32_t> counters;
    bool tokenDispenser = true;
};

class FakeHost : public IDeviceTestsHost {
public:
    void Settle(int state) override { settled = state; }
    void RelaunchAgentTimer(int function) override { relaunched.push_back(function); }
    // A null pointer stands for a missing application; otherwise the caller reads the sixteen
    // flags in place, all zero until a test sets them.
    const std::uint8_t* UnavailabilityFlags() override { return withApplication ? flags.data() : nullptr; }
    std::optional<int> settled;
    std::vector<int> relaunched;
    std::array<std::uint8_t, 16> flags{};
    bool withApplication = true;
};

MMIScreenEvent DeviceScreen(std::int16_t code, std::int32_t number = 0) {
    MMIScreenEvent screen;
    screen.code = code;
    screen.record.number = number;
    return screen;
}

class DeviceTestsTest : public ::testing::Test {
protected:
    FakeScreens screens;
    FakeIndicators indicators;
    FakeSources sources;
    FakeHost host;
    // Declared after the fakes whose addresses it takes. The last port is left null, so these
    // tests run without it.
    DeviceTests unit{DeviceTestsPorts{&screens, &indicators, &sources, &host, nullptr}};
};

TEST_F(DeviceTestsTest, TheLightsStartFromTheFlagsAreSwitchedOneByOneAndPutBackAsTheyWere) {
    // No change (flag 8) and coin only (flag 7 without flag 6).
    host.flags[8] = 1;
    host.flags[7] = 1;
    // With these flags the five lights, identifiers 13, 14, 17, 16 and 18 in that order, start as
    // 0, 1, 1, 1, 0.
    unit.BeginLightTest();
    EXPECT_EQ(host.settled, STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST);
    EXPECT_EQ(screens.commands, (std::vector<Command>{{190, DeviceTests::kLightFunction, {}}}));
    EXPECT_EQ(host.relaunched, std::vector<int>{DeviceTests::kLightFunction});

    // The number counts from 1: 2 is identifier 14, which goes from 1 to 0, and 5 is identifier
    // 18, which goes from 0 to 1.
    EXPECT_EQ(unit.OnLightScreen(DeviceScreen(E_TEST_LIGTH_ILLUMINATION, 2)), MaintenanceStep::Stay());
    EXPECT_EQ(unit.OnLightScreen(DeviceScreen(E_TEST_LIGTH_ILLUMINATION, 5)), MaintenanceStep::Stay());
    // Out of the five: nothing switched, the states shown again.
    EXPECT_EQ(unit.OnLightScreen(DeviceScreen(E_TEST_LIGTH_ILLUMINATION, 6)), MaintenanceStep::Stay());
    EXPECT_EQ(indicators.signals, (std::vector<std::pair<int, int>>{{14, 0}, {18, 1}}));
    // The start 0, 1, 1, 1, 0 with the second and fifth lights turned over gives 0, 0, 1, 1, 1.
    EXPECT_EQ(screens.commands.back(), (Command{E_FUNCTION_DISPLAY, DeviceTests::kLightFunction, {0, 0, 1, 1, 1}}));
    // One from the start and one from each of the three screens; the number out of range rearms
    // the timer too.
    EXPECT_EQ(host.relaunched.size(), 4u);

    // Emptied so that the list below holds the restore alone.
    indicators.signals.clear();
    EXPECT_EQ(unit.OnLightScreen(DeviceScreen(E_TEST_PERIPH)), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    // All five lights are written with their starting states, including the three that were not
    // switched.
    EXPECT_EQ(indicators.signals, (std::vector<std::pair<int, int>>{{13, 0}, {14, 1}, {17, 1}, {16, 1}, {18, 0}}));
    EXPECT_EQ(screens.menus, 1);
}

TEST_F(DeviceTestsTest, WithoutTheServitudeOrTheApplicationTheLightTestDoesNotStart) {
    host.withApplication = false;
    unit.BeginLightTest();
    // The null second port is the lights' one: this unit has the application's flags but nothing
    // to switch.
    DeviceTests alone{DeviceTestsPorts{&screens, nullptr, &sources, &host, nullptr}};
    host.withApplication = true;
    alone.BeginLightTest();
    EXPECT_FALSE(host.settled);
    EXPECT_TRUE(screens.commands.empty());
    EXPECT_TRUE(host.relaunched.empty());
    // A restore has to cope with the missing lights port too, even for a test that never started.
    alone.RestoreLights("failed");
    EXPECT_TRUE(indicators.signals.empty());
}

// Eleven rows are drawn, and a row takes two items: one with 5 and the row's number, then one with
// 6 and its icon. So {5, 8}, {6, 5} is row 8 with icon 5.
TEST_F(DeviceTestsTest, ThePeripheralGridShowsEachElementsRowAndFaultsAsTheFaultIcon) {
    sources.words[5] = 1;       // the bank-note module is there
    sources.words[6] = 1;       // and faulty
    sources.words[13] = 0x400;  // row 0 ready
    sources.words[9] = 0;       // hopper 1 well
    sources.words[10] = 1;      // hopper 2 faulty
    sources.counters[140] = 2500;
    // The alarm belongs to container 2, whose rows 5 and 10 get icons 1 and 6. Container 1, with
    // no alarm and a count of 2500, gets 0 and 2 on rows 4 and 9.
    sources.alarms = {{CST_DISPENSER_COMP, 51}};
    unit.ShowPeripheralTest();
    ASSERT_EQ(screens.grids.size(), 1u);
    EXPECT_EQ(screens.grids[0], (Icons{{5, 0},  {6, 0}, {5, 6}, {6, 6},  // hopper 2's fault faults the cash row
                                       {5, 1},  {6, 1},                  // row 1 not ready
                                       {5, 8},  {6, 5},                  // hopper 2 faulty
                                       {5, 3},  {6, 6},                  // row 3 shown faulty by word 10
                                       {5, 2},  {6, 1},                  // the note module faulty
                                       {5, 7},  {6, 6}, {5, 4}, {6, 0}, {5, 9}, {6, 2},  // token container 1 full
                                       {5, 5},  {6, 1},                                  // container 2 empty
                                       {5, 10}, {6, 6}}));                               // container 2's alarm
    EXPECT_EQ(host.relaunched, std::vector<int>{DeviceTests::kPeripheralGrid});

    // Without the note module and the token dispenser their rows go; unread, no element row.
    sources.words[5] = 0;
    sources.tokenDispenser = false;
    unit.ShowPeripheralTest();
    // Rows 2 and 7 go with the note module, and rows 4, 9, 5 and 10 with the token dispenser. Five
    // of the eleven rows remain, two items each.
    EXPECT_EQ(screens.grids.back().size(), 10u);
    sources.readable = false;
    unit.ShowPeripheralTest();
    EXPECT_TRUE(screens.grids.back().empty());
}

TEST_F(DeviceTestsTest, ARowsIconFollowsItsDeviceAndItsAlarms) {
    struct Case {
        int row;
        std::set<std::pair<int, int>> alarms;
        std::map<int, std::uint32_t> counters;
        int icon;
    };
    // Counts just under a limit differ from counts on it: 1999 in a hopper gives icon 3 and 2000
    // gives 2, and a container with 2499 gives 3. An alarm is enough to set the icon without any
    // count. Row 11 lies past the grid's last row and gives 0.
    const Case cases[] = {
        {3, {}, {{601, 1999}}, 3},
        {3, {{RORORODUZ_COMP, 23}}, {}, 5},
        {3, {{RORORODUZ_COMP, 20}}, {}, 4},
        {8, {}, {{602, 2000}}, 2},
        {6, {}, {}, 5},  // an empty box
        {6, {{RORORODUZ_COMP, 8}}, {{367, 1}}, 2},
        {6, {{RORORODUZ_COMP, 9}}, {{367, 1}}, 3},
        {7, {}, {{369, 1}}, 4},
        {4, {{CST_DISPENSER_COMP, 50}}, {}, 1},
        {9, {{CST_DISPENSER_COMP, 42}}, {}, 5},
        {10, {{CST_DISPENSER_COMP, 45}}, {}, 4},
        {10, {}, {{141, 2499}}, 3},
        {2, {}, {}, 0},
        {11, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Replaced whole, so no alarm or counter of the previous case carries over.
        sources.alarms = c.alarms;
        sources.counters = c.counters;
        EXPECT_EQ(unit.PeripheralRowValue(c.row), c.icon);
    }
    // With the last case's empty alarms and counters, unread states give row 0 the icon 1, the one
    // a row that is not ready shows.
    sources.readable = false;
    EXPECT_EQ(unit.PeripheralRowValue(0), 1);
    EXPECT_EQ(unit.PeripheralRowValue(3), 5);
}

TEST_F(DeviceTestsTest, TheGridIsDrawnAgainOnlyWhenAKeptElementLostItsState) {
    // The first drawing keeps these words, and each later reader event is compared with what was
    // kept.
    sources.words[6] = 1;
    sources.words[13] = 0x401;
    sources.words[14] = 0x400;
    sources.words[15] = 0x400;
    unit.ShowPeripheralTest();
    ASSERT_EQ(screens.grids.size(), 1u);
    // Nothing changed since the drawing, so the event causes no second grid.
    EXPECT_EQ(unit.OnPeripheralScreen(DeviceScreen(E_TEST_TAG_READER_WRITER)), MaintenanceStep::Stay());
    EXPECT_EQ(screens.grids.size(), 1u);
    // One of the two words of row 1 keeps its bit: nothing lost.
    sources.words[14] = 0;
    EXPECT_EQ(unit.OnPeripheralScreen(DeviceScreen(E_TEST_TAG_READER_WRITER)), MaintenanceStep::Stay());
    EXPECT_EQ(screens.grids.size(), 1u);
    // Going from 0x401 to 0x400 drops the lowest bit and keeps the ready bit of row 0. Losing that
    // one bit is enough to draw the grid again.
    sources.words[13] = 0x400;
    EXPECT_EQ(unit.OnPeripheralScreen(DeviceScreen(E_TEST_TAG_READER_WRITER)), MaintenanceStep::Stay());
    EXPECT_EQ(screens.grids.size(), 2u);

    const std::size_t relaunches = host.relaunched.size();
    // A button press changes no state but still rearms the timer, once.
    EXPECT_EQ(unit.OnPeripheralScreen(DeviceScreen(E_BUTTON_SELECTED)), MaintenanceStep::Stay());
    EXPECT_EQ(host.relaunched.size(), relaunches + 1);
    EXPECT_EQ(unit.OnPeripheralScreen(DeviceScreen(E_TEST_PERIPH)),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(screens.menus, 1);
}

// Starting a test arms the warning, and taking it disarms it until the next start.
TEST_F(DeviceTestsTest, EachReaderTestWarnsOfItsFirstTimeOutOnceUnlessACardWasSeen) {
    unit.BeginReaderTest();
    EXPECT_TRUE(unit.TakeReaderWarning());
    EXPECT_FALSE(unit.TakeReaderWarning());
    unit.BeginReaderTest();
    EXPECT_TRUE(unit.TakeReaderWarning());
    unit.BeginReaderTest();
    // A detected card disarms the warning before it was ever taken, so a time-out after that stays
    // silent.
    unit.SetCardDetected();
    EXPECT_FALSE(unit.TakeReaderWarning());
}

}  // namespace
