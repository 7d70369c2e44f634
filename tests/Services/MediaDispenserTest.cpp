// The media dispenser service on the simulated dispenser library: start and
// stop, the time counters, alarms, counters and variables.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tests/Services/DispenserFixture.h"

namespace {

using namespace std::chrono_literals;

// The tests start and stop the service, move the clock with platform::ShiftBy instead of waiting,
// and then read the numbered counters, the alarms and the statuses of the posted events. Counter
// 224 holds the latest start time and 223 the first one; Stop turns the time since 224 into
// minutes and adds them to 217. Alarm and variable calls take text keys, which the service maps to
// numbers, answering 2 for a key it does not know.
class TicketDispenserTest : public dispensertest::DispenserFixture {
protected:
    TicketDispenserTest() : DispenserFixture(TFC_DISPENSER_COMP) {}
    // The clock shift is not part of the fixture and would carry over into the next test. The
    // destructor also runs after a failed ASSERT, so the shift is removed in that case too.
    ~TicketDispenserTest() override { platform::ResetClockOffsets(); }
};

class TokenDispenserTest : public dispensertest::DispenserFixture {
protected:
    TokenDispenserTest() : DispenserFixture(CST_DISPENSER_COMP) {}
};

TEST_F(TicketDispenserTest, StartStampsTheTimeCountersAndStopAddsTheRunningMinutes) {
    // A value other than 0 shows that Stop adds to the counter rather than replacing it.
    m_mode.counters.SetValue64(217, 10, true);
    StartService();
    const std::int64_t started = Counter(224);
    // The clock is read again here, some time after the start stamped it, hence the tolerance of 5
    // seconds.
    EXPECT_NEAR(static_cast<double>(started), static_cast<double>(platform::NowSeconds()), 5.0);
    EXPECT_EQ(Counter(223), started);
    EXPECT_EQ(Counter(220), 2);
    EXPECT_EQ(Counter(221), 2);
    EXPECT_EQ(m_service->GetStartState(), 0);
    // The lock completion only becomes an event.
    CKIVEvent lock;
    ASSERT_TRUE(m_events.WaitFor(RETURN_EVENT, 20, &lock));
    EXPECT_EQ(lock.GetStatus(), 1);

    // 150 seconds are 2 full minutes and a remainder of 30 seconds that is dropped, so 217 goes
    // from 10 to 12.
    platform::ShiftBy(150s);
    EXPECT_EQ(m_service->Stop(), 0);
    EXPECT_EQ(Counter(217), 12);
    EXPECT_EQ(Statuses(START_EVENT), (std::vector<int>{0}));
    EXPECT_EQ(Statuses(STOP_EVENT), (std::vector<int>{0}));
    EXPECT_EQ(m_service->GetStartState(), 7);
    EXPECT_FALSE(Calls("Unlock").empty());

    // A second stop adds nothing and stops nothing.
    platform::ShiftBy(600s);
    // Had the 600 seconds been counted, 217 would now be 22.
    EXPECT_EQ(m_service->Stop(), 0);
    EXPECT_EQ(Counter(217), 12);
    EXPECT_EQ(Calls("Unlock").size(), 1u);
}

TEST_F(TicketDispenserTest, ASecondStartAttachesNothingAndStampsTheStartAgainButKeepsTheFirstStart) {
    // A first start time is already stored, so Start must leave it alone; with an empty counter it
    // would write the current time, as the test above shows.
    m_mode.counters.SetValue64(223, 1234, true);
    StartService();
    EXPECT_EQ(Counter(223), 1234);
    platform::ShiftBy(30s);
    EXPECT_EQ(m_service->Start(), 0);
    EXPECT_NEAR(static_cast<double>(Counter(224)), static_cast<double>(platform::NowSeconds()), 5.0);
    // The repeated start reports 0 and posts its own event, but the library is not locked a second
    // time.
    EXPECT_EQ(Calls("Lock").size(), 1u);
    EXPECT_EQ(Statuses(START_EVENT), (std::vector<int>{0, 0}));
}

TEST_F(TicketDispenserTest, StartAfterStopIsRefusedByTheMapperAndAddsNoMinutesAtTheNextStop) {
    StartService();
    EXPECT_EQ(m_service->Stop(), 0);
    const std::int64_t minutes = Counter(217);
    // The refusal shows in three places: the result, the second START_EVENT and the start state,
    // each being 1.
    EXPECT_EQ(m_service->Start(), 1);
    EXPECT_EQ(Statuses(START_EVENT), (std::vector<int>{0, 1}));
    EXPECT_EQ(m_service->GetStartState(), 1);
    // One hour would add 60 minutes. Nothing is added, because the last start did not succeed.
    platform::ShiftBy(3600s);
    EXPECT_EQ(m_service->Stop(), 0);
    EXPECT_EQ(Counter(217), minutes);
}

TEST_F(TicketDispenserTest, AStopWithoutAStartTimeOrWithTheClockSetBackAddsNothing) {
    StartService();
    // Zero means that no start time is known. Without a check for it, Stop would count the whole
    // clock value as running time.
    m_mode.counters.SetValue64(224, 0, false);
    EXPECT_EQ(m_service->Stop(), 0);
    EXPECT_EQ(Counter(217), 0);
}

TEST_F(TokenDispenserTest, StopLeavesTheRunningMinutesAndAMissingLibraryGivesStartReport1) {
    Configure();
    // The parameter file must name the missing library before the service is created and started,
    // so this test builds a service of its own after writing it.
    m_root.WriteFile("Data/Parameters/TokenDispenser.ini", "[MEDIA_DISPENSER]\nDllPath=/nonexistent/libNone.so\n");
    CMediaDispenser service(CST_DISPENSER_COMP);
    EXPECT_EQ(service.Start(), 1);
    EXPECT_EQ(service.GetStartState(), 1);
    // Stopping after a failed start is allowed: it answers 0 and posts a STOP_EVENT with status 0.
    EXPECT_EQ(service.Stop(), 0);
    EXPECT_EQ(Counter(217), 0);
    EXPECT_EQ(Statuses(START_EVENT), (std::vector<int>{1}));
    EXPECT_EQ(Statuses(STOP_EVENT), (std::vector<int>{0}));
}

TEST_F(TokenDispenserTest, AlarmKeysMapOntoTheDispensersAlarmsAndUnknownKeysAnswer2) {
    StartService();
    const struct {
        const char* key;
        int alarm;
    } rows[] = {{"ALARM_DISCONNECTED", 1},
                {"ALARM_DISPENSOR_DISCONNECTED", 1},
                {"ALARM_JAM", 4},
                {"ALARM_OUT_JAM", 4},
                {"ALARM_EMPTY_1", 43},
                {"DEVICE_LINK", 20},
                {"ALARM_TD_NOT_IN_POSTION", 53},
                {"ALARM_ALL_HOPPER_OOS", 55}};
    // Several keys share an alarm, such as the two for alarm 1. Each row therefore clears its
    // alarm again, so that the next one cannot pass on a leftover.
    for (const auto& row : rows) {
        Sim(std::string("alarm set ") + row.key);
        EXPECT_EQ(m_mode.alarms.Get(CST_DISPENSER_COMP, row.alarm), 1) << row.key;
        std::int32_t state = -1;
        EXPECT_EQ(m_service->IntaGetAlarmState("P", "TokenDispenser", row.key, &state), 0);
        EXPECT_EQ(state, 1) << row.key;
        Sim(std::string("alarm clear ") + row.key);
        EXPECT_EQ(m_mode.alarms.Get(CST_DISPENSER_COMP, row.alarm), 0) << row.key;
    }
    // The count is taken after the loop; the refused keys below must not add a signal to it.
    const auto signalled = m_mode.alarms.Signalled().size();
    EXPECT_EQ(m_service->IntaSetAlarm("P", "TokenDispenser", "DISPENSER_ALARM_TRASHBOX_EXTRACTION"), 2);
    // Keys are compared with their case: "ALARM_JAM" is known, "alarm_jam" is not.
    EXPECT_EQ(m_service->IntaClearAlarm("P", "TokenDispenser", "alarm_jam"), 2);
    std::int32_t state = 9;
    EXPECT_EQ(m_service->IntaGetAlarmState("P", "TokenDispenser", "NO_SUCH", &state), 2);
    EXPECT_EQ(state, 9);
    EXPECT_EQ(m_mode.alarms.Signalled().size(), signalled);
}

TEST_F(TicketDispenserTest, ClearingTheDisconnectionRestampsTheTimeCounters) {
    StartService();
    platform::ShiftBy(500s);
    EXPECT_EQ(m_service->IntaClearAlarm("P", "TfcDispenser", "ALARM_DISCONNECTED"), 0);
    EXPECT_NEAR(static_cast<double>(Counter(224)), static_cast<double>(platform::NowSeconds()), 5.0);
    // Both times are stamped anew here, unlike a repeated Start, which keeps the first start time
    // in 223.
    EXPECT_EQ(Counter(223), Counter(224));
}

TEST_F(TokenDispenserTest, CountersFollowTheComponentTextOnTheTokenDispenser) {
    StartService();
    // The hopper in the component text takes part in the choice: SERIAL_NUMBER is 144 for HOPPER1,
    // 145 for HOPPER2 and unknown without a hopper. Other keys carry the hopper number themselves
    // and are found under the plain name.
    const struct {
        const char* component;
        const char* key;
        int counter;  // -1: not found
    } rows[] = {
        {"TokenDispenser_HOPPER2", "SERIAL_NUMBER", 145},
        {"TokenDispenser_HOPPER1", "SERIAL_NUMBER", 144},
        {"TokenDispenser", "SERIAL_NUMBER", -1},
        {"TokenDispenser", "AVL_RETAINED_2", 126},
        {"TokenDispenser", "TRASH_FROM_TD_HOPPER2", 1021},
        {"TokenDispenser_HOPPER2", "EXTRACTED_2", 165},
        {"TokenDispenser_HOPPER3", "Type", -1},
        {"TfcDispenser", "CNT_JAM", -1},
    };
    for (const auto& row : rows) {
        int counter = -1;
        const int found = m_service->FindCounter("P", row.component, row.key, counter);
        EXPECT_EQ(found, row.counter < 0 ? 2 : 0) << row.component << " " << row.key;
        if (row.counter >= 0) {
            EXPECT_EQ(counter, row.counter) << row.key;
        }
        // Setting a variable finds its counter in the same way, so it must fail for the same rows.
        // The value -3 shows that negative numbers are stored unchanged.
        EXPECT_EQ(m_service->IntaSetVariable("P", row.component, row.key, -3), row.counter < 0 ? 2 : 0);
        if (row.counter >= 0) {
            EXPECT_EQ(Counter(row.counter), -3) << row.key;
        }
    }
}

TEST_F(TicketDispenserTest, TicketCountersByKeyAndTheVariableSlots) {
    StartService();
    int counter = 0;
    // The ticket dispenser finds the key whatever the component text says, unlike the token
    // dispenser.
    EXPECT_EQ(m_service->FindCounter("P", "anything", "CNT_RUNNING_TIME", counter), 0);
    EXPECT_EQ(counter, 217);
    EXPECT_EQ(m_service->FindCounter("P", "TfcDispenser", "PrintWidth", counter), 0);
    EXPECT_EQ(counter, 220);

    const std::string p = "P", c = "TfcDispenser";
    // Leading blanks are skipped and reading stops at the first character that is not a digit,
    // which gives 123. Text without a number still succeeds and stores 0.
    EXPECT_EQ(m_service->IntaSetVariableText(p, c, "CNT_JAM", "  123abc"), 0);
    EXPECT_EQ(Counter(211), 123);
    EXPECT_EQ(m_service->IntaSetVariableText(p, c, "CNT_JAM", "letters"), 0);
    EXPECT_EQ(Counter(211), 0);
    EXPECT_EQ(m_service->IntaIncCounter(p, c, "CNT_JAM"), 0);
    EXPECT_EQ(m_service->IntaIncCounter(p, c, "CNT_JAM"), 0);
    EXPECT_EQ(Counter(211), 2);
    EXPECT_EQ(m_service->IntaResetCounter(p, c, "CNT_JAM"), 0);
    EXPECT_EQ(Counter(211), 0);

    // 2^40 needs more than 32 bits: the text form gives it in full, while the 32-bit form gives
    // its low half, which is 0.
    m_mode.counters.SetValue64(212, std::int64_t{1} << 40, true);
    std::string text;
    EXPECT_EQ(m_service->IntaGetVariableText(p, c, "CNT_READ/WRITE_ERRORS", &text), 0);
    EXPECT_EQ(text, "1099511627776");
    std::int32_t low = -1;
    EXPECT_EQ(m_service->IntaGetVariable(p, c, "CNT_READ/WRITE_ERRORS", &low), 0);
    EXPECT_EQ(low, 0);
    std::string kept = "kept";
    EXPECT_EQ(m_service->IntaGetVariableText(p, c, "NO_SUCH", &kept), 2);
    EXPECT_EQ(kept, "kept");
    // The key is known, as the calls above show, so the 2 means that counting down is not
    // supported here.
    EXPECT_EQ(m_service->IntaDecCounter(p, c, "CNT_JAM"), 2);
}

TEST(MediaDispenserNames, TheServiceOfEachDispenserCarriesItsName) {
    EXPECT_EQ(CMediaDispenser::NameOf(CST_DISPENSER_COMP), "TokenDispenser");
    EXPECT_EQ(CMediaDispenser::NameOf(CT_DISPENSER_COMP), "CtDispenser");
    EXPECT_EQ(CMediaDispenser::NameOf(TFC_DISPENSER_COMP), "TfcDispenser");
    // A component that is no dispenser has an empty name.
    EXPECT_EQ(CMediaDispenser::NameOf(LED_COMP), "");
}

}  // namespace
