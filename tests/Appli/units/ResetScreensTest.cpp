// The test and reset screens of the newer menus through their ports: the
// keys that drive the board's outputs and the recyclers' resets, a key outside
// a screen's range or a device missing never shown as a success, the token
// trash's reset and its box's extraction, and the add-value reader's tests.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/devicetests/ResetScreens.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/addvalue/IAddValueReaderTests.h"
#include "Services/cash/ICashDeviceTests.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/support/FakeTokenDispenser.h"

namespace {

// Every port, one log of the calls in their order.
class ResetWorld : public IResetScreensDisplays,
                   public ITokenTrashLinks,
                   public ICardLoaderLinks,
                   public INewScreenReader,
                   public ICashDeviceTests,
                   public IAddValueReaderTests,
                   public testsupport::FakeTokenDispenser {
public:
    void ShowOutputRow(std::int16_t row, bool done) override { Log("output row", row, done); }
    void ShowRecyclerRow(std::int16_t row, bool done) override { Log("recycler row", row, done); }
    void ShowTokenTrashReset(bool done) override { Log("trash shown", done); }
    void ShowManagementMenu() override { Log("management menu"); }
    void PrintReset() override { Log("receipt"); }
    void ForgetBoxTag() override { Log("forget tag"); }
    void ReportBoxRemoved() override { Log("central removed"); }
    void StopReader() override { Log("stop reader"); }
    void EjectCard() override { Log("eject card"); }
    void ResumeCashPolling() override { Log("cash polls"); }
    void WriteStateLine() override { Log("state line"); }
    // The event is ignored and the test's own keys are returned. The logged call shows whether a
    // screen asked for its keys at all.
    std::string KeyedText(const CKIVEvent&) override {
        Log("keys");
        return keys;
    }
    // Shares its answer with the recycler and trash resets, so one field makes whichever device
    // call a test reaches succeed with 0 or fail with another value.
    int TestDioFunction(std::uint32_t output, bool on) override {
        Log("output", output, on);
        return answer;
    }
    void GetDioSensorStates(std::uint8_t (*)[8]) override {}
    void SetDioSensorTestMode(bool on) override { Log("sensor mode", on); }
    int ResetRecycler(bool first, bool second) override {
        Log("reset recycler", first, second);
        return answer;
    }
    void PrinterTest() override {}
    void SetAddValueOption8(std::uint8_t on) override { Log("option8", on); }
    void SetAddValueOption9(std::uint8_t on) override { Log("option9", on); }
    // With the trash counter it finds.
    int ResetTrashBin() override {
        // The counter is read at the moment of the call, so the logged value tells whether it was
        // cleared before the dispenser was asked or only later.
        Log("reset trash", counters.Value(118));
        return answer;
    }
    // Returns 0 whatever answer holds, so a test that sets a failing answer does not make the
    // alarm fail.
    int RaiseTrashBoxExtractionAlarm(std::int32_t state) override {
        Log("trash alarm", state);
        return 0;
    }

    template <class... Values>
    void Log(const std::string& call, Values... values) {
        // The fold appends the values from left to right. A bool or an 8-bit value is promoted to
        // int by to_string, so true is logged as 1 and not as a character: row 0 done gives
        // "output row 0 1".
        std::string line = call;
        ((line += " " + std::to_string(values)), ...);
        log.push_back(line);
    }
    // Hands the log over and leaves it empty, so a check sees only the calls made since the
    // previous Take. A test that skips one carries the older calls into its next comparison.
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    int answer = 0;
    std::string keys;
    saletest::FakeCounters counters;
    saletest::TraceRecorder trace;
};

MMIScreenEvent ResetScreen(int state, std::int16_t code, const std::string& typed = {}) {
    MMIScreenEvent screen;
    screen.state = state;
    screen.code = code;
    screen.typed = typed;
    return screen;
}

// A key press carries its text in typed. Screens that ask the reader for their keys take them from
// world.keys instead, so their tests pass an empty text here.
MMIScreenEvent ResetKey(int state, const std::string& typed) {
    return ResetScreen(state, MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), typed);
}

MMIScreenEvent ResetEscape(int state) { return ResetScreen(state, MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)); }

using ResetCalls = std::vector<std::string>;

class ResetScreensTest : public ::testing::Test {
protected:
    // A fresh set of ports on the same world. Tests take one, null a single port and build a
    // second unit from it, whose calls still land in the shared log.
    ResetScreensPorts Ports() {
        ResetScreensPorts ports;
        ports.screens = &world;
        ports.board = &world;
        ports.tokenDispenser = &world;
        ports.counters = &world.counters;
        ports.trash = &world;
        ports.addValueTests = &world;
        ports.cardLoader = &world;
        ports.reader = &world;
        ports.trace = &world.trace;
        return ports;
    }
    // The answer of the state's routed handler; the keyed text read of the event is the world's.
    MaintenanceStep Answer(const MMIScreenEvent& screen) {
        const CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        // Dispatches through the unit's own table, so a test also covers that the state leads to
        // the right handler. A route with an event handler gets the event as well; otherwise its
        // screen handler is called.
        for (const ScreenRoute<ResetScreens>& route : ResetScreens::ScreenRoutes())
            if (route.state == screen.state)
                return route.onEvent != nullptr ? (unit.*route.onEvent)(event, screen) : (unit.*route.onScreen)(screen);
        // A state without a route fails the test but does not stop it; the Stay is there only so
        // that a step can be returned.
        ADD_FAILURE() << "no route of state " << screen.state;
        return MaintenanceStep::Stay();
    }

    // Must stay ahead of unit, whose initializer calls Ports() and takes addresses inside the
    // world.
    ResetWorld world;
    ResetScreens unit{Ports()};
};

TEST_F(ResetScreensTest, TheScreensThatReadTheStatesLineFirstReadTheirKeysThemselves) {
    std::vector<std::pair<int, ScreenInput>> routes;
    for (const ScreenRoute<ResetScreens>& route : ResetScreens::ScreenRoutes())
        routes.emplace_back(route.state, route.input);
    // The whole table is compared in its order, so a route added, dropped or moved has to be
    // changed here too. kKeyedText screens are driven below by the typed text of the screen event,
    // while the kParsed ones that need keys fetch them from the reader.
    EXPECT_EQ(routes, (std::vector<std::pair<int, ScreenInput>>{
                          {STATE_MAINTENANCE_NEWMMI_TEST_DIO, ScreenInput::kKeyedText},
                          {STATE_MAINTENANCE_NEWMMI_TEST_TAG, ScreenInput::kKeyedText},
                          {STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR, ScreenInput::kParsed},
                          {STATE_MAINTENANCE_NEWMMI_RESET_RECYCLER, ScreenInput::kKeyedText},
                          {STATE_MAINTENANCE_NEWMMI_RESET_TOKEN_TRASH, ScreenInput::kKeyedText},
                          {STATE_MAINTENANCE_TD_TRASHBOX_INSERT, ScreenInput::kParsed},
                          {STATE_MAINTENANCE_TD_TRASHBOX_EXTRACT, ScreenInput::kParsed},
                          {STATE_MAINTENANCE_TD_TRASHBOX_INSERT_RESULT, ScreenInput::kParsed},
                          {STATE_MAINTENANCE_CARDLOADER_TEST, ScreenInput::kParsed},
                          {STATE_MAINTENANCE_ADDVALUE_API_VERSION, ScreenInput::kParsed},
                          {STATE_MAINTENANCE_ADDVALUE_PRINTER_TEST, ScreenInput::kParsed},
                          {STATE_MAINTENANCE_ADDVALUE_DIO_TEST, ScreenInput::kParsed},
                      }));
}

TEST_F(ResetScreensTest, AnOutputKeySwitchesItsOutputAndMarksItsRowAndAnotherKeyMarksNone) {
    // In these cases an odd key switches on and an even one off, and two keys share a row: key 9
    // gives (9 - 1) / 2 = row 4, as does key 10. The output number differs from the row: rows 0,
    // 1, 2 and 4 drive outputs 2, 0, 1 and 3. Keys 0 and 11 and an empty text drive no output and
    // show row -1 as not done.
    const struct {
        const char* key;
        int answer;
        ResetCalls calls;
    } cases[] = {
        {"1", 0, {"output 2 1", "output row 0 1"}},
        {"4", 0, {"output 0 0", "output row 1 1"}},
        {"9", 0, {"output 3 1", "output row 4 1"}},
        {"10", 0, {"output 3 0", "output row 4 1"}},
        {"5", 3, {"output 1 1", "output row 2 0"}},
        {"0", 0, {"output row -1 0"}},
        {"11", 0, {"output row -1 0"}},
        {"", 0, {"output row -1 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        world.answer = c.answer;
        EXPECT_EQ(Answer(ResetKey(STATE_MAINTENANCE_NEWMMI_TEST_DIO, c.key)), MaintenanceStep::Stay());
        EXPECT_EQ(world.Take(), c.calls);
    }
    EXPECT_EQ(Answer(ResetEscape(STATE_MAINTENANCE_NEWMMI_TEST_DIO)), MaintenanceStep::To(STATE_IO_MAINTEN_MENU));
    EXPECT_EQ(Answer(ResetEscape(STATE_MAINTENANCE_NEWMMI_TEST_TAG)), MaintenanceStep::To(STATE_RFID_MAINTEN_MENU));
    EXPECT_EQ(Answer(ResetKey(STATE_MAINTENANCE_NEWMMI_TEST_TAG, "1")), MaintenanceStep::Stay());
    EXPECT_EQ(Answer(ResetEscape(STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR)),
              MaintenanceStep::To(STATE_IO_MAINTEN_MENU));
    // Covers all the steps since the loop: of the three escapes and the tag key, only the sensor
    // screen's escape makes a call, switching the sensor test mode off on leaving.
    EXPECT_EQ(world.Take(), ResetCalls{"sensor mode 0"});
}

TEST_F(ResetScreensTest, WithoutTheBoardAKeyOfTheScreenShowsItsRowFailed) {
    ResetScreensPorts ports = Ports();
    ports.board = nullptr;
    ResetScreens alone{ports};
    // Called directly, since Answer would go to the fixture's unit, which has its board.
    EXPECT_EQ(alone.OnOutputTestScreen(ResetKey(STATE_MAINTENANCE_NEWMMI_TEST_DIO, "2")), MaintenanceStep::Stay());
    EXPECT_EQ(alone.OnRecyclerResetScreen(ResetKey(STATE_MAINTENANCE_NEWMMI_RESET_RECYCLER, "3")),
              MaintenanceStep::Stay());
    // The row is still worked out from the key, 2 giving output row 0 and 3 giving recycler row 2,
    // so the failure appears on the row the user chose and not as -1.
    EXPECT_EQ(world.Take(), (ResetCalls{"output row 0 0", "recycler row 2 0"}));
}

TEST_F(ResetScreensTest, TheRecyclerKeysResetTheFirstTheSecondOrBothAndItsEscapeShowsTheManagementMenu) {
    // The two flags select the recyclers and the row is the key less one: key 3 sets both flags
    // and marks row 2. Key 4 is past the range, so nothing is reset and row -1 is shown as not
    // done.
    const struct {
        const char* key;
        ResetCalls calls;
    } cases[] = {
        {"1", {"reset recycler 1 0", "recycler row 0 1"}},
        {"2", {"reset recycler 0 1", "recycler row 1 1"}},
        {"3", {"reset recycler 1 1", "recycler row 2 1"}},
        {"4", {"recycler row -1 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Answer(ResetKey(STATE_MAINTENANCE_NEWMMI_RESET_RECYCLER, c.key)), MaintenanceStep::Stay());
        EXPECT_EQ(world.Take(), c.calls);
    }
    EXPECT_EQ(Answer(ResetEscape(STATE_MAINTENANCE_NEWMMI_RESET_RECYCLER)),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    // This escape draws the menu itself besides returning the step; the output and tag screens'
    // escapes only return theirs.
    EXPECT_EQ(world.Take(), ResetCalls{"management menu"});
}

TEST_F(ResetScreensTest, KeyOneResetsTheTokenTrashAfterItsReceiptAndCounterAndShowsWhetherTheDispenserDidIt) {
    (void)world.counters.Put(118, 40);
    EXPECT_EQ(Answer(ResetKey(STATE_MAINTENANCE_NEWMMI_RESET_TOKEN_TRASH, "2")), MaintenanceStep::Stay());
    // Any effect of key 2 would show here, before key 1 is tried: no receipt is printed and the
    // dispenser is not asked.
    EXPECT_TRUE(world.Take().empty());
    EXPECT_EQ(Answer(ResetKey(STATE_MAINTENANCE_NEWMMI_RESET_TOKEN_TRASH, "1")), MaintenanceStep::Stay());
    // Counter 118 held 40 and is already 0 when the dispenser is called, so the clearing does not
    // wait for the device's result.
    EXPECT_EQ(world.Take(), (ResetCalls{"receipt", "reset trash 0", "trash shown 1"}));
    world.answer = 5;
    EXPECT_EQ(Answer(ResetKey(STATE_MAINTENANCE_NEWMMI_RESET_TOKEN_TRASH, "1")), MaintenanceStep::Stay());
    // Only the last entry matters here: the dispenser's 5 turns the shown result into a failure.
    EXPECT_EQ(world.Take().back(), "trash shown 0");

    ResetScreensPorts ports = Ports();
    ports.tokenDispenser = nullptr;
    ResetScreens alone{ports};
    EXPECT_EQ(alone.OnTokenTrashResetScreen(ResetKey(STATE_MAINTENANCE_NEWMMI_RESET_TOKEN_TRASH, "1")),
              MaintenanceStep::Stay());
    // Without a dispenser the receipt is still printed, and the screen reports the failure instead
    // of staying silent.
    EXPECT_EQ(world.Take(), (ResetCalls{"receipt", "trash shown 0"}));
}

TEST_F(ResetScreensTest, TheTrashBoxsExtractionClearsTheTrashAndItsBoxAndEveryAnswerLeavesForTheTokenMenu) {
    (void)world.counters.Put(1037, 7);
    // Stays in force for the insert and result screens below, until it is changed to 2.
    world.keys = "1";
    EXPECT_EQ(Answer(ResetKey(STATE_MAINTENANCE_TD_TRASHBOX_EXTRACT, "")),
              MaintenanceStep::To(STATE_MAINTENANCE_TOKEN_MANAGER_MENU));
    // The state line is written before the keys are read, and the central system hears of the
    // removal last, after the trash has been reset. Unlike the reset screen, this one shows no
    // result of the reset.
    EXPECT_EQ(world.Take(), (ResetCalls{"state line", "keys", "trash alarm 1", "forget tag", "receipt", "reset trash 0",
                                        "central removed"}));
    // Checked apart because the log only reveals counter 118; the 7 put into 1037 must be gone
    // too.
    EXPECT_EQ(world.counters.Value(1037), 0);

    EXPECT_EQ(Answer(ResetKey(STATE_MAINTENANCE_TD_TRASHBOX_INSERT, "")),
              MaintenanceStep::To(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS));
    EXPECT_EQ(Answer(ResetKey(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_RESULT, "")),
              MaintenanceStep::To(STATE_MAINTENANCE_TOKEN_MANAGER_MENU));
    world.keys = "2";
    // The same screen as above with key 2 skips the insert process and goes back to the token
    // menu.
    EXPECT_EQ(Answer(ResetKey(STATE_MAINTENANCE_TD_TRASHBOX_INSERT, "")),
              MaintenanceStep::To(STATE_MAINTENANCE_TOKEN_MANAGER_MENU));
    // Three screens were answered since the last Take, and each wrote its line and read its keys
    // without touching the trash, its tag or the central system.
    EXPECT_EQ(world.Take(), (ResetCalls{"state line", "keys", "state line", "keys", "state line", "keys"}));
    // Checked before the escape so that the line found afterwards can only come from the escape,
    // not from the keyed answers.
    EXPECT_FALSE(world.trace.Has(CTrace::kInfo, "ECS Received - 535"));
    // The escape reads no keys.
    EXPECT_EQ(Answer(ResetEscape(STATE_MAINTENANCE_TD_TRASHBOX_EXTRACT)),
              MaintenanceStep::To(STATE_MAINTENANCE_TOKEN_MANAGER_MENU));
    EXPECT_TRUE(world.trace.Has(CTrace::kInfo, "ECS Received - 535"));
    // The keys still hold 2 from above, but the escape leaves without asking for them.
    EXPECT_EQ(world.Take(), ResetCalls{"state line"});
}

TEST_F(ResetScreensTest, TheAddValueTestsEjectOrSetOptionNineByTheirKeysAndTheirEscapeEndsWhatTheyStarted) {
    // The calls listed leave out the state line, which the loop puts in front of each case. An
    // escape undoes what its own test may have left on: the card loader stops the reader, clears
    // option 8 and lets the cash polls resume, while the output test clears option 9. The version
    // screen has nothing to undo.
    const struct {
        MMIScreenEvent screen;
        const char* keys;
        MaintenanceStep step;
        ResetCalls calls;
    } cases[] = {
        {ResetKey(STATE_MAINTENANCE_CARDLOADER_TEST, ""), "1", MaintenanceStep::Stay(), {"keys", "eject card"}},
        {ResetKey(STATE_MAINTENANCE_CARDLOADER_TEST, ""), "2", MaintenanceStep::Stay(), {"keys"}},
        {ResetKey(STATE_MAINTENANCE_ADDVALUE_DIO_TEST, ""), "1", MaintenanceStep::Stay(), {"keys", "option9 1"}},
        {ResetKey(STATE_MAINTENANCE_ADDVALUE_DIO_TEST, ""), "2", MaintenanceStep::Stay(), {"keys", "option9 0"}},
        {ResetKey(STATE_MAINTENANCE_ADDVALUE_DIO_TEST, ""), "3", MaintenanceStep::Stay(), {"keys"}},
        // The version and printer screens read no keys.
        {ResetKey(STATE_MAINTENANCE_ADDVALUE_PRINTER_TEST, ""), "1", MaintenanceStep::Stay(), {}},
        {ResetKey(STATE_MAINTENANCE_ADDVALUE_API_VERSION, ""), "1", MaintenanceStep::Stay(), {}},
        {ResetEscape(STATE_MAINTENANCE_CARDLOADER_TEST),
         "",
         MaintenanceStep::To(STATE_ADDVALUE_MAINTEN_MENU),
         {"stop reader", "option8 0", "cash polls"}},
        {ResetEscape(STATE_MAINTENANCE_ADDVALUE_DIO_TEST),
         "",
         MaintenanceStep::To(STATE_ADDVALUE_MAINTEN_MENU),
         {"option9 0"}},
        {ResetEscape(STATE_MAINTENANCE_ADDVALUE_API_VERSION), "", MaintenanceStep::To(STATE_ADDVALUE_MAINTEN_MENU), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.state);
        world.keys = c.keys;
        EXPECT_EQ(Answer(c.screen), c.step);
        // Built anew for each case: the handlers of this group write the state line first, even
        // when a key or an escape then does nothing more.
        ResetCalls expected{"state line"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(world.Take(), expected);
    }
    // The version screen's escape alone is not traced.
    EXPECT_EQ(world.trace.lines.size(), 2U);
}

}  // namespace
