// The automatons' handler tables, their dispatch and their timers.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTable.h"
#include "Appli/src/automaton/AutomatonTimers.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "kivtools/CTimerManager.h"
#include "platform/Clock.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/support/TestRoot.h"

namespace {

using saletest::TraceRecorder;

// A small automaton of four states: 0 idle, 1 and 2 chained, 3 without entry.
class TestAutomaton : public ISubAutomaton {
public:
    // Size of the handler table. The valid states are 0 to 3, which is why the tests use 4 and -1
    // as states outside it.
    static constexpr int kStates = 4;
    // The style is kept by reference, so the object passed in must outlive the automaton. State 3
    // gets no SetEntry on purpose: it lies inside the table but cannot be entered, which the
    // missing-entry test relies on.
    explicit TestAutomaton(const AutomatonDispatchStyle& style) : m_style(style) {
        m_table.SetSource(KIVMMI_COMP, &TestAutomaton::TreatAllMMIAll);
        m_table.SetAllStates(SELF_COMP, TIMER_EVENT, &TestAutomaton::TreatTimer);
        m_table.SetEntry(1, &TestAutomaton::Entry1);
        m_table.SetEntry(2, &TestAutomaton::Entry2);
        m_table.SetEntry(0, &TestAutomaton::Entry0);
    }
    int Activate() override { return AUTOMATON_OK; }
    // The table works directly on the public states member: a handler leaves the wanted state in
    // states.next, and Dispatch acts on it when the handler returns AUTOMATON_NEXT_STATE. The
    // trace and the Name function are passed along for the lines the style writes.
    int ForwardEvent(const CKIVEvent& event) override {
        return m_table.Dispatch(*this, event, states, m_style, &trace, &Name);
    }
    bool IsActiveTransaction() override { return states.current != 0; }
    int SetNewMode(EMode) override { return AUTOMATON_OK; }

    // The name shows up just in the styles whose lines read State[0][IDLE]; the sales and
    // maintenance lines print the bare number.
    static const char* Name(int state) { return state == 0 ? "IDLE" : "BUSY"; }

    // The event steers the handler: its user type becomes the next state and its status becomes
    // the result. An event with user type 1 and status 77 therefore asks for state 1 to be
    // entered, while status 5 gives back 5 and enters nothing.
    int TreatAllMMIAll(const CKIVEvent& event) {
        calls.push_back("handler");
        states.next = event.GetUserType();
        return event.GetStatus();
    }
    int TreatTimer(const CKIVEvent&) {
        calls.push_back("timer");
        return AUTOMATON_OK;
    }
    int Entry0() {
        calls.push_back("entry0");
        states.current = states.next = 0;
        return AUTOMATON_OK;
    }
    // Makes the second link of the chain. The first assignment sets next to 1 as well, so next
    // must be set to 2 after it; the result then makes Dispatch go on to Entry2 within the same
    // call.
    int Entry1() {
        calls.push_back("entry1");
        states.current = states.next = 1;
        states.next = 2;
        return AUTOMATON_NEXT_STATE;
    }
    // Ends the chain: next equals current and the result 0 asks for no further state.
    int Entry2() {
        calls.push_back("entry2");
        states.current = states.next = 2;
        return 0;
    }

    AutomatonStates states;
    TraceRecorder trace;
    std::vector<std::string> calls;

private:
    const AutomatonDispatchStyle& m_style;
    CAutomatonTable<TestAutomaton, kStates> m_table;
};

// The type is a plain int so that the tests can also build events whose type lies outside the
// table, such as 9 or -1.
CKIVEvent Event(std::uint32_t source, int type, std::int16_t userType = 0, std::int16_t status = 0) {
    CKIVEvent event(source, static_cast<EEventType>(type));
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

TEST(AutomatonTableTest, AChainOfTwoEntriesRunsInOrderInOneDispatch) {
    TestAutomaton automaton(kSalesDispatch);
    // The handler returns 77 with next 1, Entry1 returns 77 with next 2, and Entry2 returns 0. The
    // result of the last link is what the caller gets, not the handler's 77.
    EXPECT_EQ(automaton.ForwardEvent(Event(KIVMMI_COMP, AUTO_EVENT, 1, AUTOMATON_NEXT_STATE)), 0);
    EXPECT_EQ(automaton.calls, (std::vector<std::string>{"handler", "entry1", "entry2"}));
    EXPECT_EQ(automaton.states.current, 2);
    // The start line shows State[0] although the automaton ends in state 2, as it describes the
    // state in which the event arrived.
    EXPECT_TRUE(
        automaton.trace.Has(4, "ForwardEvent - [ S A ] - START - State[0] eSrc[25] eUserType[1] eStatus[77] eType[1]"));
}

TEST(AutomatonTableTest, AMissingEntryStopsWith77AndKeepsTheState) {
    for (const AutomatonDispatchStyle* style : {&kApplicationDispatch, &kSalesDispatch, &kMaintenanceDispatch}) {
        TestAutomaton automaton(*style);
        for (int next : {3, 4, -1}) {  // no entry, and next states out of range
            // The handler's 77 comes back unchanged when no entry can run. Because the current
            // state stays 0, the same automaton can serve all three values in turn.
            EXPECT_EQ(automaton.ForwardEvent(Event(KIVMMI_COMP, AUTO_EVENT, static_cast<std::int16_t>(next), 77)), 77);
            EXPECT_EQ(automaton.states.current, 0);
        }
        // The expected line is built from the tag, so a style with a null tag is left out of this
        // check. State[3] in that line is the state asked for; the current one is still 0.
        if (style->tag != nullptr) {
            EXPECT_TRUE(
                automaton.trace.Has(2, std::string("ForwardEvent - ") + style->tag +
                                           " - No handler - State[3] eSrc[25] eUserType[3] eStatus[77] eType[1]"));
        }
    }
}

TEST(AutomatonTableTest, HandlerResultsOtherThan77RunNoEntry) {
    TestAutomaton automaton(kSalesDispatch);
    // The handler does set next to 1 here, but its result is 5 and not 77, so Entry1 must not run
    // and the 5 is passed through.
    EXPECT_EQ(automaton.ForwardEvent(Event(KIVMMI_COMP, RETURN_EVENT, 1, 5)), 5);
    EXPECT_EQ(automaton.calls, (std::vector<std::string>{"handler"}));
}

TEST(AutomatonTableTest, OutOfRangeSourceTypeOrStateIsAnEmptyCellForEveryMember) {
    // One row for each dispatch style: the trace level and the wording of the line written when no
    // handler is found.
    struct Member {
        const AutomatonDispatchStyle* style;
        int level;
        std::string line;  // for source 34, type 1, state 0
    };
    // "State[0]" is eight characters long, so substr(8) drops it and leaves the text from "
    // eSrc[34]" on. The rows that print a state name put "State[0][IDLE]" in front of that rest.
    const std::string fields = "State[0] eSrc[34] eUserType[0] eStatus[0] eType[1]";
    const std::vector<Member> members = {
        {&kApplicationDispatch, 3, "In ProcessEvent(), event not understood (state='0', srcId='34', evtType='1')"},
        {&kSalesDispatch, 1, "ForwardEvent - [ S A ] - FAILED to process - " + fields},
        {&kMaintenanceDispatch, 1, "ForwardEvent - FAILED to process - " + fields},
        {&kPaymentDispatch, 1, "ForwardEvent - [ P M ] - FAILED to process - State[0][IDLE]" + fields.substr(8)},
        {&kCashPaymentDispatch, 1, "ForwardEvent - [ F P ] - FAILED to process - State[0][IDLE]" + fields.substr(8)},
        {&kAddValueCashPaymentDispatch, 1,
         "ForwardEvent - [ A F P ] - FAILED to process - State[0][IDLE]" + fields.substr(8)},
        {&kSaleDispatch, 1, "ForwardEvent - [SOTOM] - FAILED to process - State[0][IDLE]" + fields.substr(8)},
    };
    for (const Member& member : members) {
        TestAutomaton automaton(*member.style);
        EXPECT_EQ(automaton.ForwardEvent(Event(34, AUTO_EVENT)), 0);
        // KIVMMI_COMP is 25, so this source is 0x10019. Its low 16 bits match a registered source,
        // and a table that cut the number to 16 bits would take it for a known one.
        EXPECT_EQ(automaton.ForwardEvent(Event(0x10000u | KIVMMI_COMP, 9)), 0);  // type 9
        // The source is known here and the type alone is out of range; a negative type must not
        // become an index in front of the table.
        EXPECT_EQ(automaton.ForwardEvent(Event(KIVMMI_COMP, -1)), 0);
        // The state is written directly, because a dispatch that finds no entry keeps the current
        // state and would not lead here.
        automaton.states.current = 4;  // a state beyond the table
        EXPECT_EQ(automaton.ForwardEvent(Event(KIVMMI_COMP, AUTO_EVENT)), 0);
        automaton.states.current = -1;
        EXPECT_EQ(automaton.ForwardEvent(Event(KIVMMI_COMP, AUTO_EVENT)), 0);
        // None of the five events may reach a handler. The line checked next belongs to the first
        // of them, the one from source 34.
        EXPECT_TRUE(automaton.calls.empty());
        EXPECT_TRUE(automaton.trace.Has(member.level, member.line)) << member.line;
    }
}

TEST(AutomatonTableTest, ServitudeEventsWithoutHandlerAreDroppedSilentlyExceptByMaintenance) {
    // TestAutomaton registers nothing for SERVITUDE_COMP, so both automatons meet an empty cell
    // and return 0. The styles differ just in whether a failure line follows the start line.
    TestAutomaton sales(kSalesDispatch);
    EXPECT_EQ(sales.ForwardEvent(Event(SERVITUDE_COMP, AUTO_EVENT)), 0);
    EXPECT_EQ(sales.trace.lines.size(), 1u);  // the start line only
    TestAutomaton maintenance(kMaintenanceDispatch);
    EXPECT_EQ(maintenance.ForwardEvent(Event(SERVITUDE_COMP, AUTO_EVENT)), 0);
    EXPECT_TRUE(maintenance.trace.Has(
        1, "ForwardEvent - FAILED to process - State[0] eSrc[12] eUserType[0] eStatus[0] eType[1]"));
}

TEST(AutomatonTableTest, UnimplementedStartOperationsAnswerFailed) {
    TestAutomaton automaton(kSalesDispatch);
    // TestAutomaton overrides none of these operations, so the calls end in the defaults inherited
    // from ISubAutomaton.
    ISubAutomaton& sub = automaton;
    EXPECT_EQ(sub.StartPayment(), 5);
    EXPECT_EQ(sub.StartSelection(), 5);
    EXPECT_EQ(sub.StartPreSalesSelection(), 5);
    EXPECT_EQ(sub.StartRefundDeposit(), 5);
    EXPECT_EQ(sub.UpdateTagOnDoorOpened(), 5);
}

// The application component as the timers see it: it keeps the expiries it is handed.
class TimerSink : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    // Expiries may come in on another thread than the test's, so the queue is touched only under
    // the mutex.
    int OnEvent(const CKIVEvent& event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        return 0;
    }
    // The next expiry handed over, waited for on the condition.
    bool Take(CKIVEvent& event) {
        // The predicate takes and releases the mutex on each check, and it is taken again to
        // remove the event. The queue cannot become empty in between, because Take is the one
        // place that removes events and the test thread is its caller.
        if (!testsupport::WaitFor(
                [&] {
                    std::lock_guard lock(m_mutex);
                    return !m_events.empty();
                },
                std::chrono::seconds(10))) {
            return false;
        }
        std::lock_guard lock(m_mutex);
        event = m_events.front();
        m_events.pop_front();
        return true;
    }

private:
    std::mutex m_mutex;
    std::deque<CKIVEvent> m_events;
};

class AutomatonTimersTest : public ::testing::Test {
protected:
    // The clock offset outlives a single test, so it is taken back here; otherwise the next test
    // would start 200 or more seconds ahead.
    void TearDown() override { platform::ResetClockOffsets(); }
    // Moves the programs' clock past every armed delay and wakes the timer manager.
    static void PassTime() {
        // The longest delay armed in these tests is 150000 ms, or 150 s, so a step of 200 s is
        // past it. A test that arms a longer delay needs a larger step.
        platform::ShiftBy(std::chrono::seconds(200));
        ASSERT_EQ(CTimerManager::ShiftAllTimers(0), 0);
    }
    // Declared before the timers, which take its address: members are destroyed in reverse order,
    // so the sink outlives them.
    TimerSink sink;
    CAutomatonTimers timers{&sink};
    TraceRecorder trace;
};

TEST_F(AutomatonTimersTest, SharedIdsReachOnlyTheAutomatonThatArmed) {
    timers.SetTrace(&trace);
    // Two owners share id 3 and two share id 11, but just one of each pair is armed below. An
    // expiry matched by id alone could be credited to the wrong owner.
    CAutomatonTimer& application3 = timers.Get(TIMER_OWNER_APPLICATION, 3);
    CAutomatonTimer& sales3 = timers.Get(TIMER_OWNER_SALES, 3);
    CAutomatonTimer& token11 = timers.Get(TIMER_OWNER_TOKEN_SALE, 11);
    CAutomatonTimer& addValue11 = timers.Get(TIMER_OWNER_ADDVALUE_SALE, 11);
    // Asking twice for the same owner and id must give the same timer object, as callers keep the
    // reference.
    EXPECT_EQ(&timers.Get(TIMER_OWNER_SALES, 3), &sales3);
    (void)sales3;
    (void)addValue11;
    ASSERT_EQ(application3.Arm(100000), 0);
    ASSERT_EQ(token11.Arm(150000), 0);
    PassTime();

    std::vector<std::pair<EAutomatonTimerOwner, int>> delivered;
    for (int i = 0; i < 2; ++i) {
        CKIVEvent expiry;
        ASSERT_TRUE(sink.Take(expiry));
        EXPECT_EQ(expiry.GetSource(), SELF_COMP);
        EXPECT_EQ(expiry.GetType(), TIMER_EVENT);
        EAutomatonTimerOwner owner{};
        // Route decides whether the expiry still counts and, when it does, writes the owner; the
        // event's user type carries the timer id.
        ASSERT_EQ(timers.Route(expiry, owner), CAutomatonTimers::ERoute::Deliver);
        delivered.emplace_back(owner, expiry.GetUserType());
    }
    // The order follows the delays: 100 s for the application before 150 s for the token sale.
    EXPECT_EQ(delivered, (std::vector<std::pair<EAutomatonTimerOwner, int>>{{TIMER_OWNER_APPLICATION, 3},
                                                                            {TIMER_OWNER_TOKEN_SALE, 11}}));
    EXPECT_TRUE(trace.lines.empty());
}

TEST_F(AutomatonTimersTest, ExpiriesOfADisarmedOrReArmedTimerAreDropped) {
    timers.SetTrace(&trace);
    CAutomatonTimer& sales3 = timers.Get(TIMER_OWNER_SALES, 3);
    ASSERT_EQ(sales3.Arm(100000), 0);
    PassTime();
    CKIVEvent first;
    // The expiry is out of the queue but not yet routed, which leaves room for the timer to be
    // armed again in between.
    ASSERT_TRUE(sink.Take(first));
    // Re-armed before the expiry was processed: the old expiry is stale.
    ASSERT_EQ(sales3.Arm(100000), 0);
    EAutomatonTimerOwner owner{};
    // The expiry belongs to arming 1 while the timer is now at its second arming, so the numbers
    // no longer match. The trace line names the old arming.
    EXPECT_EQ(timers.Route(first, owner), CAutomatonTimers::ERoute::Stale);
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0].second, "Timer - stale expiry dropped - Owner[2] Id[3] Arming[1]");

    PassTime();
    CKIVEvent second;
    ASSERT_TRUE(sink.Take(second));
    EXPECT_EQ(timers.Route(second, owner), CAutomatonTimers::ERoute::Deliver);
    EXPECT_EQ(owner, TIMER_OWNER_SALES);
    EXPECT_EQ(timers.Route(second, owner), CAutomatonTimers::ERoute::Stale);  // a one-shot expires once

    ASSERT_EQ(sales3.Arm(100000), 0);
    PassTime();
    CKIVEvent third;
    ASSERT_TRUE(sink.Take(third));
    (void)sales3.Disarm();
    // Disarming cannot call back an expiry that was already handed over, so Route has to reject
    // it.
    EXPECT_EQ(timers.Route(third, owner), CAutomatonTimers::ERoute::Stale);
}

TEST_F(AutomatonTimersTest, PlainTimerEventsAreTheApplicationsOwn) {
    EAutomatonTimerOwner owner{};
    // The user type 3 equals an automaton timer id, but this event was built by hand and not by an
    // armed timer, so the id alone must not make it an automaton's.
    EXPECT_EQ(timers.Route(Event(SELF_COMP, TIMER_EVENT, 3), owner), CAutomatonTimers::ERoute::NotAutomatonTimer);
    EXPECT_EQ(timers.Route(Event(KIVMMI_COMP, AUTO_EVENT), owner), CAutomatonTimers::ERoute::NotAutomatonTimer);
}

}  // namespace
