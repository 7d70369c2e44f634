// The operating modes through their ports: the mode change offered and applied
// as the mode manager's alarms, the selection mode or the power cut, the
// pre-sales grid and its refusal while the token dispenser has an alarm.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/OperatingModes.h"
#include "Appli/src/maintenance/systemcontrol/SystemControlHost.h"
#include "KivCore/ComponentIds.h"
#include "mmi/MMICodes.h"
#include "mmi/MMIRecords.h"

namespace {

using Signals = std::vector<std::tuple<int, int, int>>;

// Runs the operating modes against one recorder that plays the screens, the alarms, the machine,
// the host and the timer. Calls that show, post or act are written as texts into one list, which
// fixes their order, while alarm signals and mode flags are kept apart. Signalled alarms are also
// stored, so a value written by one step is read back by the next, as with a real alarm manager. A
// test sets alarms, rights or token counts, calls a Begin or On method, then compares the step
// returned with the records.
class ModeRecorder : public IModeScreens,
                     public IModeAlarms,
                     public IModeMachine,
                     public ISystemControlHost,
                     public IAgentTimer {
public:
    void SendModeCommand(std::int32_t command, int function, std::initializer_list<std::int32_t> values) override {
        // The command, the function and the values are joined by spaces, so "command 112 70 1" is
        // command 112 for function 70 with the single value 1.
        std::string call = "command " + std::to_string(command) + " " + std::to_string(function);
        for (const std::int32_t value : values) call += " " + std::to_string(value);
        calls.push_back(call);
    }
    void ShowChangeMode(int offered) override { calls.push_back("change mode " + std::to_string(offered)); }
    void ShowPreSalesRefused() override { calls.push_back("pre-sales refused"); }
    void ShowPreSalesGrid(const MMIMaintGridMsg& record) override {
        // Emptied first, so the record holds the latest grid only, with one word kept per item.
        grid.clear();
        for (std::size_t i = 0; i < static_cast<std::size_t>(record.itemCount); ++i)
            grid.push_back(GridWord(record, i, 2));
        calls.push_back("grid");
    }
    void PostNewState(std::int32_t state) override { calls.push_back("post " + std::to_string(state)); }
    std::optional<std::int32_t> Value(std::int16_t component, std::int16_t alarm) override {
        const auto found = alarms.find({component, alarm});
        // An alarm that was not set reads as 0, that is, not raised, rather than as an absent
        // value.
        if (found == alarms.end()) return std::int32_t{0};
        return found->second;
    }
    void Signal(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        signalled.emplace_back(component, alarm, value);
        // Storing the value lets a later Value call see the change, which matters when several new
        // states are sent in one test.
        alarms[{component, alarm}] = value;
    }
    bool IsSelectionMode() override { return selection; }
    void SetSelectionMode(bool on) override { selection = on; }
    void SetPreSalesMode(bool on) override { preSales = on; }
    // Container 1 gives the first count and any other number the second.
    std::int32_t TokensAvailable(int container) override { return container == 1 ? first : second; }
    std::vector<std::int32_t> SaleableTokens() override { return saleable; }
    bool AgentPowerCut() override { return powerCut; }
    void EjectToken() override { calls.push_back("eject"); }
    void QueuePreSalesDispense() override { calls.push_back("dispense"); }
    // One function at a time is granted, so setting it to 0 takes the right to change the mode
    // away.
    bool Granted(int function, const char*) override { return function == granted; }
    void ShowManagementMenu() override { calls.push_back("management menu"); }
    void PostScreenEvent(std::int16_t code) override { calls.push_back("post event " + std::to_string(code)); }
    void Relaunch(int function) override { calls.push_back("timer " + std::to_string(function)); }

    std::map<std::pair<int, int>, std::int32_t> alarms;
    Signals signalled;
    std::vector<std::string> calls;
    std::vector<std::int32_t> grid;
    bool selection = false;
    bool preSales = false;
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::vector<std::int32_t> saleable;
    bool powerCut = false;
    int granted = OperatingModes::kChangeModeFunction;
};

MMIScreenEvent ModeScreen(std::int16_t code, std::string typed = {}) {
    MMIScreenEvent screen;
    screen.code = code;
    screen.typed = std::move(typed);
    return screen;
}

// The new state travels in the screen's record and not in the typed text, which stays empty.
MMIScreenEvent NewState(std::int32_t state) {
    MMIScreenEvent screen = ModeScreen(E_NEW_STATE);
    screen.record.operatingState = state;
    return screen;
}

class OperatingModesTest : public ::testing::Test {
protected:
    OperatingModePorts Ports(bool withAlarms = true) {
        // Without alarms the second port is null, which is how the modes learn that there is no
        // alarm manager. The last port is null in both cases.
        return OperatingModePorts{&r, withAlarms ? &r : nullptr, &r, &r, &r, nullptr};
    }
    ModeRecorder r;
    OperatingModes modes{Ports()};
};

TEST_F(OperatingModesTest, TheModeChangeIsOfferedOnlyWhenNeitherTheModeManagerNorTheApplicationKeepsTheMachineOut) {
    // Rows two and three use the same alarm with the values 1 and 2: only the value 1 withholds
    // the offer. Alarm 12 raised does not prevent it, as the machine can then still be put back in
    // service.
    const struct {
        std::pair<int, int> alarm;
        std::int32_t value;
        int offered;
    } cases[] = {{{MODEMNGR_COMP, 12}, 1, 1},
                 {{MODEMNGR_COMP, 13}, 1, 0},
                 {{MODEMNGR_COMP, 13}, 2, 1},
                 {{APPLICATION_COMP, 45}, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        r.alarms = {{c.alarm, c.value}};
        r.calls.clear();
        modes.BeginChangeMode();
        // The offer is given twice, to the command and to the screen, and the two must agree. The
        // timer is rearmed last.
        EXPECT_EQ(r.calls, (std::vector<std::string>{"command 112 70 " + std::to_string(c.offered),
                                                     "change mode " + std::to_string(c.offered), "timer 70"}));
    }
}

TEST_F(OperatingModesTest, TheNewStateRaisesOrClearsTheModeManagersAlarmsOnlyWithTheRight) {
    // Without the right a new state changes no alarm and does not leave the screen.
    r.granted = 0;
    EXPECT_EQ(modes.OnChangeModeScreen(NewState(0)), MaintenanceStep::Stay());
    EXPECT_TRUE(r.signalled.empty());
    r.granted = OperatingModes::kChangeModeFunction;
    EXPECT_EQ(modes.OnChangeModeScreen(NewState(0)), MaintenanceStep::To(STATE_MAINTENANCE_MODE_MANAGER_MENU));
    // Going out of service raises a single alarm, 13.
    EXPECT_EQ(r.signalled, (Signals{{MODEMNGR_COMP, 13, 1}}));
    // In service: the three cleared, the end of business day only when it is raised.
    r.signalled.clear();
    EXPECT_EQ(modes.OnChangeModeScreen(NewState(1)), MaintenanceStep::To(STATE_MAINTENANCE_MODE_MANAGER_MENU));
    // The order of the three is part of the check. The application's alarm 45 is missing because
    // it reads as 0 and so needs no clearing.
    EXPECT_EQ(r.signalled, (Signals{{MODEMNGR_COMP, 14, 0}, {MODEMNGR_COMP, 13, 0}, {MODEMNGR_COMP, 12, 0}}));
    r.alarms[{APPLICATION_COMP, 45}] = 1;
    r.signalled.clear();
    (void)modes.OnChangeModeScreen(NewState(1));
    // With alarm 45 raised beforehand its clearing is added after the others, which is why the
    // last signal is looked at.
    EXPECT_EQ(r.signalled.back(), std::make_tuple(APPLICATION_COMP, 45, 0));
    // Without the alarm manager the state is only left.
    ModeRecorder bare;
    OperatingModes alone{OperatingModePorts{&bare, nullptr, &bare, &bare, &bare, nullptr}};
    EXPECT_EQ(alone.OnChangeModeScreen(NewState(0)), MaintenanceStep::To(STATE_MAINTENANCE_MODE_MANAGER_MENU));
    EXPECT_TRUE(bare.signalled.empty());
    // Keys 1 and 2 post the state in service or out of it; others nothing.
    r.calls.clear();
    const std::int16_t key = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
    // The keys stay on the screen because they only post the wanted state; leaving it is the work
    // of the new state event handled above.
    for (const char* typed : {"1", "2", "3", ""})
        EXPECT_EQ(modes.OnChangeModeScreen(ModeScreen(key, typed)), MaintenanceStep::Stay());
    EXPECT_EQ(r.calls, (std::vector<std::string>{"post 1", "post 0"}));
    EXPECT_EQ(modes.OnChangeModeScreen(ModeScreen(E_KIV_MANAGEMENT)),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(r.calls.back(), "management menu");
}

TEST_F(OperatingModesTest, TheSelectionModeTurnsIntoThePowerCutAfterAMainsPowerCut) {
    r.powerCut = true;
    EXPECT_EQ(modes.BeginSelection(), MaintenanceStep::To(STATE_MAINTENANCE_AGENT_POWER_CUT));
    EXPECT_TRUE(r.selection);
    // The selection flag is set and the token ejected even when the power cut takes over, but
    // neither the timer nor the command is touched.
    EXPECT_EQ(r.calls, std::vector<std::string>{"eject"});
    r.powerCut = false;
    r.calls.clear();
    EXPECT_EQ(modes.BeginSelection(), MaintenanceStep::Stay());
    // The timer is relaunched with 198 before the command and with 0 after it, and the ejection
    // comes last.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"timer 198", "command 196 10", "timer 0", "eject"}));
    modes.BeginDispense();
    EXPECT_EQ(r.calls.back(), "dispense");
}

TEST_F(OperatingModesTest, ThePreSalesModeOpensOnlyWithAUsableTokenDispenserInTheSelectionMode) {
    // The containers hold 700 and 600 tokens, 1300 together, while the grid below shows 999: the
    // count is capped. The two saleable tokens follow, each after a 1.
    r.first = 700;
    r.second = 600;
    r.saleable = {311, 312};
    EXPECT_EQ(modes.BeginPreSales(), OperatingModes::Entry::kShown);
    EXPECT_EQ(r.grid, (std::vector<std::int32_t>{1, 999, 1, 311, 1, 312}));
    EXPECT_TRUE(r.preSales);
    // Reset by hand so that the check after the refusal can tell whether the refused entry set the
    // flag.
    r.preSales = false;
    // The value 2 is enough here: unlike the mode change, which reacts to a value of 1, the
    // dispenser is refused with this one too.
    r.alarms[{CST_DISPENSER_COMP, 21}] = 2;
    r.calls.clear();
    EXPECT_EQ(modes.BeginPreSales(), OperatingModes::Entry::kRefused);
    EXPECT_EQ(r.calls, std::vector<std::string>{"pre-sales refused"});
    EXPECT_FALSE(r.preSales);

    // The pre-sales mode opens only when there is an alarm manager, no dispenser alarm and the
    // selection mode is on. Each later row breaks one of these conditions and leads to the return
    // state.
    const struct {
        bool alarms;
        bool alarmed;
        bool selection;
        int next;
    } cases[] = {
        {true, false, true, STATE_MAINTENANCE_PRESALES_MODE},
        {true, true, true, STATE_MAINTENANCE_PRESALES_RETURN},
        {true, false, false, STATE_MAINTENANCE_PRESALES_RETURN},
        {false, false, true, STATE_MAINTENANCE_PRESALES_RETURN},  // no alarm manager: the dispenser unusable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        // The alarm port is fixed when the unit is built, so each row needs its own.
        OperatingModes unit{Ports(c.alarms)};
        // Alarm 21 is still raised from the refusal above and would spoil the first row.
        r.alarms.clear();
        if (c.alarmed) r.alarms[{CST_DISPENSER_COMP, 1}] = 1;
        r.selection = c.selection;
        EXPECT_EQ(unit.OnSelectionScreen(ModeScreen(E_PRESALES_MODE_START)), MaintenanceStep::To(c.next));
    }
    // From the open mode a dispense request goes to the dispensing state, and the exit returns to
    // the selection mode rather than to a menu.
    EXPECT_EQ(modes.OnPreSalesScreen(ModeScreen(E_PRESALES_DISPENSE)),
              MaintenanceStep::To(STATE_MAINTENANCE_DISPENSE_PRESALES_MODE));
    EXPECT_EQ(modes.OnPreSalesScreen(ModeScreen(E_PRESALES_MODE_EXIT)),
              MaintenanceStep::To(STATE_MAINTENANCE_SELECTION_MODE));
}

}  // namespace
