// The maintenance automaton's history, data and print screens and the entries
// of the event history, the box-state print and the touch-screen test, on
// recording neighbours with a page model that records each printed page.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceHistories.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "kivtools/CTrace.h"
#include "MaintenanceTestBench.h"
#include "Services/maintenancereceipt/CAlarmHistoryAction.h"
#include "tests/support/FakeModeVersion.h"
#include "tests/support/FakeReceiptPage.h"

namespace {

using maintenancetest::Bench;

// Serves the screens' histories from memory. The event history alone can hold records; the other
// three getters clear the caller's vector, so a screen that reads them sees an empty history
// whatever the vector held before.
class Events : public IMaintenanceHistories {
public:
    void GetTransactions(std::vector<TransactionHistoryRecord>& out) override { out.clear(); }
    void GetIncidents(std::vector<IncidentRecord>& out) override { out.clear(); }
    void GetBankNotes(std::vector<BNAHistoryRecord>& out) override { out.clear(); }
    void GetEvents(std::vector<EventHistoryRecord>& out) override { out = events; }
    // Public so that a test fills it directly. GetEvents copies it at each call, so records added
    // between two entries of a screen show at the second entry.
    std::vector<EventHistoryRecord> events;
};

// The default settings allow the five history prints and the box print. A test about a switch
// passes its own text, in which a key left out counts as off.
constexpr const char* kAllSwitches =
    "[GeneralConfig]\nAllowTransactionHistoryPrinting=1\nAllowAlarmHistoryPrinting=1\n"
    "AllowIncidentHistoryPrinting=1\nAllowBNAHistoryPrinting=1\nAllowEventHistoryPrinting=1\n"
    "AllowBoxHistoryPrinting=1\n";

// An activated bench whose receipt page, version component and histories are recorders. The page
// and the version component go into the mode before Activate, so whatever Activate looks up there
// is already the fake; the histories are handed to the automaton afterwards.
struct Screens : Bench {
    explicit Screens(const std::string& settings = kAllSwitches) : Bench(settings) {
        mode.components[RECEIPT_COMP] = &page;
        // Entering the load screen asks this component for a download. With this answer no load
        // starts, so tests about other screens are not locked by one.
        version.downloadAnswer = IModeVersion::kDownloadCentralNotConnected;
        mode.components[VERSION_COMP] = &version;
        EXPECT_EQ(Activate(), AUTOMATON_OK);
        automaton->SetHistories(&histories);
    }
    // A screen answer with `code`, the record's peripheral field and a typed text.
    static CKIVEvent Answer(std::int16_t code, std::int32_t peripheral = 0, const std::string& typed = "") {
        // The automaton takes a screen answer as an AUTO_EVENT of the screen component, with the
        // answer's code in the user type.
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(code);
        MMIAnswerRecord record{};
        // The peripheral is written at byte 20 of the zeroed record by memcpy, which needs neither
        // a named field nor an aligned one.
        std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + 20, &peripheral, sizeof peripheral);
        EXPECT_EQ(event.AddData(0, &record, sizeof record), 0);
        if (!typed.empty()) {
            // The text is added at 56 without a terminating zero, since size() does not count it.
            // An empty text adds nothing and leaves the zeros of the record.
            EXPECT_EQ(event.AddData(56, typed.data(), static_cast<std::uint16_t>(typed.size())), 0);
        }
        return event;
    }
    // Enters the state afresh, then forwards one answer and returns the result of that answer
    // only. A test that must keep what an earlier answer left on the screen calls ForwardEvent
    // itself, because entering the state again repeats its entry work.
    int In(int state, std::int16_t code, std::int32_t peripheral = 0, const std::string& typed = "") {
        (void)automaton->EnterState(state);
        return automaton->ForwardEvent(Answer(code, peripheral, typed));
    }
    // The first section of the receipt in preparation tells which screen filled it.
    std::int32_t FirstAction() const { return automaton->MaintenanceReceiptPrinter()->GetFirstActionCode(); }
    // Counts the trace lines of every level that contain the text; a line holding it twice counts
    // once.
    int Traces(const std::string& part) const {
        int count = 0;
        for (const auto& [level, text] : trace.lines) count += text.find(part) != std::string::npos ? 1 : 0;
        return count;
    }
    // Counts what was posted to the screen component, not what was forwarded to the automaton. A
    // posted request takes effect only once it is delivered, for instance by Pump.
    int Posted(std::int16_t code) const {
        int count = 0;
        for (const CKIVEvent& event : mmi.posted) count += event.GetUserType() == code ? 1 : 0;
        return count;
    }
    testsupport::FakeReceiptPage page;
    // No agent download unless a test says so.
    testsupport::FakeModeVersion version;
    Events histories;
};

// Each screen runs on two benches, one with its own switch alone and one with none. The refused
// print still answers AUTOMATON_OK and keeps the state, so the missing page is the only sign of
// the switch.
TEST(MaintenanceHistoryScreensTest, APrintRequestAddsTheScreensSectionOnlyWithItsSwitch) {
    struct Case {
        int state;
        const char* switchKey;
        std::int32_t action;
    };
    for (const Case c :
         {Case{STATE_MAINTENANCE_TRANSACTION_HISTORY, "AllowTransactionHistoryPrinting",
               MAINT_ACTION_TRANSACTION_HISTORY},
          Case{STATE_MAINTENANCE_INCIDENT_HISTORY, "AllowIncidentHistoryPrinting", MAINT_ACTION_INCIDENT_HISTORY},
          Case{STATE_MAINTENANCE_BNA_HISTORY, "AllowBNAHistoryPrinting", MAINT_ACTION_BNA_HISTORY},
          Case{STATE_MAINTENANCE_EVENT_HISTORY, "AllowEventHistoryPrinting", MAINT_ACTION_EVENT_HISTORY}}) {
        SCOPED_TRACE(c.state);
        {
            // Only this screen's key is set, so a screen that looked at a neighbour's switch would
            // print nothing and fail here.
            Screens on(std::string("[GeneralConfig]\n") + c.switchKey + "=1\n");
            EXPECT_EQ(on.In(c.state, 419), AUTOMATON_OK);
            EXPECT_EQ(on.automaton->GetState(), c.state);
            EXPECT_EQ(on.FirstAction(), c.action);
            EXPECT_EQ(on.page.Count("PrintPage"), 1);
        }
        Screens off("[GeneralConfig]\n");
        EXPECT_EQ(off.In(c.state, 419), AUTOMATON_OK);
        EXPECT_EQ(off.page.Count("PrintPage"), 0);
        EXPECT_EQ(off.automaton->GetState(), c.state);
    }
}

// The receipt is prepared when the accounting screen is entered, and its header is built by the
// first print. Later prints reuse it until a section from another screen makes it stale.
TEST(MaintenanceHistoryScreensTest, ThePreparedPrintBuildsTheHeaderOnceUntilAnotherSectionIsAdded) {
    Screens s("[GeneralConfig]\nAllowAccountingRatesPrinting=1\nAllowTransactionHistoryPrinting=1\n");
    (void)s.automaton->EnterState(STATE_MAINTENANCE_ACCOUNTING_STATE);
    EXPECT_EQ(s.FirstAction(), MAINT_ACTION_ACCOUNTING);
    // Counted after the entry, so that only builds caused by the prints below show up: two prints
    // must add one build.
    const int before = s.Traces("BuildMaintenanceReceipt - START");
    EXPECT_EQ(s.automaton->ForwardEvent(Screens::Answer(419)), AUTOMATON_OK);
    EXPECT_EQ(s.automaton->ForwardEvent(Screens::Answer(419)), AUTOMATON_OK);
    EXPECT_EQ(s.Traces("BuildMaintenanceReceipt - START"), before + 1);
    EXPECT_EQ(s.page.Count("PrintPage"), 2);
    EXPECT_EQ(s.Traces("STATE_MAINTENANCE_ACCOUNTING_STATE. The agent has clicked on PRINT button!"), 2);
    // The print key posts the print request at once.
    EXPECT_EQ(s.automaton->ForwardEvent(Screens::Answer(536)), AUTOMATON_OK);
    // The request is only posted and not pumped here, so this key prints no third page.
    EXPECT_EQ(s.Posted(419), 1);
    // A section added elsewhere clears the flag: the next print builds the header again.
    EXPECT_EQ(s.In(STATE_MAINTENANCE_TRANSACTION_HISTORY, 419), AUTOMATON_OK);
    (void)s.automaton->EnterState(STATE_MAINTENANCE_ACCOUNTING_STATE);
    // Counted again after the return to the accounting screen, which leaves out the header built
    // for the transaction history print just above.
    const int again = s.Traces("BuildMaintenanceReceipt - START");
    EXPECT_EQ(s.automaton->ForwardEvent(Screens::Answer(419)), AUTOMATON_OK);
    EXPECT_EQ(s.Traces("BuildMaintenanceReceipt - START"), again + 1);
}

// The answer names peripheral 7, yet the section must cover the whole history: this screen does
// not filter by the peripheral field of the answer.
TEST(MaintenanceHistoryScreensTest, TheAlarmHistoryPrintCoversEveryPeripheral) {
    Screens s;
    EXPECT_EQ(s.In(STATE_MAINTENANCE_ALARM_HISTORY, 419, 7), AUTOMATON_OK);
    // The cast gives null when the first section is of another type, and the assertion below then
    // stops the test before the pointer is used.
    auto* const action = dynamic_cast<CAlarmHistoryAction*>(s.automaton->MaintenanceReceiptPrinter()->GetFirstAction());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetPeripheralId(), CAlarmHistoryAction::kWholeHistory);
    EXPECT_EQ(s.page.Count("PrintPage"), 1);
    EXPECT_EQ(s.Traces("STATE_MAINTENANCE_ALARM_HISTORY. The agent has clicked on PRINT button!"), 1);
    // Without the switch only the trace.
    Screens off("[GeneralConfig]\n");
    EXPECT_EQ(off.In(STATE_MAINTENANCE_ALARM_HISTORY, 419, 7), AUTOMATON_OK);
    EXPECT_EQ(off.page.Count("PrintPage"), 0);
    // The trace is written before or apart from the switch test, so it shows the click even when
    // nothing is printed.
    EXPECT_EQ(off.Traces("STATE_MAINTENANCE_ALARM_HISTORY. The agent has clicked on PRINT button!"), 1);
}

// Some screens leave in two steps: 535 on the transaction history only posts 275 and keeps the
// state, and it is 275, the first row of the table, that opens STATE_MAINTENANCE_KIV_TXN_MENU. On
// the alarm history 535 changes the state directly.
TEST(MaintenanceHistoryScreensTest, EscapesMenusAndThePrintKeyIn) {
    struct Case {
        int state;
        std::int16_t code;
        int next;  // -1: the state stays
        // Zero means that the row checks no posted event, not that none may be posted.
        std::int16_t posted;
    };
    for (const Case c : {
             Case{STATE_MAINTENANCE_TRANSACTION_HISTORY, 275, STATE_MAINTENANCE_KIV_TXN_MENU, 0},
             Case{STATE_MAINTENANCE_TRANSACTION_HISTORY, 535, -1, 275},
             Case{STATE_MAINTENANCE_ACCOUNTING_STATE, 275, STATE_MAINTENANCE_DATA_INFO_MANAGER_MENU, 0},
             Case{STATE_MAINTENANCE_CONSULT_OPERATION_DATA, 536, -1, 419},
             Case{STATE_MAINTENANCE_LOAD_OPERATION_DATA, 275, STATE_MAINTENANCE_MENU_SELECTION, 0},
             Case{STATE_MAINTENANCE_ALARM_HISTORY, 535, STATE_KIV_STATUS_MANAGER_MENU, 0},
             Case{STATE_MAINTENANCE_ALARM_HISTORY, 274, STATE_MAINTENANCE_MENU_SELECTION, 0},
             Case{STATE_MAINTENANCE_INCIDENT_HISTORY, 275, STATE_MAINTENANCE_RECEIPT_MANAGER_MENU, 0},
             Case{STATE_MAINTENANCE_BNA_HISTORY, 275, STATE_MAINTENANCE_MENU_SELECTION, 0},
             Case{STATE_MAINTENANCE_EVENT_HISTORY, 275, STATE_MAINTENANCE_DATA_INFO_MANAGER_MENU, 0},
             Case{STATE_MAINTENANCE_EVENT_HISTORY, 535, -1, 275},
             Case{STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY, 535, STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU, 0},
             Case{STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU, 535, STATE_MAINTENANCE_RECEIPT_MANAGER_MENU, 0},
             Case{STATE_MAINTENANCE_BNA_HISTORY, 999, -1, 0},
         }) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.code));
        // A new bench for each row, so that neither the state nor the posted events of one row
        // count in the next.
        Screens s;
        (void)s.In(c.state, c.code);
        // A row with -1 expects the state it started in, for example 999 on the bank note history.
        EXPECT_EQ(s.automaton->GetState(), c.next == -1 ? c.state : c.next);
        if (c.posted != 0) {
            EXPECT_EQ(s.Posted(c.posted), 1);
        }
    }
    // The print key of a history screen opens the print key-in with the screen's function.
    for (const auto& [state, function] :
         std::vector<std::pair<int, int>>{{STATE_MAINTENANCE_TRANSACTION_HISTORY, 17},
                                          {STATE_MAINTENANCE_INCIDENT_HISTORY, 21},
                                          {STATE_MAINTENANCE_BNA_HISTORY, 22},
                                          {STATE_MAINTENANCE_EVENT_HISTORY, 25},
                                          {STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY, 98}}) {
        // The key-in screen is shared by these five screens, so it must remember where it came
        // from and what to print.
        Screens s;
        EXPECT_EQ(s.In(state, 536), AUTOMATON_OK);
        EXPECT_EQ(s.automaton->GetState(), STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN);
        // This is where the key-in goes back to, both after a keyed row and after an escape.
        EXPECT_EQ(s.automaton->HistoryScreens().returnState, state);
        // The number goes into the posted print request; for the transaction history it is the 17
        // read back in the key-in test.
        EXPECT_EQ(s.automaton->HistoryScreens().printFunction, function);
    }
    // Unexpected codes keep the state with the state's own trace.
    Screens s;
    (void)s.In(STATE_MAINTENANCE_EVENT_HISTORY, 999);
    // The level belongs to the state as well: the event history warns about an unknown code, while
    // the alarm history below reports it as an error.
    EXPECT_TRUE(s.Traced(CTrace::kWarning,
                         "STATE_MAINTENANCE_EVENT_HISTORY. Unknown or Unexpected evtUserType (cf arg) - 999"));
    (void)s.In(STATE_MAINTENANCE_ALARM_HISTORY, 999);
    EXPECT_TRUE(s.Traced(CTrace::kError, "STATE_MAINTENANCE_ALARM_HISTORY. Unknown or Unhandle evtUserType"));
}

// Follows one print through the key-in: the keyed row brings the history screen back and posts a
// print request, and the page comes out only when that request is delivered to the history screen.
TEST(MaintenanceHistoryScreensTest, ThePrintKeyInHandsTheHistoryScreenTheKeyedRow) {
    Screens s;
    (void)s.In(STATE_MAINTENANCE_TRANSACTION_HISTORY, 536);
    ASSERT_EQ(s.automaton->GetState(), STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN);
    // No row keyed: nothing.
    for (const char* typed : {"0", "x", "-2"}) {
        (void)s.automaton->ForwardEvent(Screens::Answer(534, 0, typed));
        // Rows count from 1, so zero, a negative number and a text without digits are all refused,
        // and the agent stays on the key-in to type again.
        EXPECT_EQ(s.automaton->GetState(), STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN) << typed;
    }
    // Checked once for the three refused entries together, so that the single request expected
    // below can come only from the row 3.
    EXPECT_EQ(s.Posted(419), 0);
    (void)s.automaton->ForwardEvent(Screens::Answer(534, 0, "3"));
    EXPECT_EQ(s.automaton->GetState(), STATE_MAINTENANCE_TRANSACTION_HISTORY);
    ASSERT_EQ(s.Posted(419), 1);
    // Room for 124 words of four bytes, 496 bytes in all. The fields are read by word index, so
    // request[25] is the word at byte 100.
    std::array<std::int32_t, 124> request{};
    // The assertion above guarantees that a request was posted, so back() has an element to
    // return.
    ASSERT_EQ(s.mmi.posted.back().GetData(0, request.data(), sizeof request), 0);
    // Command, kind, the screen's function, both row fields present and both rows the keyed one.
    EXPECT_EQ(request[0], 419);
    EXPECT_EQ(request[1], 5);
    EXPECT_EQ(request[25], 17);
    // The two row fields have the same shape, seven words apart: a presence word at 46 and 53, and
    // the row two words later at 48 and 55. Row 3 in both asks for that single row.
    EXPECT_EQ(request[46], 1);
    EXPECT_EQ(request[48], 3);
    EXPECT_EQ(request[53], 1);
    EXPECT_EQ(request[55], 3);
    // The posted request comes back to the history screen, which prints it.
    EXPECT_EQ(s.Pump(), AUTOMATON_OK);
    EXPECT_EQ(s.FirstAction(), MAINT_ACTION_TRANSACTION_HISTORY);
    EXPECT_EQ(s.page.Count("PrintPage"), 1);
    // Escape goes back without printing.
    (void)s.In(STATE_MAINTENANCE_EVENT_HISTORY, 536);
    (void)s.automaton->ForwardEvent(Screens::Answer(535));
    EXPECT_EQ(s.automaton->GetState(), STATE_MAINTENANCE_EVENT_HISTORY);
    // Still the page of the keyed row above: the escape added none.
    EXPECT_EQ(s.page.Count("PrintPage"), 1);
}

// Entering the screen asks the version component for a download, and the answer decides whether
// escape works. While parameterLoadRunning is set, 535 is only traced; the component's end event
// clears it.
TEST(MaintenanceHistoryScreensTest, TheLoadScreenKeepsTheAgentWhileALoadRuns) {
    Screens s;
    (void)s.automaton->EnterState(STATE_MAINTENANCE_LOAD_OPERATION_DATA);
    // A load refused at once: escape leaves.
    EXPECT_FALSE(s.automaton->HistoryScreens().parameterLoadRunning);
    (void)s.automaton->ForwardEvent(Screens::Answer(535));
    EXPECT_EQ(s.automaton->GetState(), STATE_ECU_MAINTEN_MENU);

    Screens running;
    // Must be set before the state is entered, since the download is asked for on entry.
    running.version.downloadAnswer = IModeVersion::kDownloadStarted;
    (void)running.automaton->EnterState(STATE_MAINTENANCE_LOAD_OPERATION_DATA);
    (void)running.automaton->ForwardEvent(Screens::Answer(535));
    EXPECT_EQ(running.automaton->GetState(), STATE_MAINTENANCE_LOAD_OPERATION_DATA);
    EXPECT_TRUE(running.Traced(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_LOAD_OPERATION_DATA Lock"));
    // The end of the load lets the agent go.
    CKIVEvent end(VERSION_COMP, AUTO_EVENT);
    // The end of the load comes from the version component, with user type 1 and status 0, and not
    // from the screen.
    end.SetUserType(1);
    end.SetStatus(0);
    (void)running.automaton->ForwardEvent(end);
    // The end event clears the flag; the agent's next 535 is what leads to the menu.
    EXPECT_FALSE(running.automaton->HistoryScreens().parameterLoadRunning);
    (void)running.automaton->ForwardEvent(Screens::Answer(535));
    EXPECT_EQ(running.automaton->GetState(), STATE_ECU_MAINTEN_MENU);
}

// The agent types boxes from 1 while boxChoice counts from 0, so "5" gives 4. Only the leading
// digits count: "3abc" is box 3 and gives 2, and "x" gives no box.
TEST(MaintenanceHistoryScreensTest, TheBoxMenuOpensTheHistoryOfBoxesOneToFive) {
    for (const auto& [typed, box] :
         std::vector<std::pair<std::string, int>>{{"0", -1}, {"6", -1}, {"x", -1}, {"1", 0}, {"5", 4}, {"3abc", 2}}) {
        SCOPED_TRACE(typed);
        Screens s;
        (void)s.In(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU, 534, 0, typed);
        // Here -1 stands for a refused entry: the menu stays open and no history is shown.
        if (box < 0) {
            EXPECT_EQ(s.automaton->GetState(), STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU);
        } else {
            EXPECT_EQ(s.automaton->GetState(), STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY);
            EXPECT_EQ(s.automaton->HistoryScreens().boxChoice, box);
        }
    }
}

// Each record fills five consecutive grid items: row number, kind, date, agent and box serial
// number. Record number r, counted from 0, starts at item 5 * r.
TEST(MaintenanceHistoryScreensTest, TheEventHistoryGridHoldsFiveItemsARecord) {
    Screens s;
    EXPECT_EQ(s.automaton->EnterState(STATE_MAINTENANCE_EVENT_HISTORY), AUTOMATON_OK);
    // An empty history is still displayed, as a grid without items, rather than skipped.
    EXPECT_EQ(s.mmi.lastGrid.itemCount, 0);
    EXPECT_EQ(s.mmi.Count("DisplayEventHistory"), 1);
    // Kind, time and serial number differ from record to record, so a swapped row or column cannot
    // pass unnoticed.
    for (int i = 0; i < 3; ++i) {
        EventHistoryRecord record;
        record.eventKind = 32 + i;
        record.eventTime = 1700000000 + i;
        record.agentId = 5;
        record.boxSerialNumber = 77 + i;
        s.histories.events.push_back(record);
    }
    EXPECT_EQ(s.automaton->EnterState(STATE_MAINTENANCE_EVENT_HISTORY), AUTOMATON_OK);
    const MMIMaintGridMsg& grid = s.mmi.lastGrid;
    ASSERT_EQ(grid.itemCount, 15);
    for (std::size_t row = 0; row < 3; ++row) {
        // Rows are numbered from 1. The last record, row 2 here, starts at item 10 and shows 3,
        // 34, the time 1700000002, agent 5 and serial number 79.
        EXPECT_EQ(GridWord(grid, 5 * row, 2), static_cast<std::int32_t>(row + 1));
        EXPECT_EQ(GridWord(grid, 5 * row + 1, 2), static_cast<std::int32_t>(32 + row));
        // The time in the date item's second value, 2 in its last field.
        EXPECT_EQ(GridWord(grid, 5 * row + 2, 0), MaintenanceGrid::kDate);
        EXPECT_EQ(GridWord(grid, 5 * row + 2, 3), static_cast<std::int32_t>(1700000000 + row));
        EXPECT_EQ(GridWord(grid, 5 * row + 2, 7), 2);
        EXPECT_EQ(GridWord(grid, 5 * row + 3, 2), 5);
        EXPECT_EQ(GridWord(grid, 5 * row + 4, 2), static_cast<std::int32_t>(77 + row));
    }
    // At most 200 records.
    s.histories.events.assign(250, s.histories.events.front());
    (void)s.automaton->EnterState(STATE_MAINTENANCE_EVENT_HISTORY);
    // Of the 250 records 200 are shown, at five items each, which makes 1000 items.
    EXPECT_EQ(s.mmi.lastGrid.itemCount, 1000);
}

// The flag is worked out each time the state is entered: 1 while the receipt printer's alarm 5 is
// down and 0 while it is up.
TEST(MaintenanceHistoryScreensTest, TheBoxStatePrintFlagFollowsThePrintersAlarmFive) {
    Screens s;
    // Reads the status out of the last message sent at each call, so it must be called again after
    // each entry.
    const auto flag = [&] {
        std::int32_t value = -1;
        std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&s.mmi.lastMaintMsg) + maintmsg::kStatus,
                    sizeof value);
        return value;
    };
    (void)s.automaton->EnterState(STATE_MAINTENANCE_BOX_STATE_PRINT);
    EXPECT_EQ(s.automaton->GetState(), STATE_MAINTENANCE_BOX_STATE_PRINT);
    EXPECT_EQ(s.mmi.lastMaintMsg.command, 172);
    EXPECT_EQ(flag(), 1);
    // An alarm is active in the fake when its component and number are in the set. Raising it does
    // not change the message already sent, so the state is entered once more.
    s.alarms.active.insert({RECEIPT_COMP, 5});
    (void)s.automaton->EnterState(STATE_MAINTENANCE_BOX_STATE_PRINT);
    EXPECT_EQ(flag(), 0);
}

TEST(MaintenanceHistoryScreensTest, TheCashManagementEntryShowsItsMenu) {
    Screens s;
    EXPECT_EQ(s.automaton->EnterState(STATE_MAINTENANCE_CASH_MANAGEMENT), AUTOMATON_OK);
    EXPECT_EQ(s.automaton->GetState(), STATE_MAINTENANCE_CASH_MANAGEMENT);
    EXPECT_EQ(s.mmi.Count("DisplayKivManagementSubMenu"), 1);
    // The text must match the trace letter for letter, so its spelling can change only together
    // with the automaton's.
    EXPECT_TRUE(s.TracedAnywhere("End of CMaintenanceAutomaton::BeginCashMangement"));
}

}  // namespace
