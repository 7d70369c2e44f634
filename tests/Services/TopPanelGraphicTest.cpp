// The top panel graphic service on the simulated display library (peripheral
// 0), which loads a scenario when its file exists and completes the load
// after a short delay.
#include "Services/toppanel/CTopPanelGraphic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "KivBase/CDispatcher.h"
#include "KivBase/IComponentFactory.h"
#include "KivCore/Modes.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/Services/DeviceServiceFixture.h"

namespace {

using namespace std::chrono_literals;

// Runs the top panel service against a simulated display and checks the calls it makes there and
// the events, alarms and counters that result. Start writes the settings and scenario files and
// starts the service; LoadScenarios then gives the scenarios the references that PlayScenario
// needs. Mode changes go in through the dispatcher and are handled asynchronously, so the tests
// wait for logged calls or drain the events before they compare. The keys below stand in scenario
// order: the one for scenario n is at index n - 1.
constexpr const char* kKeys[] = {"DefaultScenarioPath",      "WelcomeScenarioPath",    "InServiceScenarioPath",
                                 "OutOfServiceScenarioPath", "OutOfOrderScenarioPath", "PembryScenarioPath"};

class TopPanelGraphicTest : public devicetest::DeviceServiceFixture {
protected:
    TopPanelGraphicTest() : DeviceServiceFixture(TPG_COMP, "TopPanelGraphic") {}

    // Scenarios 1 to 6 have their paths; those in `missing` have no file.
    void Start(const std::set<int>& missing = {}, const std::string& simScript = {}, int loadTimeoutMs = 5000) {
        // The limit is in milliseconds. A test that wants a load to run out of time passes a small
        // one together with a script that holds the completion.
        std::string keys = "maxLoadScenarioDuration=" + std::to_string(loadTimeoutMs) + "\n";
        for (int scenario = 1; scenario <= 6; ++scenario) {
            const std::string file = "s" + std::to_string(scenario) + ".scn";
            keys += std::string(kKeys[scenario - 1]) + "=..\\Data\\Scenario\\" + file + "\n";
            // A missing scenario keeps its path in the settings but gets no file, so its load is
            // still asked for and then fails in the library.
            if (!missing.count(scenario)) m_root.WriteFile("Data/Scenario/" + file, "scenario");
        }
        // The settings have to be on disk before the service is created and started below.
        WriteSettings("TopPanelGraphic", "COMP_TPG", keys, "[TopPanelGraphic]\nSimScript=" + simScript + "\n");
        m_panel = MakeOwned<CTopPanelGraphic>();
        ASSERT_EQ(m_panel->Start(), 0);
    }
    std::vector<int> References() {
        std::vector<int> references;
        for (int scenario = 1; scenario <= 6; ++scenario) references.push_back(m_panel->GetScenarioReference(scenario));
        return references;
    }
    // Sends a mode change the way the service receives it in use: an automatic event of the mode
    // manager with the mode in its status, handed to the dispatcher rather than to the service.
    void PostMode(EMode mode) {
        CKIVEvent event(MODEMNGR_COMP, AUTO_EVENT);
        event.SetStatus(static_cast<std::int16_t>(mode));
        CDispatcher::GetInstance().OnEvent(event);
    }

    // Empty until Start has run, so a test calls Start before it touches the panel.
    OwnedPtr<CTopPanelGraphic> m_panel;
};

// One row of the parameterised test: the scenarios without a file and the reference expected for
// scenarios 1 to 6, in that order.
struct ReferenceCase {
    const char* name;
    std::set<int> missing;
    std::vector<int> references;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages.
void PrintTo(const ReferenceCase& row, std::ostream* out) { *out << row.name; }

// The base is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ScenarioReferenceTest : public TopPanelGraphicTest, public ::testing::WithParamInterface<ReferenceCase> {};

// References count the loads that succeeded, not the scenarios. If 2 fails it takes the reference
// of 1, and 3 gets 2, which gives 1, 1, 2, 3, 4, 5. If 1 fails there is nothing to fall back on
// and it stays at 0. The six loads are asked for in either case.
TEST_P(ScenarioReferenceTest, LoadedScenariosAreNumberedInOrderAndFailedOnesFallBackOnTheFirst) {
    Start(GetParam().missing);
    m_panel->LoadScenarios();
    EXPECT_EQ(References(), GetParam().references);
    EXPECT_EQ(Calls("LoadScenario").size(), 6u);
    EXPECT_EQ(Calls("LoadScenario").front(), "0 LoadScenario ..\\Data\\Scenario\\s1.scn");
}

// The row names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Loads, ScenarioReferenceTest,
                         ::testing::Values(ReferenceCase{"AllLoaded", {}, {1, 2, 3, 4, 5, 6}},
                                           ReferenceCase{"SecondFails", {2}, {1, 1, 2, 3, 4, 5}},
                                           ReferenceCase{"FirstFails", {1}, {0, 1, 2, 3, 4, 5}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TopPanelGraphicTest, AScenarioWithoutReferenceIsNotPlayed) {
    Start({1});
    m_panel->LoadScenarios();
    // Reference 0 is answered with 7 before the display is called. Scenario 2 plays below as "0
    // PlayScenario 1", since the display is given the reference and not the scenario number.
    EXPECT_EQ(m_panel->PlayScenario(1), 7);
    EXPECT_TRUE(Calls("PlayScenario").empty());
    EXPECT_EQ(m_panel->PlayScenario(2), 0);
    EXPECT_EQ(Calls("PlayScenario"), (std::vector<std::string>{"0 PlayScenario 1"}));
}

// With the six scenarios loaded, reference and scenario number are the same, so the logged numbers
// can be read as scenarios.
TEST_F(TopPanelGraphicTest, ModeChangesThroughTheDispatcherPlayTheirScenarioOnce) {
    Start();
    m_panel->LoadScenarios();
    PostMode(IN_SERVICE);           // 3
    PostMode(OUT_OF_ORDER);         // 5
    PostMode(OUT_OF_ORDER_FORCED);  // 5 again: not asked twice
    // Draining before the flag changes makes sure the modes posted so far are handled with the old
    // value; the second drain does the same for the mode posted during the session.
    m_events.Drain();
    m_mode.agentSession = true;
    PostMode(IN_SERVICE);  // 4 during an agent session
    m_events.Drain();
    m_mode.agentSession = false;
    PostMode(IN_SERVICE);  // 3
    PostMode(INIT);        // 6
    PostMode(SHUTDOWN);    // 4
    ASSERT_TRUE(testsupport::WaitFor([&] { return Calls("PlayScenario").size() >= 6; }, 30s));
    EXPECT_EQ(Calls("PlayScenario"),
              (std::vector<std::string>{"0 PlayScenario 3", "0 PlayScenario 5", "0 PlayScenario 4", "0 PlayScenario 3",
                                        "0 PlayScenario 6", "0 PlayScenario 4"}));
    // Each play completes with a return event of user type 3.
    ASSERT_TRUE(m_events.WaitFor(RETURN_EVENT, 3));
}

// Counts the events the dispatcher hands it.
class CountingSubscriber : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent&) override {
        ++count;
        return 0;
    }
    // Atomic because the test polls it while events are still being delivered.
    std::atomic<int> count{0};
};

TEST_F(TopPanelGraphicTest, ADisplayHeldInsideAPlayDelaysNoOtherSubscriber) {
    Start();
    m_panel->LoadScenarios();
    CountingSubscriber other;
    CDispatcher::GetInstance().Subscribe(KIVMMI_COMP, AUTO_EVENT, &other);
    // The display keeps the play call until the test lets it go.
    Sim("hold 0 PlayScenario on");
    // Lets the display go when the test ends, also when a failed ASSERT leaves it early; without
    // it the play call would stay held. On the normal path the hold is lifted twice, below and
    // here.
    struct Release {
        std::function<void()> release;
        ~Release() { release(); }
    } release{[this] { Sim("hold 0 PlayScenario off"); }};
    PostMode(IN_SERVICE);
    // The first play must be inside the display before the next mode is posted, or the test would
    // not show a mode waiting behind it.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Calls("PlayScenario").size() == 1; }, 30s));
    PostMode(OUT_OF_ORDER);  // waits behind the held play
    for (int i = 0; i < 50; ++i) CDispatcher::GetInstance().OnEvent(CKIVEvent(KIVMMI_COMP, AUTO_EVENT));
    // The 50 events arrive while the play is still held, and the single logged call after this
    // shows that the second mode has not overtaken it.
    EXPECT_TRUE(testsupport::WaitFor([&] { return other.count.load() == 50; }, 30s)) << other.count.load();
    EXPECT_EQ(Calls("PlayScenario"), (std::vector<std::string>{"0 PlayScenario 3"}));
    Sim("hold 0 PlayScenario off");
    EXPECT_TRUE(testsupport::WaitFor([&] { return Calls("PlayScenario").size() == 2; }, 30s));
    EXPECT_EQ(Calls("PlayScenario"), (std::vector<std::string>{"0 PlayScenario 3", "0 PlayScenario 5"}));
    // The subscriber lives on this function's stack, so the dispatcher has to drop its pointer
    // before it goes.
    CDispatcher::GetInstance().Unsubscribe(&other);
}

TEST_F(TopPanelGraphicTest, TheFourAlarmKeysReachTheAlarmManagerWithTheirIdsAndAnOtherKeyGives2) {
    Start();
    const std::pair<const char*, int> keys[] = {
        {"ALARM_DP_CORRUPTED_FILE", 0}, {"ALARM_DP_CONNECTION_FAULT", 1}, {"COM_PORT", 2}, {"ALARM_OUT_OF_SERVICE", 3}};
    for (const auto& [key, id] : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(m_panel->IntaSetAlarm("P", "C", key), 0);
        EXPECT_EQ(m_mode.alarms.Get(TPG_COMP, id), 1);
        std::int32_t state = 0;
        EXPECT_EQ(m_panel->IntaGetAlarmState("P", "C", key, &state), 0);
        EXPECT_EQ(state, 1);
        EXPECT_EQ(m_panel->IntaClearAlarm("P", "C", key), 0);
        EXPECT_EQ(m_mode.alarms.Get(TPG_COMP, id), 0);
    }
    // Noted before the unknown key is tried, so that an alarm signal raised for it would show as a
    // higher count.
    const auto signals = m_mode.alarms.Signals().size();
    // A value that is neither set nor cleared: still finding 5 afterwards proves that the failed
    // query did not write its output.
    std::int32_t state = 5;
    EXPECT_EQ(m_panel->IntaSetAlarm("P", "C", "ALARM_OTHER"), 2);
    EXPECT_EQ(m_panel->IntaClearAlarm("P", "C", "ALARM_OTHER"), 2);
    EXPECT_EQ(m_panel->IntaGetAlarmState("P", "C", "ALARM_OTHER", &state), 2);
    EXPECT_EQ(state, 5);
    EXPECT_EQ(m_mode.alarms.Signals().size(), signals);
    EXPECT_NE(tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/TopPanelGraphic.txt")
                  .find(" - In FindAlarm(), Could not find corresponding internal alarm : "),
              std::string::npos);
}

TEST_F(TopPanelGraphicTest, AfterTheStopModeChangesPlayNothing) {
    Start();
    m_panel->LoadScenarios();
    PostMode(IN_SERVICE);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Calls("PlayScenario").size() == 1; }, 30s));
    EXPECT_EQ(m_panel->Stop(), 0);
    // INIT would play scenario 6 in a running service; after the drain the log must still hold
    // just the play from before the stop.
    PostMode(INIT);
    m_events.Drain();
    EXPECT_EQ(Calls("PlayScenario"), (std::vector<std::string>{"0 PlayScenario 3"}));
}

TEST_F(TopPanelGraphicTest, ALoadCompletionAfterItsWaitChangesNoReference) {
    // The completions are held and the wait is 20 ms, so the six loads run out of time and keep
    // reference 0. "OK 6" below confirms that six late completions were then let go.
    Start({}, "complete 0 LoadScenario held", 20);
    m_panel->LoadScenarios();
    EXPECT_EQ(References(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Sim("release"), "OK 6");
    // Runs on the simulator's thread after the released completions.
    Sim("event return 0 506 1");
    m_events.Drain();
    EXPECT_EQ(References(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m_panel->PlayScenario(6), 7);
}

TEST_F(TopPanelGraphicTest, ScenarioErrorsBecomeAnAutomaticEventAndOtherEventsAnswer2) {
    Start();
    Sim("event auto 0 521 1405");
    ASSERT_TRUE(m_events.WaitFor(AUTO_EVENT, 0));
    m_events.Drain();
    m_events.Clear();
    // Here 519 is the command and 1406 the event type. This pair is accepted and accounts for the
    // one automatic event counted below; 521 with 1401 and 600 with 1405 are answered with 2 and
    // post nothing.
    EXPECT_EQ(m_panel->IntaOnAutoEvent("P", "TopPanelGraphic", "K", 519, 0, 1, 1406, nullptr, 0), 0);
    EXPECT_EQ(m_panel->IntaOnAutoEvent("P", "TopPanelGraphic", "K", 521, 0, 1, 1401, nullptr, 0), 2);
    EXPECT_EQ(m_panel->IntaOnAutoEvent("P", "TopPanelGraphic", "K", 600, 0, 1, 1405, nullptr, 0), 2);
    EXPECT_EQ(m_panel->IntaOnReturnEvent("P", "TopPanelGraphic", "K", 600, 0, 1, 1, nullptr, 0), 2);
    m_events.Drain();
    EXPECT_EQ(m_events.Events(AUTO_EVENT).size(), 1u);
    EXPECT_TRUE(m_events.Events(RETURN_EVENT).empty());

    // Counter and alarm names sent from the display's side go through the service: the counter
    // lands at index 900, the alarm at id 1.
    Sim("counter inc COUNT_DISPLAY_DELAY");
    Sim("counter inc COUNT_DISPLAY_DELAY");
    EXPECT_EQ(Counter(900), 2);
    Sim("counter reset COUNT_DISPLAY_DELAY");
    EXPECT_EQ(Counter(900), 0);
    Sim("alarm set ALARM_DP_CONNECTION_FAULT");
    EXPECT_EQ(m_mode.alarms.Get(TPG_COMP, 1), 1);
}

}  // namespace
