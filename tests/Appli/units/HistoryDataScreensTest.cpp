// The history and data screens through their ports: the print key-in and the
// request it hands the history screen, the print requests behind their
// printing switches, the alarm receipt of every peripheral, the box chosen,
// and the load screen held while a load runs.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/screens/HistoryDataScreens.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "mmi/MMICodes.h"
#include "tests/Appli/SaleTestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// Gives the receipt kinds readable names for the recorded lines and the failure messages.
std::string KindName(HistoryReceipt kind) {
    switch (kind) {
        case HistoryReceipt::kTransaction:
            return "transaction";
        case HistoryReceipt::kIncident:
            return "incident";
        case HistoryReceipt::kBankNote:
            return "banknote";
        case HistoryReceipt::kEvent:
            return "event";
        case HistoryReceipt::kBox:
            return "box";
        case HistoryReceipt::kAlarm:
            return "alarm";
    }
    // Reached only by a value that matches none of the cases; it also gives the function a result
    // on every path.
    return "?";
}

// Reads a 32-bit value at a byte offset in the machine's own byte order. Copying the bytes avoids
// alignment and aliasing trouble; the caller must keep offset + 4 within the buffer.
std::int32_t Word(const void* bytes, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, static_cast<const std::uint8_t*>(bytes) + offset, sizeof value);
    return value;
}

// The receipts and the automaton's side, in one list.
class HistorySides : public IHistoryReceipts, public IHistoryScreensHost {
public:
    bool Allowed(HistoryReceipt kind) override { return allowed.count(kind) != 0; }
    // Only the latest request is kept, so a test must look at it before another receipt is added.
    void Add(HistoryReceipt kind, const CKIVEvent& request) override {
        Note("Add " + KindName(kind));
        added = request;
    }
    void BuildAndPrint() override { Note("Print"); }
    void PrintPrepared() override { Note("PrintPrepared"); }
    int State() override { return state; }
    // Changes the state without adding a line, so tests check it through the state member and not
    // through the list.
    void Enter(int next) override { state = next; }
    void RelaunchAgentTimer(int function) override { Note("Timer " + std::to_string(function)); }
    void PostScreenEvent(std::int16_t code) override { Note("Post " + std::to_string(code)); }
    void PostPrintRequest(const PrintRequest& request) override {
        Note("PostPrint");
        posted = request;
    }
    std::int32_t Language() override { return 2; }
    void ShowOperationDataMenu() override { Note("OperationDataMenu"); }
    void ShowTestMenu() override { Note("TestMenu"); }
    void Note(std::string line) { seen.push_back(std::move(line)); }
    // Hands over the lines and empties the list in one step, so each check sees only what happened
    // since the one before. A leftover line would make the next comparison fail.
    Strings Fresh() { return std::exchange(seen, {}); }

    // Empty at the start, which means that every printing switch is off until a test turns one on.
    std::set<HistoryReceipt> allowed;
    int state = 0;
    Strings seen;
    CKIVEvent added{KIVMMI_COMP, AUTO_EVENT};
    PrintRequest posted{};
};

MMIScreenEvent HistoryAnswer(std::int16_t code, std::string typed = {}) {
    MMIScreenEvent screen;
    screen.code = code;
    screen.typed = std::move(typed);
    return screen;
}

constexpr std::int16_t kHistoryEscape = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);
constexpr std::int16_t kHistoryKey = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);

class HistoryDataScreensTest : public ::testing::Test {
protected:
    // The same object serves as receipts and as host, which puts the calls of both in one order.
    // Ports not set here keep their defaults.
    HistoryDataScreensPorts Ports() {
        HistoryDataScreensPorts ports;
        ports.receipts = &sides;
        ports.host = &sides;
        ports.trace = &trace;
        return ports;
    }
    // OnScreen takes no state as an argument, so the state is put on the host first; the same code
    // leads to different steps depending on it.
    MaintenanceStep Answer(int state, std::int16_t code, std::string typed = {}) {
        sides.state = state;
        return screens.OnScreen(print, HistoryAnswer(code, std::move(typed)));
    }

    HistorySides sides;
    saletest::TraceRecorder trace;
    CKIVEvent print{KIVMMI_COMP, AUTO_EVENT};
    // Declared last because its initialiser calls Ports(), which takes the addresses of the
    // members above.
    HistoryDataScreens screens{Ports()};
};

TEST_F(HistoryDataScreensTest, ThePrintKeyInHandsTheKeyedRowToTheScreenItCameFrom) {
    sides.state = STATE_MAINTENANCE_INCIDENT_HISTORY;
    EXPECT_EQ(Answer(STATE_MAINTENANCE_INCIDENT_HISTORY, MMICode(KIVMMI_EVT_PRINT_KEYBOARD)),
              MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN));
    // Opening the key-in remembers where to return and which function to print. 21 is the incident
    // history's number, the same one its timer uses.
    EXPECT_EQ(screens.Kept().returnState, STATE_MAINTENANCE_INCIDENT_HISTORY);
    EXPECT_EQ(screens.Kept().printFunction, 21);

    // The step returned above is only compared, not carried out, so the test moves the host to the
    // key-in state itself.
    sides.state = STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN;
    // No number, or none above 0, stays; another event too.
    for (const char* typed : {"", "x", "0", "-3"})
        EXPECT_EQ(screens.OnPrintKeyIn(HistoryAnswer(kHistoryKey, typed)), MaintenanceStep::Stay()) << typed;
    EXPECT_EQ(screens.OnPrintKeyIn(HistoryAnswer(E_PRINT)), MaintenanceStep::Stay());
    EXPECT_EQ(sides.Fresh(), Strings{});

    EXPECT_EQ(screens.OnPrintKeyIn(HistoryAnswer(kHistoryKey, "7")),
              MaintenanceStep::To(STATE_MAINTENANCE_INCIDENT_HISTORY));
    EXPECT_EQ(sides.Fresh(), Strings{"PostPrint"});
    // The unit enters the history state itself besides returning the step: nothing else here
    // changes the host's state, which was the key-in state until this answer.
    EXPECT_EQ(sides.state, STATE_MAINTENANCE_INCIDENT_HISTORY);
    // The print request: command, kind 5, language, function, both rows present and the keyed row.
    EXPECT_EQ(Word(sides.posted.data(), 0), E_PRINT);
    // The offsets are byte positions in the posted request, so a changed layout shows up here even
    // if the code still compiles.
    EXPECT_EQ(Word(sides.posted.data(), 4), 5);
    EXPECT_EQ(Word(sides.posted.data(), 8), 2);
    EXPECT_EQ(Word(sides.posted.data(), 100), 21);
    for (const std::size_t present : {184U, 188U, 212U, 216U}) EXPECT_EQ(Word(sides.posted.data(), present), 1);
    // The keyed row 7 is written at both places, 192 and 220, next to the four presence flags
    // checked above.
    EXPECT_EQ(Word(sides.posted.data(), 192), 7);
    EXPECT_EQ(Word(sides.posted.data(), 220), 7);

    // Escape goes back without a request.
    sides.state = STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN;
    // The key-in is not opened again before this escape, so the return state kept at the first
    // opening must outlive the print that already used it.
    EXPECT_EQ(screens.OnPrintKeyIn(HistoryAnswer(kHistoryEscape)),
              MaintenanceStep::To(STATE_MAINTENANCE_INCIDENT_HISTORY));
    EXPECT_EQ(sides.Fresh(), Strings{});
}

TEST_F(HistoryDataScreensTest, APrintRequestPrintsItsHistoryOnlyWhenItsSwitchAllowsIt) {
    struct Case {
        int state;
        HistoryReceipt kind;
        int function;
    };
    // Each row pairs a history state with its own switch and with the function number its timer is
    // restarted under.
    const Case cases[] = {
        {STATE_MAINTENANCE_TRANSACTION_HISTORY, HistoryReceipt::kTransaction, 17},
        {STATE_MAINTENANCE_INCIDENT_HISTORY, HistoryReceipt::kIncident, 21},
        {STATE_MAINTENANCE_BNA_HISTORY, HistoryReceipt::kBankNote, 22},
        {STATE_MAINTENANCE_EVENT_HISTORY, HistoryReceipt::kEvent, 25},
        {STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY, HistoryReceipt::kBox, 98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KindName(c.kind));
        const std::string timer = "Timer " + std::to_string(c.function);
        sides.allowed.clear();
        // With the switch off the timer is still restarted, since the operator did act, but no
        // receipt is added or printed.
        EXPECT_EQ(Answer(c.state, E_PRINT), MaintenanceStep::Stay());
        EXPECT_EQ(sides.Fresh(), Strings{timer});
        // Only the matching kind is allowed, so a state that asked for another history's switch
        // would print nothing and fail here.
        sides.allowed = {c.kind};
        EXPECT_EQ(Answer(c.state, E_PRINT), MaintenanceStep::Stay());
        EXPECT_EQ(sides.Fresh(), (Strings{timer, "Add " + KindName(c.kind), "Print"}));
    }
    // The accounting state and the operation data print the receipt they prepared, with no switch.
    sides.allowed.clear();
    // The empty set would block any receipt that asks for its switch. These two screens print all
    // the same, and no receipt is added first.
    EXPECT_EQ(Answer(STATE_MAINTENANCE_ACCOUNTING_STATE, E_PRINT), MaintenanceStep::Stay());
    EXPECT_EQ(sides.Fresh(), (Strings{"Timer 18", "PrintPrepared"}));
    EXPECT_EQ(Answer(STATE_MAINTENANCE_CONSULT_OPERATION_DATA, E_PRINT), MaintenanceStep::Stay());
    EXPECT_EQ(sides.Fresh(), (Strings{"Timer 19", "PrintPrepared"}));
}

TEST_F(HistoryDataScreensTest, TheAlarmReceiptCoversEveryPeripheral) {
    sides.state = STATE_MAINTENANCE_ALARM_HISTORY;
    MMIScreenEvent screen = HistoryAnswer(E_PRINT);
    const std::int32_t shown = 3;
    // Puts 3 at byte 20 of the answer, as if a single peripheral were shown. The value must differ
    // from the -1 expected later, or the replacement could not be seen.
    std::memcpy(reinterpret_cast<std::uint8_t*>(&screen.record) + 20, &shown, sizeof shown);
    (void)screens.OnScreen(print, screen);
    EXPECT_EQ(sides.Fresh(), Strings{"Timer 31"});
    sides.allowed = {HistoryReceipt::kAlarm};
    EXPECT_EQ(screens.OnScreen(print, screen), MaintenanceStep::Stay());
    EXPECT_EQ(sides.Fresh(), (Strings{"Timer 31", "Add alarm", "Print"}));
    MMIAnswerRecord record{};
    // Asserted rather than expected, because the checks below read the record, which holds only
    // zeros if the data was not delivered.
    ASSERT_EQ(sides.added.GetData(MMICode(KIVMMI_TAG_ANSWER_RECORD), &record, sizeof record), 0);
    EXPECT_EQ(sides.added.GetUserType(), E_PRINT);
    // The request handed to the receipt carries -1 where the screen sent 3, so the print is not
    // limited to the peripheral on display.
    EXPECT_EQ(Word(&record, 20), -1);
    // Escape goes to the status menu; the test key to the test menu.
    EXPECT_EQ(Answer(STATE_MAINTENANCE_ALARM_HISTORY, kHistoryEscape),
              MaintenanceStep::To(STATE_KIV_STATUS_MANAGER_MENU));
    EXPECT_EQ(Answer(STATE_MAINTENANCE_ALARM_HISTORY, E_TEST_PERIPH),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(sides.Fresh(), Strings{"TestMenu"});
}

TEST_F(HistoryDataScreensTest, TheBoxMenuKeepsTheBoxChosenAndTheLoadScreenHoldsWhileALoadRuns) {
    struct Case {
        const char* typed;
        MaintenanceStep step;
        std::int32_t box;
    };
    // The box kept is the keyed number less one: "1" gives 0 and "5" gives 4, the last one
    // accepted. "6" gives 5 and stays; an empty text reads as 0 and gives -1, which stays too.
    for (const Case& c : {Case{"1", MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY), 0},
                          Case{"5", MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY), 4},
                          Case{"6", MaintenanceStep::Stay(), 5}, Case{"", MaintenanceStep::Stay(), -1}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Answer(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU, kHistoryKey, c.typed), c.step);
        // The choice is stored before its range is checked, so a refused key still replaces the
        // one kept. Only a step to the box history means that the value is valid.
        EXPECT_EQ(screens.Kept().boxChoice, c.box);
    }
    EXPECT_EQ(Answer(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU, kHistoryEscape),
              MaintenanceStep::To(STATE_MAINTENANCE_RECEIPT_MANAGER_MENU));
    EXPECT_EQ(Answer(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY, kHistoryEscape),
              MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU));

    // The escape is sent twice with only this flag changed: it is held while the load runs and
    // leads to the maintenance menu once the flag is cleared.
    screens.SetParameterLoadRunning(true);
    EXPECT_EQ(Answer(STATE_MAINTENANCE_LOAD_OPERATION_DATA, kHistoryEscape), MaintenanceStep::Stay());
    screens.SetParameterLoadRunning(false);
    EXPECT_EQ(Answer(STATE_MAINTENANCE_LOAD_OPERATION_DATA, kHistoryEscape),
              MaintenanceStep::To(STATE_ECU_MAINTEN_MENU));
    (void)sides.Fresh();
    EXPECT_EQ(Answer(STATE_MAINTENANCE_LOAD_OPERATION_DATA, E_OPERATION_DATA),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(sides.Fresh(), Strings{"OperationDataMenu"});
    // The consultation's escape asks the screen to go back.
    EXPECT_EQ(Answer(STATE_MAINTENANCE_CONSULT_OPERATION_DATA, kHistoryEscape), MaintenanceStep::Stay());
    // No step is returned here; the way back is left to the posted event, whose code is the same
    // E_OPERATION_DATA that the load screen answers with the operation data menu.
    EXPECT_EQ(sides.Fresh(), Strings{"Post " + std::to_string(E_OPERATION_DATA)});
}

}  // namespace
