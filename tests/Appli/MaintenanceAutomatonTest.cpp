// The maintenance automaton's table, dispatch and deferred transitions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "Appli/src/application/CApplication.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "kivtools/CTrace.h"
#include "SaleTestSupport.h"
#include "tests/support/ApplicationNeighbourFakes.h"
#include "tests/support/FakeMaintenanceMmi.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/RecordingCentralProxy.h"
#include "tests/support/TestRoot.h"

namespace {

using saletest::TraceRecorder;

// Builds the bare event the tests dispatch: a source, a type and a user type, with no data
// attached. The other event helpers start from it, and a test that passes its result directly is
// also checking what happens without a record.
CKIVEvent Event(EComponentId source, EEventType type, std::int16_t userType = 0) {
    CKIVEvent event(source, type);
    event.SetUserType(userType);
    return event;
}

// A token dispenser container event whose record names the hopper.
CKIVEvent ContainerEvent(std::int16_t userType, std::int32_t hopper, std::size_t recordSize = 100) {
    CKIVEvent event = Event(CST_DISPENSER_COMP, AUTO_EVENT, userType);
    // The hopper index sits at byte 80 of the record, so a reader needs at least 84 bytes. With
    // recordSize 40 the index is still written here but falls outside the part handed to AddData.
    // recordSize must not exceed the 100 bytes of this buffer.
    std::uint8_t record[100] = {};
    std::memcpy(record + 80, &hopper, sizeof hopper);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
    // cannot be used in a function that returns an event.
    EXPECT_EQ(event.AddData(23, record, recordSize), 0);
    return event;
}

// Searches for a fragment at exactly the given level, for lines whose remaining text the test does
// not want to fix. The same text at another level does not count.
bool HasText(const TraceRecorder& trace, int level, const std::string& part) {
    for (const auto& [l, t] : trace.lines)
        if (l == level && t.find(part) != std::string::npos) return true;
    return false;
}

// An agent logged on.
class OpenSession : public IAgentSessionState {
public:
    bool IsAgentSessionOpen() override { return true; }
    bool IsResumingAgentSession() override { return false; }
};

// An agent allowed to handle the dispensers' containers (function 201).
void AllowContainers(CMaintenanceAutomaton& automaton, IAgentSessionState& session) {
    // The automaton keeps the address and asks the session again at each check, so the session
    // object has to live as long as events are dispatched.
    automaton.SetSessionState(&session);
    // The rights are filed under agent type 0. The fixture never calls SetAgentType, so the
    // container tests depend on 0 being the type the automaton starts with.
    automaton.SetAgentRights(0, 201, AgentFunctionRights{1, 0, 60000, 60000});
}

// Gives each test a fresh automaton that has no application and has not been activated, with an
// open session and the container right already in place. The automaton is declared last because it
// holds pointers to the trace and the session: members are destroyed in reverse order, so it goes
// first.
class MaintenanceAutomatonTest : public ::testing::Test {
protected:
    void SetUp() override { AllowContainers(automaton, session); }
    testsupport::TestRoot root;
    TraceRecorder trace;
    OpenSession session;
    CMaintenanceAutomaton automaton{nullptr, APPLICATION_COMP, &trace};
    using Handler = CMaintenanceAutomaton::Table::Handler;
    // Reads one cell of the handler table by state, source and event type. A null result means
    // that such an event has no handler there.
    Handler Cell(int state, int source, int type) const { return automaton.HandlerTable().Cell(state, source, type); }
};

// Pins both ends of the name table: 226 is the last state, and one step outside on either side
// gives null instead of a read beyond the table. A new automaton rests in the idle state, which
// does not count as an active transaction.
TEST_F(MaintenanceAutomatonTest, StatesAreNamedFromStartToTheTransactionExport) {
    EXPECT_STREQ(MaintenanceStateName(0), "STATE_MAINTENANCE_START");
    EXPECT_STREQ(MaintenanceStateName(88), "STATE_MAINTENANCE_RESERVED_88");
    EXPECT_STREQ(MaintenanceStateName(226), "STATE_MAINTENANCE_TXN_EXPORT");
    EXPECT_EQ(MaintenanceStateName(227), nullptr);
    EXPECT_EQ(MaintenanceStateName(-1), nullptr);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_IDLE);
    EXPECT_FALSE(automaton.IsActiveTransaction());
}

// Walks the whole table, so a handler moved to the wrong source, state or type shows up, as does
// one added where the table should be empty.
TEST_F(MaintenanceAutomatonTest, EverySourceHasItsDefaultHandlerInEveryStateAndTheRestIsEmpty) {
    using M = CMaintenanceAutomaton;
    // The sources listed here have one handler for all event types in all states. Both card
    // readers share a handler, and so do three of the dispensers, while the CSC dispenser has its
    // own.
    const struct {
        EComponentId source;
        Handler handler;
    } defaults[] = {
        {MODEMNGR_COMP, &M::TreatAllModeAll},
        {MAINTENANCE_COUNTER_COMP, &M::TreatAllMaintenanceCounterAll},
        {COM_MSG_COMP, &M::TreatAllMsgComAll},
        {SERVITUDE_COMP, &M::TreatAllServitudeAll},
        {RORORODUZ_COMP, &M::TreatAllRororoduzAll},
        {BANKCARD_COMP, &M::TreatAllBankCardAll},
        {FRONT_READER_COMP, &M::TreatAllCSCReaderAll},
        {BACK_READER_COMP, &M::TreatAllCSCReaderAll},
        {CST_DISPENSER_COMP, &M::TreatAllMediaDispenserAll},
        {CSC_DISPENSER_COMP, &M::TreatAllCscDispenserAll},
        {CT_DISPENSER_COMP, &M::TreatAllMediaDispenserAll},
        {TFC_DISPENSER_COMP, &M::TreatAllMediaDispenserAll},
        {RECEIPT_COMP, &M::TreatAllReceiptPrinterAll},
        {CENTRAL_PROXY_COMP, &M::TreatAllCentralProxyAll},
        {KIVMMI_COMP, &M::TreatAllMMIAll},
        {VERSION_COMP, &M::TreatAllVersionAll},
        {APPLICATION_COMP, &M::TreatAllApplicationAll},
        {ADDVALUE_CSC_COMP, &M::TreatAllAddValueAll},
    };
    for (int state = 0; state < kMaintenanceStateCount; ++state) {
        for (int type = 0; type < kEventTypeCount; ++type) {
            // ASSERT stops at the first wrong cell. One wrong row would otherwise repeat its
            // failure for each state and type.
            for (const auto& d : defaults) ASSERT_EQ(Cell(state, d.source, type), d.handler) << state << " " << type;
            for (int source : {2, 3, 4, 5, 6, 9, 10, 11, 22, 24, 29, 30, 31, 32})
                ASSERT_EQ(Cell(state, source, type), nullptr) << state << " " << source;
        }
        // The alarm and self sources are left out of the table above because their handlers depend
        // on the event type: an alarm event or a timer event is handled in each state, while an
        // AUTO_EVENT from the automaton itself has no handler.
        EXPECT_EQ(Cell(state, ALARM_COMP, ALARM_EVENT), &M::TreatAllAlarmAlarm);
        EXPECT_EQ(Cell(state, SELF_COMP, TIMER_EVENT), &M::TreatAllSelfTimer);
        EXPECT_EQ(Cell(state, SELF_COMP, AUTO_EVENT), nullptr);
        // The one cell choice here that depends on the state: an alarm's AUTO_EVENT is handled in
        // the peripheral state and nowhere else.
        EXPECT_EQ(Cell(state, ALARM_COMP, AUTO_EVENT),
                  state == STATE_MAINTENANCE_PERIPH_STATE ? &M::TreatAllAlarmAutoEvent : nullptr)
            << state;
    }
}

TEST_F(MaintenanceAutomatonTest, StatesWithoutEntryAreExactlyTheListedOnes) {
    // Nine single states and the ranges 36 to 49, 61 to 65 and 78 to 80 make 31 states without an
    // entry. The loop below compares in both directions, so giving one of them an entry fails the
    // test just as removing an entry elsewhere does; this list has to change along with the table.
    std::set<int> without = {0, 1, 52, 83, 85, 88, 95, 98, 186};
    for (int s = 36; s <= 49; ++s) without.insert(s);
    for (int s = 61; s <= 65; ++s) without.insert(s);
    for (int s = 78; s <= 80; ++s) without.insert(s);
    for (int state = 0; state < kMaintenanceStateCount; ++state)
        EXPECT_EQ(automaton.HandlerTable().GetEntry(state) == nullptr, without.count(state) == 1) << state;
}

TEST_F(MaintenanceAutomatonTest, AnEventWithoutHandlerIsDroppedWithTheErrorLine) {
    // Dropping an event is not reported to the caller: the result is still AUTOMATON_OK and the
    // state stays. The error line is the only sign, and it shows idle as state 1, SELF_COMP as
    // source 0 and AUTO_EVENT as type 1.
    EXPECT_EQ(automaton.ForwardEvent(Event(SELF_COMP, AUTO_EVENT, 3)), AUTOMATON_OK);
    EXPECT_TRUE(trace.Has(CTrace::kError,
                          "ForwardEvent - FAILED to process - State[1] eSrc[0] eUserType[3] eStatus[0] eType[1]"))
        << (trace.lines.empty() ? "" : trace.lines.back().second);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_IDLE);
}

TEST_F(MaintenanceAutomatonTest, AMissingEntryEndsTheTransitionWithTheWarning) {
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_MENU_SELECTION), AUTOMATON_OK);
    // State 88 has no entry, so the transition stops halfway: the result is AUTOMATON_NEXT_STATE,
    // the current state remains the menu selection and the next state keeps the 88 that was asked
    // for.
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_RESERVED_88), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(automaton.GetNextState(), STATE_MAINTENANCE_RESERVED_88);
    EXPECT_TRUE(HasText(trace, CTrace::kWarning, "ForwardEvent - [ M A ] - No handler - State[88]"));
}

TEST_F(MaintenanceAutomatonTest, TheApplicationsSelectionEventOpensTheSelectionMode) {
    // User type 14 from the application leaves the automaton idle although the call answers
    // AUTOMATON_OK; 15 is the one that opens the selection. The result therefore cannot tell the
    // two apart, only the state can.
    EXPECT_EQ(automaton.ForwardEvent(Event(APPLICATION_COMP, AUTO_EVENT, 14)), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_IDLE);
    EXPECT_EQ(automaton.ForwardEvent(Event(APPLICATION_COMP, AUTO_EVENT, 15)), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_SELECTION_MODE);
    EXPECT_TRUE(automaton.IsActiveTransaction());
    // A mode change announced during the selection must not pull the automaton out of it.
    EXPECT_EQ(automaton.SetNewMode(EMode{}), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_SELECTION_MODE);
}

TEST_F(MaintenanceAutomatonTest, AQueuedInsertionIsTakenInTheRestingStateWithinTheSameCall) {
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_MENU_SELECTION), AUTOMATON_OK);
    // DeferTransition only queues the state with its event. Nothing runs until an event is
    // dispatched, which is why the count is still 1 afterwards.
    automaton.DeferTransition(STATE_MAINTENANCE_CST_INSERTION, ContainerEvent(14, 1));
    // Not taken while idle.
    EXPECT_EQ(automaton.DeferredCount(), 1u);
    // The mode manager's event carries nothing of interest; it merely gives the automaton a
    // dispatch, at whose end the queue is looked at.
    EXPECT_EQ(automaton.ForwardEvent(Event(MODEMNGR_COMP, AUTO_EVENT)), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_CST_INSERTION);
    EXPECT_EQ(automaton.DeferredCount(), 0u);
    // The 1 comes from byte 80 of the queued event's record, so the event must travel with the
    // transition and still be readable after it has left the queue.
    EXPECT_EQ(automaton.GetTokenHopperIndex(), 1);
    EXPECT_EQ(automaton.CurrentDeferredTransition().event.GetUserType(), 14);
}

TEST_F(MaintenanceAutomatonTest, AContainerRecordTooShortKeepsTheHopperIndex) {
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_MENU_SELECTION), AUTOMATON_OK);
    automaton.DeferTransition(STATE_MAINTENANCE_CST_INSERTION, ContainerEvent(14, 1));
    // Only 40 bytes are attached, so bytes 80 to 83 are missing. The buffer names hopper 0 while
    // the insertion before it named hopper 1: an index of 1 at the end proves that the short
    // record was not used.
    automaton.DeferTransition(STATE_MAINTENANCE_CST_EXTRACTION, ContainerEvent(15, 0, 40));
    (void)automaton.ForwardEvent(Event(MODEMNGR_COMP, AUTO_EVENT));
    ASSERT_EQ(automaton.GetTokenHopperIndex(), 1);
    // The first dispatch took the insertion, the older of the two, and left the resting state.
    // Going back to the menu lets the next dispatch take the extraction.
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_MENU_SELECTION), AUTOMATON_OK);
    (void)automaton.ForwardEvent(Event(MODEMNGR_COMP, AUTO_EVENT));
    // The extraction's entry shows the removal screen.
    EXPECT_EQ(automaton.CurrentDeferredTransition().event.GetUserType(), 15);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_CST_EXTRACTION);
    // The extraction itself still goes through; a short record costs only the update of the index.
    EXPECT_EQ(automaton.GetTokenHopperIndex(), 1);
}

TEST_F(MaintenanceAutomatonTest, APendingHopperConfirmationPreemptsTheQueueExceptInTheTokenActions) {
    // In the first four states a pending confirmation goes ahead of the queue; in 128 the queue
    // goes first. Both are set up in the same way, so only the state decides the order.
    for (int state : {3, 4, 129, 130, 128}) {
        TraceRecorder lines;
        // A new automaton and a new trace for each state: a request or a START line left by the
        // previous round would otherwise spoil the checks.
        CMaintenanceAutomaton a(nullptr, APPLICATION_COMP, &lines);
        AllowContainers(a, session);
        ASSERT_EQ(a.EnterState(state), AUTOMATON_OK);
        // Makes sure that the entry did not move on by itself, or the dispatch below would be
        // testing another state.
        ASSERT_EQ(a.GetState(), state);
        // The insertion is queued before the confirmation is requested, so a confirmation that
        // runs first has really overtaken it and not just arrived earlier.
        a.DeferTransition(STATE_MAINTENANCE_CST_INSERTION, ContainerEvent(14, 0));
        // The bridge asks for the confirmation through its link.
        a.BridgeLinks().hopperConfirmation->RequestHopperConfirmation();
        (void)a.ForwardEvent(Event(MODEMNGR_COMP, AUTO_EVENT));
        // In state 128 the insertion runs and the confirmation is postponed, not lost: its START
        // line is absent now and appears after the next rest in the menu.
        if (state == 128) {
            EXPECT_EQ(a.GetState(), STATE_MAINTENANCE_CST_INSERTION);
            EXPECT_EQ(a.DeferredCount(), 0u);
            EXPECT_FALSE(lines.Has(CTrace::kDebug, "BeginConfirmRororoduzHopperSN - START"));
            // Still asked for: the next rest takes it.
            ASSERT_EQ(a.EnterState(STATE_MAINTENANCE_MENU_SELECTION), AUTOMATON_OK);
            (void)a.ForwardEvent(Event(MODEMNGR_COMP, AUTO_EVENT));
            EXPECT_TRUE(lines.Has(CTrace::kDebug, "BeginConfirmRororoduzHopperSN - START"));
        } else {
            // The confirmation's entry ran; without a box waiting it goes back to the peripheral states.
            EXPECT_TRUE(lines.Has(CTrace::kDebug, "BeginConfirmRororoduzHopperSN - START")) << state;
            EXPECT_EQ(a.GetState(), STATE_MAINTENANCE_PERIPH_STATE) << state;
            // The queued insertion must survive being overtaken, so the count stays 1 until the
            // following dispatch takes it.
            EXPECT_EQ(a.DeferredCount(), 1u) << state;
            // The entry took the request: the next rest takes the queued insertion.
            (void)a.ForwardEvent(Event(MODEMNGR_COMP, AUTO_EVENT));
            EXPECT_EQ(a.GetState(), STATE_MAINTENANCE_CST_INSERTION) << state;
            EXPECT_EQ(a.DeferredCount(), 0u) << state;
        }
    }
}

TEST_F(MaintenanceAutomatonTest, AnEndOfTheInterventionBringsTheAutomatonBackToIdle) {
    ASSERT_EQ(automaton.EnterState(STATE_MAINTENANCE_END_OF_INTERVENTION), AUTOMATON_OK);
    // The entry passes straight on to idle within the same EnterState call. The fixture's
    // automaton was never activated, so it has no cash neighbour whose door could hold it back.
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_IDLE);
    EXPECT_EQ(automaton.GetNextState(), STATE_MAINTENANCE_IDLE);
}

// Pairs the lines placed under [GeneralConfig] with the complete settings expected from them, so
// that a key which disturbs an unrelated setting is noticed too.
struct SettingsCase {
    const char* lines;
    MaintenanceSettings expected;
};

// Starts from the default settings and applies only the differences of one case. The parameter is
// a plain function pointer, so the lambdas passed in cannot capture anything.
MaintenanceSettings With(void (*change)(MaintenanceSettings&)) {
    MaintenanceSettings s;
    // A file without the New UD Log key leaves this false, so it is set here instead of relying on
    // the structure's initial value.
    s.newUdLog = false;
    change(s);
    return s;
}

TEST(MaintenanceSettingsTest, ValuesOutsideTheirRulesKeepTheCurrentOnes) {
    // The bounds are taken or refused as a pair. 5000 with 5000 changes nothing because the
    // minimum must lie below the maximum, whereas 5000 with 6000 is taken.
    const SettingsCase cases[] = {
        {"", With([](MaintenanceSettings&) {})},
        {"Udp Min Bound=5000\nUdp Max Bound=5000\n", With([](MaintenanceSettings&) {})},
        {"Udp Min Bound=5000\nUdp Max Bound=6000\nNew UD Log=2\n", With([](MaintenanceSettings& s) {
             s.udpMinBound = 5000;
             s.udpMaxBound = 6000;
             // Any value other than 0 is expected to switch the log on, here 2.
             s.newUdLog = true;
         })},
        {"Token Min Insertion Qty=0\nToken Max Insertion Qty=10\n", With([](MaintenanceSettings& s) {
             // 0 is a valid minimum for the tokens. In the case after this one a minimum of -1
             // also discards the 10 given as maximum, since the two stand or fall together.
             s.tokenMinInsertionQty = 0;
             s.tokenMaxInsertionQty = 10;
         })},
        {"Token Min Insertion Qty=-1\nToken Max Insertion Qty=10\n", With([](MaintenanceSettings&) {})},
        {"DwexEqtType=0\nUlmoEqtType=0\nSPSEqtType=-1\nGATEEqtType=9\n", With([](MaintenanceSettings& s) {
             // 0 and 9 are valid equipment types, while the -1 for SPSEqtType leaves its slot as
             // it was. Each slot is judged alone, unlike the pairs above.
             s.equipmentTypes[1] = 0;
             s.equipmentTypes[3] = 9;
         })},
        {"CoinTestMaxAmount=0\nNoteTestMaxAmount=500\nDefaultTokenNumber=-3\n", With([](MaintenanceSettings& s) {
             // A maximum amount of 0 is refused for the coins and 500 is taken for the notes; the
             // default token number has no such lower limit, so -3 goes through.
             s.noteTestMaxAmount = 500;
             s.defaultTokenNumber = -3;
         })},
        {"Hide Peripheral State=13, 21,x,13,,7y\n", With([](MaintenanceSettings& s) {
             // Spaces around a number are allowed, while the second 13, the empty item, x and 7y
             // are skipped. 7y is not read as 7, so an item must be a number as a whole.
             s.hiddenPeripherals = {13, 21};
         })},
    };
    for (const auto& c : cases) {
        testsupport::TestRoot root;
        // The file has to be in place before Activate, which reads it. The result of Activate is
        // ignored because no neighbouring components exist here; the settings are loaded all the
        // same.
        root.WriteFile("Data/Parameters/Maintenance.ini", std::string("[GeneralConfig]\n") + c.lines);
        TraceRecorder trace;
        CMaintenanceAutomaton automaton(nullptr, APPLICATION_COMP, &trace);
        (void)automaton.Activate();
        const MaintenanceSettings& got = automaton.Settings();
        const MaintenanceSettings& want = c.expected;
        EXPECT_EQ(got.hiddenPeripherals, want.hiddenPeripherals) << c.lines;
        EXPECT_EQ(got.newUdLog, want.newUdLog) << c.lines;
        EXPECT_EQ(got.udpMinBound, want.udpMinBound) << c.lines;
        EXPECT_EQ(got.udpMaxBound, want.udpMaxBound) << c.lines;
        EXPECT_EQ(got.tokenMinInsertionQty, want.tokenMinInsertionQty) << c.lines;
        EXPECT_EQ(got.tokenMaxInsertionQty, want.tokenMaxInsertionQty) << c.lines;
        EXPECT_EQ(got.defaultTokenNumber, want.defaultTokenNumber) << c.lines;
        EXPECT_EQ(got.coinTestMaxAmount, want.coinTestMaxAmount) << c.lines;
        EXPECT_EQ(got.noteTestMaxAmount, want.noteTestMaxAmount) << c.lines;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got.equipmentTypes[i], want.equipmentTypes[i]) << c.lines << " " << i;
    }
}

// The five components an activation needs, behind a stand-in mode manager.
struct Neighbourhood {
    // Registers the addresses of its own members, so an instance must not be copied or moved. The
    // automaton is never handed this object: a test only has to create it before calling Activate
    // and keep it alive afterwards.
    Neighbourhood() {
        mode.components[MAINTENANCE_COUNTER_COMP] = &counters;
        mode.components[KIVMMI_COMP] = &mmi;
        mode.components[PARAM_COMP] = &parameters;
        mode.components[ALARM_COMP] = &alarms;
        mode.components[CENTRAL_PROXY_COMP] = &proxy;
    }
    testsupport::FakeModeAccess mode;
    saletest::FakeCounters counters;
    testsupport::FakeMaintenanceMmi mmi;
    testsupport::FakeParameters parameters;
    class Alarms : public testsupport::NullAlarmComponent {
    public:
        int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
            // Only the token dispenser's chosen alarm is reported as active. The call itself
            // succeeds for all other alarms with a value of 0, so the automaton sees them as
            // inactive and not as unavailable.
            record.value = (component == CST_DISPENSER_COMP && alarm == activeTokenAlarm) ? 1 : 0;
            return 0;
        }
        std::int16_t activeTokenAlarm = 0;
    } alarms;
    testsupport::RecordingCentralProxy proxy;
    // Not registered by the constructor, since the cash component is optional; a test that wants
    // it adds it under RORORODUZ_COMP.
    testsupport::FakeApplicationCash cash;
};

TEST(MaintenanceActivationTest, TheFiveRequiredComponentsDecideTheResultAndTheOptionalOnesAreOnlyTraced) {
    testsupport::TestRoot root;
    {
        Neighbourhood n;
        n.mode.components[RORORODUZ_COMP] = &n.cash;
        TraceRecorder trace;
        CMaintenanceAutomaton automaton(nullptr, APPLICATION_COMP, &trace);
        EXPECT_EQ(automaton.Activate(), AUTOMATON_OK);
        EXPECT_EQ(automaton.Neighbours().cash, &n.cash);
        // The servitude component is absent here, which costs a warning but does not change the
        // successful result.
        EXPECT_TRUE(trace.Has(CTrace::kWarning, "Activate - could not retrieve SERVITUDE_COMP interface"));
        EXPECT_FALSE(trace.Has(CTrace::kWarning, "Activate - could not retrieve RORORODUZ_COMP interface"));
        EXPECT_TRUE(trace.Has(CTrace::kInfo, "Activate - END - 0"));
    }
    {
        Neighbourhood n;
        // Taking away a single required component is enough to fail the activation. The cash
        // component is registered all the same, so a null cash neighbour below shows that the
        // search stopped before the optional ones.
        n.mode.components.erase(CENTRAL_PROXY_COMP);
        n.mode.components[RORORODUZ_COMP] = &n.cash;
        TraceRecorder trace;
        CMaintenanceAutomaton automaton(nullptr, APPLICATION_COMP, &trace);
        EXPECT_EQ(automaton.Activate(), AUTOMATON_FAILED);
        EXPECT_TRUE(trace.Has(CTrace::kError, "Activate - could not retrieve CENTRAL_PROXY_COMP interface"));
        // The optional ones are not looked up.
        EXPECT_EQ(automaton.Neighbours().cash, nullptr);
        EXPECT_FALSE(trace.Has(CTrace::kWarning, "Activate - could not retrieve SERVITUDE_COMP interface"));
        EXPECT_TRUE(trace.Has(CTrace::kInfo, "Activate - END - 5"));
    }
}

// A session whose answers are plain fields, read on each call. Tests change them after
// SetSessionState and the automaton sees the new values at its next question.
class Session : public IAgentSessionState {
public:
    bool open = true;
    bool resuming = false;
    bool IsAgentSessionOpen() override { return open; }
    bool IsResumingAgentSession() override { return resuming; }
    bool IsDegradedIdentification() override { return degraded; }
    int GetDegradedAgentId() override { return degradedAgent; }
    bool degraded = false;
    int degradedAgent = 0;
};

TEST(MaintenanceStartTest, ANewInterventionAsksForTheIdentificationAResumedOneShowsThePeripheralsAndReplays) {
    testsupport::TestRoot root;
    Neighbourhood n;
    Session session;
    session.open = false;
    TraceRecorder trace;
    CMaintenanceAutomaton automaton(nullptr, APPLICATION_COMP, &trace);
    ASSERT_EQ(automaton.Activate(), AUTOMATON_OK);
    automaton.SetSessionState(&session);
    std::vector<int> asked;
    // Records which sources are asked for their startup events and returns one event for the
    // servitude component only, so the replay can be followed in the trace.
    automaton.SetStartupEvents([&](std::uint16_t source) {
        asked.push_back(source);
        std::list<CKIVEvent> events;
        if (source == SERVITUDE_COMP) events.push_back(Event(SERVITUDE_COMP, AUTO_EVENT, 3));
        return events;
    });
    EXPECT_EQ(automaton.StartSelection(), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_IDENTIFICATION);
    // A new intervention stops at the identification: no startup events are fetched and nothing is
    // sent to the central system.
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(n.proxy.Calls().empty());

    // Agent type 4 resuming with the token dispenser's alarm 20 active: the peripheral states.
    session.resuming = true;
    n.alarms.activeTokenAlarm = 20;
    automaton.SetAgentType(4);
    EXPECT_EQ(automaton.StartSelection(), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_PERIPH_STATE);
    // A resumed intervention asks 22 sources, with the servitude component first and the added
    // value component last. The order matters because the events are replayed in it.
    EXPECT_EQ(asked.size(), 22u);
    EXPECT_EQ(asked.front(), SERVITUDE_COMP);
    EXPECT_EQ(asked.back(), ADDVALUE_CSC_COMP);
    // State 3 in this line shows that the replayed event was dispatched after the peripheral state
    // had been entered, not before.
    EXPECT_TRUE(HasText(trace, CTrace::kDebug, "ForwardEvent - [ M A ] - START - State[3] eSrc[12] eUserType[3]"));
    EXPECT_TRUE(n.proxy.Calls().empty());
    // Without the alarm: the selection mode.
    n.alarms.activeTokenAlarm = 0;
    // The session is still resuming and the agent type is still 4, so the cleared alarm alone
    // sends the automaton to the selection mode.
    EXPECT_EQ(automaton.StartSelection(), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_SELECTION_MODE);
}

TEST(MaintenanceStartTest, TheInterventionEndsOnceTheDoorIsClosedOrInTestMode) {
    testsupport::TestRoot root;
    Neighbourhood n;
    n.mode.components[RORORODUZ_COMP] = &n.cash;
    TraceRecorder trace;
    CMaintenanceAutomaton automaton(nullptr, APPLICATION_COMP, &trace);
    ASSERT_EQ(automaton.Activate(), AUTOMATON_OK);
    n.cash.doorOpen = true;
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_END_OF_INTERVENTION), AUTOMATON_OK);
    // With the door open the entry succeeds but the automaton waits in this state instead of going
    // on to idle.
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_END_OF_INTERVENTION);
    // Test mode overrides the door, which is still open. Entering the state again runs its entry
    // once more, so the condition is evaluated afresh.
    n.mode.testMode = true;
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_END_OF_INTERVENTION), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_IDLE);
    // Test mode is switched off again so that the last step depends on the closed door alone.
    n.mode.testMode = false;
    n.cash.doorOpen = false;
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_END_OF_INTERVENTION), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_IDLE);
}

CKIVEvent BoxEvent(std::int16_t userType, std::int32_t box) {
    CKIVEvent event = Event(RORORODUZ_COMP, AUTO_EVENT, userType);
    // The box number is the first field of this record, at byte 0, unlike the hopper index of a
    // container event.
    std::uint8_t record[912] = {};
    std::memcpy(record, &box, sizeof box);
    EXPECT_EQ(event.AddData(14, record, sizeof record), 0);
    return event;
}

TEST_F(MaintenanceAutomatonTest, BoxesAreGuardedByTheirFunctionsEitherRightWillDo) {
    Session session;
    automaton.SetSessionState(&session);
    automaton.SetAgentType(2);
    // Only the second right is set here, while AllowContainers sets only the first. Either is
    // enough for its function.
    for (std::int16_t function : {206, 207, 208, 221}) automaton.SetAgentRights(2, function, {0, 1, 0, 0});
    for (std::int16_t userType : {14, 15}) {
        // With these four functions, boxes 0 to 12 and 14 are allowed for both user types; 13, 15
        // and 16 are refused. The range runs past the last allowed box to catch a check without an
        // upper limit.
        for (int box = 0; box <= 16; ++box)
            EXPECT_EQ(automaton.IsOperationAuthorized(BoxEvent(userType, box)), box != 13 && box <= 14) << box;
    }
    // Another agent type has none of them.
    automaton.SetAgentType(3);
    EXPECT_FALSE(automaton.IsOperationAuthorized(BoxEvent(14, 3)));
    // Without its box record the event is never authorised (not taken as box 0).
    automaton.SetAgentType(2);
    EXPECT_FALSE(automaton.IsOperationAuthorized(Event(RORORODUZ_COMP, AUTO_EVENT, 14)));
    // No open and no resumed session: never.
    session.open = false;
    EXPECT_FALSE(automaton.IsOperationAuthorized(BoxEvent(14, 3)));
    // The session is still closed: resuming alone is enough, with the same rights and the same
    // box.
    session.resuming = true;
    EXPECT_TRUE(automaton.IsOperationAuthorized(BoxEvent(14, 3)));
}

TEST_F(MaintenanceAutomatonTest, DispenserContainersAreDecidedByTheirOwnFunction) {
    Session session;
    automaton.SetSessionState(&session);
    automaton.SetAgentType(4);
    // Both rights on a box function do not help with a container, which depends on function 201
    // alone.
    automaton.SetAgentRights(4, 206, {1, 1, 0, 0});
    EXPECT_FALSE(automaton.IsOperationAuthorized(Event(CST_DISPENSER_COMP, AUTO_EVENT, 15)));
    // Function 201 covers the token dispenser and the CSC dispenser alike. These events have no
    // record, so unlike a box, a container needs none to be authorised.
    automaton.SetAgentRights(4, 201, {1, 0, 0, 0});
    EXPECT_TRUE(automaton.IsOperationAuthorized(Event(CST_DISPENSER_COMP, AUTO_EVENT, 15)));
    EXPECT_TRUE(automaton.IsOperationAuthorized(Event(CSC_DISPENSER_COMP, AUTO_EVENT, 14)));
    // User type 16 is refused despite the right, and so is the CT dispenser below with the same
    // user type 14 that the CSC dispenser is allowed.
    EXPECT_FALSE(automaton.IsOperationAuthorized(Event(CSC_DISPENSER_COMP, AUTO_EVENT, 16)));
    EXPECT_FALSE(automaton.IsOperationAuthorized(Event(CT_DISPENSER_COMP, AUTO_EVENT, 14)));
    EXPECT_TRUE(HasText(trace, CTrace::kDebug, "IsOperationAuthorized - CST_DISPENSER - Hopper Extraction Authorized"));
}

// The password step: the rights command with a fresh temporary name, the
// identification screen, and the password timer unless the identification is degraded.
TEST(MaintenanceRightsTest, TheRightsCommandCarriesAFreshNameAndArmsThePasswordTimerUnlessDegraded) {
    // One pass through the password step. The first and last cases are the same on purpose: after
    // a degraded pass, the timeouts must be back at 0 and the timer armed again.
    struct Case {
        bool degraded;
        const char* screen;
        bool timerArmed;
        std::int32_t timeouts[3];
    };
    const Case cases[] = {
        {false, "DisplayIdentification 1 -", true, {0, 0, 0}},
        {true, "DisplayIdentification 1 4711", false, {4500, 9000, 1000}},
        {false, "DisplayIdentification 1 -", true, {0, 0, 0}},
    };
    testsupport::TestRoot root;
    Neighbourhood n;
    // A real application is needed here because it owns the timers among which the password timer
    // is looked up.
    CApplication application(APPLICATION_COMP);
    TraceRecorder trace;
    CMaintenanceAutomaton automaton(&application, APPLICATION_COMP, &trace);
    ASSERT_EQ(automaton.Activate(), AUTOMATON_OK);
    Session session;
    session.degradedAgent = 4711;
    automaton.SetSessionState(&session);
    // The process number is part of the name, which keeps programs running at the same time apart;
    // the set below checks that names also differ within one process.
    const std::string prefix = "TO_MMI_" + std::to_string(::getpid()) + "_";
    std::set<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        session.degraded = c.degraded;
        // The recorder keeps the calls of all passes, so the count taken beforehand cuts out those
        // of this one.
        const std::size_t before = n.mmi.Calls().size();
        EXPECT_EQ(automaton.LoadAgentFunctionAccessRightsToMMI(), AUTOMATON_OK);
        const std::vector<std::string> all = n.mmi.Calls();
        const std::vector<std::string> calls(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // The order is part of the check: the rights command goes out first, then the out of
        // service display, then the identification screen, which shows the agent number 4711 only
        // when degraded.
        EXPECT_EQ(calls, (std::vector<std::string>{
                             "SendMaintMsg 100", "DisplayOutOfService 47 " + std::to_string(application.GetDeviceId()),
                             c.screen}));
        const MMIMaintMsg& sent = n.mmi.lastMaintMsg;
        EXPECT_EQ(maintmsg::GetInt(sent, maintmsg::kSubCode), 205);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(maintmsg::GetInt(sent, maintmsg::kTimeouts + 4 * i), c.timeouts[i]);
        const std::string name = maintmsg::GetText(sent);
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        EXPECT_TRUE(names.insert(name).second) << "reused " << name;
        // Only the name is passed on; no file of that name may exist yet. The check after this one
        // also disarms the timer, so each pass starts without one armed by the pass before.
        EXPECT_FALSE(std::filesystem::exists(name));
        // Disarm answers 0 only for an armed timer.
        EXPECT_EQ(application.AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, 23).Disarm() == 0, c.timerArmed);
    }
}

}  // namespace
