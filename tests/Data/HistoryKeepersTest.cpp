/*
 * Runs the history keepers against real files under a temporary root, where each history is a pair
 * of equal-named files in a normal and a backup folder. Keepers find their size setting and the
 * alarm manager through the component table of the fake mode access, so a test fills that table
 * before it builds a keeper. Records carry rising numbers, which lets the tests read order, loss
 * and the effect of a resize from the numbers alone. One test kills a writing process and reopens
 * its pair; others follow the alarm watch of the incident keeper and the folders of a whole set.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "Data/CCheckoutHistoryProcessing.h"
#include "Data/CEventHistoryProcessing.h"
#include "Data/CHistories.h"
#include "Data/CIncidentHistoryProcessing.h"
#include "Data/CTransactionHistoryProcessing.h"
#include "Data/HistoryKeeper.h"
#include "KivCore/CKIVEvent.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/TestRoot.h"

namespace fs = std::filesystem;

namespace {

// One number feeds both size settings. The transaction setting is a byte, so tests that size a
// transaction history must keep dimension at 255 or below; 512 would arrive as 0.
class Parameters : public testsupport::FakeParameters {
public:
    int GetNbElementsInIncidentHistory() override { return dimension; }
    std::uint8_t Get_TFA_NbTransactionDisplay(int) override { return static_cast<std::uint8_t>(dimension); }
    int dimension = 0;
};

// Handed to the keeper as a callback, so the setting is read from the parameters component when a
// new file needs it.
int IncidentDimension(IParameters& parameters) { return parameters.GetNbElementsInIncidentHistory(); }

// Only the serial is set, as it alone identifies a record in the checks.
IncidentRecord Incident(int serial) {
    IncidentRecord record;
    record.m_transacSN = serial;
    return record;
}

std::vector<int> Serials(const std::vector<IncidentRecord>& records) {
    std::vector<int> serials;
    for (const IncidentRecord& record : records) serials.push_back(record.m_transacSN);
    return serials;
}

// Both folders are made before a test body builds a keeper. The backup folder on drive D lies
// under the root as D/KIV/Data, so no real drive is touched.
class HistoryKeepersTest : public ::testing::Test {
protected:
    HistoryKeepersTest() {
        fs::create_directories(root.Path() / "Data" / "Context");
        fs::create_directories(root.Path() / "D" / "KIV" / "Data");
        // The table holds a plain pointer to the member, so a test can change the dimension later
        // and keepers see the new value.
        mode.components[PARAM_COMP] = &parameters;
    }

    // Declared first, so the root is there before the other members and is removed after them.
    testsupport::TestRoot root;
    testsupport::FakeModeAccess mode;
    Parameters parameters;
};

}  // namespace

// A new file takes the dimension setting from 2 to 511, else 128; a later open keeps the file's own.
TEST_F(HistoryKeepersTest, NewFilesTakeTheDimensionSettingWithinItsBounds) {
    // The bounds and their outer neighbours. The 600 adds exceed even 511, so in each case the
    // oldest records must be overwritten.
    const std::pair<int, std::size_t> cases[] = {{1, 128}, {2, 2}, {511, 511}, {512, 128}, {0, 128}};
    for (const auto& [setting, expected] : cases) {
        SCOPED_TRACE(setting);
        // Both copies have to go, or the next keeper would find the size and records of the
        // previous case.
        fs::remove(root.Path() / "Data" / "Context" / "IncidentHistory.bin");
        fs::remove(root.Path() / "D" / "KIV" / "Data" / "IncidentHistory.bin");
        parameters.dimension = setting;
        {
            // The inner scope closes this keeper before the same pair is opened again.
            history::Keeper<IncidentRecord> keeper("IncidentHistory", IncidentDimension);
            for (int serial = 1; serial <= 600; ++serial) ASSERT_TRUE(keeper.Add(Incident(serial)));
        }
        // Seven lies within the bounds, so a reopen that wrongly used it would show as a different
        // record count.
        parameters.dimension = 7;  // only a missing file takes the setting
        history::Keeper<IncidentRecord> reopened("IncidentHistory", IncidentDimension);
        std::vector<IncidentRecord> records;
        reopened.GetAll(records);
        ASSERT_EQ(records.size(), expected);
        EXPECT_EQ(records.front().m_transacSN, 600);
        // The oldest kept serial follows from the size: 600 - 2 + 1 = 599 for two records, 473 for
        // 128 and 90 for 511.
        EXPECT_EQ(records.back().m_transacSN, static_cast<int>(600 - expected + 1));
    }
}

TEST_F(HistoryKeepersTest, WithoutParametersANewFileHolds128) {
    // Without the component the dimension callback has nothing to read; 130 adds then show the
    // default size by dropping two records.
    mode.components.erase(PARAM_COMP);
    history::Keeper<IncidentRecord> keeper("IncidentHistory", IncidentDimension);
    for (int serial = 1; serial <= 130; ++serial) ASSERT_TRUE(keeper.Add(Incident(serial)));
    std::vector<IncidentRecord> records;
    keeper.GetAll(records);
    EXPECT_EQ(records.size(), 128u);
}

TEST_F(HistoryKeepersTest, ReadsNewestFirstAndAResizeKeepsTheNewest) {
    parameters.dimension = 10;
    history::Keeper<IncidentRecord> keeper("IncidentHistory", IncidentDimension);
    for (int serial = 1; serial <= 3; ++serial) ASSERT_TRUE(keeper.Add(Incident(serial)));
    std::vector<IncidentRecord> records{Incident(99)};  // emptied first
    keeper.GetAll(records);
    EXPECT_EQ(Serials(records), (std::vector<int>{3, 2, 1}));

    // Shrinking from ten to two drops serial 1, the oldest.
    ASSERT_TRUE(keeper.Resize(2));
    keeper.GetAll(records);
    EXPECT_EQ(Serials(records), (std::vector<int>{3, 2}));
    ASSERT_TRUE(keeper.Resize(5));
    // Growing to five does not bring serial 1 back and adds no blank records: after this add three
    // are read, not five.
    ASSERT_TRUE(keeper.Add(Incident(4)));
    keeper.GetAll(records);
    EXPECT_EQ(Serials(records), (std::vector<int>{4, 3, 2}));
}

// A writer killed at any point of its adds leaves a pair that opens and reads
// as an unbroken run of its records, newest first.
TEST_F(HistoryKeepersTest, AWriterKilledDuringItsAddsLeavesAReadablePair) {
    parameters.dimension = 64;
    int ready[2];
    // The pipe lets the parent wait until the child has made 300 adds, by when the 64 places have
    // been filled more than four times.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // Built after the fork, so the parent shares no open keeper with the child.
        history::Keeper<TransactionHistoryRecord> keeper(
            "TransactionHistory", [](IParameters& p) { return static_cast<int>(p.Get_TFA_NbTransactionDisplay(0)); });
        // The loop has no end, so the child never returns into the test framework or removes the
        // root the parent still needs.
        for (int number = 1;; ++number) {
            TransactionHistoryRecord record;
            // A set mark tells a written record from a blank one when the pair is read back.
            record.recorded = 1;
            record.transactionNumber = number;
            keeper.Add(record);
            // Adding goes on after the signal, so the kill can fall at any point of an add. The
            // cast and the negation quiet the warning about an unused result.
            if (number == 300) (void)!write(ready[1], "r", 1);
        }
    }
    // With its own write end closed, the parent's read returns 0 instead of blocking if the child
    // dies early.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // SIGKILL cannot be caught, so no destructor of the child gets to tidy the files.
    kill(child, SIGKILL);
    int status = 0;
    // The wait makes sure that the child is gone before its pair is opened here.
    ASSERT_EQ(waitpid(child, &status, 0), child);

    // No dimension callback is given, as the existing pair brings its own size.
    history::Keeper<TransactionHistoryRecord> keeper("TransactionHistory", nullptr);
    std::vector<TransactionHistoryRecord> records;
    keeper.GetAll(records);
    // One record fewer than 64 is accepted, because the add cut short may already have given up
    // the oldest place.
    ASSERT_GE(records.size(), 63u);
    ASSERT_LE(records.size(), 64u);
    // The signal came after add 300 had returned, so at least that record must have survived.
    EXPECT_GE(records.front().transactionNumber, 300);
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(records[i].transactionNumber, records[i - 1].transactionNumber - 1) << i;
        EXPECT_EQ(records[i].recorded, 1);
    }
}

namespace {

// Answers for the alarm manager: alarm 1 of component 13 is the one that cannot cause an incident,
// and only component 17 has texts. For others the text call returns 5 and leaves the description
// alone.
class IncidentAlarms : public testsupport::NullAlarmComponent {
public:
    bool IsAlarmRuleFlagSet(std::int16_t component, std::int16_t alarm) override {
        return !(component == 13 && alarm == 1);
    }
    int GetAlarmHistoryTexts(std::int16_t component, std::int16_t alarm, bool english, std::string& description,
                             std::string&) override {
        if (component != 17) return 5;
        description = (english ? "jam " : "bourrage ") + std::to_string(alarm);
        return 0;
    }
};

// The data items are read by position: 0 component, 1 alarm, 2 state, where a non-zero state means
// raised.
CKIVEvent AlarmEvent(std::int16_t component, std::int16_t alarm, std::int32_t state) {
    CKIVEvent event(ALARM_COMP, ALARM_EVENT);
    event.AddShort(0, component);
    event.AddShort(1, alarm);
    event.AddLong(2, state);
    return event;
}

}  // namespace

// The first raised alarm that can cause an incident after the watch starts is the faulty alarm.
TEST_F(HistoryKeepersTest, TheIncidentKeeperWatchesTheAlarmsOfAPayment) {
    IncidentAlarms alarms;
    mode.components[ALARM_COMP] = &alarms;
    CIncidentHistoryProcessing keeper;
    std::int16_t component = -1;
    std::int16_t alarm = -1;
    // With nothing watched the call returns false and leaves the caller's component at -1.
    EXPECT_FALSE(keeper.GetIncidentAlarm(component, alarm));
    EXPECT_EQ(component, -1);

    keeper.Filter(AlarmEvent(17, 4, 1), nullptr);  // before the watch
    keeper.StartAlarmWatch();
    keeper.Filter(AlarmEvent(17, 2, 0), nullptr);  // cleared
    keeper.Filter(AlarmEvent(13, 1, 1), nullptr);  // cannot cause an incident
    // An event that lacks its state item must not count as a raised alarm.
    CKIVEvent missingState(ALARM_COMP, ALARM_EVENT);
    missingState.AddShort(0, 17);
    missingState.AddShort(1, 9);
    keeper.Filter(missingState, nullptr);
    EXPECT_FALSE(keeper.GetIncidentAlarm(component, alarm));
    keeper.Filter(AlarmEvent(17, 7, 1), nullptr);
    // This alarm could cause an incident too, but 17/7 came first and stays the answer, also after
    // the watch has stopped.
    keeper.Filter(AlarmEvent(13, 6, 1), nullptr);
    keeper.StopAlarmWatch();
    keeper.Filter(AlarmEvent(17, 8, 1), nullptr);
    ASSERT_TRUE(keeper.GetIncidentAlarm(component, alarm));
    EXPECT_EQ(component, 17);
    EXPECT_EQ(alarm, 7);

    IncidentRecord record;
    record.m_faultyAlarmSrc = component;
    record.m_faultyAlarmId = alarm;
    std::string text;
    EXPECT_EQ(keeper.GetAlarmLabel(record, text, true), 0);
    EXPECT_EQ(text, "jam 7");
    record.m_faultyAlarmSrc = 0;
    // The code 5 of the alarm manager comes through to the caller.
    EXPECT_EQ(keeper.GetAlarmLabel(record, text, false), 5);

    keeper.StartAlarmWatch();  // a new payment empties the list
    EXPECT_FALSE(keeper.GetIncidentAlarm(component, alarm));
    keeper.AddIncident(record, nullptr);
    std::vector<IncidentRecord> records;
    keeper.GetAll(records);
    ASSERT_EQ(records.size(), 1u);
}

// The three keepers' files lie in both context folders under their own names.
TEST_F(HistoryKeepersTest, EachKeeperWritesItsPairUnderItsName) {
    parameters.dimension = 5;
    CHistories histories;
    histories.Transactions().AddTransaction(TransactionHistoryRecord{}, nullptr);
    histories.Events().AddEvent(EventHistoryRecord{}, nullptr);
    for (const char* name : {"TransactionHistory.bin", "EventHistory.bin"}) {
        EXPECT_TRUE(fs::exists(root.Path() / "Data" / "Context" / name)) << name;
        EXPECT_TRUE(fs::exists(root.Path() / "D" / "KIV" / "Data" / name)) << name;
    }
    std::vector<EventHistoryRecord> events;
    histories.Events().GetAll(events);
    EXPECT_EQ(events.size(), 1u);
    histories.Events().Resize(1, nullptr);
}

// The checkout keeper: its pair under its name, newest first, its resize, and the
// user-interface bridge's reading of it.
TEST_F(HistoryKeepersTest, TheCheckoutKeeperKeepsItsRecordsNewestFirst) {
    parameters.dimension = 5;
    CCheckoutHistoryProcessing keeper;
    // The same keeper seen through the interface, whose GetAll fills a list; the keeper's own is
    // used with a vector below.
    const ICheckoutHistory& bridgeView = keeper;
    for (std::uint32_t time = 1; time <= 3; ++time) {
        CheckoutHistoryRecord record;
        record.m_checkoutTime = time;
        // Agents 41 to 43 follow the times, so the front record must pair time 3 with agent 43.
        record.m_agentId = 40 + static_cast<int>(time);
        keeper.Add(record);
    }
    for (const char* folder : {"Data/Context", "D/KIV/Data"})
        EXPECT_TRUE(fs::exists(root.Path() / folder / "CheckoutHistory.bin")) << folder;
    std::list<CheckoutHistoryRecord> records;
    bridgeView.GetAll(records);
    std::vector<std::uint32_t> times;
    for (const CheckoutHistoryRecord& record : records) times.push_back(record.m_checkoutTime);
    EXPECT_EQ(times, (std::vector<std::uint32_t>{3, 2, 1}));
    EXPECT_EQ(records.front().m_agentId, 43);
    keeper.Resize(2, nullptr);
    std::vector<CheckoutHistoryRecord> kept;
    keeper.GetAll(kept);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.back().m_checkoutTime, 2u);
}

namespace {

// The set of keepers opens each history in the folders it is given, and two sets are independent.
TEST_F(HistoryKeepersTest, TheKeepersOfASetOpenInItsFolders) {
    parameters.dimension = 5;
    fs::create_directories(root.Path() / "Site" / "Context");
    fs::create_directories(root.Path() / "Site" / "Backup");
    // The normal folder comes first, then the backup. Both are relative and resolve below the test
    // root.
    CHistories histories(history::Folders{"..\\Site\\Context", "..\\Site\\Backup"});
    histories.Transactions().AddTransaction(TransactionHistoryRecord{}, nullptr);
    histories.Incidents().AddIncident(Incident(1), nullptr);
    histories.BankNotes().Add(BNAHistoryRecord{}, nullptr);
    histories.Events().AddEvent(EventHistoryRecord{}, nullptr);
    histories.Checkouts().Add(CheckoutHistoryRecord{});
    for (const char* name : {"TransactionHistory.bin", "IncidentHistory.bin", "BNAHistory.bin", "EventHistory.bin",
                             "CheckoutHistory.bin"}) {
        EXPECT_TRUE(fs::exists(root.Path() / "Site" / "Context" / name)) << name;
        EXPECT_TRUE(fs::exists(root.Path() / "Site" / "Backup" / name)) << name;
        EXPECT_FALSE(fs::exists(root.Path() / "Data" / "Context" / name)) << name;
    }
    // A default set opens the usual folders, so the incident stored under Site must not appear in
    // it.
    CHistories elsewhere;
    std::vector<IncidentRecord> records;
    elsewhere.Incidents().GetAll(records);
    EXPECT_TRUE(records.empty());
    histories.Incidents().GetAll(records);
    EXPECT_EQ(records.size(), 1u);
}

}  // namespace
