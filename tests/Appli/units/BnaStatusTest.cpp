// The bank-note module's status through its ports: the status asked after the
// wait screen, blanks at once when the module is disconnected or the cash
// service cannot ask it, the cash service's answer shown with its values, and
// the status kept for the agent's change of language.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/devicetests/BnaStatus.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/RororoduzEvents.h"
#include "mmi/MMICodes.h"
#include "Services/cash/ICashAcceptanceTest.h"

namespace {

// One object plays the screens, the host and the cash service, so a single log shows the order of
// calls across all three. What is shown is kept apart, with its values, for the checks that need
// more than the order.
class BnaWorld : public IBnaStatusScreens, public IBnaStatusHost, public ICashAcceptanceTest {
public:
    // Holds a copy of what was shown, so the tests need not rely on the values' pointer after the
    // call. The flag tells whether there were values at all, and the defaulted comparison lets a
    // whole record be checked at once.
    struct Shown {
        int mode;
        bool values;
        std::string status;
        std::int32_t language;
        std::int32_t digit;
        bool operator==(const Shown&) const = default;
    };
    void ShowWait() override { log.push_back("wait"); }
    void ShowStatus(int mode, const std::string& line, const BnaStatusValues* values) override {
        log.push_back("status");
        lines.push_back(line);
        // With a null pointer the remaining fields are set to empty and zero, so that all displays
        // without values compare equal when their mode is the same.
        shown.push_back(values != nullptr ? Shown{mode, true, values->status, values->language, values->digit}
                                          : Shown{mode, false, {}, 0, 0});
    }
    void ShowTestMenu() override { log.push_back("menu"); }
    // Entering a state changes it without a log line, while settling also logs it. The logs below
    // therefore prove the place of the settling only, and the state is checked separately.
    void Enter(int next) override { state = next; }
    void Settle(int next) override {
        state = next;
        log.push_back("settle " + std::to_string(next));
    }
    void SetDeviceTestRunning(bool on) override { running = on; }
    void RelaunchAgentTimer(int function) override { log.push_back("timer " + std::to_string(function)); }
    bool AlarmActive(std::int16_t component, std::int16_t alarm) override {
        return active.count({component, alarm}) != 0;
    }
    std::int32_t Language() override { return language; }

    // These cash calls are here because the interface demands them. They answer 0 and write
    // nothing to the log, so the logs compared below would not reveal a call to them.
    int TestCoinAcceptor() override { return 0; }
    int OpenCoinAcceptor() override { return 0; }
    int TestBNAcceptor() override { return 0; }
    int DenyPayment(std::uint32_t, std::uint32_t) override { return 0; }
    int MaintenanceCloseEscrow(bool) override { return 0; }
    int MaintenanceCloseAcceptor() override { return 0; }
    int MoneyatOutlet(bool) override { return 0; }
    // The answer is set by the test: with 0 the unit goes on to wait for the event, with 7 it
    // shows blanks at once.
    int GetPeripheralModuleStatus(std::uint32_t module) override {
        log.push_back("ask " + std::to_string(module));
        return answer;
    }
    bool IsNotStarted() const override { return false; }
    int BoxSecuSetMaintenanceMode(bool) override { return 0; }

    std::vector<std::string> log;
    std::vector<std::string> lines;
    std::vector<Shown> shown;
    std::set<std::pair<int, int>> active;
    int state = 0;
    bool running = false;
    std::int32_t language = 2;
    int answer = 0;
};

CKIVEvent BnaStatusEvent(std::int16_t status, const std::string& text) {
    CKIVEvent event(RORORODUZ_COMP, STATUS_EVENT);
    event.SetUserType(RORORODUZ_EVT_USERTYPE_BNA_STATUS);
    event.SetStatus(status);
    if (!text.empty()) {
        // Eleven bytes are taken whatever the length of the text, so a text that is not empty
        // needs at least ten characters, the closing zero then being the eleventh byte. An empty
        // text leaves the tag out altogether.
        EXPECT_EQ(event.AddData(RORORODUZ_EVT_TAG_ERROR_CODE_TEXT, text.data(), 11), 0);
    }
    return event;
}

MMIScreenEvent BnaScreen(int state, std::int16_t code) {
    MMIScreenEvent screen;
    screen.state = state;
    screen.code = code;
    return screen;
}

// Ten blanks, the same length as the status kept from an answer.
const std::string kBnaBlanks(10, ' ');

class BnaStatusTest : public ::testing::Test {
protected:
    BnaStatusPorts Ports() { return BnaStatusPorts{&world, &world, &world, nullptr}; }
    BnaWorld world;
    // The unit takes the addresses of the world through Ports(), so the world must stay declared
    // before it.
    BnaStatus unit{Ports()};
};

TEST_F(BnaStatusTest, TheStatusIsAskedAfterTheWaitAndTheAnswerIsShownWithItsValuesOrBlanks) {
    unit.Begin();
    // The wait screen must come before the question to the module, and the agent's timer is
    // started again last.
    EXPECT_EQ(world.log, (std::vector<std::string>{"settle 68", "wait", "ask 2", "timer 47"}));
    EXPECT_EQ(world.state, STATE_MAINTENANCE_BNA_STATUS);
    EXPECT_TRUE(world.running);

    unit.OnCashEvent(BnaStatusEvent(1, "xE3xA......."));
    EXPECT_EQ(world.state, STATE_MAINTENANCE_BNA_STATUS_END);
    EXPECT_FALSE(world.running);
    ASSERT_EQ(world.shown.size(), 1U);
    // The event carries eleven bytes of the text and the first ten are kept. The A of the text
    // comes out as the digit 10, its hexadecimal value, and the language is the host's.
    EXPECT_EQ(world.shown[0], (BnaWorld::Shown{BnaStatus::kRead, true, "xE3xA.....", 2, 10}));
    // Searching backwards from position 0 can only match at the very start, so this checks how the
    // line begins without fixing its wording.
    EXPECT_EQ(world.lines[0].rfind("E3: ", 0), 0U) << world.lines[0];

    // A refusal, a missing text and another user type.
    unit.OnCashEvent(BnaStatusEvent(0, "xE3xA......."));
    unit.OnCashEvent(BnaStatusEvent(1, ""));
    CKIVEvent other = BnaStatusEvent(1, "xE3xA.......");
    other.SetUserType(RORORODUZ_EVT_USERTYPE_BNA_STATUS + 1);
    unit.OnCashEvent(other);
    // Three more events came but only two more displays: the refusal and the missing text each
    // show blanks, while the event with another user type is ignored.
    ASSERT_EQ(world.shown.size(), 3U);
    EXPECT_EQ(world.shown[1], (BnaWorld::Shown{BnaStatus::kNone, false, {}, 0, 0}));
    EXPECT_EQ(world.shown[2], world.shown[1]);
}

TEST_F(BnaStatusTest, BlanksAreShownAtOnceWhenTheModuleIsDisconnectedOrCannotBeAsked) {
    const struct {
        const char* name;
        bool disconnected;
        int answer;
        bool cash;
        std::vector<std::string> log;
    } cases[] = {
        {"disconnected", true, 0, true, {"settle 68", "wait", "status", "timer 47"}},
        {"refused", false, 7, true, {"settle 68", "wait", "ask 2", "status", "timer 47"}},
        {"no cash service", false, 0, false, {"settle 68", "wait", "status", "timer 47"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row, hiding the fixture's, so that logs and alarms do not carry
        // over from one row to the next.
        BnaWorld world;
        if (c.disconnected) world.active.insert({RORORODUZ_COMP, 14});
        world.answer = c.answer;
        BnaStatus unit{BnaStatusPorts{&world, c.cash ? &world : nullptr, &world, nullptr}};
        unit.Begin();
        // The module is asked only in the refused row. In all three rows the blanks are shown
        // before the timer is started again, and no event is needed to reach the end state.
        EXPECT_EQ(world.log, c.log);
        EXPECT_EQ(world.state, STATE_MAINTENANCE_BNA_STATUS_END);
        EXPECT_FALSE(world.running);
        ASSERT_EQ(world.shown.size(), 1U);
        EXPECT_EQ(world.shown[0].mode, BnaStatus::kNone);
    }
}

TEST_F(BnaStatusTest, TheKeptStatusIsShownAgainInTheChosenLanguageOnlyOnTheResultScreen) {
    unit.ShowResult(BnaStatus::kRead, "xE3xA.....");
    MMIScreenEvent choice = BnaScreen(STATE_MAINTENANCE_BNA_STATUS, E_KIV_SELECTION);
    // The state is still the one before the result, so the choice of a language shows nothing new
    // although a status has already been kept.
    choice.record.language = 3;
    EXPECT_EQ(unit.OnScreen(choice), MaintenanceStep::Stay());
    EXPECT_EQ(world.shown.size(), 1U);
    choice.state = STATE_MAINTENANCE_BNA_STATUS_END;
    EXPECT_EQ(unit.OnScreen(choice), MaintenanceStep::Stay());
    ASSERT_EQ(world.shown.size(), 2U);
    // The language 3 comes from the screen's record, as the host still answers 2. The status
    // itself is the kept one, and the module is not asked again.
    EXPECT_EQ(world.shown[1], (BnaWorld::Shown{BnaStatus::kRead, true, "xE3xA.....", 3, 10}));

    unit.ShowResult(BnaStatus::kNone, kBnaBlanks);
    EXPECT_EQ(unit.OnScreen(choice), MaintenanceStep::Stay());
    // A kept result without values is shown again without them, so the chosen language does not
    // appear in it.
    EXPECT_EQ(world.shown.back(), (BnaWorld::Shown{BnaStatus::kNone, false, {}, 0, 0}));
}

TEST_F(BnaStatusTest, TheAgentLeavesForTheTestMenuOrAsksTheStatusAgainByItsFunction) {
    EXPECT_EQ(unit.OnScreen(BnaScreen(STATE_MAINTENANCE_BNA_STATUS_END, E_TEST_PERIPH)),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(world.log, std::vector<std::string>{"menu"});
    MMIScreenEvent choice = BnaScreen(STATE_MAINTENANCE_BNA_STATUS_END, E_FUNCTION_CHOICE);
    // The function's number decides: its own number leads back to the asking state, and the next
    // number up leaves the agent on the screen.
    choice.record.number = BnaStatus::kFunction;
    EXPECT_EQ(unit.OnScreen(choice), MaintenanceStep::To(STATE_MAINTENANCE_BNA_STATUS));
    choice.record.number = BnaStatus::kFunction + 1;
    EXPECT_EQ(unit.OnScreen(choice), MaintenanceStep::Stay());
}

}  // namespace
