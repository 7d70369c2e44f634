// The maintenance bridge's construction: the management settings, the tag
// alarms, the write-tag setting, the managed-boxes alarm, its two contexts
// and the box names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "Appli/src/maintenance/boxes/CMaintenanceAutomaton_specific.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTrace.h"
#include "MaintenanceTestBench.h"
#include "SaleTestSupport.h"
#include "tests/support/ApplicationNeighbourFakes.h"
#include "tests/support/FakeBoxCash.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/RecordingAlarms.h"
#include "tests/support/TestRoot.h"

namespace fs = std::filesystem;

namespace {

// The bench puts this id in links.ownerId and Values keeps only signals carrying it, so an alarm
// signalled for another component counts as missing in these tests.
constexpr int kOwner = 27;

// Builds a bridge on a temporary root. The links and ports hold pointers to members of the bench,
// so a bridge must not outlive it. Alarms and trace lines add up over repeated Make calls; a test
// that builds twice on one bench has to clear what it wants to judge afresh.
struct BridgeBench {
    explicit BridgeBench(const std::string& maintenance, bool cash = true) {
        // The settings must be on disk before Make, because the entries and alarms the tests check
        // are expected as soon as construction is over.
        root.WriteFile("Data/Parameters/Maintenance.ini", maintenance);
        (void)CContextFile::SetNormalPath("..\\Data\\Context");
        (void)CContextFile::SetBackupPath("D:\\KIV\\Data");
        ports.alarms = &alarms;
        // The parameter hides the member of the same name, hence this->cash. With false,
        // ports.cash stays as default construction left it.
        if (cash) ports.cash = &this->cash;
        links.ownerId = kOwner;
        links.trace = &trace;
    }
    std::unique_ptr<CMaintenanceAutomaton_specific> Make() {
        return std::make_unique<CMaintenanceAutomaton_specific>(links, nullptr, nullptr, nullptr, ports);
    }
    // The values the owner's alarm was signalled with, in order.
    std::vector<int> Values(int alarm) const {
        std::vector<int> values;
        // Both owner and alarm number must match; the order of signalling is kept, so a test can
        // tell one clearing from a clearing followed by a raise.
        for (const auto& signal : alarms.Signals())
            if (signal.component == kOwner && signal.alarm == alarm) values.push_back(signal.value);
        return values;
    }
    // The level must match exactly, the text only in part: an error text logged at another level
    // is not found.
    bool Traced(int level, const std::string& part) const {
        for (const auto& [l, text] : trace.lines)
            if (l == level && text.find(part) != std::string::npos) return true;
        return false;
    }
    testsupport::TestRoot root;
    testsupport::FakeModeAccess mode;
    testsupport::RecordingAlarms alarms;
    testsupport::FakeBoxCash cash;
    saletest::TraceRecorder trace;
    MaintenanceBridgeLinks links;
    MaintenanceBridgePorts ports;
};

// A full item list is six flags, a number and a name. Box 2 has 1 in four flags, seen as managed,
// confirmationRequired, securityCheck and coinTypeFromTag; originCheck is one of its two zeros.
TEST(MaintenanceBridgeTest, TheManagementSettingsGiveTheBoxesTheirEntries) {
    BridgeBench b(
        "[GeneralConfig]\n[RORORODUZ_MANAGEMENT]\n15=1,1,1,1,1,1,9,Too far\n14=1\n"
        "2=1,1,0,0,1,1,250,Hopper two\n1=0,1\n");
    const auto bridge = b.Make();
    // Item 15 is dropped although complete, while 14 is kept: the highest box number is 14, and
    // one bad item does not stop the reading of the others.
    EXPECT_EQ(bridge->FindEntry(15), nullptr);
    EXPECT_TRUE(b.Traced(CTrace::kError, "hopper id is out of bounds (value is in arg) - 15"));
    // One item: managed, every other field zero.
    const HopperManagementEntry* fourteen = bridge->FindEntry(14);
    // An assertion rather than an expectation, since the next lines dereference the pointer.
    ASSERT_NE(fourteen, nullptr);
    EXPECT_TRUE(fourteen->managed);
    EXPECT_FALSE(fourteen->confirmationRequired || fourteen->securityCheck || fourteen->coinTypeFromTag);
    EXPECT_EQ(fourteen->displayValue, 0);
    EXPECT_EQ(bridge->GetBoxName(14), "UNKNOWN !!!");
    const HopperManagementEntry* two = bridge->FindEntry(2);
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(two->managed && two->confirmationRequired && two->securityCheck && two->coinTypeFromTag);
    EXPECT_FALSE(two->originCheck);
    EXPECT_EQ(two->displayValue, 250);
    EXPECT_EQ(two->name, "Hopper two");
    // The state is 1 for a managed box alone. A box listed with 0, a box not listed and a number
    // out of range all give 0, so callers cannot tell them apart by this answer.
    EXPECT_EQ(bridge->GetHopperActionState(2), 1);
    EXPECT_EQ(bridge->GetHopperActionState(1), 0);
    EXPECT_EQ(bridge->GetHopperActionState(3), 0);  // no entry
    EXPECT_EQ(bridge->GetHopperActionState(15), 0);
    EXPECT_TRUE(b.Traced(CTrace::kError, "Bad hopper number! - 15"));
    // Box 1 is listed as not managed: its five tag alarms are cleared; the managed box raises alarm 30.
    for (int alarm : {21, 11, 16, 26, 32}) EXPECT_EQ(b.Values(alarm), (std::vector<int>{0})) << alarm;
    // Box 1's alarms 21, 11, 16 and 26 are a base plus the box number, so 22 is box 2's
    // counterpart of 21. A managed box is not cleared here: no signal at all, not a signal of 0.
    EXPECT_TRUE(b.Values(22).empty());
    EXPECT_EQ(b.Values(30), (std::vector<int>{1}));
    // Boxes 0, 4, 10 and 12 are not in the settings above, so these names do not depend on an
    // entry.
    EXPECT_EQ(bridge->GetBoxName(0), "BANK_NOTE_TILL");
    EXPECT_EQ(bridge->GetBoxName(4), "HOPPER_3/3");
    EXPECT_EQ(bridge->GetBoxName(10), "VAULT_6/6");
    EXPECT_EQ(bridge->GetBoxName(12), "Banknote dispenser hopper1");
}

TEST(MaintenanceBridgeTest, WithoutACashServiceOrAManagedBoxTheAlarmIsCleared) {
    {
        BridgeBench b("[RORORODUZ_MANAGEMENT]\n2=1\n", false);
        const auto bridge = b.Make();
        // The settings list box 2 as managed, yet without the cash service no entry exists, and
        // alarm 30 is signalled with 0 rather than left alone.
        EXPECT_EQ(bridge->FindEntry(2), nullptr);
        EXPECT_EQ(b.Values(30), (std::vector<int>{0}));
        EXPECT_TRUE(b.Traced(CTrace::kError, "Could not retrieve RORORODUZ_COMP interface"));
    }
    BridgeBench b("[RORORODUZ_MANAGEMENT]\n3=0\n");
    (void)b.Make();
    // A listed hopper with 0 as its first item does not count as a managed box, so the alarm is
    // cleared even though the cash service is there.
    EXPECT_EQ(b.Values(30), (std::vector<int>{0}));
    // A recycler vault listed, even unmanaged, raises it.
    BridgeBench c("[RORORODUZ_MANAGEMENT]\n6=0\n");
    (void)c.Make();
    EXPECT_EQ(c.Values(30), (std::vector<int>{1}));
}

// The automaton's bridge gets the cash service, the servitude and the alarm manager the automaton
// resolved at activation: the managed box read with the cash service raises alarm 30 at once.
TEST(MaintenanceBridgeTest, TheAutomatonHandsItsBridgeTheComponentsItResolved) {
    maintenancetest::Bench b("[RORORODUZ_MANAGEMENT]\n2=1\n");
    testsupport::FakeBoxCash cash;
    testsupport::FakeServitudeService servitude;
    b.mode.components[RORORODUZ_COMP] = &cash;
    b.mode.components[SERVITUDE_COMP] = &servitude;
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    const std::tuple<int, int, int> raised{APPLICATION_COMP, 30, 1};
    // Exactly one raise is expected; a bridge built before the cash service was handed over would
    // have signalled 0 instead.
    EXPECT_EQ(std::count(b.alarms.signalled.begin(), b.alarms.signalled.end(), raised), 1);
    // Either of two texts would show a component that did not arrive: the bridge's own complaint
    // or a failed link. Both are ruled out for each name.
    for (const char* missing : {"RORORODUZ_COMP", "SERVITUDE_COMP", "ALARM_COMP"})
        EXPECT_FALSE(b.Traced(CTrace::kError,
                              std::string("CMaintenanceAutomaton_specific: ") + "Could not retrieve " + missing) ||
                     b.Traced(CTrace::kError, std::string("Failed to link ") + missing))
            << missing;
}

TEST(MaintenanceBridgeTest, TheWriteTagSettingIsOnUnlessZeroOrLess) {
    // The first case leaves the key out, so the default is on; -2 behaves as 0 does, and a
    // positive value other than 1 still counts as on.
    const std::pair<const char*, bool> cases[] = {
        {"", true}, {"WRITETAG=0\n", false}, {"WRITETAG=-2\n", false}, {"WRITETAG=3\n", true}};
    for (const auto& [line, expected] : cases) {
        BridgeBench b(std::string("[GeneralConfig]\n") + line);
        EXPECT_EQ(b.Make()->WriteTag(), expected) << line;
    }
}

TEST(MaintenanceBridgeTest, ItsContextsLieInBothFoldersAndABrokenOneIsRecreatedZeroed) {
    BridgeBench b("");
    (void)b.Make();
    // The backup path D:\KIV\Data set by the bench is found as D/KIV/Data below the temporary
    // root, so no real drive is touched.
    for (const char* name : {"Maintenance_spec.dat", "Box_history.dat"})
        for (const char* folder : {"Data/Context", "D/KIV/Data"})
            EXPECT_TRUE(fs::exists(b.root.Path() / folder / name)) << folder << " " << name;
    EXPECT_FALSE(b.Traced(CTrace::kError, "Invalid Context"));
    // Both copies of the tag images broken: the bridge starts from a zeroed image, traced.
    for (const char* folder : {"Data/Context", "D/KIV/Data"})
        std::ofstream(b.root.Path() / folder / "Maintenance_spec.dat", std::ios::trunc) << "broken";
    // Without this, lines of the first construction would count towards the checks of the second.
    b.trace.lines.clear();
    const auto bridge = b.Make();
    EXPECT_TRUE(b.Traced(CTrace::kError, "In CMaintenanceAutomaton_specific() - Invalid Context"));
    EXPECT_FALSE(b.Traced(CTrace::kError, "Invalid Context Box_history"));
    MaintenanceBoxEntry entry;
    // Filled with a non-zero pattern first, so the zeros found afterwards must have been written
    // by GetBoxEntry.
    entry.fill(0xAA);
    EXPECT_EQ(bridge->GetBoxEntry(7, entry), 0);
    EXPECT_EQ(entry, MaintenanceBoxEntry{});
    // Success is 0, so a box number past 14 is told by a non-zero answer.
    EXPECT_NE(bridge->GetBoxEntry(15, entry), 0);
    std::vector<std::uint8_t> block;
    bridge->GetBoxHistoryBlock(4, block);
    EXPECT_EQ(block.size(), 3044u);
    // Index 5 is past the last block. The vector still holds the 3044 bytes of block 4 here, so
    // the check shows that a bad index empties it instead of leaving old data.
    bridge->GetBoxHistoryBlock(5, block);
    EXPECT_TRUE(block.empty());
}

}  // namespace
