// The token-dispenser test through its ports: the keyboard screens' values
// checked one after the other and the request they make, the classic answer,
// the dispenser's end booked and shown, the time-outs, and the prepared token
// trashed once before a test.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/devicetests/TokenDispenserTest.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "mmi/IDeviceTestScreens.h"
#include "mmi/MMICodes.h"

namespace {

// Whole commands are compared through the defaulted equality, so a value too many or too few fails
// a test as much as a wrong one.
struct Command {
    std::int32_t command = 0;
    std::vector<std::int32_t> values;
    friend bool operator==(const Command&, const Command&) = default;
};

// One draw of the keyboard screen. A draw made without values has an empty list, which is
// different from four zeros.
struct Keyboard {
    int step = 0;
    std::vector<std::int32_t> values;
    int mode = 0;
    int error = 0;
    friend bool operator==(const Keyboard&, const Keyboard&) = default;
};

class FakeScreens : public ITokenTestScreens, public IDeviceTestScreens {
public:
    // The second argument is ignored, so these tests say nothing about it.
    void SendTestCommand(std::int32_t command, std::int32_t, std::initializer_list<std::int32_t> values) override {
        commands.push_back({command, values});
    }
    void ShowTestMenu() override { ++menus; }
    int DisplayCoinTest(int, int, int) override { return 0; }
    int DisplayNoteTest(int, int) override { return 0; }
    // A non-null pointer must lead to four values, which are copied here because the caller's
    // array need not outlive the call.
    int DisplayTokenDispenserTest(int step, const std::int32_t* values, int mode, std::uint8_t error) override {
        keyboard.push_back(
            {step, values != nullptr ? std::vector<std::int32_t>(values, values + 4) : std::vector<std::int32_t>{},
             mode, error});
        return 0;
    }
    std::vector<Command> commands;
    std::vector<Keyboard> keyboard;
    int menus = 0;
};

class FakeDispenser : public ITokenTestDispenser {
public:
    // The request is recorded before the answer, so a refused request still counts as made. Any
    // non-zero result stands for a refusal.
    int TestDispenser(const DispenserTestRequest& request) override {
        requests.push_back(request);
        return refuse ? 5 : 0;
    }
    int RwIsCardPresent() override { return 0; }
    bool IsCardPrepared() override { return prepared; }
    int TrashCard() override {
        ++trashed;
        return 0;
    }
    std::vector<DispenserTestRequest> requests;
    bool refuse = false;
    bool prepared = false;
    int trashed = 0;
};

class FakeCounters : public ITokenTestCounters {
public:
    // An index that is not in the map returns false and leaves the caller's value untouched.
    bool Read(int index, std::int32_t& value) override {
        const auto found = values.find(index);
        if (found == values.end()) return false;
        value = found->second;
        return true;
    }
    void Add(int index, std::int32_t delta) override { values[index] += delta; }
    // 140 and 141 hold the tokens of containers 1 and 2; 173 and 174 start at zero and are
    // increased by the tests that run.
    std::map<int, std::int32_t> values{{140, 30}, {141, 8}, {173, 0}, {174, 0}};
};

class FakeHost : public ITokenTestHost {
public:
    void Settle(int state) override { settled = state; }
    void RelaunchAgentTimer() override { ++relaunches; }
    void DisarmAgentTimer() override { ++disarms; }
    bool DeviceTestRunning() override { return running; }
    void SetDeviceTestRunning(bool on) override { running = on; }
    void SetEjectMode(std::int32_t destination) override { ejectMode = destination; }
    void MarkOperationFailed() override { operationFailed = true; }
    int EmptyThreshold() override { return threshold; }
    // Empty until Settle is called, so a test can tell that no state was settled, which a plain
    // number could not show.
    std::optional<int> settled;
    int relaunches = 0;
    int disarms = 0;
    bool running = false;
    std::int32_t ejectMode = 0;
    bool operationFailed = false;
    // Held back from each container: 30 - 5 leaves 25 tokens in container 1 and 8 - 5 leaves 3 in
    // container 2. The limits in the tests below come from these two differences.
    int threshold = 5;
};

// The state says which of the keyboard screens the text was typed on, and OnKeyScreen needs it to
// know which value it is receiving.
MMIScreenEvent Typed(const char* text, int state = 0) {
    MMIScreenEvent screen;
    screen.code = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
    screen.typed = text;
    screen.state = state;
    return screen;
}

// The classic screen's answer: the container (0, 1) and destination (1 outlet, 2 trash) travel in
// the record's words at 152 and 156.
MMIScreenEvent Classic(std::int32_t container, std::int32_t number, std::int32_t destination) {
    MMIScreenEvent screen;
    screen.code = E_TOKEN_DISPENSER;
    screen.record.quantity = number;
    // The two words are written by byte offset with memcpy, which avoids any alignment concern.
    // The offsets depend on the record's layout, so a change to that layout must be followed here.
    auto* const bytes = reinterpret_cast<std::uint8_t*>(&screen.record);
    std::memcpy(bytes + 152, &container, sizeof container);
    std::memcpy(bytes + 156, &destination, sizeof destination);
    return screen;
}

class TokenDispenserTestPortsTest : public ::testing::Test {
protected:
    // Types `text` on the keyboard screen of `state` and runs the entry of the state it leads to.
    MaintenanceStep Key(int state, const char* text) {
        // OnKeyScreen only takes the text and names the next state; the value is checked on
        // entering that state. The switch plays the part of the automaton that would run the
        // entry.
        const MaintenanceStep step = unit.OnKeyScreen(Typed(text, state));
        switch (step.next) {
            case STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER:
                unit.CheckContainer();
                break;
            case STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT:
                unit.CheckNumber();
                break;
            case STATE_NEWMMI_CST_DISPENSOR_INPUT_DESTINATION:
                // The request is made only when the destination passes its check; a refused one
                // ends here with its error on the screen.
                if (unit.CheckDestination() == MaintenanceStep::To(STATE_NEWMMI_CST_DISPENSOR_EXECUTE)) unit.Execute();
                break;
            default:
                break;
        }
        return step;
    }

    FakeScreens screens;
    FakeDispenser dispenser;
    FakeCounters counters;
    FakeHost host;
    TokenDispenserTest unit{TokenDispenserTestPorts{&screens, &screens, &dispenser, &counters, &host, nullptr}};
};

TEST_F(TokenDispenserTestPortsTest, TheKeyedValuesMakeTheRequestAndTheDispenserEndIsBookedAndShown) {
    unit.BeginKeyboard();
    // Step 1 asks for the container and carries no values.
    EXPECT_EQ(screens.keyboard.back(), (Keyboard{1, {}, 0, 0}));
    (void)Key(STATE_NEWMMI_CST_DISPENSOR_TEST, "1");
    // Counter 140 less the empty threshold.
    EXPECT_EQ(screens.keyboard.back(), (Keyboard{2, {25, 0, 0, 0}, 0, 0}));
    (void)Key(STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER, "25");
    // 25 is exactly what is available, so the upper limit itself is accepted.
    EXPECT_EQ(screens.keyboard.back(), (Keyboard{3, {}, 0, 0}));
    (void)Key(STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT, "1");
    ASSERT_EQ(dispenser.requests.size(), 1u);
    // For container 1 the number goes into the first field and the second stays 0.
    EXPECT_EQ(dispenser.requests[0].firstContainer, 25);
    EXPECT_EQ(dispenser.requests[0].secondContainer, 0);
    EXPECT_EQ(dispenser.requests[0].destination, 1);
    EXPECT_EQ(host.ejectMode, 1);
    EXPECT_TRUE(host.running);
    // Step 4 in mode 1 is the screen of a running test; the end draws the same step in mode 2 with
    // the values.
    EXPECT_EQ(screens.keyboard.back(), (Keyboard{4, {}, 1, 0}));
    // The agent's timer is stopped while the dispenser works and relaunched at the end, as checked
    // further down.
    EXPECT_EQ(host.disarms, 1);
    EXPECT_FALSE(host.settled);

    // Keys typed while it runs change nothing.
    EXPECT_EQ(unit.OnKeyScreen(Typed("2", STATE_NEWMMI_CST_DISPENSOR_EXECUTE)), MaintenanceStep::Stay());
    unit.OnDistributeDone(24, 1);
    // Kept to check that the end relaunches the timer exactly once, whatever the screens before it
    // did.
    const int relaunches = host.relaunches;
    unit.OnDispenserEnd(true, STATE_NEWMMI_CST_DISPENSOR_EXECUTE);
    // A test towards the outlet adds its 24 tokens to both counters. The number booked is what was
    // reported, not the 25 asked for.
    EXPECT_EQ(counters.values[173], 24);
    EXPECT_EQ(counters.values[174], 24);
    EXPECT_EQ(screens.commands.back(), (Command{E_FUNCTION_DISPLAY, {2, 25, 24, 1, 1}}));
    // The keyboard screen gets the container, the 25 asked, and then the two numbers given to
    // OnDistributeDone.
    EXPECT_EQ(screens.keyboard.back(), (Keyboard{4, {1, 25, 24, 1}, 2, 0}));
    EXPECT_FALSE(host.running);
    EXPECT_TRUE(host.operationFailed);
    EXPECT_EQ(host.relaunches, relaunches + 1);

    // The next end reports nothing more: the counts went with the test.
    unit.OnDispenserEnd(false, STATE_NEWMMI_CST_DISPENSOR_EXECUTE);
    EXPECT_EQ(counters.values[173], 24);
    EXPECT_EQ(screens.commands.back(), (Command{E_FUNCTION_DISPLAY, {2, 0, 0, 0, 0}}));
}

TEST_F(TokenDispenserTestPortsTest, ARefusedValueStaysOnItsScreenWithTheErrorAndNoRequest) {
    // A null number or destination means that the row stops before typing it, the refusal having
    // come earlier.
    struct Case {
        const char* container;
        const char* number;
        const char* destination;
        Keyboard shown;
        int settled;
    };
    // Containers run from 1 to 2 and letters are no number; the number of tokens runs from 1 to
    // what is available; the destination is 1 or 2. The expected draw is the refused screen again
    // with error 1 and, for the number, the 3 tokens available.
    const Case cases[] = {
        {"3", nullptr, nullptr, {1, {}, 0, 1}, STATE_NEWMMI_CST_DISPENSOR_TEST},
        {"abc", nullptr, nullptr, {1, {}, 0, 1}, STATE_NEWMMI_CST_DISPENSOR_TEST},
        {"2", "0", nullptr, {2, {3, 0, 0, 0}, 0, 1}, STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER},
        // Container 2 gives counter 141 less the threshold: 3 tokens.
        {"2", "4", nullptr, {2, {3, 0, 0, 0}, 0, 1}, STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER},
        {"2", "3", "3", {3, {}, 0, 1}, STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.container << " " << (c.number ? c.number : "-"));
        screens.keyboard.clear();
        // Cleared with the draws, so that the state settled by the previous row can't satisfy this
        // one.
        host.settled.reset();
        unit.BeginKeyboard();
        (void)Key(STATE_NEWMMI_CST_DISPENSOR_TEST, c.container);
        if (c.number != nullptr) (void)Key(STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER, c.number);
        if (c.destination != nullptr) (void)Key(STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT, c.destination);
        EXPECT_EQ(screens.keyboard.back(), c.shown);
        // The host is put back to the state whose screen asked for the value, so that the next
        // text is taken as that same value.
        EXPECT_EQ(host.settled, c.settled);
        EXPECT_TRUE(dispenser.requests.empty());
    }
    EXPECT_EQ(unit.OnKeyScreen([] {
        MMIScreenEvent escape;
        escape.code = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);
        escape.state = STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER;
        return escape;
    }()),
              MaintenanceStep::To(STATE_TD_MAINTEN_MENU));
}

TEST_F(TokenDispenserTestPortsTest, TheClassicAnswerRunsATrashTestOrEndsAtOnceWhenRefused) {
    unit.BeginClassic();
    // Each container's tokens less the threshold, at least 1.
    counters.values[141] = 2;
    unit.BeginClassic();
    // Container 2 now holds 2 tokens, and 2 - 5 = -3 is raised to 1 for the screen. Container 1
    // still shows 25.
    EXPECT_EQ(screens.commands.back(), (Command{190, {25, 1}}));

    // Container 2 has no token beyond its threshold.
    EXPECT_EQ(unit.OnClassicScreen(Classic(1, 1, 2)), MaintenanceStep::Stay());
    EXPECT_TRUE(dispenser.requests.empty());

    struct Case {
        std::int32_t container, number, destination;
        bool refuse;
        bool runs;
    };
    // Only the first row runs. The next four break one limit each: 26 with 25 available, no token,
    // an unknown container, an unknown destination. The last is a valid answer that the dispenser
    // itself refuses.
    const Case cases[] = {
        {0, 10, 2, false, true}, {0, 26, 1, false, false}, {0, 0, 1, false, false},
        {2, 1, 1, false, false}, {0, 1, 3, false, false},  {0, 1, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.container << " " << c.number << " " << c.destination << " " << c.refuse);
        dispenser.requests.clear();
        dispenser.refuse = c.refuse;
        // The first row leaves the test running, and no dispenser end is played here, so the flag
        // has to be put back by hand.
        host.running = false;
        screens.commands.clear();
        EXPECT_EQ(unit.OnClassicScreen(Classic(c.container, c.number, c.destination)), MaintenanceStep::Stay());
        EXPECT_EQ(host.running, c.runs);
        // An invalid answer is stopped before the dispenser; only a valid one, run or refused,
        // makes a request.
        EXPECT_EQ(dispenser.requests.size(), c.refuse || c.runs ? 1u : 0u);
        if (c.runs) {
            EXPECT_EQ(dispenser.requests[0].firstContainer, c.number);
            // The classic screen's trash destination, 2, becomes -1 in the request.
            EXPECT_EQ(dispenser.requests[0].destination, -1);
            EXPECT_EQ(screens.commands, (std::vector<Command>{{E_FUNCTION_DISPLAY, {1}}}));
        } else {
            // When the dispenser refuses, the end repeats the number asked for. An answer stopped
            // by the checks shows 0, as nothing was asked.
            const std::int32_t asked = c.refuse ? c.number : 0;
            EXPECT_EQ(screens.commands,
                      (std::vector<Command>{{E_FUNCTION_DISPLAY, {1}}, {E_FUNCTION_DISPLAY, {2, asked, 0, 0, 0}}}));
        }
    }
    // A trash test counts the tokens tested only.
    dispenser.refuse = false;
    (void)unit.OnClassicScreen(Classic(0, 4, 2));
    unit.OnDistributeDone(4, 0);
    unit.OnDispenserEnd(true, STATE_MAINTENANCE_CST_DISPENSOR_TEST);
    // The four trashed tokens go into counter 173 alone, whereas a test towards the outlet also
    // adds to 174.
    EXPECT_EQ(counters.values[173], 4);
    EXPECT_EQ(counters.values[174], 0);

    screens.menus = 0;
    MMIScreenEvent back;
    back.code = E_TEST_PERIPH;
    EXPECT_EQ(unit.OnClassicScreen(back), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(screens.menus, 1);
    MMIScreenEvent retest;
    retest.code = E_RETEST;
    // A retest naming another function than this one is ignored; only the unit's own number starts
    // the test again.
    retest.record.number = 33;
    EXPECT_EQ(unit.OnClassicScreen(retest), MaintenanceStep::Stay());
    retest.record.number = TokenDispenserTest::kFunction;
    EXPECT_EQ(unit.OnClassicScreen(retest), MaintenanceStep::To(STATE_MAINTENANCE_CST_DISPENSOR_TEST));
}

TEST_F(TokenDispenserTestPortsTest, ATimeOutShowsTheRunningTestsResultElseTheTestMenu) {
    unit.BeginKeyboard();
    (void)Key(STATE_NEWMMI_CST_DISPENSOR_TEST, "2");
    (void)Key(STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER, "3");
    (void)Key(STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT, "2");
    ASSERT_TRUE(host.running);
    // A time-out during a test ends it as a dispenser end would: the result screen in mode 2 and
    // the running flag cleared.
    EXPECT_EQ(unit.OnKeyboardTimeout(), MaintenanceStep::To(STATE_TIMEOUT_PERIPH_TEST));
    EXPECT_EQ(screens.keyboard.back(), (Keyboard{4, {2, 3, 2, 3}, 2, 0}));
    EXPECT_FALSE(host.running);
    EXPECT_EQ(screens.menus, 0);
    // The first time-out cleared the running test, so this one finds nothing to show and goes to
    // the test menu.
    EXPECT_EQ(unit.OnKeyboardTimeout(), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(screens.menus, 1);
}

TEST_F(TokenDispenserTestPortsTest, APreparedTokenIsTrashedOnceUntilTheInterventionEnds) {
    // The fake goes on saying that a token is prepared, even after the trashing. Trashing it only
    // once therefore depends on what the unit remembers, not on the dispenser's answer.
    dispenser.prepared = true;
    unit.BeginKeyboard();
    unit.BeginClassic();
    EXPECT_EQ(dispenser.trashed, 1);
    EXPECT_TRUE(unit.TakeKeepCardReport());
    // Taking the report consumes it, so the second call finds none.
    EXPECT_FALSE(unit.TakeKeepCardReport());
    // Forgetting the ejected token lets the next entry trash again: the count goes from 1 to 2.
    unit.ForgetEjectedToken();
    unit.BeginClassic();
    EXPECT_EQ(dispenser.trashed, 2);
    unit.ForgetEjectedToken();
    // The second trashing had left a report that nobody took, and forgetting the token dropped it
    // as well.
    EXPECT_FALSE(unit.TakeKeepCardReport());

    // Without the dispenser and the counters, executing must not leave a test marked as running,
    // since no end would ever come to clear it, and no tokens are available.
    TokenDispenserTest alone{TokenDispenserTestPorts{&screens, &screens, nullptr, nullptr, &host, nullptr}};
    alone.Execute();
    EXPECT_FALSE(host.running);
    EXPECT_EQ(alone.TokensAvailable(1), 0);
}

}  // namespace
