// The cash boxes' information screens through their ports: the chosen box's
// history read from its latest entry backwards, the menu, the tag rows and
// the serial-number rows, each with its state and agent timer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Appli/src/maintenance/boxes/BoxStatusScreens.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Services/maintenancereceipt/BoxHistoryBlock.h"

namespace {

// The map is walked in key order, so the text lists the rows in rising order however they were
// filled in.
std::string Rows(const char* name, const std::map<int, int>& rows) {
    std::string text = name;
    for (const auto& [row, value] : rows) text += " " + std::to_string(row) + "=" + std::to_string(value);
    return text;
}

// One object serves the screens, the sources and the host. The shown rows are kept as vectors and
// the other calls as text in one list, so a test can check that data is read before it is shown
// and that the timer comes last.
class FakeBoxStatusWorld : public IBoxStatusScreens, public IBoxStatusSources, public IBoxScreenHost {
public:
    // The times are not kept, so no test here checks them.
    void ShowHistory(int box, const std::vector<std::uint8_t>& shownKinds, const std::vector<int>& shownSerials,
                     const std::vector<std::time_t>&, const std::vector<int>& shownCounts) override {
        calls.push_back("history " + std::to_string(box));
        kinds = shownKinds;
        serials = shownSerials;
        counts = shownCounts;
    }
    void ShowMenu() override { calls.push_back("menu"); }
    void ShowTagTestInProgress() override { calls.push_back("tags in progress"); }
    void ShowTagTestResult(const std::map<int, int>& tags) override { calls.push_back(Rows("tags", tags)); }
    void ShowBoxIds(const std::map<int, int>& ids) override { calls.push_back(Rows("ids", ids)); }
    // The block is handed over as a copy of its raw bytes, and an empty vector means that there is
    // none. The request is logged in both cases.
    std::vector<std::uint8_t> HistoryBlock(int box) override {
        calls.push_back("block " + std::to_string(box));
        if (!withBlock) return {};
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
        return {bytes, bytes + sizeof block};
    }
    // A box without a tag reads as 0, and the lookup does not add it to the map.
    std::uint32_t TagIdentifier(std::uint32_t box) override { return tags.count(box) != 0 ? tags[box] : 0; }
    std::int32_t Counter(int index) override { return counters.count(index) != 0 ? counters[index] : 0; }
    int ChosenBox() override { return chosen; }
    void Enter(int next) override { state = next; }
    void RelaunchAgentTimer(int function) override { calls.push_back("timer " + std::to_string(function)); }

    std::vector<std::string> calls;
    BoxHistoryBlock block{};
    bool withBlock = true;
    std::map<std::uint32_t, std::uint32_t> tags;
    std::map<int, std::int32_t> counters;
    int chosen = 0;
    int state = STATE_MAINTENANCE_IDLE;
    std::vector<std::uint8_t> kinds;
    std::vector<int> serials;
    std::vector<int> counts;
};

TEST(BoxStatusScreensTest, TheHistoryOfTheChosenBoxListsTheRingBackwardsFromItsLatestEntry) {
    FakeBoxStatusWorld world;
    // Each entry gets a serial number and a count made from its index, so a shown row tells which
    // entry it came from: serial 119 is entry 19.
    for (int i = 0; i < BoxHistoryBlock::kEntries; ++i) {
        world.block.entries[i].serialNumber = static_cast<std::uint32_t>(100 + i);
        world.block.entries[i].totalCount = i;
    }
    // Only entry 0 is an insertion, which marks its place among the shown kinds.
    world.block.entries[0].insertion = 1;
    // Starting from entry 1, the rows run 1, 0, then wrap to 19, giving serials 101, 100 and 119.
    // A start in the middle would hide a wrong wrap from these first rows.
    world.block.latest = 1;
    world.chosen = 4;
    BoxStatusScreens screens(BoxStatusPorts{&world, &world, &world, nullptr});
    screens.BeginHistory();
    EXPECT_EQ(world.state, STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"block 4", "history 4", "timer 98"}));
    ASSERT_EQ(world.serials.size(), 20U);
    EXPECT_EQ(std::vector<int>(world.serials.begin(), world.serials.begin() + 3), (std::vector<int>{101, 100, 119}));
    EXPECT_EQ(world.counts.front(), 1);
    // The insertion of entry 0 appears in the second row, so the kinds follow the same backwards
    // order as the serials.
    EXPECT_EQ(std::vector<int>(world.kinds.begin(), world.kinds.begin() + 3), (std::vector<int>{0, 1, 0}));
    // No block: 20 empty rows.
    world.withBlock = false;
    screens.BeginHistory();
    // The rows of the earlier history are replaced by zeros, and the list keeps its length of 20.
    EXPECT_EQ(world.serials, std::vector<int>(20, 0));
}

TEST(BoxStatusScreensTest, TheMenuTagAndIdentifierScreensShowTheirRowsWithTheirTimers) {
    FakeBoxStatusWorld world;
    // Box 8 is left without a tag on purpose, so the last tag row has to show 0.
    for (std::uint32_t box = 0; box <= 7; ++box) world.tags[box] = 1000 + box;
    int value = 1;
    // The values 1 to 9 follow the order of this list, so the expected rows fix which counter
    // feeds which row: row 0 shows counter 366 and row 8 shows counter 1037.
    for (int counter : {366, 368, 144, 145, 402, 403, 998, 999, 1037}) world.counters[counter] = value++;
    struct Case {
        // A pointer to the method lets the three screens run through the same loop and checks.
        void (BoxStatusScreens::*begin)();
        int state;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {&BoxStatusScreens::BeginMenu, STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU, {"menu", "timer 98"}},
        // Tag rows 0 to 8 show boxes 1, 0, 6, 7, 2, 3, 4, 5, 8; a box without a tag read shows 0.
        {&BoxStatusScreens::BeginTagTest,
         STATE_MAINTENANCE_NEWMMI_TEST_TAG,
         {"tags in progress", "tags 0=1001 1=1000 2=1006 3=1007 4=1002 5=1003 6=1004 7=1005 8=0", "timer 58"}},
        {&BoxStatusScreens::BeginBoxIds,
         STATE_MAINTENANCE_NEWMMI_ALLBOX_ID,
         {"ids 0=1 1=2 2=3 3=4 4=5 5=6 6=7 7=8 8=9", "timer 673"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        world.calls.clear();
        BoxStatusScreens screens(BoxStatusPorts{&world, &world, &world, nullptr});
        (screens.*c.begin)();
        EXPECT_EQ(world.state, c.state);
        EXPECT_EQ(world.calls, c.calls);
    }
    // Without screens only the timers run.
    world.calls.clear();
    // The history block is still read when there are no screens, for box 0 as none was chosen.
    // Only the showing is left out.
    BoxStatusScreens blind(BoxStatusPorts{nullptr, &world, &world, nullptr});
    blind.BeginTagTest();
    blind.BeginHistory();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"timer 58", "block 0", "timer 98"}));
}

}  // namespace
