// The maintenance automaton's device tests, coin and note test events, menu
// answers, data screens and mode entries, on recording neighbours.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "Appli/IModeNeighbours.h"
#include "Appli/src/application/CApplication.h"
#include "Appli/src/maintenance/checkout/CoinDump.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceHistories.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Data/IFinancialCounter.h"
#include "kivtools/CTrace.h"
#include "Peripherals/IMixer.h"
#include "SaleTestSupport.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/framework/IDeviceTest.h"
#include "Services/receiptprinter/IReceiptPrinterTest.h"
#include "tests/support/FakeFinancialCounter.h"
#include "tests/support/FakeMaintenanceCash.h"
#include "tests/support/FakeMaintenanceMmi.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeModeVersion.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/FakeTokenDispenser.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/RecordingCentralProxy.h"
#include "tests/support/RecordingMsgCom.h"
#include "tests/support/TestRoot.h"

namespace {

using saletest::TraceRecorder;
using testsupport::FakeMaintenanceMmi;

// Signalling and reading are separate here: SignalAlarm only appends to signalled, and
// GetAlarmState answers from active alone. An alarm that the automaton raises therefore does not
// read back as active; a test has to put it into active itself.
class Alarms : public testsupport::NullAlarmComponent {
public:
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        // The answer goes into the record's value, 1 for a pair listed in active and 0 for any
        // other. The return code is 0 in both cases, so a missing alarm reads as inactive and not
        // as an error.
        record.value = active.count({component, alarm}) ? 1 : 0;
        return 0;
    }
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        signalled.push_back({component, alarm, value});
        return 0;
    }
    std::set<std::pair<int, int>> active;
    std::vector<std::array<int, 3>> signalled;
};

using Cash = testsupport::FakeMaintenanceCash;

// Stands for the token dispenser as well as the three card dispensers. TestFunction ignores its
// arguments and returns testAnswer, so a test sets the device's result before it enters the state.
class Dispenser : public IComponent, public testsupport::FakeTokenDispenser {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    bool IsCardPrepared() override { return prepared; }
    // Dropping the card clears prepared, so a further eject finds nothing unless the test sets
    // prepared again. The entry in calls lets a test count how many ejects really reached the
    // device.
    int TrashCard() override {
        calls.push_back("TrashCard");
        prepared = false;
        return 0;
    }
    int TestFunction(std::int32_t, const void*, std::int32_t) override { return testAnswer; }
    bool prepared = false;
    int testAnswer = 0;
};

// GetReceiptLayout reports success and leaves the layout as the caller passed it, so the outcome
// of a printer test depends on printAnswer alone.
class Printer : public IComponent, public IReceiptPrinterTest {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    int GetReceiptLayout(std::int32_t, ReceiptLayout&) const override { return 0; }
    int PrintTestReceipt(ReceiptLayout&) override { return printAnswer; }
    int printAnswer = 0;
};

using Version = testsupport::FakeModeVersion;

using Financial = testsupport::FakeFinancialCounter;

// Each getter assigns the whole list and so replaces what the caller's vector held. A test can
// change these lists between two entries of a state and see the new rows without activating again.
class Histories : public IMaintenanceHistories {
public:
    void GetTransactions(std::vector<TransactionHistoryRecord>& out) override { out = transactions; }
    void GetIncidents(std::vector<IncidentRecord>& out) override { out = incidents; }
    void GetBankNotes(std::vector<BNAHistoryRecord>& out) override { out = bankNotes; }
    void GetEvents(std::vector<EventHistoryRecord>& out) override { out = events; }
    std::vector<TransactionHistoryRecord> transactions;
    std::vector<IncidentRecord> incidents;
    std::vector<BNAHistoryRecord> bankNotes;
    std::vector<EventHistoryRecord> events;
};

// One object can be registered both as the front reader and as the bank card terminal. The
// counters then add up over both roles, because neither method knows which component number it was
// reached by.
class Reader : public IComponent, public IDeviceTest, public ICardPresence {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    // The comma operator counts the call first and then gives testAnswer as the result.
    int TestPeripheral() override { return ++tests, testAnswer; }
    // The presence is always answered with 0; only the number of questions is of interest.
    int IsCardPresent() override { return ++asked, 0; }
    int testAnswer = 0;
    int tests = 0;
    int asked = 0;
};

class MsgCom : public testsupport::RecordingMsgCom {
public:
    std::uint16_t GetUdpPort() override { return 37026; }
    void GetScIpAddress(char16_t* buffer, std::size_t capacity) override {
        const std::u16string address = u"10.1.2.3";
        // The copy takes the terminating zero along, so the eight characters need a capacity of at
        // least nine. With less room the buffer stays untouched.
        if (capacity > address.size()) std::copy(address.c_str(), address.c_str() + address.size() + 1, buffer);
    }
};

// The coin and note tests' passes follow each other at once.
MaintenanceOptions NoAcceptancePauses() {
    MaintenanceOptions options;
    options.acceptancePauses = {std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
    return options;
}

// Holds the automaton with the neighbours that nearly every test needs. Optional devices are left
// out on purpose: a test adds its own to mode.components before Start, and many tests check what
// happens while the device is absent.
class MaintenanceDeviceScreensTest : public ::testing::Test {
protected:
    MaintenanceDeviceScreensTest() {
        mode.components[MAINTENANCE_COUNTER_COMP] = &counters;
        mode.components[KIVMMI_COMP] = &mmi;
        mode.components[PARAM_COMP] = &parameters;
        mode.components[ALARM_COMP] = &alarms;
        mode.components[CENTRAL_PROXY_COMP] = &proxy;
    }
    // Activates the automaton and then hands it the histories. Tests call it a second time after
    // they add or remove a component, since the automaton keeps what it found at the previous
    // activation. A failed assertion leaves only this helper, not the test that called it.
    void Start() {
        ASSERT_EQ(automaton.Activate(), AUTOMATON_OK);
        automaton.SetHistories(&histories);
    }
    // Gives the calls made after a mark, which the test takes as mmi.Calls().size() before the
    // step. The mark must not exceed the present number of calls. Comparing the whole list also
    // proves that nothing else was called in between.
    std::vector<std::string> CallsSince(std::size_t from) const {
        const std::vector<std::string> all = mmi.Calls();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }
    // Looks through the calls since the fixture was built, not just those of the last step. It
    // proves a step only if no earlier step can have made the same call with the same arguments;
    // use CallsSince otherwise.
    bool Called(const std::string& call) const { return mmi.Count(call) > 0; }
    const MMIMaintGridMsg& Grid() const { return mmi.lastGrid; }
    std::int32_t Word(std::size_t item, int word) const { return GridWord(Grid(), item, word); }

    testsupport::TestRoot root;
    testsupport::FakeModeAccess mode;
    saletest::FakeCounters counters;
    FakeMaintenanceMmi mmi;
    testsupport::FakeParameters parameters;
    Alarms alarms;
    testsupport::RecordingCentralProxy proxy;
    Histories histories;
    TraceRecorder trace;
    // Declared last, so that it is built after the trace whose address it receives and is
    // destroyed before the neighbours above it.
    CMaintenanceAutomaton automaton{nullptr, APPLICATION_COMP, &trace, NoAcceptancePauses()};
};

CKIVEvent Mmi(std::int16_t userType) {
    CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    return event;
}

// Builds the answer that carries a chosen function, as a zeroed record with the function number in
// bytes 12 to 15. That is why a size below 16 leaves the number out. Another size than the default
// serves to test a record of the wrong length.
CKIVEvent FunctionRecord(std::int32_t function, std::size_t size = sizeof(MMIAnswerRecord)) {
    CKIVEvent event = Mmi(271);
    std::vector<std::uint8_t> record(size, 0);
    if (size >= 16) std::memcpy(record.data() + 12, &function, sizeof function);
    // EXPECT and not ASSERT, because an ASSERT can only stand in a function that returns void.
    EXPECT_EQ(event.AddData(0, record.data(), record.size()), 0);
    return event;
}

// The position travels as plain characters under tag 0, without a terminating zero; the length
// given to AddData is what ends it.
CKIVEvent MenuPosition(const std::string& text) {
    CKIVEvent event = Mmi(534);
    EXPECT_EQ(event.AddData(0, text.data(), text.size()), 0);
    return event;
}

// ---- grids -------------------------------------------------------------------

TEST(MaintenanceGridTest, TextsAreCutAndRowsThatDoNotFitAreLeftOut) {
    MaintenanceGrid grid(17);
    EXPECT_EQ(grid.Record().command, 191);
    EXPECT_EQ(grid.Record().field4, 17);
    // A text item keeps 23 bytes: of the 26 letters, a to w remain.
    grid.AddText("abcdefghijklmnopqrstuvwxyz");
    grid.AddDate(1234);
    grid.AddIcon(3, 2);
    grid.AddNumber(-7);
    EXPECT_EQ(GridText(grid.Record(), 0), "abcdefghijklmnopqrstuvw");
    // Each kind of item puts its value in a different word: a date in word 3, a number in word 2,
    // and an icon its two arguments in words 3 and 4. The other tests pick their word by this
    // layout.
    EXPECT_EQ(GridWord(grid.Record(), 1, 0), 7);
    EXPECT_EQ(GridWord(grid.Record(), 1, 2), 0);
    EXPECT_EQ(GridWord(grid.Record(), 1, 3), 1234);
    EXPECT_EQ(GridWord(grid.Record(), 1, 7), 2);
    EXPECT_EQ((std::array{GridWord(grid.Record(), 2, 0), GridWord(grid.Record(), 2, 2), GridWord(grid.Record(), 2, 3),
                          GridWord(grid.Record(), 2, 4)}),
              (std::array{3, 1, 3, 2}));
    EXPECT_EQ(GridWord(grid.Record(), 3, 2), -7);
    // A character of several bytes is not cut.
    grid.AddText("abcdefghijklmnopqrstuv\xc3\xa9");
    EXPECT_EQ(GridText(grid.Record(), 4), "abcdefghijklmnopqrstuv");
    while (grid.Fits(1)) grid.AddNumber(1);
    // Fits turns false at 1000 items, and an item added after that is dropped without changing the
    // count.
    EXPECT_EQ(grid.Count(), 1000u);
    grid.AddNumber(2);
    EXPECT_EQ(grid.Count(), 1000u);
}

TEST_F(MaintenanceDeviceScreensTest, TheTransactionGridSkipsKindZeroMarksIrregularOnesAndStopsAtAThousandItems) {
    Start();
    const auto record = [](std::int32_t kind, std::int32_t number, std::int32_t issued, std::int32_t ticketClass) {
        // The record is filled through its memory as 32-bit words, so the order in this array must
        // follow the layout of TransactionHistoryRecord. Kind is word 0, the number word 3, the
        // ticket class word 6 and the issued mark word 14.
        std::int32_t w[17] = {kind, 0, 0, number, 1700000000, 0, ticketClass, 0, 25, 0, 50, 57, 7, 7, issued, 2, 2};
        TransactionHistoryRecord r;
        std::memcpy(&r, w, sizeof r);
        return r;
    };
    histories.transactions = {record(1, 11, 1, 0), record(0, 12, 1, 0), record(1, 13, 0, 0), record(1, 14, 1, 5)};
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_TRANSACTION_HISTORY), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_TRANSACTION_HISTORY);
    EXPECT_EQ(Grid().field4, 17);
    // Four transactions go in and the one of kind 0 drops out, which leaves three rows of nine
    // items. The rows start at items 0, 9 and 18, and the last two items of each row are the class
    // and the irregular icon.
    ASSERT_EQ(Grid().itemCount, 27);
    EXPECT_EQ(Word(0, 2), 11);
    EXPECT_EQ(Word(9, 2), 13);
    EXPECT_EQ(Word(18, 2), 14);
    // Prices in tenths truncated; issued/requested; class and irregular icons.
    EXPECT_EQ((std::array{Word(2, 2), Word(3, 2), Word(4, 2), Word(5, 2)}), (std::array{2, 5, 5, 0}));
    EXPECT_EQ(GridText(Grid(), 6), "2/2");
    EXPECT_EQ(Word(7, 4), 2);
    // The first transaction is regular: it was issued, and the 57 paid less the 7 of change is the
    // 50 of the price.
    EXPECT_EQ(Word(8, 4), 0);
    EXPECT_EQ(Word(17, 4), 1);  // not issued
    EXPECT_EQ(Word(25, 4), 3);  // a ticket class
    EXPECT_EQ(Word(26, 4), 1);  // paid 57 is not the change 7
    EXPECT_TRUE(Called("DisplayTransactionHistory"));

    histories.transactions.assign(200, record(1, 1, 1, 0));
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_TRANSACTION_HISTORY), AUTOMATON_OK);
    // A row is added whole or not at all. A 112th row would bring the count to 1008, above the
    // limit of 1000, so the rest of the 200 transactions is left out.
    EXPECT_EQ(Grid().itemCount, 999);  // 111 whole rows of nine
}

TEST_F(MaintenanceDeviceScreensTest, TheIncidentAndAbnormalScreensShowTheSameIncidentRows) {
    Start();
    IncidentRecord incident;
    incident.m_transacSN = 42;
    incident.m_reportTime = 1700000000;
    incident.m_nbTicketRequested = 3;
    incident.m_nbTicketIssued = 1;
    incident.m_transacValue = 125;
    incident.m_amountToRefund = 99;
    incident.m_faultyAlarmSrc = 13;
    incident.m_faultyAlarmId = 4;
    histories.incidents = {incident};
    for (int state : {STATE_MAINTENANCE_INCIDENT_HISTORY, STATE_MAINTENANCE_ABNORMAL_TXN}) {
        ASSERT_EQ(automaton.EnterState(state), AUTOMATON_OK);
        EXPECT_EQ(automaton.GetState(), state);
        ASSERT_EQ(Grid().itemCount, 10);
        EXPECT_EQ(Grid().field4, 21);
        EXPECT_EQ(Word(0, 2), 42);
        EXPECT_EQ(Word(1, 3), 1700000000);
        // Amounts in tenths are truncated here too: 125 shows as 12, and the 99 to refund as 9.
        EXPECT_EQ(Word(3, 2), 12);
        EXPECT_EQ(Word(6, 2), 9);
        // Issued comes before requested, so one ticket out of three reads 1/3. In the next item
        // the alarm's source 13 and its number 4 are joined as 1304, the number taking two digits.
        EXPECT_EQ(GridText(Grid(), 8), "1/3");
        EXPECT_EQ(GridText(Grid(), 9), "1304");
    }
    EXPECT_EQ(mmi.Count("DisplayIncidentHistory"), 2);
    histories.bankNotes = {{1700000000, 500, 2}};
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_BNA_HISTORY), AUTOMATON_OK);
    EXPECT_EQ(Grid().field4, 22);
    // One bank-note record gives one row of three items. The value 500 is a number item, and the
    // last field, 2, becomes the second argument of an icon whose first argument is 4.
    ASSERT_EQ(Grid().itemCount, 3);
    EXPECT_EQ((std::array{Word(1, 2), Word(2, 3), Word(2, 4)}), (std::array{500, 4, 2}));
}

TEST_F(MaintenanceDeviceScreensTest, AuditRegistersInTenthsShowTheirDecimal) {
    Financial financial;
    mode.components[FINANCIAL_COUNTER_COMP] = &financial;
    // The same value 1234 is given to two registers whose display numbers differ, to show that the
    // display number decides on the decimal: 17 gives 123.4 and 20 gives 1234.
    financial.values = {{1, 1234}, {2, 1234}, {3, -15}, {4, -5}};
    financial.displayIds = {{1, 17}, {2, 20}, {3, 186}, {4, 16}};
    Start();
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_ACCOUNTING_STATE), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_ACCOUNTING_STATE);
    EXPECT_TRUE(Called("SendMaintMsg 116"));
    ASSERT_EQ(Grid().itemCount, 8);
    // The label item holds the register's display number plus one: 17 gives 18 and 20 gives 21.
    EXPECT_EQ(Word(0, 2), 18);
    EXPECT_EQ(GridText(Grid(), 1), "123.4");
    EXPECT_EQ(Word(2, 2), 21);
    EXPECT_EQ(GridText(Grid(), 3), "1234");
    // A negative amount keeps one sign.
    EXPECT_EQ(GridText(Grid(), 5), "-1.5");
    // -5 is the hard case. Dividing by ten gives 0 and loses the sign, while the remainder keeps
    // it, so the sign has to be written apart from both parts to get -0.5.
    EXPECT_EQ(GridText(Grid(), 7), "-0.5");
}

SVersionRecord VersionEntry(const std::u16string& name, int future, std::int32_t applied, std::int32_t downloaded) {
    // Zeroing the record first is what ends the name, because the copy below brings no terminating
    // zero. The name must therefore be shorter than the record's array.
    SVersionRecord record{};
    std::copy(name.begin(), name.end(), record.name);
    record.future = future;
    record.version = 7;
    record.value1 = applied;
    record.value2 = downloaded;
    return record;
}

TEST_F(MaintenanceDeviceScreensTest, OperationDataListsNamedVersionsWithTheirDates) {
    class DateParameters : public testsupport::FakeParameters {
    public:
        bool GetDisplayedDateOnlyFormat(char16_t* buffer, int capacity) override {
            const std::u16string format = u"%d.%m.%Y";
            // The format has eight characters and needs a ninth place for its terminating zero. In
            // a smaller buffer nothing is written and the answer is false.
            if (capacity <= static_cast<int>(format.size())) return false;
            std::copy(format.c_str(), format.c_str() + format.size() + 1, buffer);
            return true;
        }
    } dated;
    mode.components[PARAM_COMP] = &dated;
    Version version;
    // Without the version component: back to the menu.
    Start();
    // The missing component is not reported through the return value: the entry answers
    // AUTOMATON_OK and the automaton ends up in the menu. Only the trace and the state tell the
    // two outcomes apart.
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_CONSULT_OPERATION_DATA), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_TRUE(trace.Has(CTrace::kError, "In BeginConsultOperationData - Unable to get Version component interface"));
    // The components are looked up at activation.
    mode.components[VERSION_COMP] = &version;
    Start();
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    // A negative value lets the C library find out whether daylight saving time applies. As the
    // time is built from local fields, the expected texts hold in any time zone.
    local.tm_isdst = -1;
    const auto when = static_cast<std::int32_t>(std::mktime(&local));
    version.records = {VersionEntry(u"FARES", 0, when, when), VersionEntry(u"", 0, 0, 0),
                       VersionEntry(u"AGENTS", 1, when, when)};
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_CONSULT_OPERATION_DATA), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_CONSULT_OPERATION_DATA);
    // Three versions go in and the one with an empty name is skipped, which leaves two rows of
    // five items: name, version number, date, a number that depends on the future flag, and date
    // with time. That number is 21 for FARES and 22 for AGENTS, whose flag is set.
    ASSERT_EQ(Grid().itemCount, 10);
    EXPECT_EQ(GridText(Grid(), 0), "FARES");
    EXPECT_EQ(Word(1, 2), 7);
    EXPECT_EQ(GridText(Grid(), 2), "02.01.2026");
    EXPECT_EQ(Word(3, 2), 21);
    EXPECT_EQ(GridText(Grid(), 4), "2026/01/02 03:04:05");
    EXPECT_EQ(GridText(Grid(), 5), "AGENTS");
    EXPECT_EQ(Word(8, 2), 22);
}

TEST_F(MaintenanceDeviceScreensTest, ADownloadThatCannotStartSaysWhyInTheCommandAndShowsAnEmptyList) {
    Version version;
    mode.components[VERSION_COMP] = &version;
    Start();
    struct Case {
        int answer;
        std::vector<std::string> calls;
    };
    // The expected calls for each answer of the version component. A started download, answer 0,
    // shows nothing yet. Answer 41 sends message 119 twice, the last one with a text, and answer 3
    // sends it once with an empty text.
    const Case cases[] = {
        {0, {}},
        {41, {"SendMaintMsg 119", "SendMaintMsg 119", "DisplayLoadOperationData 0 1"}},
        {3, {"SendMaintMsg 119", "DisplayLoadOperationData 0 1"}},
    };
    for (const Case& c : cases) {
        version.downloadAnswer = c.answer;
        // A line left from a download before.
        ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_LOAD_OPERATION_DATA), AUTOMATON_OK);
        CKIVEvent line(VERSION_COMP, AUTO_EVENT);
        line.SetStatus(0);
        ASSERT_EQ(line.AddWString(0, u"old.dat"), 0);
        (void)automaton.ForwardEvent(line);
        ASSERT_EQ(mmi.loadLines.size(), 1u);
        // The mark is taken after the line has arrived, so only the calls of the second entry are
        // compared. The line makes sure that there is an old list which a failed start could show
        // by mistake.
        const std::size_t before = mmi.Calls().size();
        EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_LOAD_OPERATION_DATA), AUTOMATON_OK);
        EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_LOAD_OPERATION_DATA);
        EXPECT_EQ(CallsSince(before), c.calls) << c.answer;
        if (c.answer != 0) {
            EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kStatus), 2);
            EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kSecondStatus), 2);
            EXPECT_EQ(maintmsg::GetText(mmi.lastMaintMsg), c.answer == 41 ? "Central Not Connected !" : "");
        }
    }
}

// ---- mode entries ------------------------------------------------------------

TEST_F(MaintenanceDeviceScreensTest,
       TheModeChangeIsRefusedWhileEitherAlarmIsActiveRebootAndShutdownDifferInTheirScreen) {
    Start();
    const struct {
        std::set<std::pair<int, int>> active;
        int offered;
    } cases[] = {{{}, 1}, {{{APPLICATION_COMP, 45}}, 0}, {{{MODEMNGR_COMP, 13}}, 0}, {{{MODEMNGR_COMP, 14}}, 1}};
    // Alarm 14 of the same component must leave the change on offer. This shows that the alarm
    // number is compared as well as the component. The flag must agree in the display call and in
    // the message sent before it.
    for (const auto& c : cases) {
        alarms.active = c.active;
        const std::size_t before = mmi.Calls().size();
        ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_CHANGE_MODE), AUTOMATON_OK);
        EXPECT_EQ(CallsSince(before),
                  (std::vector<std::string>{"SendMaintMsg 112", "DisplayChangeMode " + std::to_string(c.offered)}));
        EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kValues), c.offered);
    }
    for (const auto& [state, screen] : {std::pair{STATE_MAINTENANCE_REBOOT, "DisplayRebootInProgress"},
                                        std::pair{STATE_MAINTENANCE_SHUTDOWN, "DisplayShutdownInProgress"}}) {
        const std::size_t before = mmi.Calls().size();
        ASSERT_EQ(automaton.EnterState(state), AUTOMATON_OK);
        EXPECT_EQ(automaton.GetState(), state);
        EXPECT_EQ(CallsSince(before), (std::vector<std::string>{"SendMaintMsg 110", screen}));
        // Both states send the same message 110 with function 71, so the receiver of that message
        // cannot tell a reboot from a shutdown by these two numbers; the screens differ.
        EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kFunction), 71);
    }
}

TEST_F(MaintenanceDeviceScreensTest, TheFirstInitialisationOffersThePortTheEquipmentNumberAndTheBounds) {
    Start();
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_FIRST_INIT), AUTOMATON_OK);
    EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kValues), 0);  // no message communication
    MsgCom msgCom;
    mode.components[COM_MSG_COMP] = &msgCom;
    Start();
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_FIRST_INIT), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_FIRST_INIT);
    // A reference to the last message and not a copy: the next message the automaton sends
    // overwrites it, so all checks on it stand before the next state is entered.
    const MMIMaintMsg& sent = mmi.lastMaintMsg;
    EXPECT_EQ(sent.command, 107);
    EXPECT_EQ(maintmsg::GetInt(sent, maintmsg::kFunction), 5);
    EXPECT_EQ(maintmsg::GetInt(sent, maintmsg::kValues), 37026);
    // The values are 32-bit numbers one after the other, so each step is four bytes: first the
    // port of the message component, then the bounds 4000 and 65535.
    EXPECT_EQ(maintmsg::GetInt(sent, maintmsg::kValues + 4), 4000);
    EXPECT_EQ(maintmsg::GetInt(sent, maintmsg::kValues + 8), 65535);
    EXPECT_EQ(maintmsg::GetText(sent), "0000");
    // The external communication test shows the central system's address.
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_EXTERNAL_COM_TEST), AUTOMATON_OK);
    EXPECT_TRUE(Called("DisplayCommunicationTestResult 10.1.2.3 0"));
    mode.components.erase(COM_MSG_COMP);
    Start();
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_EXTERNAL_COM_TEST), AUTOMATON_OK);
    // Without the message component the address falls back to 0.0.0.0. The screen is still shown
    // and the entry still answers AUTOMATON_OK.
    EXPECT_TRUE(Called("DisplayCommunicationTestResult 0.0.0.0 0"));
}

// ---- device tests ------------------------------------------------------------

TEST_F(MaintenanceDeviceScreensTest, ASecondEjectOnlyTracesAndTheTokenTestOffersAtLeastOneToken) {
    Dispenser dispenser;
    mode.components[CST_DISPENSER_COMP] = &dispenser;
    root.WriteFile("Data/Parameters/TokenDispenser.ini", "[MEDIA_DISPENSER]\nEmptyThreshold=10\n");
    counters.values[140] = 0;
    counters.values[141] = 25;
    Start();
    // Set after the activation and before the entry, so that the entry into the test state finds a
    // token to eject. That is the one TrashCard counted below.
    dispenser.prepared = true;
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_CST_DISPENSOR_TEST), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_CST_DISPENSOR_TEST);
    EXPECT_EQ(mmi.lastMaintMsg.command, 190);
    EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kFunction), 34);
    // Counter 140 is empty and still the first value is 1, the least the test offers. The second
    // is 15, the 25 of counter 141 less the empty threshold of 10 from the file.
    EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kValues), 1);
    EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kValues + 4), 15);
    // Prepared again on purpose: the second eject must be held back by what the automaton
    // remembers, not by an empty dispenser.
    dispenser.prepared = true;
    automaton.EjectToken();
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "EjectToken - Token has already EJECTED"));
    EXPECT_EQ(std::count(dispenser.calls.begin(), dispenser.calls.end(), "TrashCard"), 1);
    // The dispenser's answer that it kept the card is awaited once.
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_MENU_SELECTION), AUTOMATON_OK);
    CKIVEvent kept(CST_DISPENSER_COMP, AUTO_EVENT);
    kept.SetUserType(33);
    (void)automaton.TreatAllMediaDispenserAll(kept);
    (void)automaton.TreatAllMediaDispenserAll(kept);
    EXPECT_EQ(std::count(trace.lines.begin(), trace.lines.end(),
                         std::pair<int, std::string>{CTrace::kInfo,
                                                     "TreatAllMediaDispenserAll - DISPENSER_EVT_USERTYPE_RW_KEEPCARD"}),
              1);
}

TEST_F(MaintenanceDeviceScreensTest, TheLoudspeakerShowsItsVolumeInPercent) {
    Start();
    // The mixer's range of 0 to 65535 is mapped to percent and truncated: 32768 * 100 / 65535 is a
    // little over 50 and shows 50. A negative volume, such as a failed reading would give, shows
    // 0.
    for (const auto& [volume, percent] : {std::pair{32768, 50}, std::pair{65535, 100}, std::pair{-1, 0}}) {
        mmi.volume = volume;
        ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER), AUTOMATON_OK);
        EXPECT_TRUE(Called("DisplayLoudSpeakerVolume " + std::to_string(percent))) << volume;
    }
    // The agent's new value in percent; out of range changes nothing.
    EXPECT_TRUE(automaton.SetLoudSpeakerPercent(50));
    // Back from percent the result is truncated as well: 65535 * 50 / 100 is 32767.5 and becomes
    // 32767.
    EXPECT_EQ(mmi.volume, 32767);
    EXPECT_FALSE(automaton.SetLoudSpeakerPercent(101));
    EXPECT_FALSE(automaton.SetLoudSpeakerVolume(-1, kMixerWaveOut));
    EXPECT_EQ(mmi.volume, 32767);
}

TEST_F(MaintenanceDeviceScreensTest, TheReaderAndTerminalTestsAnswerFiveWithoutTheirDevice) {
    Start();
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_RW_TEST), AUTOMATON_FAILED);
    // The state is entered even though the test could not run. The return value reports the
    // missing device, not a refused change of state.
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_RW_TEST);
    EXPECT_TRUE(trace.Has(CTrace::kError, "In BeginCSCReaderTest() - Unable to get CSCCReader interface"));
    Reader reader;
    mode.components[FRONT_READER_COMP] = &reader;
    Start();
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_RW_TEST), AUTOMATON_OK);
    // One entry runs the device test once and asks once whether a card is present.
    EXPECT_EQ(reader.tests, 1);
    EXPECT_EQ(reader.asked, 1);
    // The terminal test: 129, then 130 with the success.
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_TPE_TEST), AUTOMATON_FAILED);
    EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kStatus), 0);
    mode.components[BANKCARD_COMP] = &reader;
    Start();
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_TPE_TEST), AUTOMATON_OK);
    EXPECT_EQ(mmi.lastMaintMsg.command, 130);
    EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kStatus), 1);
    // The terminal answered: the agent's time-out leaves for the test menu, it waits for nothing.
    CKIVEvent expiry(SELF_COMP, TIMER_EVENT);
    expiry.SetUserType(23);
    (void)automaton.ForwardEvent(expiry);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_MENU_SELECTION);
}

TEST_F(MaintenanceDeviceScreensTest, ADeviceTestThatFailsAnswersTheDevicesOwnResult) {
    Reader reader;
    Dispenser ct, csc, tfc;
    Printer printer;
    mode.components[FRONT_READER_COMP] = &reader;
    mode.components[BANKCARD_COMP] = &reader;
    mode.components[CT_DISPENSER_COMP] = &ct;
    mode.components[CSC_DISPENSER_COMP] = &csc;
    mode.components[TFC_DISPENSER_COMP] = &tfc;
    mode.components[RECEIPT_COMP] = &printer;
    // Each kind of device gets its own number, so a result taken from the wrong device would show.
    // EnterState must hand the number on unchanged and not turn it into AUTOMATON_FAILED.
    reader.testAnswer = 3;
    ct.testAnswer = csc.testAnswer = tfc.testAnswer = 4;
    printer.printAnswer = 6;
    Start();
    // Only the first entry names std::pair: the type of the list is deduced from it, and the bare
    // braces after it are converted to that type.
    for (const auto& [state, result] : {std::pair{STATE_MAINTENANCE_RW_TEST, 3},
                                        {STATE_MAINTENANCE_TPE_TEST, 3},
                                        {STATE_MAINTENANCE_CT_DISPENSOR_TEST, 4},
                                        {STATE_MAINTENANCE_CSC_DISPENSOR_TEST, 4},
                                        {STATE_MAINTENANCE_TFC_DISPENSOR_TEST, 4},
                                        {STATE_MAINTENANCE_PRINTER_TEST, 6}})
        EXPECT_EQ(automaton.EnterState(state), result) << state;
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginPrinterTest - 6"));
}

TEST_F(MaintenanceDeviceScreensTest, ThePrinterTestWithoutPrinterShowsOnlyTheFailure) {
    Start();
    const std::size_t before = mmi.Calls().size();
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_PRINTER_TEST), AUTOMATON_FAILED);
    // The comparison covers the whole sequence: the start message 139, the result message 140 and
    // the result screen with 2. No other screen may come between them.
    EXPECT_EQ(CallsSince(before),
              (std::vector<std::string>{"SendMaintMsg 139", "SendMaintMsg 140", "DisplayPrinterTestResult 2"}));
}

TEST_F(MaintenanceDeviceScreensTest, TheTestGridHasTheRowsOfThePresentDevicesAndTheirFaults) {
    Cash cash;
    mode.components[RORORODUZ_COMP] = &cash;
    Start();
    // Reads the grid back as pairs, since each row consists of two icon items: the first names the
    // element and the second its state. The condition on i + 1 keeps an empty grid or a single
    // last item from being read past its end.
    const auto rows = [&] {
        std::vector<std::pair<int, int>> out;
        for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(Grid().itemCount); i += 2)
            out.emplace_back(Word(i, 4), Word(i + 1, 4));
        return out;
    };
    cash.words[5] = 0;       // no bank-note module
    cash.words[9] = 1;       // the first hopper is faulty
    cash.words[13] = 0x400;  // row 0 ready
    counters.values[367] = 4;
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_PERIPHERAL_TEST), AUTOMATON_FAILED);
    EXPECT_EQ(Grid().field4, 48);
    // The first pair shows the effect of word 13: with 0x400 in it row 0 has state 0, and after
    // the words are cleared below it has state 1.
    EXPECT_EQ(rows(), (std::vector<std::pair<int, int>>{{0, 0}, {6, 6}, {1, 1}, {8, 6}, {3, 5}}));

    // With the bank-note module and a token dispenser whose first hopper is empty.
    Dispenser dispenser;
    mode.components[CST_DISPENSER_COMP] = &dispenser;
    // Activated directly and not through Start, which is enough here because the histories are
    // already set. The step is needed for the automaton to find the new dispenser.
    ASSERT_EQ(automaton.Activate(), AUTOMATON_OK);
    cash.words = {};
    cash.words[5] = 1;
    cash.words[6] = 1;
    alarms.active = {{CST_DISPENSER_COMP, 50}, {CST_DISPENSER_COMP, 45}};
    counters.values[141] = 2500;
    (void)automaton.EnterState(STATE_MAINTENANCE_PERIPHERAL_TEST);
    EXPECT_EQ(rows(), (std::vector<std::pair<int, int>>{
                          {0, 1}, {6, 4}, {1, 1}, {8, 3}, {3, 3}, {2, 1}, {7, 6}, {4, 1}, {9, 6}, {5, 0}, {10, 4}}));
    // An element state that cannot be read leaves the cash rows out; its rows read as absent.
    cash.elementReadable = false;
    EXPECT_EQ(automaton.SetRowPeripheralValue(6, 3), 5);
    EXPECT_EQ(automaton.SetRowPeripheralValue(6, 0), 1);
}

TEST_F(MaintenanceDeviceScreensTest, TheLightTestNeedsTheServitudeAndTheApplication) {
    Start();
    // The entry answers AUTOMATON_OK although the test does not start. A caller has to look at the
    // state, which is not the light test's.
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST), AUTOMATON_OK);
    EXPECT_TRUE(trace.Has(CTrace::kError,
                          "BeginLightIlluminationTest(): current state STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST. "
                          "problem with servitude"));
    EXPECT_NE(automaton.GetState(), STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST);
}

TEST_F(MaintenanceDeviceScreensTest, TheCoinDrumDumpShowsTheCountsOfTheCounters) {
    Cash cash;
    mode.components[RORORODUZ_COMP] = &cash;
    counters.values[607] = 11;
    counters.values[608] = 12;
    counters.values[601] = 31;
    counters.values[602] = 32;
    Start();
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_DUMP_COIN_DRUM), AUTOMATON_OK);
    const CoinDump& dump = automaton.CoinDumpState();
    // The counts do not follow the counter numbers: counters 607 and 608 fill entries 1 and 2, and
    // counters 601 and 602 fill entries 3 and 4. The four different values would reveal a swap.
    EXPECT_EQ((std::array{dump.Counts()[1], dump.Counts()[2], dump.Counts()[3], dump.Counts()[4]}),
              (std::array{11, 12, 31, 32}));
    mode.components.erase(RORORODUZ_COMP);
    Start();
    // Without the cash component the entry still answers AUTOMATON_OK; the trace is what reports
    // the missing interface.
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_DUMP_COIN_DRUM), AUTOMATON_OK);
    EXPECT_TRUE(trace.Has(CTrace::kError, "In BeginDumpCoinDrum - Rororoduz interface <=> NULL Pointer"));
}

// ---- coin and note test events -------------------------------------------------

CKIVEvent CashEvent(std::int16_t userType, std::int16_t status = 1) {
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

// The cash-service events of the acceptance tests answer 5 while the test goes on and 77 with the
// menu selection next when it ends.
TEST_F(MaintenanceDeviceScreensTest, TheEndOfAnAcceptanceWithoutMoneyGoesBackAndAnAcceptErrorRaisesTheAlarm) {
    Cash cash;
    mode.components[RORORODUZ_COMP] = &cash;
    Start();
    alarms.signalled.clear();  // the maintenance bridge's own at activation
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_NOTE_TEST), AUTOMATON_OK);
    // The first event moves the automaton from the entered state to the running one, and the
    // answer 5 means that the test goes on.
    EXPECT_EQ(automaton.TreatAllRororoduzEvtDuringCoinAndNoteTest(CashEvent(1)), 5);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
    EXPECT_EQ(mmi.lastMaintMsg.command, 127);
    EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kSubCode), 32);
    CKIVEvent end = CashEvent(18);
    // Tag 27 with the value 1 reports an error of the acceptance. It raises alarm 70 but does not
    // change how the test ends.
    ASSERT_EQ(end.AddByte(27, 1), 0);
    EXPECT_EQ(automaton.TreatAllRororoduzEvtDuringCoinAndNoteTest(end), AUTOMATON_NEXT_STATE);
    // The handler only names the state to go to. AUTOMATON_NEXT_STATE tells the caller to read it
    // from GetNextState.
    EXPECT_EQ(automaton.GetNextState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(mmi.Count("DisplayTestPeripheralMenu"), 1);
    EXPECT_EQ(alarms.signalled, (std::vector<std::array<int, 3>>{{RORORODUZ_COMP, 70, 1}}));
    // No money was accepted in this run, so there must be no attempt to give any back.
    EXPECT_EQ(cash.Count("Payback"), 0);
}

// ---- menu answers --------------------------------------------------------------

TEST_F(MaintenanceDeviceScreensTest, EveryDirectChoiceLeadsToItsState) {
    Start();
    // Pairs of a user type and the number of the state it leads to. The states are written as
    // numbers, so renumbering one makes this test fail. 205 and 535 both lead to state 3.
    const std::pair<int, int> choices[] = {
        {205, 3},  {206, 6},  {207, 7},  {208, 8},  {209, 9},  {217, 13}, {223, 16}, {228, 15}, {229, 14}, {232, 10},
        {236, 12}, {238, 5},  {250, 27}, {277, 34}, {290, 19}, {291, 20}, {292, 25}, {294, 22}, {295, 23}, {296, 18},
        {297, 17}, {302, 21}, {303, 28}, {305, 29}, {321, 33}, {413, 56}, {415, 67}, {418, 55}, {424, 73}, {427, 72},
        {440, 82}, {441, 84}, {442, 86}, {443, 87}, {444, 88}, {445, 89}, {446, 92}, {447, 96}, {535, 3},
    };
    for (const auto& [userType, state] : choices) {
        EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(Mmi(static_cast<std::int16_t>(userType))),
                  AUTOMATON_NEXT_STATE)
            << userType;
        EXPECT_EQ(automaton.GetNextState(), state) << userType;
    }
    // These answers are handled in place or ignored, so AUTOMATON_OK comes back and no change of
    // state follows. Exactly one of them shows the management menu.
    for (int userType : {101, 103, 104, 105, 126, 127, 136, 274, 275, 276, 289, 999}) {
        EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(Mmi(static_cast<std::int16_t>(userType))), AUTOMATON_OK)
            << userType;
    }
    // The card dispenser test's end is acknowledged.
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "In TreatAllMMIactionInMenuSelection - acknowledge E_TEST_TFC_DISP_END"));
    EXPECT_EQ(mmi.Count("DisplayKivManagementMenu"), 1);
}

TEST_F(MaintenanceDeviceScreensTest, AFunctionRecordLeadsToItsStateOnlyWithTheRight) {
    Start();
    automaton.SetAgentType(2);
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(FunctionRecord(22)), AUTOMATON_OK);
    EXPECT_TRUE(
        trace.Has(CTrace::kWarning, "In TreatAllMMIactionInMenuSelection - function 22 not granted to agent type 2"));
    // Only the first of the four rights opens the function: with just the second one set the
    // record is still refused, and with just the first one set it is accepted.
    automaton.SetAgentRights(2, 22, {0, 1, 0, 0});
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(FunctionRecord(22)), AUTOMATON_OK);
    automaton.SetAgentRights(2, 22, {1, 0, 0, 0});
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(FunctionRecord(22)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton.GetNextState(), STATE_MAINTENANCE_BNA_HISTORY);
    // Another size reads as empty; a function outside the table does nothing.
    automaton.SetAgentRights(2, 0, {1, 1, 0, 0});
    automaton.SetAgentRights(2, 23, {1, 1, 0, 0});
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(FunctionRecord(22, 495)), AUTOMATON_OK);
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(FunctionRecord(23)), AUTOMATON_OK);
}

TEST_F(MaintenanceDeviceScreensTest, MenuPositionsArePostedAgainOrLeadToTheirStates) {
    Start();
    // Maps a menu position to its function. Function 17 comes back as a plain event, 22 as a
    // record, 73 leads straight to its state and 99 leads nowhere.
    mmi.menu = {{1, 17}, {2, 22}, {3, 73}, {4, 99}};
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(MenuPosition("7")), AUTOMATON_OK);
    EXPECT_TRUE(trace.Has(CTrace::kError, "Error for send the event"));
    // A position must consist of digits only: an empty text, a trailing letter, a sign and a
    // leading blank are each refused, and nothing is posted for them.
    for (const char* bad : {"", "1x", "-1", " 1"}) {
        EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(MenuPosition(bad)), AUTOMATON_OK) << bad;
    }
    EXPECT_TRUE(mmi.posted.empty());
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(MenuPosition("1")), AUTOMATON_OK);
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(MenuPosition("2")), AUTOMATON_OK);
    ASSERT_EQ(mmi.posted.size(), 2u);
    // Position 1 stands for function 17 and is posted as user type 206 without data, the same
    // event as a direct choice. The handler does the work when that event comes back.
    EXPECT_EQ(mmi.posted[0].GetUserType(), 206);
    EXPECT_TRUE(mmi.posted[0].UsedData().empty());
    EXPECT_EQ(mmi.posted[1].GetUserType(), 271);
    // The posted record leads to the bank-note history, as a chosen one does.
    automaton.SetAgentRights(0, 22, {1, 0, 0, 0});
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(mmi.posted[1]), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton.GetNextState(), STATE_MAINTENANCE_BNA_HISTORY);
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(MenuPosition("3")), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton.GetNextState(), STATE_MAINTENANCE_SHUTDOWN);
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(MenuPosition("4")), AUTOMATON_OK);
    EXPECT_EQ(mmi.posted.size(), 2u);

    // The position keyed on the user interface's keyboard arrives in the key tag; the record tag comes first.
    CKIVEvent keyed = Mmi(534);
    ASSERT_EQ(keyed.AddData(56, "3", 1), 0);
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(keyed), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton.GetNextState(), STATE_MAINTENANCE_SHUTDOWN);
    // The two tags disagree: position 7 is not in the menu and 3 would lead to the shutdown.
    // AUTOMATON_OK shows that the key tag is not tried once the record tag is there.
    CKIVEvent both = MenuPosition("7");
    ASSERT_EQ(both.AddData(56, "3", 1), 0);
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(both), AUTOMATON_OK);
    CKIVEvent tooLong = Mmi(534);
    // Seventeen characters whose value is 3. It is the length that has them refused, since the
    // number itself would lead to a state.
    ASSERT_EQ(tooLong.AddData(56, "00000000000000003", 17), 0);
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(tooLong), AUTOMATON_OK);
}

TEST(MaintenanceMenuTimerTest, ThePeripheralStatesChoiceReArmsTheAgentTimerFirst) {
    testsupport::TestRoot root;
    CApplication application(APPLICATION_COMP);
    TraceRecorder trace;
    // This automaton has an application behind it, unlike the fixture's, which gets a null
    // pointer. The application is declared first, so it outlives the automaton that holds its
    // address.
    CMaintenanceAutomaton automaton(&application, APPLICATION_COMP, &trace);
    EXPECT_EQ(automaton.TreatAllMMIactionInMenuSelection(Mmi(205)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton.GetNextState(), STATE_MAINTENANCE_PERIPH_STATE);
    // Either outcome passes: a build without the timer says so in the trace, and otherwise timer
    // 23 must let itself be disarmed with the answer 0. The timer is asked only when the warning
    // is absent.
    EXPECT_TRUE(trace.Has(CTrace::kWarning, "RelaunchTimer - not available in this build, nothing done") ||
                application.AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, 23).Disarm() == 0);
}

// A single entry does both steps: it switches the mode and runs on to the idle state, so the test
// mode state is not the one seen afterwards.
TEST_F(MaintenanceDeviceScreensTest, TheTestModeSwitchesTheModeAndEndsTheIntervention) {
    Start();
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_TEST_MODE), AUTOMATON_OK);
    EXPECT_TRUE(mode.testMode);
    // The door is closed in test mode: the intervention ends.
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_IDLE);
}

}  // namespace
