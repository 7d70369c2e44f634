// The stock corrections of the token and card containers through their ports:
// the stock screens from the counters, a changed container taken out and put
// in again with its receipts and refill counter, an extracted container left
// alone, a refused quantity, the card containers filled, and the other answers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Appli/src/maintenance/containers/ContainerStock.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "ContainerTestWorld.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "mmi/MMICodes.h"

namespace {

using containertest::FakeContainerWorld;

// Builds the answer of a stock screen that was confirmed. At most 8 characters of each identifier
// are copied and no terminator is added, so after a short one such as "11" the field keeps
// whatever a fresh MMIScreenEvent holds. The two values default to zero because only the card
// cases compare them.
MMIScreenEvent StockAnswer(const std::string& id1, const std::string& id2, std::int32_t quantity1,
                           std::int32_t quantity2, std::int32_t value1 = 0, std::int32_t value2 = 0) {
    MMIScreenEvent screen;
    screen.code = E_VALIDATE;
    std::memcpy(screen.record.firstContainerId.data(), id1.data(), std::min<std::size_t>(id1.size(), 8));
    std::memcpy(screen.record.secondContainerId.data(), id2.data(), std::min<std::size_t>(id2.size(), 8));
    screen.record.firstContainerQuantity = quantity1;
    screen.record.secondContainerQuantity = quantity2;
    screen.record.firstContainerValue = value1;
    screen.record.secondContainerValue = value2;
    return screen;
}

// One world plays seven of the ports and the last port is null. The world is declared before the
// stock that holds its address, so it is built first and destroyed last.
class ContainerStockTest : public ::testing::Test {
protected:
    // Index 144 and 145 hold the token identifiers, 140 and 141 their quantities. The answers
    // below are compared with these, so "11" with 100 and "22" with 200 means unchanged. 176
    // supplies the 8 that ends the second container's extraction receipt.
    ContainerStockTest() { world.counters = {{144, 11}, {145, 22}, {140, 100}, {141, 200}, {175, 7}, {176, 8}}; }
    FakeContainerWorld world;
    ContainerStock stock{ContainerStockPorts{&world, &world, &world, &world, &world, &world, &world, nullptr}};
};

TEST_F(ContainerStockTest, TheStockScreensShowTheCountersOfBothContainers) {
    world.state = STATE_MAINTENANCE_MENU_SELECTION;
    stock.BeginTokens();
    EXPECT_EQ(world.state, STATE_MAINTENANCE_STOCK_MANAGEMENT);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"command 186 90 100 200 '11;22'", "timer 90"}));
    world.calls.clear();
    // insert keeps an entry that already exists, and reading an index through Value creates one
    // with zero. These six take effect only because BeginTokens has not read them.
    world.counters.insert({{317, 30}, {318, 40}, {319, 5}, {320, 6}, {321, 150}, {322, 250}});
    stock.BeginCards();
    EXPECT_EQ(world.state, STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT);
    // The quantities 317 and 318 go out as numbers; the identifiers 319 and 320 and the values 321
    // and 322 are joined in the text.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"command 176 95 30 40 '5;6;150;250'", "timer 90"}));
}

TEST_F(ContainerStockTest, AChangedTokenContainerIsTakenOutAndPutInAgainWithItsReceipts) {
    world.printing = true;
    // The first container repeats 11 and 100 and is left alone. The second goes from 22 with 200
    // to 33 with 250, so its old contents are reported out before the new ones are reported in.
    // The receipts carry 4 and 5, the numbers the fake bridge returned for the two reports.
    EXPECT_EQ(stock.OnScreen(StockAnswer("11", "33", 100, 250)), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{"content 1 33 250", "extraction 15 22 200", "extract receipt 4 2 22 200 8",
                                        "insertion 33 250", "insert receipt 5 2 33 250", "menu"}));
    EXPECT_EQ(stock.TokensChanged(), (std::array<bool, 2>{false, true}));
    // Only the second container's refill counter moves, from an absent entry that counts as zero
    // to 1.
    EXPECT_EQ(world.counters[992], 0);
    EXPECT_EQ(world.counters[993], 1);
}

TEST_F(ContainerStockTest, WithoutTheBridgeOnlyTheInsertionReceiptPrintsUnreferenced) {
    world.printing = true;
    // The reports are still recorded, but they return no number. The extraction receipt is then
    // dropped, while the insertion receipt prints with reference 0.
    world.bridge = false;
    (void)stock.OnScreen(StockAnswer("44", "22", 100, 200));
    EXPECT_EQ(world.calls, (std::vector<std::string>{"content 0 44 100", "extraction 15 11 100", "insertion 44 100",
                                                     "insert receipt 0 1 44 100", "menu"}));
    EXPECT_EQ(world.counters[992], 1);
}

TEST_F(ContainerStockTest, AnExtractedContainerOrAnUnchangedOneIsNotCorrected) {
    // This alarm is what protects the second container: the answer changes it from 22 with 200 to
    // 44 with 250, and without the alarm it would be corrected. The first container is merely
    // unchanged.
    world.raised = {{CST_DISPENSER_COMP, 51}};
    EXPECT_EQ(stock.OnScreen(StockAnswer("11", "44", 100, 250)), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(world.calls, std::vector<std::string>{"menu"});
    EXPECT_EQ(stock.TokensChanged(), (std::array<bool, 2>{false, false}));
    EXPECT_EQ(world.counters[993], 0);
}

// The limits are those of 16 unsigned bits, the type in which ReportInsertion takes a quantity;
// 65536 would arrive there as 0.
TEST_F(ContainerStockTest, AQuantityNoContainerHoldsAsksTheScreenAgain) {
    for (const int state : {STATE_MAINTENANCE_STOCK_MANAGEMENT, STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT})
        for (const std::int32_t quantity : {-1, 65536}) {
            world.state = state;
            world.calls.clear();
            // The second container is changed to 44 with 250 as well, yet nothing is recorded for
            // it: one bad quantity refuses the whole answer before any correction, and the step
            // leads back to the screen that was answered.
            EXPECT_EQ(stock.OnScreen(StockAnswer("11", "44", quantity, 250)), MaintenanceStep::To(state)) << quantity;
            EXPECT_TRUE(world.calls.empty()) << quantity;
        }
    // The largest quantity is taken.
    world.state = STATE_MAINTENANCE_STOCK_MANAGEMENT;
    (void)stock.OnScreen(StockAnswer("11", "22", 65535, 200));
    // The identifier is still 11, so a new quantity alone is enough to count as a change.
    EXPECT_EQ(world.calls.front(), "content 0 11 65535");
}

TEST_F(ContainerStockTest, CardContainersAreFilledWhenTheirIdentifierQuantityOrValueChanged) {
    world.state = STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT;
    world.counters.insert({{317, 30}, {318, 40}, {319, 5}, {320, 6}, {321, 150}, {322, 250}});
    (void)stock.OnScreen(StockAnswer("5", "6", 30, 40, 150, 250));
    // Every field equals its counter, so no hopper is filled.
    EXPECT_EQ(world.calls, std::vector<std::string>{"menu"});
    world.calls.clear();
    (void)stock.OnScreen(StockAnswer("5", "6", 30, 40, 150, 300));
    // Only the second value differs, 300 against 250. The recorded order is identifier, value,
    // quantity and hopper, with 1 standing for the second hopper.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"fill 6 300 40 1", "menu"}));
    EXPECT_EQ(stock.CardsChanged(), (std::array<bool, 2>{false, true}));
    // The card dispenser's extracted alarm keeps its container; no token correction runs.
    world.calls.clear();
    // Alarm 50 holds back the first container although its identifier goes from 5 to 9; the second
    // is still filled because its quantity goes from 40 to 41.
    world.raised = {{CSC_DISPENSER_COMP, 50}};
    (void)stock.OnScreen(StockAnswer("9", "6", 30, 41, 150, 250));
    EXPECT_EQ(world.calls, (std::vector<std::string>{"fill 6 250 41 1", "menu"}));
    EXPECT_EQ(world.counters[992] + world.counters[993], 0);
}

TEST_F(ContainerStockTest, TheOtherAnswers) {
    struct Case {
        std::int16_t code;
        MaintenanceStep step;
        std::vector<std::string> calls;
    };
    // Cancelling shows the menu without comparing any container, and the last two codes leave the
    // state alone.
    const Case cases[] = {
        {E_CANCEL, MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION), {"menu"}},
        {E_INFO_ACTION_RETURN, MaintenanceStep::To(STATE_MAINTENANCE_STOCK_MANAGEMENT), {}},
        {E_INFORMATION_MSG, MaintenanceStep::Stay(), {}},
        {E_FUNCTION_END, MaintenanceStep::Stay(), {}},
    };
    for (const Case& c : cases) {
        world.calls.clear();
        // Starting from the card state makes the step to STATE_MAINTENANCE_STOCK_MANAGEMENT a real
        // change of state rather than a return to the current one.
        world.state = STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT;
        MMIScreenEvent screen;
        screen.code = c.code;
        EXPECT_EQ(stock.OnScreen(screen), c.step) << c.code;
        EXPECT_EQ(world.calls, c.calls) << c.code;
    }
}

}  // namespace
