// The tag test of the cash boxes through its ports: a read the bridge is asked
// for and its end drawn once, the refusals that wait for the pause, and the
// results kept until the agent leaves for the test menu.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/devicetests/TagsTest.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/ComponentIds.h"
#include "mmi/MMICodes.h"

namespace {

using Results = std::array<std::int32_t, MaintenanceTagTest::kResultCount>;

class FakeScreens : public ITagsTestScreens {
public:
    void ShowResults(const Results& shown) override { results.push_back(shown); }
    void ShowWait() override { ++waits; }
    void ShowBoxResult(int screenBox) override { boxes.push_back(screenBox); }
    void ShowTestMenu() override { ++menus; }
    std::vector<Results> results;
    std::vector<int> boxes;
    int waits = 0;
    int menus = 0;
};

class FakeBoxes : public ITagsTestBoxes {
public:
    // Alarms are looked up by the pair of component and number, so the same number under another
    // component does not count as active.
    bool AlarmActive(std::int16_t component, std::int16_t alarm) override {
        return active.count({component, alarm}) != 0;
    }
    bool Managed(int box) override { return managed.count(box) != 0; }
    bool CashStarted() override { return started; }
    void Read(int box) override { asked.push_back(box); }
    std::set<std::pair<int, int>> active;
    // These are the numbers the cash side uses, not those of the screen: screen box 6 is box 11
    // here.
    std::set<int> managed{0, 1, 2, 3, 9, 10, 11, 12};
    bool started = true;
    std::vector<int> asked;
};

class FakeHost : public ITagsTestHost {
public:
    void SetDeviceTestRunning(bool on) override { running = on; }
    void RelaunchAgentTimer() override { ++relaunches; }
    // The callback is kept instead of run, so a test can look at the state during the pause and
    // then end the pause itself.
    void AfterRefusalPause(std::function<void()> then) override { paused = std::move(then); }
    bool running = false;
    int relaunches = 0;
    std::function<void()> paused;
};

// The chosen box travels in the record's number, counted as the screen counts it.
MMIScreenEvent Pick(int screenBox) {
    MMIScreenEvent screen;
    screen.code = E_TEST_TAG_READER_WRITER;
    screen.record.number = screenBox;
    return screen;
}

MMIScreenEvent TagScreen(std::int16_t code) {
    MMIScreenEvent screen;
    screen.code = code;
    return screen;
}

// The component under which the tests raise the tag alarms; it is handed to the unit as the last
// of its ports.
constexpr std::int16_t kOwner = 6;

class TagsTestTest : public ::testing::Test {
protected:
    FakeScreens screens;
    FakeBoxes boxes;
    FakeHost host;
    TagsTest unit{TagsTestPorts{&screens, &boxes, &host, nullptr, kOwner}};
};

TEST_F(TagsTestTest, AReadIsAskedOfTheBridgeAndItsEndIsDrawnOnceInTheBoxEntry) {
    unit.Begin();
    ASSERT_EQ(screens.results.size(), 1u);
    EXPECT_EQ(screens.results.back(), Results{});
    EXPECT_EQ(unit.OnScreen(Pick(6)), MaintenanceStep::Stay());
    // Screen box 6 has been translated to box 11 for the bridge. The results below are still drawn
    // and kept under 6.
    EXPECT_EQ(boxes.asked, std::vector<int>{11});
    EXPECT_EQ(screens.waits, 1);
    EXPECT_TRUE(host.running);

    // A cash event before the bridge wrote an end draws nothing.
    unit.OnCashEvent();
    EXPECT_TRUE(screens.boxes.empty());
    // The test writes the end of the read into the slot in the bridge's place; the unit looks at
    // it on the next cash event.
    unit.Slot().done = 1;
    unit.Slot().success = 1;
    unit.OnCashEvent();
    // The slot still says done, yet this second event must not draw the result again.
    unit.OnCashEvent();
    EXPECT_EQ(screens.boxes, std::vector<int>{6});
    EXPECT_FALSE(host.running);

    // A failed read of the coin box; the screen shows both when the agent comes back.
    EXPECT_EQ(unit.OnScreen(Pick(1)), MaintenanceStep::Stay());
    unit.Slot().done = 1;
    unit.Slot().success = 0;
    unit.OnCashEvent();
    // Coming back to the screen redraws the kept results without starting a read.
    EXPECT_EQ(unit.OnScreen(TagScreen(E_INFO_ACTION_RETURN)), MaintenanceStep::Stay());
    // Entries are indexed by screen box, and the untouched ones stay zero.
    Results expected{};
    expected[6] = MaintenanceTagTest::kRead;
    expected[1] = MaintenanceTagTest::kNotRead;
    EXPECT_EQ(screens.results.back(), expected);

    // Leaving for the test menu forgets them.
    EXPECT_EQ(unit.OnScreen(TagScreen(E_TEST_PERIPH)), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(screens.menus, 1);
    unit.Begin();
    EXPECT_EQ(screens.results.back(), Results{});
}

TEST_F(TagsTestTest, ARefusedReadAsksNothingAndIsAFailureOnceThePauseEnds) {
    struct Case {
        const char* why;
        int screenBox;
        std::function<void()> set;
    };
    // Each row sets up a single cause of refusal, tied to its screen box. The row for box 6
    // removes box 11 from the managed ones, following the same translation as a read.
    const Case cases[] = {
        {"container 0 extracted", 4,
         [&] {
             boxes.active.insert({CST_DISPENSER_COMP, 50});
         }},
        {"refused tag of the coin box", 1,
         [&] {
             boxes.active.insert({kOwner, 16});
         }},
        {"changed tag of hopper 2", 3,
         [&] {
             boxes.active.insert({kOwner, 28});
         }},
        {"box not managed", 6, [&] { boxes.managed.erase(11); }},
        {"cash service not started", 2, [&] { boxes.started = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The alarms, managed boxes and cash state return to their defaults before each row, so
        // one cause can't hide behind the previous one. The list of asked reads is left alone, as
        // it must stay empty throughout.
        FakeBoxes fresh;
        boxes.active = fresh.active;
        boxes.managed = fresh.managed;
        boxes.started = true;
        c.set();
        screens.boxes.clear();
        EXPECT_EQ(unit.OnScreen(Pick(c.screenBox)), MaintenanceStep::Stay());
        EXPECT_TRUE(boxes.asked.empty());
        EXPECT_TRUE(screens.boxes.empty()) << "the failure waits for the pause";
        ASSERT_TRUE(host.paused);
        // The exchange empties the host's callback before running it. Otherwise the next row's
        // check for a pending pause would pass on this row's callback.
        std::exchange(host.paused, nullptr)();
        EXPECT_EQ(screens.boxes, std::vector<int>{c.screenBox});
    }
    unit.Begin();
    Results expected{};
    // The unit is shared by all the rows, so the five failures have added up, one per screen box.
    for (int box : {4, 1, 3, 6, 2}) expected[static_cast<std::size_t>(box)] = MaintenanceTagTest::kNotRead;
    EXPECT_EQ(screens.results.back(), expected);
}

// A missing boxes port is treated like a refusal: the failure is drawn for box 0 only after the
// pause, and nothing is read through the null pointer.
TEST(TagsTestAlone, WithoutTheAlarmsNoReadStarts) {
    FakeScreens screens;
    FakeHost host;
    TagsTest unit{TagsTestPorts{&screens, nullptr, &host, nullptr, kOwner}};
    EXPECT_EQ(unit.OnScreen(Pick(0)), MaintenanceStep::Stay());
    ASSERT_TRUE(host.paused);
    host.paused();
    EXPECT_EQ(screens.boxes, std::vector<int>{0});
}

}  // namespace
