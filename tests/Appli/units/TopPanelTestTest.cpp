// The top panel test through its ports: the eight indicators and the picto
// switched together, a failure of any traced, and the test left by the agent
// or by its time-out with the indicators stopped and the machine's mode shown.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/devicetests/TopPanelTest.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

// Drives TopPanelTest through four small recording ports for screens, signals, host and trace.
// Answers go in through OnScreen, and the tests compare the signal calls, the traced lines, the
// timer relaunches and the step returned. A signal call can be made to fail by naming its text,
// which shows that a failure is traced without cutting the sequence short. StopSignals is also
// called directly, as the way to stop the indicators without a screen answer.
class PanelScreens : public IDeviceTestsScreens {
public:
    void SendTestCommand(std::int32_t command, int function, std::int32_t status,
                         std::initializer_list<std::int32_t> values) override {
        // Only the number of values is kept, not the values themselves, so the last figure of an
        // expected command is a count.
        commands.push_back({command, function, status, static_cast<int>(values.size())});
    }
    void SendGrid(const MMIMaintGridMsg&) override {}
    void ShowTestMenu() override { ++menus; }
    std::vector<std::vector<int>> commands;
    int menus = 0;
};

class PanelSignals : public ITopPanelSignals {
public:
    bool StartIndicator(int indicator) override { return Done("start " + std::to_string(indicator)); }
    bool StopIndicator(int indicator) override { return Done("stop " + std::to_string(indicator)); }
    bool SetPicto(bool on) override { return Done(on ? "picto on" : "picto off"); }
    bool UseMode(int mode) override { return Done("mode " + std::to_string(mode)); }
    // Asking for the mode is not recorded, so the expected lists hold only the calls that change
    // something.
    int CurrentMode() override { return mode; }
    bool Done(const std::string& call) {
        calls.push_back(call);
        // The call is recorded before its result is decided, so a failing one still appears in the
        // list. An empty failing text matches no call, and everything succeeds.
        return call != failing;
    }
    std::vector<std::string> calls;
    std::string failing;
    int mode = 0;
};

class PanelHost : public IDeviceTestsHost {
public:
    void Settle(int) override {}
    void RelaunchAgentTimer(int function) override { relaunched.push_back(function); }
    const std::uint8_t* UnavailabilityFlags() override { return nullptr; }
    std::vector<int> relaunched;
};

class PanelLines : public IAutomatonTrace {
public:
    void Line(int level, const std::string& text) override { lines.emplace_back(level, text); }
    bool Has(int level, const std::string& part) const {
        // The level must match exactly while the text may be any part of the line, so an error is
        // not mistaken for a warning with the same words.
        for (const auto& [traced, text] : lines)
            if (traced == level && text.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::pair<int, std::string>> lines;
};

MMIScreenEvent PanelScreen(std::int16_t code) {
    MMIScreenEvent screen;
    screen.code = code;
    return screen;
}

// Builds the full expected sequence: the call for each indicator from 0 upwards, then the closing
// one. "stop" with "mode 2" gives "stop 0" to "stop 7", then "mode 2".
std::vector<std::string> PanelCalls(const std::string& call, const std::string& last) {
    std::vector<std::string> calls;
    for (int i = 0; i < TopPanelTest::kIndicators; ++i) calls.push_back(call + " " + std::to_string(i));
    calls.push_back(last);
    return calls;
}

class TopPanelTestTest : public ::testing::Test {
protected:
    PanelScreens screens;
    PanelSignals signals;
    PanelHost host;
    PanelLines trace;
    // Declared last because it holds pointers to the four recorders above, which must be built
    // before it and outlive it.
    TopPanelTest unit{TopPanelTestPorts{&screens, &signals, &host, &trace}};
};

TEST_F(TopPanelTestTest, TheEntryAsksItsScreenAndArmsTheAgentsTimer) {
    unit.Begin();
    EXPECT_EQ(screens.commands, (std::vector<std::vector<int>>{{137, TopPanelTest::kFunction, 0, 0}}));
    EXPECT_EQ(host.relaunched, std::vector<int>{TopPanelTest::kFunction});
    // Entering the test switches nothing; the indicators wait for the agent's first answer.
    EXPECT_TRUE(signals.calls.empty());
}

TEST_F(TopPanelTestTest, TheSwitchesDriveTheEightIndicatorsAndThePictoAndTraceAnyFailure) {
    struct Case {
        std::int16_t code;
        std::vector<std::string> calls;
        std::string failing;
        const char* failure;
    };
    const std::vector<Case> cases{
        {E_TOP_PANEL_SWITCH_ON, PanelCalls("start", "picto on"), "", nullptr},
        {E_TOP_PANEL_SWITCH_ON, PanelCalls("start", "picto on"), "start 3", "problem to control lightening"},
        {E_TOP_PANEL_SWITCH_OFF, PanelCalls("stop", "picto off"), "picto off", "problem to control switching off"},
        {E_TOP_PANEL_SWITCH_OFF, PanelCalls("stop", "picto off"), "", nullptr},
    };
    for (const Case& c : cases) {
        signals.calls.clear();
        // The text has to equal a recorded call exactly. With "start 3" failing, indicators 4 to 7
        // and the picto must still be switched, since the expected list is the same as in the
        // successful case.
        signals.failing = c.failing;
        trace.lines.clear();
        EXPECT_EQ(unit.OnScreen(PanelScreen(c.code)), MaintenanceStep::Stay());
        EXPECT_EQ(signals.calls, c.calls);
        if (c.failure != nullptr)
            EXPECT_TRUE(trace.Has(CTrace::kError, c.failure)) << c.failing;
        else
            EXPECT_TRUE(trace.lines.empty());
    }
    // The relaunches are not cleared between cases and Begin is not called, so four entries mean
    // exactly one per answer, failed or not.
    EXPECT_EQ(host.relaunched, std::vector<int>(cases.size(), TopPanelTest::kFunction));
}

TEST_F(TopPanelTestTest, LeavingStopsTheIndicatorsShowsTheModeAndGoesBackToTheTestMenu) {
    signals.mode = 1;  // in service: its own lights
    // The failure at indicator 5 must not stop the exit: 6 and 7 are still stopped, the mode is
    // shown and the menu comes back.
    signals.failing = "stop 5";
    EXPECT_EQ(unit.OnScreen(PanelScreen(E_TEST_PERIPH)), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    // The mode shown is not always the current one: 1 is shown as 2, while 3 further down is
    // passed on unchanged.
    EXPECT_EQ(signals.calls, PanelCalls("stop", "mode 2"));
    EXPECT_TRUE(trace.Has(CTrace::kError, "Error on CServitude::IndicStopSignal command"));
    EXPECT_EQ(screens.menus, 1);

    signals.calls.clear();
    signals.mode = 3;
    signals.failing = "mode 3";
    unit.StopSignals();
    EXPECT_EQ(signals.calls, PanelCalls("stop", "mode 3"));
    // A mode that cannot be shown is traced as a warning, whereas an indicator that cannot be
    // stopped is an error. The lines of the first half are still held here, so the level and the
    // text together pick out the right one.
    EXPECT_TRUE(trace.Has(CTrace::kWarning, "In TreatAllSelfTimer() - Error on CServitude::IndicUSeMode command"));
}

TEST_F(TopPanelTestTest, WithoutTheServitudeNothingIsSwitchedAndTheTestStillEnds) {
    // A null signals port is a supported setup: switching and stopping do nothing and trace
    // nothing, and the agent can still leave. The other ports are shared with the fixture's own
    // unit, which stays idle here.
    TopPanelTest alone{TopPanelTestPorts{&screens, nullptr, &host, &trace}};
    EXPECT_EQ(alone.OnScreen(PanelScreen(E_TOP_PANEL_SWITCH_ON)), MaintenanceStep::Stay());
    alone.StopSignals();
    EXPECT_EQ(alone.OnScreen(PanelScreen(E_TEST_PERIPH)), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(screens.menus, 1);
    EXPECT_TRUE(trace.lines.empty());
}

TEST_F(TopPanelTestTest, AnotherAnswerIsTracedAndKeepsTheTest) {
    EXPECT_EQ(unit.OnScreen(PanelScreen(E_TEST_ALARM)), MaintenanceStep::Stay());
    EXPECT_TRUE(trace.Has(CTrace::kError, AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_TOP_PANEL_TEST. UnHandled "
                                                        "evtUserType (cf arg) - %d",
                                                        static_cast<int>(E_TEST_ALARM))));
    // An unhandled answer still counts as activity by the agent, so the timer is relaunched once.
    EXPECT_EQ(host.relaunched, std::vector<int>{TopPanelTest::kFunction});
    EXPECT_TRUE(signals.calls.empty());
}

}  // namespace
