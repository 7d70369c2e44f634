// The device command screens through their ports: a single command shown in
// progress, refused or without its device, the re-initialisations, the
// firmware lists and the file a number starts, the bill dispenser's download
// holding the escape, the box-state grids and the removable-disk exchange.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/devices/DeviceCommandScreens.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/RororoduzEvents.h"
#include "mmi/MMICodes.h"
#include "mmi/MMIRecords.h"
#include "tests/support/FakeFinancialCounter.h"
#include "tests/support/FakeMaintenanceCashCommands.h"
#include "tests/support/TestRoot.h"

namespace {

using Strings = std::vector<std::string>;

// Keeps the text of each cash command in order. Heard can be private here because the base class
// calls it through its own virtual declaration. The base also holds the answer that the commands
// return, which tests change to have one refused.
class CashCommands : public testsupport::FakeMaintenanceCashCommands {
public:
    Strings calls;

private:
    void Heard(std::string call) override { calls.push_back(std::move(call)); }
};

// What the unit shows and asks of the dispenser, the files and the automaton, in one list.
class Sides : public IDeviceCommandScreens,
              public IDeviceCommandDispenser,
              public IDeviceCommandFiles,
              public IDeviceCommandReports,
              public IDeviceCommandHost,
              public IDeviceCommandFlag {
public:
    void ShowCommandResult(int caption, int status, const std::string& value) override {
        Log("result", caption, status, value);
    }
    void ShowAmountResult(int caption, int status, const std::string& value) override {
        Log("amount", caption, status, value);
    }
    void ShowFiles(int caption, const Strings& names) override {
        std::string line = "files " + std::to_string(caption);
        for (const std::string& name : names) line += " " + name;
        shown.push_back(line);
    }
    void ShowFirmwareProgress(int caption, int stage, int percent) override {
        shown.push_back("progress " + std::to_string(caption) + " " + std::to_string(stage) + " " +
                        std::to_string(percent));
    }
    // Keeps only the latest record and adds no line to the shown list.
    void ShowAccountingState(const MMIMaintGridMsg& record) override { grid = record; }
    void ShowSamIdUnread() override { shown.push_back("samid unread"); }
    // The status is always written as 0, which is where the last number of "version unread 96 0"
    // comes from.
    void ShowFirmwareVersionUnread(int caption) override { Log("version unread", caption, 0); }

    // The cash service records the same text for its own initialisation. Only the separate lists
    // tell which device was asked.
    void Reinitialise() override { dispenser.push_back("IntaInitialization"); }
    // The path is recorded whether or not the download is then taken.
    bool StartFirmwareDownload(const std::string& path) override {
        dispenser.push_back("download " + path);
        return downloadTaken;
    }
    bool SamIdFailed() override { return readerFails; }
    bool FirmwareVersionFailed() override { return readerFails; }

    // The three names are joined with slashes, as in "Version/Firmware/BNR Firmware Path". An
    // unset key gives an empty string, which is how a test leaves a folder unconfigured.
    std::string Setting(const char* file, const char* section, const char* key) override {
        const auto found = settings.find(std::string(file) + "/" + section + "/" + key);
        return found != settings.end() ? found->second : std::string();
    }
    Strings RemovableDrives() override { return drives; }
    // Nothing is copied on disk; the pair of paths is recorded and the prepared outcome returned.
    FolderCopyOutcome CopyFolder(const std::string& source, const std::string& destination) override {
        copies.push_back(source + " -> " + destination);
        return copyOutcome;
    }

    bool Reporting() override { return reporting; }
    // Only the first byte of the dispense record is noted, so a test marks its record there.
    void SendHopperReport(const std::array<std::uint8_t, 20>& dispense) override {
        reports.push_back("hopper " + std::to_string(dispense[0]));
    }
    void SendBanknoteEncash(std::int32_t amount) override { reports.push_back("banknotes " + std::to_string(amount)); }
    void SendCoinEncash(std::int32_t amount) override { reports.push_back("coins " + std::to_string(amount)); }

    int State() override { return state; }
    void Enter(int next) override { state = next; }
    void RelaunchAgentTimer(int function) override { timers.push_back(function); }
    int ReturnState() override { return returnState; }
    bool CommandRunning() const override { return running; }
    void SetCommandRunning(bool value) override { running = value; }
    void StateLine() override { hostCalls.push_back("state line"); }
    // The event is ignored and the prepared text returned. A test must therefore set the text
    // before each key, or the previous one is read again.
    std::string KeyedText(const CKIVEvent&) override {
        hostCalls.push_back("keyed " + keyed);
        return keyed;
    }

    // Each kind of request has its own list, so order is checked within a list but not between,
    // say, a screen and a device command.
    Strings shown;
    Strings dispenser;
    Strings copies;
    Strings reports;
    bool reporting = true;
    std::vector<int> timers;
    MMIMaintGridMsg grid{};
    std::map<std::string, std::string> settings;
    Strings drives;
    FolderCopyOutcome copyOutcome;
    bool downloadTaken = true;
    bool readerFails = false;
    int state = STATE_MAINTENANCE_PERIPH_STATE;
    int returnState = STATE_TD_MAINTEN_MENU;
    // The unit sets this flag when a download starts and reads it to decide on the escape; tests
    // also write it directly to begin in the middle of a download.
    bool running = false;
    // The text the next key typed, and the state's line and key reads in their order.
    std::string keyed;
    Strings hostCalls;

private:
    // A result without a value ends after its status, as in "result 75 3"; with one it reads
    // "result 80 1 123". An empty value can't be told from no value.
    void Log(const char* what, int caption, int status, const std::string& value = {}) {
        shown.push_back(std::string(what) + " " + std::to_string(caption) + " " + std::to_string(status) +
                        (value.empty() ? "" : " " + value));
    }
};

MMIScreenEvent Escape() {
    MMIScreenEvent screen;
    screen.code = static_cast<std::int16_t>(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD));
    return screen;
}
// The number travels as decimal text. The command and download screens take it from this record,
// while the disk list obtains its text from the host, which DiskAnswer prepares.
MMIScreenEvent Key(int number) {
    MMIScreenEvent screen;
    screen.code = static_cast<std::int16_t>(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD));
    screen.typed = std::to_string(number);
    return screen;
}

// Carries only its type and status. A test adds the tagged data itself, so an event without any
// can be sent as well.
CKIVEvent CashEvent(std::int16_t userType, std::int16_t status) {
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

// The unit does not exist until Make is called; using it earlier would go through a null pointer.
// It is declared after the fakes it points to, so it is destroyed before them.
class DeviceCommandScreensTest : public ::testing::Test {
protected:
    // The unit with the parts a case has: the screens, the cash service and the dispenser.
    DeviceCommandScreens& Make(bool screens = true, bool cash = true, bool dispenser = true) {
        // Only the screens, the cash service and the dispenser can be left out, each as a null
        // port. The rest are always present.
        DeviceCommandPorts ports;
        ports.screens = screens ? &sides : nullptr;
        ports.cash = cash ? &commands : nullptr;
        ports.dispenser = dispenser ? &sides : nullptr;
        ports.counters = &counters;
        ports.files = &sides;
        ports.reports = &sides;
        ports.host = &sides;
        ports.command = &sides;
        // Replaces any earlier unit, so a firmware list or other state kept inside it is gone
        // after a second Make, while the fakes keep theirs until the test resets them.
        unit = std::make_unique<DeviceCommandScreens>(ports);
        return *unit;
    }

    // An answer on a disk list, the key's text read from the event.
    MaintenanceStep DiskAnswer(const MMIScreenEvent& screen) {
        // For an escape the typed text is empty, which does no harm because the unit doesn't read
        // it then.
        sides.keyed = screen.typed;
        return unit->OnDiskScreen(CKIVEvent(KIVMMI_COMP, AUTO_EVENT), screen);
    }

    Sides sides;
    CashCommands commands;
    testsupport::FakeFinancialCounter counters;
    std::unique_ptr<DeviceCommandScreens> unit;
};

// The second number shown is the status: 3 in progress, 1 done, 2 failed.
TEST_F(DeviceCommandScreensTest, ASingleCommandShowsItsScreenInProgressAndFailsWhenRefusedOrWithoutTheService) {
    struct Case {
        bool cash;
        int answer;
        bool amount;
        Strings shown;
        Strings calls;
    };
    // An accepted command stays at 3, since its result comes later as an event. A refusal, here
    // answer 3, adds the failure after it. Without the service, the failure is shown directly and
    // no progress comes first. The third case differs only in using the amount screen.
    const Case cases[] = {
        {true, 0, false, {"result 75 3"}, {"KIV_BNA_Maint_Reset"}},
        {true, 3, false, {"result 75 3", "result 75 2"}, {"KIV_BNA_Maint_Reset"}},
        {true, 0, true, {"amount 75 3"}, {"KIV_BNA_Maint_Reset"}},
        {false, 0, false, {"result 75 2"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cash << c.answer << c.amount);
        // Assigning a fresh value resets the fake in place, so its address stays valid for the
        // ports.
        sides = Sides{};
        commands.calls.clear();
        commands.answer = c.answer;
        DeviceCommandScreens& screens = Make(true, c.cash);
        screens.BeginCommand(STATE_MAINTENANCE_BNA_RESET, "BeginBnaReset", 75, CashDeviceCommand::kBnaReset, c.amount,
                             691);
        // The state is entered and the timer relaunched in all four cases, so a failed command
        // still has a screen that can be left.
        EXPECT_EQ(sides.state, STATE_MAINTENANCE_BNA_RESET);
        EXPECT_EQ(sides.shown, c.shown);
        EXPECT_EQ(commands.calls, c.calls);
        EXPECT_EQ(sides.timers, std::vector<int>{691});
    }
    // The escape goes back to the recycler's menu; a key on a command screen does nothing.
    EXPECT_EQ(unit->OnCommandScreen(Key(1)), MaintenanceStep::Stay());
    // The host's return state is STATE_TD_MAINTEN_MENU here, so this destination belongs to the
    // command screen and is not taken from the host. The unit is that of the last case, which
    // shows that leaving works without the cash service.
    EXPECT_EQ(unit->OnCommandScreen(Escape()), MaintenanceStep::To(STATE_BNR_MAINTEN_MENU));
}

TEST_F(DeviceCommandScreensTest, TheReinitialisationsNeedTheirScreensAndTheDispenser) {
    Make();
    unit->BeginAllModuleInit();
    EXPECT_EQ(sides.shown, (Strings{"result 93 3", "result 93 5"}));
    // One request reaches both devices: the cash service and the token dispenser are each
    // initialised once.
    EXPECT_EQ(commands.calls, Strings{"IntaInitialization"});
    EXPECT_EQ(sides.dispenser, Strings{"IntaInitialization"});
    // Without the screens nothing is re-initialised; the timer runs again all the same.
    sides = Sides{};
    commands.calls.clear();
    // With the screens missing, both devices are skipped although both are available.
    Make(false);
    unit->BeginAllModuleInit();
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_TRUE(sides.dispenser.empty());
    EXPECT_EQ(sides.timers, std::vector<int>{5});

    sides = Sides{};
    Make();
    unit->BeginTokenDispenserReset();
    // The dispenser gives no answer to wait for, so the reset goes from in progress to done within
    // the same call.
    EXPECT_EQ(sides.shown, (Strings{"result 97 3", "result 97 1"}));
    EXPECT_EQ(unit->OnCommandScreen(Escape()), MaintenanceStep::To(STATE_TD_MAINTEN_MENU));
    sides = Sides{};
    Make(true, true, false);
    unit->BeginTokenDispenserReset();
    // Without the dispenser the failure is the only line; progress is never shown for a command
    // that can't be sent.
    EXPECT_EQ(sides.shown, Strings{"result 97 2"});
    EXPECT_EQ(sides.timers, std::vector<int>{721});
}

TEST_F(DeviceCommandScreensTest, TheRecyclersFirmwareListIsTheOneANumberChoosesFrom) {
    // The relative folder setting below has to lead to the files written here, so the root stays
    // in scope for the whole test.
    testsupport::TestRoot root;
    root.WriteFile("Data/Firmware/a.bin", "1");
    root.WriteFile("Data/Firmware/b.bin", "2");
    Make();
    // No folder set: refused, nothing listed, so no number starts anything.
    unit->BeginFirmwareSelection(STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE, "BeginBnaUpdateFirmware");
    // The first begin comes before the setting exists, so the folder is read as an empty string
    // and the screen shows a failure instead of a list.
    EXPECT_EQ(sides.shown, Strings{"result 99 2"});
    EXPECT_EQ(unit->OnCommandScreen(Key(1)), MaintenanceStep::Stay());
    EXPECT_TRUE(commands.calls.empty());

    sides.shown.clear();
    sides.settings["Version/Firmware/BNR Firmware Path"] = "..\\Data\\Firmware";
    unit->BeginFirmwareSelection(STATE_MAINTENANCE_BNA_UPDATE_FIRMWARE, "BeginBnaUpdateFirmware");
    EXPECT_EQ(sides.shown, Strings{"files 99 a.bin b.bin"});
    // Both begins relaunch the timer, the refused one included.
    EXPECT_EQ(sides.timers, (std::vector<int>{697, 697}));
    // With two files listed, 0 and 3 lie just outside the range on either side. Numbers count from
    // 1, so 2 picks b.bin, the second name.
    for (int outside : {0, 3}) EXPECT_EQ(unit->OnCommandScreen(Key(outside)), MaintenanceStep::Stay());
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_EQ(unit->OnCommandScreen(Key(2)), MaintenanceStep::Stay());
    // The folder and the name are joined with a backslash here, while the two downloads further
    // down use a forward slash. The expected texts depend on that difference.
    EXPECT_EQ(commands.calls, Strings{"KIV_BNA_UpdateFirmware ..\\Data\\Firmware\\b.bin"});
    EXPECT_EQ(sides.shown, (Strings{"files 99 a.bin b.bin", "result 99 3", "result 99 1"}));

    // The list left behind does not make another command screen start an update.
    unit->BeginCommand(STATE_MAINTENANCE_BNA_START_PAYMENT, "BeginBnaStartPayment", 76,
                       CashDeviceCommand::kBnaCashInStart, false, 692);
    // Number 1 would be valid in the firmware list still held by the unit, so it is the command
    // screen now open that makes the key do nothing.
    EXPECT_EQ(unit->OnCommandScreen(Key(1)), MaintenanceStep::Stay());
    // The two calls are the firmware update and the payment start; a third would mean the key had
    // started another update.
    EXPECT_EQ(commands.calls.size(), 2u);
}

TEST_F(DeviceCommandScreensTest, TheBillDispensersDownloadHoldsTheEscapeWhileItRunsAndFreesItWhenRefused) {
    testsupport::TestRoot root;
    root.WriteFile("Data/F56/f56.bin", "f");
    sides.settings["Rororoduz/BankNote_Dispenser/FileToLoadPath"] = "..\\Data\\F56";
    // Differs from the fake's default, so the final step proves that the escape uses the host's
    // return state.
    sides.returnState = STATE_BNR_MAINTEN_MENU;
    Make();
    unit->BeginFirmwareSelection(STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD, "BeginFirmwareDownloadF56");
    EXPECT_EQ(sides.shown, Strings{"files 101 f56.bin"});
    EXPECT_EQ(unit->OnDownloadScreen(Key(1)), MaintenanceStep::Stay());
    EXPECT_EQ(commands.calls, Strings{"SendFirmwareDownload ..\\Data\\F56/f56.bin"});
    // The command being accepted does not end the download. The flag stays set until a final
    // report clears it, and until then the escape is ignored.
    EXPECT_TRUE(sides.running);
    EXPECT_EQ(unit->OnDownloadScreen(Escape()), MaintenanceStep::Stay());

    // Refused: no report follows, the screen is freed and shows the failure.
    sides.running = false;
    commands.answer = 3;
    EXPECT_EQ(unit->OnDownloadScreen(Key(1)), MaintenanceStep::Stay());
    // The flag has to be cleared on refusal: no report will arrive to do it, and the escape would
    // stay blocked.
    EXPECT_FALSE(sides.running);
    // Stage 3 is the failure. The percentage is 0 here, whereas the token dispenser's download
    // shows -1.
    EXPECT_EQ(sides.shown.back(), "progress 101 3 0");
    EXPECT_EQ(unit->OnDownloadScreen(Escape()), MaintenanceStep::To(STATE_BNR_MAINTEN_MENU));
}

TEST_F(DeviceCommandScreensTest, TheTokenDispensersDownloadGoesToTheDispenser) {
    testsupport::TestRoot root;
    root.WriteFile("Data/TD/td.hex", "t");
    sides.settings["TokenDispenser/TokenDispenser/FileToLoadPath"] = "..\\Data\\TD";
    Make();
    unit->BeginFirmwareSelection(STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD, "BeginFirmwareDownloadTD");
    // Choosing this firmware relaunches no timer, unlike the recycler's selection.
    EXPECT_TRUE(sides.timers.empty());
    EXPECT_EQ(unit->OnDownloadScreen(Key(1)), MaintenanceStep::Stay());
    EXPECT_EQ(sides.dispenser, Strings{"download ..\\Data\\TD/td.hex"});
    // Stage 1 is shown before the dispenser is asked and stage 2 once it has taken the file. Both
    // carry -1, since no percentage is known.
    EXPECT_EQ(sides.shown, (Strings{"files 100 td.hex", "progress 100 1 -1", "progress 100 2 -1"}));
    sides.downloadTaken = false;
    EXPECT_EQ(unit->OnDownloadScreen(Key(1)), MaintenanceStep::Stay());
    // The same list serves a second attempt without a new selection. A refusal ends in stage 3
    // instead of 2.
    EXPECT_EQ(sides.shown.back(), "progress 100 3 -1");
    EXPECT_EQ(unit->OnDownloadScreen(Escape()), MaintenanceStep::To(STATE_TD_MAINTEN_MENU));
}

TEST_F(DeviceCommandScreensTest, ABoxStateGridShowsItsRegistersWithAValueOnly) {
    // Register 1 is shown (display id 0), 2 has no value, 3 is another grid's.
    counters.displayIds = {{1, 0}, {2, 4}, {3, 10}};
    // Register 2 is missing although its display id 4 is requested, and register 3 has a value
    // although its id 10 is not. Each therefore fails exactly one of the two conditions.
    counters.values = {{1, 1234}, {3, 5}};
    Make();
    // The last argument lists the display ids that belong to this grid, not register numbers.
    unit->BeginBoxStateGrid(STATE_TD_BOX_STATUS, "BeginTDBoxState", {0, 1, 4});
    EXPECT_EQ(sides.state, STATE_TD_BOX_STATUS);
    // One register fills two items, its number and its text, so a count of 2 means that only
    // register 1 was taken. The check stops the test because the items are read next.
    ASSERT_EQ(sides.grid.itemCount, 2);
    std::int32_t number = 0;
    // The value is stored as raw bytes, so the number is copied out rather than read through a
    // cast pointer. It is the register number 1, not its value 1234.
    std::memcpy(&number, sides.grid.items[0].value.data(), sizeof number);
    EXPECT_EQ(sides.grid.items[0].type, MaintenanceGrid::kNumber);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(sides.grid.items[1].type, MaintenanceGrid::kText);
    EXPECT_EQ(sides.timers, std::vector<int>{18});
}

TEST_F(DeviceCommandScreensTest, TheReadersIdentifierAndVersionAreShownUnreadWhenTheReaderFails) {
    Make();
    unit->BeginReaderSamId();
    unit->BeginReaderFirmwareVersion();
    // A successful request shows nothing by itself; only a failure puts a line on the screen.
    EXPECT_TRUE(sides.shown.empty());
    sides.readerFails = true;
    unit->BeginReaderSamId();
    unit->BeginReaderFirmwareVersion();
    EXPECT_EQ(sides.shown, (Strings{"samid unread", "version unread 96 0"}));
    // Four relaunches, two from the successful round and two from the failing one: the timer does
    // not depend on the reader's answer.
    EXPECT_EQ(sides.timers, (std::vector<int>{645, 646, 645, 646}));
}

TEST_F(DeviceCommandScreensTest, TheDiskChosenByItsNumberIsImportedFromOrExportedTo) {
    sides.drives = {"E:", "F:"};
    Make();
    unit->BeginDiskExchange(true);
    EXPECT_EQ(sides.state, STATE_MAINTENANCE_EOD_IMPORT);
    EXPECT_EQ(sides.shown, Strings{"files 105 E: F:"});
    // Two drives are listed, so 3 is out of range and nothing is copied.
    EXPECT_EQ(DiskAnswer(Key(3)), MaintenanceStep::Stay());
    EXPECT_TRUE(sides.copies.empty());
    EXPECT_EQ(DiskAnswer(Key(2)), MaintenanceStep::Stay());
    // An import reads from the chosen disk, an export writes to it, so the drive stands on the
    // left here and on the right below. The folder on the disk differs as well: ZUBParam for
    // import, UD for export.
    EXPECT_EQ(sides.copies, Strings{"F:\\ZUBParam -> ..\\Data\\Version"});
    EXPECT_EQ(sides.shown.back(), "result 105 1");

    sides.shown.clear();
    // Any outcome left at its default counts as success above; this result of 5 turns the final
    // status from 1 to 2.
    sides.copyOutcome.result = 5;
    // The export uses caption 106 instead of 105, and the choice starts afresh: number 1 now
    // selects E:.
    unit->BeginDiskExchange(false);
    EXPECT_EQ(DiskAnswer(Key(1)), MaintenanceStep::Stay());
    EXPECT_EQ(sides.copies.back(), "..\\Exchange\\Upload -> E:\\UD");
    EXPECT_EQ(sides.shown, (Strings{"files 106 E: F:", "result 106 3", "result 106 2"}));
    // An escape has no text to read, so it adds a state line but no keyed line after it.
    EXPECT_EQ(DiskAnswer(Escape()), MaintenanceStep::To(STATE_MAINTENANCE_DATA_MANAGER_MENU));
    // Each answer on a disk list writes the state's line first, then reads a key's text.
    EXPECT_EQ(sides.hostCalls,
              (Strings{"state line", "keyed 3", "state line", "keyed 2", "state line", "keyed 1", "state line"}));
}

TEST_F(DeviceCommandScreensTest, AResultShowsOnItsCommandsScreenAndMakesItsReport) {
    Make();
    // The state is set directly because a result is matched with the current state; the command
    // needn't have been started by this unit.
    sides.state = STATE_MAINTENANCE_BNA_ENCASH;
    CKIVEvent encashed = CashEvent(RORORODUZ_EVT_USERTYPE_MAINTENANCE_ENCASH, 1);
    ASSERT_EQ(encashed.AddInt(RORORODUZ_EVT_TAG_ENCASH_RESULT, 1230), 0);
    unit->OnCashEvent(encashed);
    // The screen shows the amount without its last digit, 1230 becoming 123, while the report
    // below carries the full 1230.
    EXPECT_EQ(sides.shown, Strings{"result 80 1 123"});
    EXPECT_EQ(sides.reports, Strings{"banknotes 1230"});
    // Failed: shown failed, not reported; not reporting: shown only.
    unit->OnCashEvent(CashEvent(RORORODUZ_EVT_USERTYPE_MAINTENANCE_ENCASH, 0));
    sides.reporting = false;
    unit->OnCashEvent(encashed);
    // The failed event carries no amount, so its line ends after status 2. The third line shows
    // that switching reports off does not affect the screen.
    EXPECT_EQ(sides.shown, (Strings{"result 80 1 123", "result 80 2", "result 80 1 123"}));
    EXPECT_EQ(sides.reports.size(), 1u);

    // A dispense is reported whatever the screen; another state's result is not shown.
    sides = Sides{};
    sides.state = STATE_MAINTENANCE_PERIPH_STATE;
    CKIVEvent dispensed = CashEvent(RORORODUZ_EVT_USERTYPE_BILLDISP_DISPENSE_BILL, 1);
    std::array<std::uint8_t, 20> record{};
    // Marks the byte that the fake writes in its report line, which proves that the record reached
    // the report.
    record[0] = 7;
    ASSERT_EQ(dispensed.AddData(RORORODUZ_EVT_TAG_DISPENSE_REPORT, record.data(), record.size()), 0);
    unit->OnCashEvent(dispensed);
    EXPECT_TRUE(sides.shown.empty());
    EXPECT_EQ(sides.reports, Strings{"hopper 7"});
}

TEST_F(DeviceCommandScreensTest, TheBillDispensersDownloadReportShowsItsProgressAndFreesTheScreenAtItsEnd) {
    Make();
    // Set by hand as though a download had been started, so that the reports alone are tested.
    sides.running = true;
    // This report has no percentage, and without one nothing is shown even though its status is 1.
    unit->OnDownloadReport(CashEvent(RORORODUZ_EVT_USERTYPE_FIRMWAREDOWNLOAD_REPORT, 1));
    EXPECT_TRUE(sides.shown.empty());
    for (std::int32_t percent : {40, 100}) {
        CKIVEvent report = CashEvent(RORORODUZ_EVT_USERTYPE_FIRMWAREDOWNLOAD_REPORT, 1);
        ASSERT_EQ(report.AddInt(RORORODUZ_EVT_TAG_FIRMWARE_REPORT, percent), 0);
        unit->OnDownloadReport(report);
        // At 40 the download goes on and the screen stays held; 100 ends it and clears the flag,
        // which lets the escape work again.
        EXPECT_EQ(sides.running, percent < 100);
    }
    // The final report appears as stage 2 with -1, not as stage 1 with 100.
    EXPECT_EQ(sides.shown, (Strings{"progress 101 1 40", "progress 101 2 -1"}));
}

}  // namespace
