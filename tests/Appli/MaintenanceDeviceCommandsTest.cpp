// The agent's device command screens on recording neighbours: the single
// commands of the cash devices, the re-initialisations, the firmware
// selections and what a keyed number downloads, the box-state grids and the
// token reader's screens.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Appli/src/maintenance/devices/RemovableDiskExchange.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "MaintenanceTestBench.h"
#include "tests/support/FakeFinancialCounter.h"
#include "tests/support/FakeMaintenanceCashCommands.h"
#include "tests/support/FakeTokenDispenser.h"

namespace {

namespace fs = std::filesystem;
using maintenancetest::Bench;

// The cash service's single commands, each recorded and answered `answer`.
class Commands : public testsupport::FakeApplicationCash, public testsupport::FakeMaintenanceCashCommands {
    // Passes each cash command on to Record, so the tests can read the commands back in order
    // through Calls() and Count().
    void Heard(std::string call) override { Record(std::move(call)); }
};

// A token dispenser that does nothing but note each request and return `answer`. One object serves
// the whole test: its calls and its answer outlive a new Start, so a test that needs a clean list
// clears `calls` itself.
class Dispenser : public testsupport::CallRecorder, public testsupport::FakeTokenDispenser {
public:
    int IntaInitialization() override { return Called("IntaInitialization"); }
    int GetSamID() override { return Called("GetSamID"); }
    int GetFirmwareVersion() override { return Called("GetFirmwareVersion"); }
    // The path is recorded as it arrives, separators included, so a test can check the exact
    // string the automaton built.
    int SendStartFirmwareDownload(std::string path) override { return Called("SendStartFirmwareDownload " + path); }
    // Zero counts as accepted. The tests use 3 and 5 as refusals.
    int answer = 0;

private:
    // Records before it answers, so a refused request still appears in `calls`.
    int Called(std::string call) {
        calls.push_back(std::move(call));
        return answer;
    }
};

// Fixture for the screen tests. Start must run before the other helpers, because the bench does
// not exist until then. The component table gets the raw address of `commands`, so a test that
// replaces `commands` has to call Start again before it enters a state.
class MaintenanceDeviceCommandsTest : public ::testing::Test {
protected:
    // The automaton with the cash service (and the token dispenser) when asked for.
    void Start(bool withCash, bool withDispenser = false, const std::string& settings = "") {
        // The old bench is destroyed before the new one is built. Assigning alone would construct
        // the second while the first, with its own root and automaton, was still alive.
        bench.reset();
        bench = std::make_unique<Bench>();
        // Version.ini has to be in place before Activate below, so it is passed in here and not
        // written by the test afterwards.
        if (!settings.empty()) bench->root.WriteFile("Data/Parameters/Version.ini", settings);
        // With no cash service the entry is erased, not left in place, so the automaton meets a
        // component that is absent and not one that refuses.
        if (withCash)
            bench->mode.components[RORORODUZ_COMP] = commands.get();
        else
            bench->mode.components.erase(RORORODUZ_COMP);
        if (withDispenser) bench->mode.components[CST_DISPENSER_COMP] = &dispenser;
        bench->mode.components[FINANCIAL_COUNTER_COMP] = &financial;
        // ASSERT_EQ returns from the enclosing function and therefore needs a void one. That is
        // why Start and Pick return nothing, while Key, which returns the automaton's answer, uses
        // EXPECT_EQ.
        ASSERT_EQ(bench->Activate(), AUTOMATON_OK);
    }
    CMaintenanceAutomaton& A() { return *bench->automaton; }
    // The screens pile up from Start onwards. Comparing the whole list therefore also proves that
    // no other screen was shown; later steps look at back() or use Shown.
    std::vector<std::string> Screens() const { return bench->mmi.Calls(); }
    // Matches a whole recorded call, arguments included, at any place in the list; it says nothing
    // about order.
    bool Shown(const std::string& call) const {
        const std::vector<std::string> calls = Screens();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // Sends `text` as the agent's keyed input and returns the automaton's answer. An ignored key
    // also answers AUTOMATON_OK, so tests must check the screens, commands or state as well.
    int Key(const std::string& text) {
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(534);
        // The length includes the terminating NUL: "3" goes as two bytes, and the empty text still
        // goes as one byte and not as an event without data.
        EXPECT_EQ(event.AddData(56, text.c_str(), static_cast<std::uint16_t>(text.size() + 1)), 0);
        return A().ForwardEvent(event);
    }
    // The escape event carries no data, unlike a keyed text.
    int Escape() {
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(535);
        return A().ForwardEvent(event);
    }
    // The agent picks `function` on the menu `menu`, which shows it at position 1.
    void Pick(int menu, int function) {
        // The menu table is filled after the state is entered and before the key is sent, so the
        // key is looked up in this one-line menu. With function 723, for example, key 1 leads to
        // the token dispenser's download screen.
        ASSERT_EQ(A().EnterState(menu), AUTOMATON_OK);
        bench->mmi.menu = {{1, function}};
        (void)Key("1");
    }
    // The cash service's report of the bill dispenser's download.
    void DownloadReport(std::int32_t percent) {
        // A `percent` below 100 moves the progress screen on; 100 ends the download and frees the
        // escape key.
        CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
        event.SetUserType(RORORODUZ_EVT_USERTYPE_FIRMWAREDOWNLOAD_REPORT);
        ASSERT_EQ(event.AddInt(RORORODUZ_EVT_TAG_FIRMWARE_REPORT, percent), 0);
        (void)A().ForwardEvent(event);
    }
    // Looks for the timer's trace text, not for a running timer. The closing bracket ends the
    // number: without it, 5 would also match a trace of 50. The trace covers the bench's whole
    // life, so a match may come from an earlier step of the same test.
    bool TimerFor(int function) const {
        return bench->TracedAnywhere("Functionality=" + std::to_string(function) + "]");
    }
    // The recycler's firmware folder: a link to a file outside, a sub-folder, a name holding "..", "a b.bin".
    void LayOutRecyclerFirmware() {
        // Lies outside the firmware folder and serves as the target of the link below.
        bench->root.WriteFile("outside.bin", "x");
        bench->root.WriteFile("Data/Firmware/BNR/a b.bin", "1");
        bench->root.WriteFile("Data/Firmware/BNR/x..y.bin", "2");
        // The link leads to a regular file, so a check that follows links would accept it. Only a
        // check of the entry itself keeps it off the list.
        fs::create_symlink(bench->root.Path() / "outside.bin", bench->root.Path() / "Data/Firmware/BNR/link.bin");
        fs::create_directories(bench->root.Path() / "Data/Firmware/BNR/sub");
    }

    // Null until the first Start, and replaced by each later one.
    std::unique_ptr<Bench> bench;
    // Held by pointer so that a test can swap in a fresh recorder with an empty call list and the
    // default answer.
    std::unique_ptr<Commands> commands = std::make_unique<Commands>();
    Dispenser dispenser;
    testsupport::FakeFinancialCounter financial;
};

// Runs each row three times: without the cash service, with a service that accepts, and with one
// that refuses. In all three EnterState returns AUTOMATON_OK, so a failed command can be seen only
// on the screen.
TEST_F(MaintenanceDeviceCommandsTest, EachCommandShowsItsScreenGivesItsCommandAndArmsItsTimer) {
    // One expected line: the state entered, the screen call and caption number it shows, the
    // command it sends and the function number its timer is traced under.
    struct Row {
        int state;
        const char* screen;
        int caption;
        const char* command;
        int timer;
    };
    // The numbers are written out because they follow no fixed step: states 196 and 197 have
    // captions 80 and 79 and timers 696 and 695. States 200 and 201 send the same command and
    // differ only in its argument, 0 or 1.
    const Row rows[] = {
        {192, "DisplayDeviceCommandResult", 75, "KIV_BNA_Maint_Reset", 691},
        {193, "DisplayDeviceCommandResult", 76, "KIV_BNA_Maint_CashInStart", 692},
        {194, "DisplayDeviceCommandResult", 78, "KIV_BNA_Maint_Cancel", 693},
        {195, "DisplayDeviceAmountResult", 77, "KIV_BNA_Maint_CashIn", 694},
        {196, "DisplayDeviceCommandResult", 80, "KIV_BNA_Maint_CashInEnd", 696},
        {197, "DisplayDeviceCommandResult", 79, "KIV_BNA_Maint_CashInRollback", 695},
        {198, "DisplayDeviceCommandResult", 81, "KIV_BNA_GetVersion", 612},
        {199, "DisplayDeviceCommandResult", 82, "KIV_BillDisp_Maint_Reset", 711},
        {200, "DisplayDeviceAmountResult", 83, "KIV_BillDisp_Maint_Dispense 0", 712},
        {201, "DisplayDeviceAmountResult", 84, "KIV_BillDisp_Maint_Dispense 1", 713},
        {202, "DisplayDeviceCommandResult", 85, "KIV_BillDisp_GetVersion", 632},
        {203, "DisplayDeviceCommandResult", 86, "CHS_SingleFunc_ReInit", 701},
        {204, "DisplayDeviceAmountResult", 87, "OpenCoinAcceptor", 702},
        {205, "DisplayDeviceCommandResult", 88, "CHS_SingleFunc_CloseEscrow", 703},
        {206, "DisplayDeviceCommandResult", 90, "CHS_SingleFunc_EnCash 0", 705},
        {207, "DisplayDeviceCommandResult", 89, "CHS_SingleFunc_PayBack", 704},
        {208, "DisplayDeviceCommandResult", 91, "CHS_SingleFuncGetVersionNumber", 622},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        // The common start of the expected calls. Row 192 gives "DisplayDeviceCommandResult 75",
        // to which the checks add 3 for in progress or 2 for failed.
        const std::string screen = std::string(row.screen) + " " + std::to_string(row.caption);
        // Without the cash service: failed at once, no command, the timer armed.
        Start(false);
        ASSERT_EQ(A().EnterState(row.state), AUTOMATON_OK);
        EXPECT_EQ(A().GetState(), row.state);
        // The full list is compared, so this also shows that no in-progress screen came before the
        // failure.
        EXPECT_EQ(Screens(), std::vector<std::string>{screen + " 2 -"});
        EXPECT_TRUE(TimerFor(row.timer));
        // Taken: in progress until the device answers.
        commands = std::make_unique<Commands>();
        // Start comes after the new recorder is made, since it is Start that puts the recorder's
        // address into the component table.
        Start(true);
        ASSERT_EQ(A().EnterState(row.state), AUTOMATON_OK);
        EXPECT_EQ(Screens(), std::vector<std::string>{screen + " 3 -"});
        EXPECT_EQ(commands->Calls(), std::vector<std::string>{row.command});
        EXPECT_TRUE(TimerFor(row.timer));
        // Refused at once: failed.
        commands = std::make_unique<Commands>();
        commands->answer = 3;
        Start(true);
        ASSERT_EQ(A().EnterState(row.state), AUTOMATON_OK);
        // The in-progress screen comes first and the failure follows it, so both remain in the
        // list.
        EXPECT_EQ(Screens(), (std::vector<std::string>{screen + " 3 -", screen + " 2 -"}));
    }
}

TEST_F(MaintenanceDeviceCommandsTest, TheReinitialisationsAndTheWaitForTheCashService) {
    // The token dispenser's reset shows done even when the dispenser refuses.
    dispenser.answer = 3;
    Start(true, true);
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_TD_RESET), AUTOMATON_OK);
    // The answer is 3, yet the second screen carries 1 and not 2: the dispenser's return value
    // does not reach the agent here.
    EXPECT_EQ(Screens(),
              (std::vector<std::string>{"DisplayDeviceCommandResult 97 3 -", "DisplayDeviceCommandResult 97 1 -"}));
    EXPECT_EQ(dispenser.calls, std::vector<std::string>{"IntaInitialization"});
    EXPECT_TRUE(TimerFor(721));
    // Escape goes back to the token dispenser's menu; a key changes nothing.
    EXPECT_EQ(Key("1"), AUTOMATON_OK);
    EXPECT_EQ(A().GetState(), STATE_MAINTENANCE_TD_RESET);
    (void)Escape();
    EXPECT_EQ(A().GetState(), STATE_TD_MAINTEN_MENU);

    // All modules: the cash devices and the token dispenser, then "all re-initialised".
    dispenser.calls.clear();
    // The dispenser still answers 3 from the start of the test, so the screen checked below
    // appears in spite of its refusal.
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_MAINTEN_ALL_MODULE_INIT), AUTOMATON_OK);
    EXPECT_EQ(commands->Count("IntaInitialization"), 1);
    EXPECT_EQ(dispenser.calls, std::vector<std::string>{"IntaInitialization"});
    EXPECT_TRUE(Shown("DisplayDeviceCommandResult 93 5 -"));
    // A case where the bracket in TimerFor matters: a bare 5 would match longer function numbers
    // that begin with it.
    EXPECT_TRUE(TimerFor(5));

    // Without a token dispenser its reset fails.
    Start(true);
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_TD_RESET), AUTOMATON_OK);
    // An absent dispenser gives 2 at once, whereas a refusing one gave 3 and then 1. The two cases
    // must not be merged.
    EXPECT_EQ(Screens(), std::vector<std::string>{"DisplayDeviceCommandResult 97 2 -"});

    // The wait for the cash service keeps the state it came from.
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_CHS_RESET), AUTOMATON_OK);
    // The reset state is entered first so that there is a known state to come back to;
    // GetReturnState must name it and not the waiting state.
    ASSERT_EQ(A().EnterState(STATE_MAINTEN_WAIT_RORORODUZ), AUTOMATON_OK);
    EXPECT_EQ(A().GetState(), STATE_MAINTEN_WAIT_RORORODUZ);
    EXPECT_EQ(A().GetReturnState(), STATE_MAINTENANCE_CHS_RESET);
}

TEST_F(MaintenanceDeviceCommandsTest, TheRecyclerFirmwareListOffersOnlyTheFoldersRegularFilesAndAKeyDownloadsOne) {
    // The configured path uses backslashes and starts with "..", yet it has to lead to
    // Data/Firmware/BNR under the test root, where the files are laid out.
    Start(true, false, "[Firmware]\nBNR Firmware Path=..\\Data\\Firmware\\BNR\n");
    LayOutRecyclerFirmware();
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE), AUTOMATON_OK);
    // Of the four entries only "a b.bin" is left: the link, the sub-folder and the name with ".."
    // are dropped. A space in a name is allowed.
    EXPECT_EQ(Screens(), std::vector<std::string>{"DisplayFileSelection 99 a b.bin"});
    EXPECT_TRUE(TimerFor(697));
    bench->root.WriteFile("Data/Firmware/BNR/c.bin", "3");
    // Written after c.bin but listed before it: the list is in name order, and the folder is read
    // again on each entry. The positions are now 1 for "a b.bin", 2 for b.bin and 3 for c.bin.
    bench->root.WriteFile("Data/Firmware/BNR/b.bin", "2");
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE), AUTOMATON_OK);
    EXPECT_EQ(Screens().back(), "DisplayFileSelection 99 a b.bin b.bin c.bin");

    // Keys outside the list or without a number change nothing.
    for (const char* key : {"0", "4", "", "x"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Key(key), AUTOMATON_OK);
    }
    // One screen for each of the two entries, and none for the four ignored keys.
    EXPECT_EQ(Screens().size(), 2u);
    EXPECT_TRUE(commands->Calls().empty());
    EXPECT_EQ(Key("3"), AUTOMATON_OK);
    // This path is joined with a backslash, while the dispensers' downloads further down join
    // theirs with a slash.
    EXPECT_EQ(commands->Calls(), std::vector<std::string>{"KIV_BNA_UpdateFirmware ..\\Data\\Firmware\\BNR\\c.bin"});
    EXPECT_TRUE(Shown("DisplayDeviceCommandResult 99 3 -"));
    EXPECT_TRUE(Shown("DisplayDeviceCommandResult 99 1 -"));
    EXPECT_EQ(A().GetState(), STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE);

    // A file swapped for a link after the list was shown does not reach the recycler.
    fs::remove(bench->root.Path() / "Data/Firmware/BNR/b.bin");
    // The name and its position 2 stay the same, and only the kind of entry changes. The file must
    // therefore be checked again when the key arrives, not just when the list is built.
    fs::create_symlink(bench->root.Path() / "outside.bin", bench->root.Path() / "Data/Firmware/BNR/b.bin");
    EXPECT_EQ(Key("2"), AUTOMATON_OK);
    // Still the single update from c.bin; the failure is shown without the recycler being asked.
    EXPECT_EQ(commands->Calls().size(), 1u);
    EXPECT_EQ(Screens().back(), "DisplayDeviceCommandResult 99 2 -");

    // The list the firmware screen left does not make a command screen start an update.
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_BNA_START_PAYMENT), AUTOMATON_OK);
    // Position 1 was "a b.bin" in the old list, so a list used without regard to the current state
    // would start a second update here.
    EXPECT_EQ(Key("1"), AUTOMATON_OK);
    EXPECT_EQ(commands->Calls(), (std::vector<std::string>{"KIV_BNA_UpdateFirmware ..\\Data\\Firmware\\BNR\\c.bin",
                                                           "KIV_BNA_Maint_CashInStart"}));
    (void)Escape();
    EXPECT_EQ(A().GetState(), STATE_BNR_MAINTEN_MENU);
}

TEST_F(MaintenanceDeviceCommandsTest, AFirmwareFolderMustBeSetAndAMissingOneIsCreatedEmpty) {
    // Unset: failed, nothing listed.
    Start(true);
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE), AUTOMATON_OK);
    EXPECT_EQ(Screens(), std::vector<std::string>{"DisplayDeviceCommandResult 99 2 -"});
    // Nothing listed: a number starts nothing.
    EXPECT_EQ(Key("1"), AUTOMATON_OK);
    EXPECT_TRUE(commands->Calls().empty());
    // Missing: made, and an empty list shown.
    Start(true, false, "[Firmware]\nBNR Firmware Path=..\\Data\\Firmware\\New\n");
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE), AUTOMATON_OK);
    // No name follows the caption number, which is how an empty list is recorded. It is not a
    // failure, unlike the unset path above.
    EXPECT_EQ(Screens(), std::vector<std::string>{"DisplayFileSelection 99"});
    EXPECT_TRUE(fs::is_directory(bench->root.Path() / "Data/Firmware/New"));
    // Without the cash service: failed.
    Start(false, false, "[Firmware]\nBNR Firmware Path=..\\Data\\Firmware\\New\n");
    // The folder is configured and already known to work, so the failure can only come from the
    // absent cash service.
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE), AUTOMATON_OK);
    EXPECT_EQ(Screens(), std::vector<std::string>{"DisplayDeviceCommandResult 99 2 -"});
}

TEST_F(MaintenanceDeviceCommandsTest, TheDispensersDownloadsStartTheChosenFileAndTheBillDispensersBlocksEscape) {
    Start(true, true);
    // Both ini files are written after Start, so their paths must be picked up later than
    // activation.
    bench->root.WriteFile("Data/Parameters/TokenDispenser.ini", "[TokenDispenser]\nFileToLoadPath=..\\Data\\TD\n");
    bench->root.WriteFile("Data/Parameters/Rororoduz.ini", "[BankNote_Dispenser]\nFileToLoadPath=..\\Data\\F56\n");
    bench->root.WriteFile("Data/TD/td.hex", "t");
    bench->root.WriteFile("Data/F56/f56.bin", "f");

    // The token dispenser: started, shown done; no timer of its own.
    Pick(STATE_TD_MAINTEN_MENU, 723);
    ASSERT_EQ(A().GetState(), STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD);
    EXPECT_EQ(Screens().back(), "DisplayFileSelection 100 td.hex");
    EXPECT_EQ(Key("1"), AUTOMATON_OK);
    EXPECT_EQ(dispenser.calls, std::vector<std::string>{"SendStartFirmwareDownload ..\\Data\\TD/td.hex"});
    // The numbers after the caption are the status and the percentage. Status 1 is running, 2 done
    // and 3 failed; the token dispenser has no percentage and passes -1.
    EXPECT_TRUE(Shown("DisplayFirmwareUpdateProgress 100 1 -1"));
    EXPECT_TRUE(Shown("DisplayFirmwareUpdateProgress 100 2 -1"));
    // The screen stays usable after a download, so the same key starts another one, this time
    // refused.
    dispenser.answer = 5;
    EXPECT_EQ(Key("1"), AUTOMATON_OK);
    EXPECT_EQ(Screens().back(), "DisplayFirmwareUpdateProgress 100 3 -1");
    EXPECT_TRUE(bench->Traced(CTrace::kError, "In BeginFirmwareDownloadTD - error"));
    (void)Escape();
    EXPECT_EQ(A().GetState(), STATE_TD_MAINTEN_MENU);

    // The bill dispenser: the download runs on; escape waits for its report.
    Pick(STATE_BID_MAINTEN_MENU, 714);
    ASSERT_EQ(A().GetState(), STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD);
    EXPECT_EQ(Key("1"), AUTOMATON_OK);
    EXPECT_EQ(commands->Calls().back(), "SendFirmwareDownload ..\\Data\\F56/f56.bin");
    // The bill dispenser does report progress, so its screen starts at 0 and not at -1.
    EXPECT_EQ(Screens().back(), "DisplayFirmwareUpdateProgress 101 1 0");
    // Escape is answered with AUTOMATON_OK although it is held back, so only the state shows that
    // the agent has not left.
    EXPECT_EQ(Escape(), AUTOMATON_OK);
    EXPECT_EQ(A().GetState(), STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD);
    // The reports show its progress, and the final screen at a hundred; the escape, held while it ran, leaves.
    DownloadReport(40);
    DownloadReport(100);
    EXPECT_TRUE(Shown("DisplayFirmwareUpdateProgress 101 1 40"));
    EXPECT_EQ(Screens().back(), "DisplayFirmwareUpdateProgress 101 2 -1");
    (void)Escape();
    EXPECT_EQ(A().GetState(), STATE_BID_MAINTEN_MENU);
    // A download the service refuses at once leaves the screen free.
    Pick(STATE_BID_MAINTEN_MENU, 714);
    commands->answer = 3;
    EXPECT_EQ(Key("1"), AUTOMATON_OK);
    // A refusal at the start keeps the percentage at 0, where the token dispenser's failure shows
    // -1. No report will follow, so escape must not wait for one.
    EXPECT_EQ(Screens().back(), "DisplayFirmwareUpdateProgress 101 3 0");
    (void)Escape();
    EXPECT_EQ(A().GetState(), STATE_BID_MAINTEN_MENU);
}

// Joins two tables by register number: `displayIds` gives a register its attribute and `values`
// its reading. A row needs both, so registers 4 and 5 drop out.
TEST_F(MaintenanceDeviceCommandsTest, TheBoxStateGridsJoinTheRegistersAndWriteTenthsWithTheirSign) {
    Start(true);
    // Register 4 has no value; register 5's value has no attribute.
    financial.displayIds = {{1, 16}, {2, 20}, {3, 8}, {4, 9}, {6, 23}, {7, 11}};
    financial.values = {{1, 1234}, {2, 1234}, {3, 7}, {5, 99}, {6, -5}, {7, 1}};
    ASSERT_EQ(A().EnterState(STATE_CHS_BOX_STATUS), AUTOMATON_OK);
    EXPECT_EQ(A().GetState(), STATE_CHS_BOX_STATUS);
    // A reference to the bench's last grid, not a copy: the next screen entered replaces what it
    // shows, so these checks come before the second EnterState.
    const MMIMaintGridMsg& grid = bench->mmi.lastGrid;
    // Four rows of two cells, the caption in the even cell and the text in the odd one. The loop
    // relies on this count, hence the ASSERT.
    ASSERT_EQ(grid.itemCount, 8);
    // Each caption is the attribute plus one, so 16 gives 17. Attributes 16 and 23 are written in
    // tenths: 1234 becomes "123.4", while the same reading under attribute 20 stays "1234". With
    // -5 the whole part is 0, which has no sign in integer arithmetic, so the minus has to be
    // written separately.
    const std::vector<std::pair<int, std::string>> expected = {{17, "123.4"}, {21, "1234"}, {9, "7"}, {24, "-0.5"}};
    for (std::size_t row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(GridWord(grid, 2 * row, 2), expected[row].first);
        EXPECT_EQ(GridText(grid, 2 * row + 1), expected[row].second);
    }
    EXPECT_TRUE(bench->Traced(CTrace::kError, "audit register 4 has no value"));
    EXPECT_TRUE(TimerFor(18));

    // The banknote recycler's screen shows only its own attributes.
    ASSERT_EQ(A().EnterState(STATE_BNR_BOX_STATUS), AUTOMATON_OK);
    // Only register 7 is left: attribute 11, caption 12. The same register was missing from the
    // first grid.
    ASSERT_EQ(bench->mmi.lastGrid.itemCount, 2);
    EXPECT_EQ(GridWord(bench->mmi.lastGrid, 0, 2), 12);
}

TEST_F(MaintenanceDeviceCommandsTest, TheTokenReadersScreensShowARefusalAtOnce) {
    Start(true, true);
    ASSERT_EQ(A().EnterState(STATE_TD_READER_SAMID), AUTOMATON_OK);
    ASSERT_EQ(A().EnterState(STATE_TD_READER_FIRMWARE_VER), AUTOMATON_OK);
    EXPECT_EQ(dispenser.calls, (std::vector<std::string>{"GetSamID", "GetFirmwareVersion"}));
    // Accepted requests show nothing until the reader answers; unlike the cash commands, they have
    // no in-progress screen.
    EXPECT_TRUE(Screens().empty());
    EXPECT_TRUE(TimerFor(645));
    EXPECT_TRUE(TimerFor(646));
    dispenser.answer = 3;
    ASSERT_EQ(A().EnterState(STATE_TD_READER_SAMID), AUTOMATON_OK);
    ASSERT_EQ(A().EnterState(STATE_TD_READER_FIRMWARE_VER), AUTOMATON_OK);
    // Only the two refused requests produce a screen, each with 0 as its result.
    EXPECT_EQ(Screens(), (std::vector<std::string>{"DisplaySamId 0", "DisplayFirmwareVersion 96 0 -"}));
}

TEST(RemovableDiskExchangeTest, OnlyRegularFilesAreCopiedAndAMissingSourceIsMadeEmpty) {
    // Maps the device's paths to a test folder: "..\\Exchange" becomes Exchange under the root and
    // "X:\\UD" becomes X/UD.
    testsupport::TestRoot root;
    // A missing source is made and nothing is copied: success.
    const FolderCopyOutcome empty = CopyFolderFiles("..\\Exchange\\Upload", "X:\\UD");
    EXPECT_EQ(empty.result, 0);
    EXPECT_TRUE(fs::is_directory(root.Path() / "Exchange/Upload"));
    // The target folder is made as well, even with nothing to copy.
    EXPECT_TRUE(fs::is_directory(root.Path() / "X/UD"));

    root.WriteFile("Exchange/Upload/tx1.dat", "one");
    // An older file of the same name at the target, to show that the copy overwrites it.
    root.WriteFile("X/UD/tx1.dat", "older");
    root.WriteFile("secret.txt", "not to be exported");
    fs::create_symlink(root.Path() / "secret.txt", root.Path() / "Exchange/Upload/link.dat");
    fs::create_directories(root.Path() / "Exchange/Upload/sub");
    root.WriteFile("Exchange/Upload/sub/inner.dat", "inner");
    const FolderCopyOutcome copied = CopyFolderFiles("..\\Exchange\\Upload", "X:\\UD");
    EXPECT_EQ(copied.result, 0);
    EXPECT_EQ(root.ReadFile("X/UD/tx1.dat"), "one");
    // symlink_status looks at the entry itself. Plain exists would follow a link and report a
    // dangling one as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.Path() / "X/UD/link.dat")));
    EXPECT_FALSE(fs::exists(root.Path() / "X/UD/sub"));
    // The link is named as skipped while the result stays 0; the sub-folder is passed over without
    // being named.
    EXPECT_EQ(copied.skipped, std::vector<std::string>{"link.dat"});
}

TEST(RemovableDiskExchangeTest, AFolderThatCannotBeListedFails) {
    testsupport::TestRoot root;
    root.WriteFile("X/ZUBParam/p.001", "p");
    // The descriptor limit applies to the whole process, so it is lowered in a child and the test
    // runner keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No descriptor left for the listing.
        const rlimit none{0, 0};
        // A limit of 0 makes each new open fail while descriptors already open stay valid, so the
        // source folder exists but cannot be read.
        setrlimit(RLIMIT_NOFILE, &none);
        // _exit carries the result out as the exit status and skips the rest of the test, so the
        // child neither runs the test framework's ending nor destroys the parent's test root.
        _exit(CopyFolderFiles("X:\\ZUBParam", "..\\Data\\Version").result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended normally, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    // Not 0: a folder that cannot be listed must not pass for an empty one, which counts as
    // success.
    EXPECT_EQ(WEXITSTATUS(status), 5);
    EXPECT_FALSE(fs::exists(root.Path() / "Data/Version/p.001"));
}

TEST_F(MaintenanceDeviceCommandsTest, TheImportAndExportScreensListTheDisksAndCopyToTheChosenOne) {
    // Names X as a removable drive, but no X folder exists under the root yet, so the first list
    // is empty.
    setenv("KIV_REMOVABLE_DRIVES", "X", 1);
    Start(true);
    // No disk: an empty list, and no key copies anything.
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_TXN_EXPORT), AUTOMATON_OK);
    EXPECT_EQ(Screens(), std::vector<std::string>{"DisplayFileSelection 106"});
    EXPECT_EQ(Key("1"), AUTOMATON_OK);
    EXPECT_EQ(Screens().size(), 1u);

    bench->root.WriteFile("Exchange/Upload/tx1.dat", "one");
    // Also creates the X folder, which makes the disk appear on the next entry. The file itself is
    // used by the import further down.
    bench->root.WriteFile("X/ZUBParam/ppfatab.006", "fares");
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_TXN_EXPORT), AUTOMATON_OK);
    EXPECT_EQ(Screens().back(), "DisplayFileSelection 106 X:");
    // One disk is listed, so 2 is out of range and must copy nothing.
    EXPECT_EQ(Key("2"), AUTOMATON_OK);
    EXPECT_EQ(Key("1"), AUTOMATON_OK);
    EXPECT_EQ(bench->root.ReadFile("X/UD/tx1.dat"), "one");
    const std::vector<std::string> shown = Screens();
    // Guards the end() - 2 below.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(shown.end() - 2, shown.end()),
              (std::vector<std::string>{"DisplayDeviceCommandResult 106 3 -", "DisplayDeviceCommandResult 106 1 -"}));
    // A second key copies again; the screen stays.
    bench->root.WriteFile("Exchange/Upload/tx1.dat", "one again");
    EXPECT_EQ(Key("1"), AUTOMATON_OK);
    EXPECT_EQ(bench->root.ReadFile("X/UD/tx1.dat"), "one again");
    EXPECT_EQ(A().GetState(), STATE_MAINTENANCE_TXN_EXPORT);
    (void)Escape();
    EXPECT_EQ(A().GetState(), STATE_MAINTENANCE_DATA_MANAGER_MENU);

    // The import lands in the version folder only.
    ASSERT_EQ(A().EnterState(STATE_MAINTENANCE_EOD_IMPORT), AUTOMATON_OK);
    EXPECT_EQ(Screens().back(), "DisplayFileSelection 105 X:");
    // Marks the end of the trace so far, so that only lines written by the next key are examined.
    const std::size_t before = bench->trace.lines.size();
    EXPECT_EQ(Key("1"), AUTOMATON_OK);
    // The state's line is written before the key's text.
    std::vector<std::string> keyLines;
    for (std::size_t i = before; i < bench->trace.lines.size(); ++i) {
        const std::string& text = bench->trace.lines[i].second;
        // rfind with position 0 matches only at the start of the line, so a line that merely
        // contains one of these texts is not counted.
        if (text.rfind("TreatAllMMIAll - STATE_MAINTENANCE_EOD_IMPORT MMI event", 0) == 0 || text.rfind("1 - ", 0) == 0)
            keyLines.push_back(text);
    }
    ASSERT_EQ(keyLines.size(), 2u);
    EXPECT_EQ(keyLines[0].rfind("TreatAllMMIAll", 0), 0u) << keyLines[0];
    EXPECT_EQ(bench->root.ReadFile("Data/Version/ppfatab.006"), "fares");
    EXPECT_EQ(Screens().back(), "DisplayDeviceCommandResult 105 1 -");
    unsetenv("KIV_REMOVABLE_DRIVES");
}

// A cash-service result in `state`, with the bytes of one data tag.
CKIVEvent CashResult(std::int16_t userType, std::uint16_t tag, const void* data, std::uint16_t length) {
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(1);
    // With length 0 no tag is added at all, which gives an event without its amount and not one
    // with an empty amount.
    if (length != 0) {
        EXPECT_EQ(event.AddData(tag, data, length), 0);
    }
    return event;
}

TEST(MaintenanceCashReportTest, TheHopperReportFillsThePairsOfItsBoxesAndNewUdLogOffSendsNone) {
    // The amount 900, then the quantities 3 and 7, then the boxes they came from, 2 and 4.
    const std::uint32_t report[5] = {900, 3, 7, 2, 4};
    for (const bool newUdLog : {true, false}) {
        SCOPED_TRACE(newUdLog);
        Bench b(newUdLog ? "[GeneralConfig]\nNew UD Log=1\n" : "");
        (void)b.counters.Put(687, 500);
        (void)b.counters.Put(689, 0x10064);
        ASSERT_EQ(b.Activate(), AUTOMATON_OK);
        MaintenanceAgentProfile agent;
        // Also wider than its field: 0x10005 is sent as the 16-bit value 5, and the type 0x103
        // below as the byte 3.
        agent.agentId = 0x10005;
        agent.agentType = 0x103;
        b.automaton->SetAgentProfile(agent);
        (void)b.automaton->EnterState(STATE_MAINTENANCE_BD_DISPENSE_HOPPER_1);
        (void)b.automaton->ForwardEvent(CashResult(58, 31, report, sizeof report));
        // Of another size, and an encash without its amount: no report.
        (void)b.automaton->ForwardEvent(CashResult(58, 31, report, 16));
        (void)b.automaton->EnterState(STATE_MAINTENANCE_BNA_ENCASH);
        (void)b.automaton->ForwardEvent(CashResult(55, 33, nullptr, 0));
        // A dispense reported outside the dispense screens is reported too.
        (void)b.automaton->ForwardEvent(CashResult(58, 31, report, sizeof report));
        const std::vector<STransactionReport> sent = b.proxy.Reports();
        if (!newUdLog) {
            // Nothing was sent, so the run ends here, before `sent` is indexed.
            EXPECT_TRUE(sent.empty());
            continue;
        }
        // Of the four results sent in, only the first and the last count: one is 16 bytes instead
        // of 20, and the encash has no amount.
        ASSERT_EQ(sent.size(), 2u);
        // Everything from byte 12 on must agree, whichever state the dispense was reported in; the
        // first 12 bytes are not compared.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const std::uint8_t*>(&sent[0]) + 12,
                              reinterpret_cast<const std::uint8_t*>(&sent[1]) + 12, sizeof sent[0] - 12),
                  0);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&sent[0]);
        // Reads a 16-bit field with the low byte first, one byte at a time, so the offset need not
        // be aligned: 0x84 followed by 0x03 gives 900.
        const auto u16 = [&](std::size_t at) { return static_cast<int>(bytes[at] | bytes[at + 1] << 8); };
        EXPECT_EQ(bytes[17], 115);
        EXPECT_EQ(u16(18), 5);
        EXPECT_EQ(bytes[20], 3);
        // The amount is the one from the cash service and is not recalculated: 500 * 3 + 100 * 7
        // would be 2200.
        EXPECT_EQ(u16(21), 900);
        // Pairs (unit value, quantity) from body offset 7: pairs 2 and 4 only.
        const int pairs[5][2] = {{0, 0}, {0, 0}, {500, 3}, {0, 0}, {0x64, 7}};
        for (int pair = 0; pair < 5; ++pair) {
            SCOPED_TRACE(pair);
            // The body starts at byte 18 and each pair takes four bytes. Pair 2 therefore has its
            // value at 18 + 7 + 8 = 33 and its quantity at 35. Boxes that gave nothing keep zeros
            // in both.
            EXPECT_EQ(u16(18 + 7 + 4 * static_cast<std::size_t>(pair)), pairs[pair][0]);
            EXPECT_EQ(u16(18 + 9 + 4 * static_cast<std::size_t>(pair)), pairs[pair][1]);
        }
    }
}

}  // namespace
