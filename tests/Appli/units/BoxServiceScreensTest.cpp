// The box service screens through their ports: the serial-number answers
// (only yes confirms, the return prints nothing), the disk adjustment's
// answers and the box state print of a token container, another box, a box
// that is not and no printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/boxes/BoxServiceScreens.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/maintenancereceipt/CTokenExtractAction.h"

namespace {

// One object serves all five ports and logs their calls in one list. Trace lines go to a list of
// their own, so an extra trace does not disturb the exact comparison of calls.
class FakeBoxServiceWorld : public IBoxServiceBridge,
                            public IBoxServiceCash,
                            public IBoxServiceReceipts,
                            public IBoxServiceHost,
                            public IAutomatonTrace {
public:
    // The answer passed in is logged, while the value returned tells the screen whether a receipt
    // should follow.
    bool ConfirmSerial(bool accepted) override {
        calls.push_back(accepted ? "confirm" : "refuse");
        return receiptAsked;
    }
    // The first byte carries the box number, so the log shows that the entry was fetched for the
    // same box as the record.
    MaintenanceBoxEntry BoxEntry(int box) override {
        MaintenanceBoxEntry entry{};
        entry[0] = static_cast<std::uint8_t>(box);
        return entry;
    }
    bool Present() override { return cash; }
    // The identifier, 7000 plus the box number, sits at byte 4, where AddBoxExtraction below reads
    // it back. Both offsets have to change together.
    MaintenanceBoxRecord BoxRecord(int box) override {
        MaintenanceBoxRecord record{};
        const std::int32_t id = 7000 + box;
        std::memcpy(record.data() + 4, &id, sizeof id);
        return record;
    }
    // Ten times the index lets the expected text reveal which counter was read: 1400 means counter
    // 140.
    std::int32_t Counter(int index) override { return index * 10; }
    // The answer differs from 0, the result expected when no adjustment is made, so the two cases
    // cannot be confused.
    int AdjustDisk() override {
        calls.push_back("adjust disk");
        return 3;
    }
    // The attempt is logged even when the printer refuses, which separates a failed start from one
    // that was never tried.
    bool Start() override {
        calls.push_back("start");
        return printer;
    }
    void AddTokenExtraction(const TokenExtractValues& values) override {
        calls.push_back("tokens " + std::to_string(values.containerNumber) + " " + std::to_string(values.containerId) +
                        " " + std::to_string(values.remaining) + " " + std::to_string(values.dumped));
    }
    void AddBoxExtraction(const MaintenanceBoxRecord& record, const MaintenanceBoxEntry& entry) override {
        std::int32_t id = 0;
        std::memcpy(&id, record.data() + 4, sizeof id);
        calls.push_back("box " + std::to_string(id) + " entry " + std::to_string(entry[0]));
    }
    void Print() override { calls.push_back("print"); }
    void RelaunchAgentTimer(int function) override { calls.push_back("timer " + std::to_string(function)); }
    void ShowManagementMenu() override { calls.push_back("management menu"); }
    void Line(int level, const std::string& text) override { lines.push_back(std::to_string(level) + " " + text); }

    std::vector<std::string> calls;
    std::vector<std::string> lines;
    bool receiptAsked = false;
    bool cash = true;
    bool printer = true;
};

// The number is the box chosen on the print screen; the tests of the other screens leave it at 0.
MMIScreenEvent ServiceAnswer(std::int16_t code, std::int32_t number = 0) {
    MMIScreenEvent screen;
    screen.code = code;
    screen.record.number = number;
    return screen;
}

class BoxServiceScreensTest : public ::testing::Test {
protected:
    FakeBoxServiceWorld world;
    // The world is declared before the screens, so it outlives the pointers the five ports keep to
    // it.
    BoxServiceScreens screens{BoxServicePorts{&world, &world, &world, &world, &world}};
};

TEST_F(BoxServiceScreensTest, OnlyYesConfirmsTheSerialNumberAndTheReturnPrintsNoReceipt) {
    struct Case {
        std::int16_t code;
        std::vector<std::string> calls;
    };
    // A receipt is asked for after each of the four answers, so a missing print in the return case
    // is the screen's own choice.
    world.receiptAsked = true;
    const MaintenanceStep toStates = MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
    // Everything here except yes refuses the serial number. The return key also refuses it, but
    // relaunches timer 0 where the others print.
    for (const Case& c : std::vector<Case>{{E_YES, {"confirm", "print"}},
                                           {E_NO, {"refuse", "print"}},
                                           {E_TEST_PERIPH, {"refuse", "print"}},
                                           {E_INFO_ACTION_RETURN, {"refuse", "timer 0"}}}) {
        SCOPED_TRACE(c.code);
        world.calls.clear();
        // All four answers lead back to the same state, whatever was confirmed or printed.
        EXPECT_EQ(screens.OnSerialScreen(ServiceAnswer(c.code)), toStates);
        EXPECT_EQ(world.calls, c.calls);
    }
    // With no receipt asked for, yes still confirms but prints nothing.
    world.receiptAsked = false;
    world.calls.clear();
    EXPECT_EQ(screens.OnSerialScreen(ServiceAnswer(E_YES)), toStates);
    EXPECT_EQ(world.calls, std::vector<std::string>{"confirm"});
    // Another answer changes nothing.
    world.calls.clear();
    // The management key is no answer on this screen: it neither confirms nor refuses, and the
    // state stays.
    EXPECT_EQ(screens.OnSerialScreen(ServiceAnswer(E_KIV_MANAGEMENT)), MaintenanceStep::Stay());
    EXPECT_TRUE(world.calls.empty());
}

TEST_F(BoxServiceScreensTest, TheBoxStatePrintPrintsTheBoxsSectionOrNothing) {
    // Box 9 is token container 1, with identifier 7009, counter 140 for the tokens left and 175
    // for those dumped. Box 10 is container 2 and reads the next counter of each, 141 and 176,
    // hence 1410 and 1760. Box 2 prints its record and entry instead. Boxes 15 and -1 are turned
    // away before the printer is started.
    struct Case {
        std::int32_t box;
        std::vector<std::string> calls;
    };
    // A token container's section: its number, identifier, tokens left (140 +) and dumped (175 +).
    for (const Case& c : std::vector<Case>{{9, {"start", "tokens 1 7009 1400 1750", "print"}},
                                           {10, {"start", "tokens 2 7010 1410 1760", "print"}},
                                           {2, {"start", "box 7002 entry 2", "print"}},
                                           {15, {}},
                                           {-1, {}}}) {
        SCOPED_TRACE(c.box);
        world.calls.clear();
        EXPECT_EQ(screens.OnBoxStatePrintScreen(ServiceAnswer(E_BOX_STATE_PRINT, c.box)), MaintenanceStep::Stay());
        EXPECT_EQ(world.calls, c.calls);
    }
    // The whole trace is searched because box 15 or other steps may have written lines too. The
    // line must be at error level and name the box.
    EXPECT_NE(
        std::find(world.lines.begin(), world.lines.end(),
                  std::to_string(CTrace::kError) + " TreatAllMMIAll - STATE_MAINTENANCE_BOX_STATE_PRINT - no box -1"),
        world.lines.end());
    // Without the receipt printer, or the cash service, nothing is printed.
    world.printer = false;
    world.calls.clear();
    // The print is called directly here. When the start fails, no section is added and nothing is
    // sent to the printer.
    screens.PrintBoxState(2);
    EXPECT_EQ(world.calls, std::vector<std::string>{"start"});
    // Without the cash service the printer is not even started.
    world.cash = false;
    world.calls.clear();
    (void)screens.OnBoxStatePrintScreen(ServiceAnswer(E_BOX_STATE_PRINT, 2));
    EXPECT_TRUE(world.calls.empty());
    // The cash service is still absent, so leaving through the management key does not depend on
    // it.
    EXPECT_EQ(screens.OnBoxStatePrintScreen(ServiceAnswer(E_KIV_MANAGEMENT)),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(world.calls, std::vector<std::string>{"management menu"});
}

TEST_F(BoxServiceScreensTest, ANewStateAdjustsTheDiskGivingItsAnswerAndTheManagementKeyLeaves) {
    const ScreenAnswer adjusted = screens.OnDiskScreen(ServiceAnswer(E_NEW_STATE));
    EXPECT_EQ(adjusted.step, MaintenanceStep::Stay());
    // The 3 is the disk adjustment's own answer, passed through unchanged beside the step.
    EXPECT_EQ(adjusted.result, 3);
    const ScreenAnswer other = screens.OnDiskScreen(ServiceAnswer(E_YES));
    EXPECT_EQ(other.step, MaintenanceStep::Stay());
    EXPECT_EQ(other.result, 0);
    EXPECT_EQ(screens.OnDiskScreen(ServiceAnswer(E_KIV_MANAGEMENT)).step,
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    // A single adjustment is listed for the three answers, so yes did not start a second one.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"adjust disk", "management menu"}));
}

}  // namespace
