// The token and card containers of the maintenance automaton: their events
// and the deferred queue, the end of a token insertion, the central
// system's quantity answer, the stock-out notice, the stock corrections and
// the container screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kivtools/CTrace.h"
#include "MaintenanceTestBench.h"
#include "mmi/MMICodes.h"

namespace {

using maintenancetest::Bench;
using Change = testsupport::RecordingCentralProxy::StatusChange;

// A dispenser that records the container commands and answers `answer`.
class ContainerDispenser : public maintenancetest::RecordingDispenser {
public:
    // The recorded text lists the arguments in signature order, so "FillHopper 77 3 300 1" reads
    // as serial 77, media 3, quantity 300, container index 1.
    int FillHopper(std::int32_t serial, std::int32_t media, std::int32_t quantity, std::int32_t index) override {
        return Note("FillHopper", {serial, media, quantity, index});
    }
    int Dump(std::int32_t index, std::int32_t destination, std::int32_t most) override {
        return Note("Dump", {index, destination, most});
    }
    int DumpAll() override { return Note("DumpAll", {}); }
    int CancelAsyncCommand(std::int32_t index) override { return Note("CancelAsyncCommand", {index}); }
    // The flag is written as a number: "SetHopperContent 1 33 250" is the second container, serial
    // 33, quantity 250.
    int SetHopperContent(bool second, std::int32_t serial, std::int32_t quantity) override {
        return Note("SetHopperContent", {second ? 1 : 0, serial, quantity});
    }
    int ReplaceDispenser() override { return Note("ReplaceDispenser", {}); }
    int ResetRetainedCounters() override { return Note("ResetRetainedCounters", {}); }
    // Joins the name and the values with single spaces and appends the text to the call list
    // before returning `answer`. A refused command is therefore recorded just like an accepted
    // one, and tests can tell "asked and refused" from "not asked".
    int Note(const std::string& name, std::initializer_list<std::int32_t> values) {
        std::string call = name;
        for (std::int32_t value : values) call += " " + std::to_string(value);
        calls.push_back(call);
        return answer;
    }
    // Zero accepts a command; the tests set 3 or 5 to have it refused. One value serves all the
    // commands that go through Note, so it has to be set right before the command it is meant for.
    int answer = 0;
};

// Writes its calls into a vector that belongs to the test, because the automaton takes ownership
// of the bridge by unique_ptr. The record thus stays readable from the test, and carries on when a
// test swaps the bridge for another one with the same vector.
class ContainerBridge : public CNullMaintenanceBridge {
public:
    int ReportTokenContainerInsertion(std::uint16_t id, std::uint16_t counter, int& reference) override {
        calls.push_back("Insertion " + std::to_string(id) + " " + std::to_string(counter));
        reference = 5;
        return 0;
    }
    // Reads serial and quantity from the event's record under tag 23, at offsets 84 and 92. If the
    // record can't be read both stay 0, and the call is still noted as "Extraction 0 0".
    int ReportTokenContainerExtraction(const CKIVEvent& event, int& reference) override {
        std::array<std::uint8_t, 100> record{};
        std::int32_t serial = 0;
        std::int32_t quantity = 0;
        if (event.GetData(23, record.data(), record.size()) == 0) {
            std::memcpy(&serial, record.data() + 84, 4);
            std::memcpy(&quantity, record.data() + 92, 4);
        }
        calls.push_back("Extraction " + std::to_string(serial) + " " + std::to_string(quantity));
        reference = 4;
        return 0;
    }
    int SendTokenContainerMessage109(std::uint16_t id, std::uint16_t counter) override {
        calls.push_back("109 " + std::to_string(id) + " " + std::to_string(counter));
        return 0;
    }
    // Hands out `tdTag` as the test filled it, zero bytes by default, and reports success. The
    // second output is left as the caller set it.
    int GetTDHopperEntry(MaintenanceBoxEntry& tag, int&) override {
        tag = tdTag;
        return 0;
    }
    int CancelTDHopperAction(int box) override {
        calls.push_back("CancelTDHopperAction " + std::to_string(box));
        return 0;
    }
    std::vector<std::string>& calls;
    MaintenanceBoxEntry tdTag{};
    explicit ContainerBridge(std::vector<std::string>& sink) : calls(sink) {}
};

// An alarm manager whose signals change what it answers.
class SignallingAlarms : public maintenancetest::Alarms {
public:
    // Value 1 makes the alarm active and another value clears it, so later questions to this
    // object see the effect of earlier signals. `signals` keeps every call in order, also those
    // that change nothing in `active`; a pulse of 1 then 0 can only be seen there.
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        signals.push_back({component, alarm, value});
        if (value == 1)
            active.insert({component, alarm});
        else
            active.erase({component, alarm});
        return 0;
    }
    struct Signal {
        int component, alarm, value;
        // Lets a whole list of signals be compared with EXPECT_EQ, order included.
        bool operator==(const Signal&) const = default;
    };
    std::vector<Signal> signals;
};

// An open session by default, and never one being resumed, so the tests start with an agent at
// work.
class Session : public IAgentSessionState {
public:
    bool IsAgentSessionOpen() override { return open; }
    bool IsResumingAgentSession() override { return false; }
    bool open = true;
};

// Builds a container event with a 100-byte record under tag 23: the container index at offset 80
// and a fixed quantity of 450 at offset 92. The rest is zero, the serial at offset 84 included. In
// these tests user type 14 is an insertion and 15 an extraction.
CKIVEvent ContainerEvent(EComponentId source, std::int16_t userType, std::int32_t index) {
    CKIVEvent event(source, AUTO_EVENT);
    event.SetUserType(userType);
    std::uint8_t record[100] = {};
    std::memcpy(record + 80, &index, 4);
    const std::int32_t quantity = 450;
    std::memcpy(record + 92, &quantity, 4);
    EXPECT_EQ(event.AddData(23, record, sizeof record), 0);
    return event;
}

// Builds a screen event whose 496-byte record under tag 0 is zero but for the given pairs of
// offset and 32-bit value; {100, 812} writes 812 at bytes 100 to 103. Offsets aren't checked, so
// they must not exceed 492. Typed text is added under tag 56 only when there is some.
CKIVEvent Screen(std::int16_t code, const std::string& typed = {},
                 std::initializer_list<std::pair<std::size_t, std::int32_t>> fields = {}) {
    CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
    event.SetUserType(code);
    std::vector<std::uint8_t> record(496, 0);
    for (const auto& [offset, value] : fields) std::memcpy(record.data() + offset, &value, 4);
    EXPECT_EQ(event.AddData(0, record.data(), static_cast<std::uint16_t>(record.size())), 0);
    if (!typed.empty()) {
        // The size counts the terminating zero: "812" travels as four bytes.
        EXPECT_EQ(event.AddData(56, typed.c_str(), static_cast<std::uint16_t>(typed.size() + 1)), 0);
    }
    return event;
}

// Bench with recording token and card dispensers, alarms that react to signals and an open
// session. Members keep their content through a test, so a test that compares whole lists clears
// them or calls Mark() first.
class MaintenanceContainersTest : public ::testing::Test {
protected:
    MaintenanceContainersTest() : bench("[GeneralConfig]\nAllowTokenManagementPrinting=0\n") {}
    void SetUp() override {
        // Replaces the bench's alarm manager, so that tests can seed `active` and read back what
        // the automaton raised or cleared.
        bench.mode.components[ALARM_COMP] = &alarms;
        bench.mode.components[CST_DISPENSER_COMP] = &dispenser;
        bench.mode.components[CSC_DISPENSER_COMP] = &cards;
        ASSERT_EQ(bench.Activate(), AUTOMATON_OK);
        automaton().SetSessionState(&session);
        // Grants function 201, on which the container transitions depend: a test that puts default
        // rights in its place sees a queued insertion dropped.
        automaton().SetAgentRights(0, 201, AgentFunctionRights{1, 0, 60000, 60000});
        automaton().SetMaintenanceBridge(std::make_unique<ContainerBridge>(bridgeCalls));
    }
    CMaintenanceAutomaton& automaton() { return *bench.automaton; }
    int Forward(const CKIVEvent& event) { return automaton().ForwardEvent(event); }
    void Enter(int state) { (void)automaton().EnterState(state); }
    bool Has(const std::vector<std::string>& calls, const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // The container and dump screens drawn and the events posted since the last Mark().
    std::vector<std::string> MmiCalls() const {
        // Keeps only the calls that begin with one of the three names; `rfind(text, 0) == 0` is a
        // prefix test. The start index is capped at the list's size, so a mark beyond the end
        // gives an empty result instead of an index out of range.
        const std::vector<std::string> all = bench.mmi.Calls();
        std::vector<std::string> calls;
        for (std::size_t i = std::min(m_mark, all.size()); i < all.size(); ++i)
            if (all[i].rfind("DisplayContainerInsertion", 0) == 0 || all[i].rfind("DisplayTokenDump", 0) == 0 ||
                all[i].rfind("PostMMIEvent", 0) == 0)
                calls.push_back(all[i]);
        return calls;
    }
    // Remembers a position instead of clearing the list, so the complete history stays available
    // through the bench.
    void Mark() { m_mark = bench.mmi.Calls().size(); }
    std::size_t m_mark = 0;
    // Puts container `index` into the token dispenser from the token actions: the insertion screen.
    void OpenInsertion(std::int32_t index) {
        // The ASSERT lines below leave only this helper when they fail; the calling test goes on
        // and may then report follow-up failures.
        Enter(STATE_MAINTENANCE_TD_ACTION);
        ASSERT_EQ(Forward(ContainerEvent(CST_DISPENSER_COMP, 14, index)), AUTOMATON_OK);
        ASSERT_EQ(automaton().GetState(), STATE_MAINTENANCE_CST_INSERTION);
    }

    Bench bench;
    SignallingAlarms alarms;
    // Two separate objects, so a command sent to the wrong dispenser shows up as a missing call in
    // one list and an extra one in the other.
    ContainerDispenser dispenser;
    ContainerDispenser cards;
    Session session;
    std::vector<std::string> bridgeCalls;
};

// ---- container events and the deferred queue ----------------------------------------

TEST_F(MaintenanceContainersTest, ContainerOnePulledFromTheTokenActionsOpensItsRemovalScreen) {
    // Three alarms are seeded on component 27. Pulling container 1 must clear 40 and 42 and leave
    // 39.
    alarms.active = {{27, 40}, {27, 42}, {27, 39}};
    Enter(STATE_MAINTENANCE_TD_ACTION);
    // Called directly instead of through Forward, because only the direct call shows
    // AUTOMATON_NEXT_STATE and the state asked for. Through Forward the transition is carried out
    // and the answer is AUTOMATON_OK.
    EXPECT_EQ(automaton().TreatInsertionExtractionToKenDispensorEvent(ContainerEvent(CST_DISPENSER_COMP, 15, 1)),
              AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_CST_EXTRACTION);
    // Container 1's codes lie six above those of container 0: 102 against 96 and 100 against 94,
    // as the other tests show. The last number is 1 for a container taken out, while an insertion
    // reports 96 with 0.
    EXPECT_EQ(bench.proxy.StatusChanges(), (std::vector<Change>{{102, 102, 1}, {100, 100, 1}}));
    // Token container index 1 is box 10 here, and index 0 is box 9 on the insertion screen: the
    // box number is the index plus 9.
    EXPECT_TRUE(Has(bench.cash.Calls(), "SetHopperExtractionState 10 1 0"));
    // The alarms of container 1, not those of the container taken before.
    EXPECT_EQ(alarms.active, (std::set<std::pair<int, int>>{{27, 39}}));
    EXPECT_EQ(automaton().GetTokenHopperIndex(), 1);
    // Through the dispatch the removal screen stays until the agent acknowledges it.
    Enter(STATE_MAINTENANCE_TD_ACTION);
    (void)Forward(ContainerEvent(CST_DISPENSER_COMP, 15, 1));
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_CST_EXTRACTION);
    // The acknowledgement is the escape key, which leads back to the token actions the removal
    // started from.
    EXPECT_EQ(Forward(Screen(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_TD_ACTION);
}

TEST_F(MaintenanceContainersTest, AnInsertionDuringTheAlarmHistoryWaitsForTheMenu) {
    Enter(STATE_MAINTENANCE_ALARM_HISTORY);
    EXPECT_EQ(Forward(ContainerEvent(CST_DISPENSER_COMP, 14, 0)), AUTOMATON_OK);
    // The position is reported at once although the screen has to wait; only the transition is
    // queued, not the report to the central system.
    EXPECT_EQ(bench.proxy.StatusChanges(), (std::vector<Change>{{96, 96, 0}}));
    EXPECT_EQ(automaton().DeferredCount(), 1u);
    EXPECT_TRUE(bench.Traced(CTrace::kError, "~~~~~~~~~~~~~~~~~~Deny Extraction - END~~~~~~~~~~~~~~~~~~~~~~"));
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_ALARM_HISTORY);
    // An extraction there is neither taken nor queued.
    (void)Forward(ContainerEvent(CST_DISPENSER_COMP, 15, 1));
    EXPECT_EQ(automaton().DeferredCount(), 1u);
    // Back in the menu, a button event replays the queue. Index 0 comes from the deferred event,
    // and the count of 0 shows that a replayed entry is taken out, so it can't open the screen a
    // second time.
    Enter(STATE_MAINTENANCE_MENU_SELECTION);
    (void)Forward(Screen(E_BUTTON_SELECTED));
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_CST_INSERTION);
    EXPECT_EQ(automaton().GetTokenHopperIndex(), 0);
    EXPECT_EQ(automaton().DeferredCount(), 0u);
}

TEST_F(MaintenanceContainersTest, PullingTheContainerOfTheOpenInsertionGoesBackToTheTokenActions) {
    // While the insertion screen is open, both the event type and the index are compared with it.
    // Of the three events below only the extraction of index 0 matches and leaves the screen.
    OpenInsertion(0);
    // Another container or an insertion changes nothing.
    EXPECT_EQ(Forward(ContainerEvent(CST_DISPENSER_COMP, 15, 1)), AUTOMATON_OK);
    EXPECT_EQ(Forward(ContainerEvent(CST_DISPENSER_COMP, 14, 0)), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_CST_INSERTION);
    (void)Forward(ContainerEvent(CST_DISPENSER_COMP, 15, 0));
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_TD_ACTION);
}

TEST_F(MaintenanceContainersTest, CardContainersOpenTheirScreenFromTheMenuAndWaitElsewhere) {
    // The same card insertion is treated by state: from the menu it opens its screen at once, from
    // the token actions it answers AUTOMATON_OK and adds one entry to the deferred queue.
    Enter(STATE_MAINTENANCE_MENU_SELECTION);
    (void)Forward(ContainerEvent(CSC_DISPENSER_COMP, 14, 1));
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_CSC_INSERTION);
    EXPECT_EQ(automaton().GetTokenHopperIndex(), 1);
    Enter(STATE_MAINTENANCE_TD_ACTION);
    EXPECT_EQ(automaton().TreatCardContainerEvent(ContainerEvent(CSC_DISPENSER_COMP, 14, 0)), AUTOMATON_OK);
    EXPECT_EQ(automaton().DeferredCount(), 1u);
    // No position report for card containers; an extraction clears its tag alarm only.
    alarms.active = {{27, 43}, {27, 44}};
    EXPECT_EQ(automaton().TreatCardContainerEvent(ContainerEvent(CSC_DISPENSER_COMP, 15, 0)), AUTOMATON_OK);
    // Card container 0 goes with alarm 43. Alarm 44 has to survive, which shows that the alarm is
    // picked by the container's index and not cleared for both.
    EXPECT_EQ(alarms.active, (std::set<std::pair<int, int>>{{27, 44}}));
    EXPECT_TRUE(bench.proxy.StatusChanges().empty());
}

TEST_F(MaintenanceContainersTest, EventsWithoutARecordOrANamedContainer) {
    Enter(STATE_MAINTENANCE_TD_ACTION);
    // An extraction without the record under tag 23 gives no container index, so it is dropped
    // before a report goes out.
    CKIVEvent bare(CST_DISPENSER_COMP, AUTO_EVENT);
    bare.SetUserType(15);
    EXPECT_EQ(automaton().TreatInsertionExtractionToKenDispensorEvent(bare), AUTOMATON_OK);
    EXPECT_TRUE(bench.proxy.StatusChanges().empty());
    // Container 5 names none: code 0 and no box marked.
    (void)automaton().TreatInsertionExtractionToKenDispensorEvent(ContainerEvent(CST_DISPENSER_COMP, 15, 5));
    EXPECT_EQ(bench.proxy.StatusChanges(), (std::vector<Change>{{0, 0, 1}, {0, 0, 1}}));
    // A prefix search, so the check covers the call whatever its box number.
    for (const std::string& call : bench.cash.Calls())
        EXPECT_EQ(call.rfind("SetHopperExtractionState", 0), std::string::npos);
}

TEST_F(MaintenanceContainersTest, QueuedTransitionsEndWithTheInterventionAndAreAuthorisedAgain) {
    // First half: the end of the agent's transaction empties the queue, so a later button event in
    // the menu has nothing to replay and the menu stays.
    Enter(STATE_MAINTENANCE_ALARM_HISTORY);
    (void)Forward(ContainerEvent(CST_DISPENSER_COMP, 14, 0));
    ASSERT_EQ(automaton().DeferredCount(), 1u);
    (void)automaton().TerminateAgentTransaction();
    EXPECT_EQ(automaton().DeferredCount(), 0u);
    Enter(STATE_MAINTENANCE_MENU_SELECTION);
    (void)Forward(Screen(E_BUTTON_SELECTED));
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    // One queued by an agent allowed, replayed for one who is not: dropped.
    Enter(STATE_MAINTENANCE_ALARM_HISTORY);
    (void)Forward(ContainerEvent(CST_DISPENSER_COMP, 14, 0));
    ASSERT_EQ(automaton().DeferredCount(), 1u);
    // Rights are checked again at the replay, not only when the entry was queued. The refused
    // entry is removed as well, so restoring the rights later would not bring it back.
    automaton().SetAgentRights(0, 201, AgentFunctionRights{});
    Enter(STATE_MAINTENANCE_MENU_SELECTION);
    (void)Forward(Screen(E_BUTTON_SELECTED));
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(automaton().DeferredCount(), 0u);
}

// ---- the end of an insertion and the central system's answer --------------------------

TEST_F(MaintenanceContainersTest, EndTokenInsertionPutsIntoServiceOrFails) {
    // One call of EndTokenInsertion with the expected dispenser commands, stock reports and final
    // step. `answer` is what the dispenser returns; an empty `dispenserCalls` means the insertion
    // has to fail before the dispenser is asked.
    struct Case {
        const char* name;
        std::int32_t quantity;
        std::int32_t container;
        bool withDispenser;
        int answer;
        std::vector<std::string> dispenserCalls;
        std::vector<Change> stock;
        int step;
    };
    // Success ends in step 3 and reports the container's code with 0; failure ends in step 4 and
    // reports it with 1. Container 0 uses code 94 and container 1 code 100, while index -1 has no
    // code and so reports nothing.
    const Case cases[] = {
        {"put into service", 300, 1, true, 0, {"FillHopper 77 3 300 1"}, {{100, 100, 0}}, 3},
        {"refused", 300, 0, true, 3, {"FillHopper 77 3 300 0"}, {{94, 94, 1}}, 4},
        {"no container", 300, -1, true, 0, {}, {}, 4},
        {"negative quantity", -4, 0, true, 0, {}, {{94, 94, 1}}, 4},
        {"no dispenser", 300, 1, false, 0, {}, {{100, 100, 1}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench and dispenser for each case, so that calls, reports and the step don't carry
        // over from the one before.
        Bench b;
        ContainerDispenser d;
        d.answer = c.answer;
        if (c.withDispenser) b.mode.components[CST_DISPENSER_COMP] = &d;
        ASSERT_EQ(b.Activate(), AUTOMATON_OK);
        b.automaton->EndTokenInsertion(77, c.quantity, c.container);
        EXPECT_EQ(d.calls, c.dispenserCalls);
        EXPECT_EQ(b.proxy.StatusChanges(), c.stock);
        EXPECT_EQ(b.automaton->GetTokenInsertionStep(), c.step);
        // A failure shows the error of function 201.
        const bool error =
            b.mmi.lastMaintMsg.command == E_INFORMATION_MSG && maintmsg::GetInt(b.mmi.lastMaintMsg, 12) == 201;
        // Checks both directions: a failed insertion must show the error, and a successful one
        // must not.
        EXPECT_EQ(error, c.step == 4);
    }
}

TEST_F(MaintenanceContainersTest, TheCentralQuantityEndsTheInsertionOrAsksTheIdentifierAgain) {
    // Builds the central system's answer, user type 28: a 5160-byte record under tag 16 with the
    // serial at offset 16 and the quantity at offset 24. Without a record the event carries no
    // data at all.
    const auto answer = [](std::int32_t serial, std::int32_t quantity, bool withRecord = true) {
        CKIVEvent event(CENTRAL_PROXY_COMP, AUTO_EVENT);
        event.SetUserType(28);
        std::vector<std::uint8_t> record(5160, 0);
        std::memcpy(record.data() + 16, &serial, 4);
        std::memcpy(record.data() + 24, &quantity, 4);
        if (withRecord) {
            EXPECT_EQ(event.AddData(16, record.data(), static_cast<std::uint16_t>(record.size())), 0);
        }
        return event;
    };
    OpenInsertion(1);
    // The agent keys identifier 812 on the classic screen: it goes to the central system.
    (void)Forward(Screen(E_NEW_HOPPER_VALUE, {}, {{100, 812}, {64, -1}}));
    // Set after the identifier was keyed, so the screen looked for below can only come from the
    // answers.
    Mark();
    (void)Forward(answer(812, 300, false));
    (void)Forward(answer(812, 65535));
    // A quantity of 65535 is not taken as a stock. The screen that follows is number 1 for box 10
    // with identifier 0: the agent starts again from the identifier.
    EXPECT_TRUE(bench.Traced(CTrace::kError, "In TreatAllCentralProxyAll() : Incorrect token container quantity"));
    EXPECT_TRUE(Has(MmiCalls(), "DisplayContainerInsertion 10 1 0 0 0"));
    (void)Forward(answer(813, 300));
    // An answer for 813 doesn't fit the 812 keyed and must not fill the container. It doesn't end
    // the exchange either, since the matching answer after it is still accepted.
    EXPECT_TRUE(bench.Traced(CTrace::kError, "Token container ID different from the one given by the agent"));
    EXPECT_TRUE(dispenser.calls.empty());
    (void)Forward(answer(812, 300));
    EXPECT_EQ(dispenser.calls, std::vector<std::string>{"FillHopper 812 3 300 1"});
    EXPECT_EQ(automaton().GetTokenInsertionStep(), 3);
}

// ---- the insertion and extraction screens ----------------------------------------------

TEST_F(MaintenanceContainersTest, TheKeypadAsksIdentifierQuantityAndConfirmation) {
    OpenInsertion(1);
    // The first argument chooses the way of keying: 3 starts at step 1, where the keypad takes the
    // identifier, while 4 starts at step 0 for the classic screen.
    automaton().DisplayTokenInsertionScreen(3, 0, -1);  // step 1: the identifier to key
    Mark();
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "812"));
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "-3"));     // refused, asked again
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "70000"));  // more than a container holds
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "40"));
    // Step 9 waits for the confirmation: 1 confirms, 2 goes back to the quantity, and other keys
    // such as 3 leave the step as it is.
    EXPECT_EQ(automaton().GetTokenInsertionStep(), 9);
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "3"));  // nothing
    EXPECT_EQ(automaton().GetTokenInsertionStep(), 9);
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "2"));  // back to the quantity, the identifier kept
    EXPECT_EQ(automaton().GetTokenInsertionStep(), 6);
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "50"));
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "1"));
    // The second number is the screen, not the step: screen 2 goes with step 6 (quantity) and
    // screen 5 with step 9 (confirmation). Traced: 812 opens screen 2, -3 and 70000 each draw it
    // again, 40 opens screen 5, 2 returns with the quantity back at 0, and 50 opens screen 5
    // again. The key 3 draws nothing.
    EXPECT_EQ(MmiCalls(), (std::vector<std::string>{
                              "DisplayContainerInsertion 10 2 812 0 0", "DisplayContainerInsertion 10 2 812 0 0",
                              "DisplayContainerInsertion 10 2 812 0 0", "DisplayContainerInsertion 10 5 812 40 0",
                              "DisplayContainerInsertion 10 2 812 0 0", "DisplayContainerInsertion 10 5 812 50 0"}));
    // Only the quantity that was confirmed reaches the dispenser; the 40 given up before leaves no
    // call.
    EXPECT_EQ(dispenser.calls, std::vector<std::string>{"FillHopper 812 3 50 1"});
}

TEST_F(MaintenanceContainersTest, TheInsertionScreenIsLeftOnlyOnceTheTagWasRead) {
    OpenInsertion(0);
    // Both ways out answer AUTOMATON_OK but keep the state, so the return value alone doesn't tell
    // whether the screen was left; the state has to be checked.
    EXPECT_EQ(Forward(Screen(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))), AUTOMATON_OK);
    EXPECT_EQ(Forward(Screen(E_TEST_PERIPH)), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_CST_INSERTION);
    // User type 39 reports the tag as read. After it the same E_TEST_PERIPH that was ignored above
    // leads to the peripheral states.
    CKIVEvent tagRead(CST_DISPENSER_COMP, AUTO_EVENT);
    tagRead.SetUserType(39);
    (void)Forward(tagRead);
    (void)Forward(Screen(E_TEST_PERIPH));
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_PERIPH_STATE);
}

TEST_F(MaintenanceContainersTest, TheTagsIdentifierIsFilledAndBookedWhenOnlyTheQuantityIsKeyed) {
    auto bridge = std::make_unique<ContainerBridge>(bridgeCalls);
    // Bytes 13 and 14 hold the identifier with the high byte first: 0x01 * 256 + 0x02 = 258. They
    // are set before the move below, after which `bridge` no longer points to the object.
    bridge->tdTag[13] = 0x01;
    bridge->tdTag[14] = 0x02;
    automaton().SetMaintenanceBridge(std::move(bridge));
    OpenInsertion(0);
    Mark();
    CKIVEvent tagRead(RORORODUZ_COMP, AUTO_EVENT);
    tagRead.SetUserType(39);
    (void)Forward(tagRead);
    // With the identifier known from the tag, the keypad goes straight to step 6, the quantity,
    // and step 1 is skipped.
    EXPECT_EQ(automaton().GetTokenInsertionStep(), 6);
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "300"));
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "1"));
    EXPECT_EQ(MmiCalls(), (std::vector<std::string>{"DisplayContainerInsertion 9 2 258 0 0",
                                                    "DisplayContainerInsertion 9 5 258 300 0"}));
    EXPECT_EQ(dispenser.calls, std::vector<std::string>{"FillHopper 258 3 300 0"});
    // Cleared so that the comparison below sees only what is booked when the container goes into
    // service.
    bridgeCalls.clear();
    CKIVEvent inService(CST_DISPENSER_COMP, AUTO_EVENT);
    // User type 25 with status 1 says that the container is in service. Only now is the insertion
    // booked, with the tag's 258 in both bridge calls and in this order.
    inService.SetUserType(25);
    inService.SetStatus(1);
    (void)Forward(inService);
    EXPECT_EQ(bridgeCalls, (std::vector<std::string>{"Insertion 258 0", "109 258 0"}));
}

TEST_F(MaintenanceContainersTest, TheClassicAnswerReturnsFiveAndAsksTheCentralSystem) {
    OpenInsertion(0);
    automaton().DisplayTokenInsertionScreen(4, 0, -1);  // step 0
    // Called directly to see the answer 5, which is neither AUTOMATON_OK nor a change of state.
    // The record carries identifier 5 at offset 100; the step moves from 0 to 2, the wait for the
    // central system.
    EXPECT_EQ(automaton().TreatAllMMIAll(Screen(E_NEW_HOPPER_VALUE, {}, {{100, 5}, {64, -1}})), 5);
    EXPECT_EQ(automaton().GetTokenInsertionStep(), 2);
    // Step 2 changes nothing and still answers 5.
    EXPECT_EQ(automaton().TreatAllMMIAll(Screen(E_NEW_HOPPER_VALUE, {}, {{100, 5}, {64, 9}})), 5);
    EXPECT_EQ(automaton().GetTokenInsertionStep(), 2);
}

TEST_F(MaintenanceContainersTest, AStockOutNoticeInTheRemovalScreenOnly) {
    // A notice of user type 11 with status 0, whose tag 7 holds the code 106. It is sent twice,
    // first in the menu and then in the removal screen, and must act only the second time.
    CKIVEvent notice(COM_MSG_COMP, AUTO_EVENT);
    notice.SetUserType(11);
    notice.SetStatus(0);
    const std::int32_t stockOut = 106;
    ASSERT_EQ(notice.AddData(7, &stockOut, 4), 0);
    Enter(STATE_MAINTENANCE_MENU_SELECTION);
    alarms.signals.clear();
    (void)Forward(notice);
    EXPECT_TRUE(alarms.signals.empty());
    Enter(STATE_MAINTENANCE_TD_ACTION);
    (void)Forward(ContainerEvent(CST_DISPENSER_COMP, 15, 0));
    ASSERT_EQ(automaton().GetState(), STATE_MAINTENANCE_CST_EXTRACTION);
    // The extraction has signalled alarms of its own; they are cleared so that only those of the
    // notice are compared.
    alarms.signals.clear();
    (void)Forward(notice);
    EXPECT_EQ(bench.mmi.lastMaintMsg.command, 190) << bench.mmi.Calls().back();
    EXPECT_EQ(maintmsg::GetInt(bench.mmi.lastMaintMsg, maintmsg::kValues + 12), 2);
    // Alarm 36 is raised and dropped at once. It is a pulse that leaves nothing active, which is
    // why both signals are compared in order.
    EXPECT_EQ(alarms.signals, (std::vector<SignallingAlarms::Signal>{{27, 36, 1}, {27, 36, 0}}));
    EXPECT_TRUE(alarms.active.empty());
}

// ---- token dump ---------------------------------------------------------------------

TEST_F(MaintenanceContainersTest, ADumpIsChosenConfirmedWithdrawnAndCancelled) {
    (void)bench.counters.Put(144, 11);
    (void)bench.counters.Put(145, 22);
    (void)bench.counters.Put(140, 100);
    (void)bench.counters.Put(141, 200);
    // The screen interleaves the counters put above: identifier 11 (144), quantity 100 (140),
    // identifier 22 (145), quantity 200 (141). The number after them follows the dump: 0 for the
    // choice, 1 for the confirmation, then 2 and 3 once it is confirmed.
    Enter(STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER);
    ASSERT_EQ(automaton().GetState(), STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER);
    EXPECT_TRUE(Has(MmiCalls(), "DisplayTokenDump 11 100 22 200 0 1"));
    const std::string name = maintmsg::GetText(bench.mmi.lastMaintMsg);
    EXPECT_NE(name.find("TO_MMI_"), std::string::npos);
    // The message carries the name of a data file; a file of that name must not remain on disk
    // after the screen was drawn.
    EXPECT_FALSE(std::filesystem::exists(name));
    Mark();
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "2"));
    EXPECT_TRUE(automaton().IsTokenDumpConfirmPending());
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "0"));  // withdrawn
    EXPECT_FALSE(automaton().IsTokenDumpConfirmPending());
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "2"));
    (void)Forward(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "1"));  // confirmed: the request is posted
    // Confirming only posts event 416; the dump itself runs when the posted event is delivered
    // here.
    EXPECT_EQ(bench.Pump(), AUTOMATON_OK);
    EXPECT_TRUE(bench.Traced(CTrace::kError, "could not retrieve MMI arg "));
    // The agent's key 2 is container index 1. The index comes from the choice made on the screen,
    // and the command goes out even though the trace above was written.
    EXPECT_EQ(dispenser.calls.back(), "Dump 1 0 0");
    EXPECT_EQ(bench.mmi.lastMaintMsg.command, E_IN_PROGRESS_DUMP_TOKEN_CONTAINER);
    // The cancel aims at the container chosen.
    (void)Forward(Screen(E_CANCEL_DUMP_TOKEN_CONTAINER));
    EXPECT_EQ(dispenser.calls.back(), "CancelAsyncCommand 1");
    EXPECT_EQ(MmiCalls(),
              (std::vector<std::string>{"DisplayTokenDump 11 100 22 200 1 2", "DisplayTokenDump 11 100 22 200 0 1",
                                        "DisplayTokenDump 11 100 22 200 1 2", "DisplayTokenDump 11 100 22 200 2 1",
                                        "PostMMIEvent 416", "DisplayTokenDump 11 100 22 200 3 1"}));
    // A refused dump ends with message 180.
    dispenser.answer = 5;
    (void)Forward(Screen(E_INIT_DUMP_TOKEN_CONTAINER));
    EXPECT_EQ(bench.mmi.lastMaintMsg.command, E_END_DUMP_TOKEN_CONTAINER);
}

// ---- stock corrections ------------------------------------------------------------------

CKIVEvent StockAnswer(const char* id1, const char* id2, std::int32_t quantity1, std::int32_t quantity2) {
    // Builds the validation of a stock screen: identifiers as text at offsets 464 and 472,
    // quantities as 32-bit values at 480 and 484. The text is copied without its terminator and
    // relies on the zeroed record to end it, so an identifier may have at most 7 characters.
    CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
    event.SetUserType(E_VALIDATE);
    std::vector<std::uint8_t> record(496, 0);
    std::memcpy(record.data() + 464, id1, std::strlen(id1));
    std::memcpy(record.data() + 472, id2, std::strlen(id2));
    std::memcpy(record.data() + 480, &quantity1, 4);
    std::memcpy(record.data() + 484, &quantity2, 4);
    EXPECT_EQ(event.AddData(0, record.data(), static_cast<std::uint16_t>(record.size())), 0);
    return event;
}

TEST_F(MaintenanceContainersTest, OnlyTheChangedContainerIsCorrected) {
    (void)bench.counters.Put(144, 11);
    (void)bench.counters.Put(145, 22);
    (void)bench.counters.Put(140, 100);
    (void)bench.counters.Put(141, 200);
    // Entered with the counters put above as the old stock: container 1 is 11 with 100, container
    // 2 is 22 with 200. The answer keeps the first pair and changes the second to 33 with 250, so
    // only container 2 may be corrected.
    Enter(STATE_MAINTENANCE_STOCK_MANAGEMENT);
    EXPECT_EQ(Forward(StockAnswer("11", "33", 100, 250)), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(dispenser.calls, std::vector<std::string>{"SetHopperContent 1 33 250"});
    // The old container's extraction, then the new one's insertion; printing off, no receipt.
    EXPECT_EQ(bridgeCalls, (std::vector<std::string>{"Extraction 22 200", "Insertion 33 250", "109 33 250"}));
    // Each container has its own count of corrections: 992 stays 0 for the untouched first one and
    // 993 rises to 1 for the second.
    EXPECT_EQ(bench.counters.Value(992), 0);
    EXPECT_EQ(bench.counters.Value(993), 1);
    // An extracted container is not corrected; unchanged values send nothing.
    alarms.active = {{CST_DISPENSER_COMP, 51}};
    dispenser.calls.clear();
    Enter(STATE_MAINTENANCE_STOCK_MANAGEMENT);
    (void)Forward(StockAnswer("11", "44", 100, 250));
    EXPECT_TRUE(dispenser.calls.empty());
    EXPECT_TRUE(bench.TracedAnywhere("Modifications on container 2 ignored"));
    // The ignored change isn't counted either, so the count stays at 1.
    EXPECT_EQ(bench.counters.Value(993), 1);
    // A quantity no container holds is refused and the screen asked again.
    alarms.active.clear();
    // The two values just outside the unsigned 16-bit range: -1 lies below 0, and 65536 is one
    // more than the largest value, 65535.
    for (const std::int32_t quantity : {-1, 65536}) {
        Enter(STATE_MAINTENANCE_STOCK_MANAGEMENT);
        (void)Forward(StockAnswer("11", "44", 100, quantity));
        EXPECT_TRUE(dispenser.calls.empty()) << quantity;
        EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_STOCK_MANAGEMENT) << quantity;
        EXPECT_TRUE(bench.TracedAnywhere("refused, keyed again")) << quantity;
    }
}

TEST_F(MaintenanceContainersTest, CardStockValidationsAndTheReturnToTheTokenStock) {
    // A validation with zero identifiers and quantities is no correction: the card dispenser gets
    // no command, yet the screen is still left for the menu.
    Enter(STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT);
    (void)Forward(StockAnswer("0", "0", 0, 0));
    EXPECT_TRUE(cards.calls.empty());
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    Enter(STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT);
    (void)Forward(StockAnswer("5", "0", 40, 0));
    // Cards are corrected with FillHopper, where tokens use SetHopperContent. The call reads
    // serial 5, media 0, quantity 40, index 0; the second pair is zero and sends nothing.
    EXPECT_EQ(cards.calls, std::vector<std::string>{"FillHopper 5 0 40 0"});
    Enter(STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT);
    (void)Forward(Screen(E_INFO_ACTION_RETURN));
    // Return leads to the token stock screen, not to the menu as a validation does.
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_STOCK_MANAGEMENT);
}

TEST_F(MaintenanceContainersTest, ACardContainerTagGivesItsIdentifierAndQuantityMostSignificantByteFirst) {
    Enter(STATE_MAINTENANCE_MENU_SELECTION);
    (void)Forward(ContainerEvent(CSC_DISPENSER_COMP, 14, 1));
    ASSERT_EQ(automaton().GetState(), STATE_MAINTENANCE_CSC_INSERTION);
    auto bridge = std::make_unique<ContainerBridge>(bridgeCalls);
    // Bytes 4 to 6 hold the quantity with the high byte first: 0x00, 0x01, 0x2C gives 1 * 256 + 44
    // = 300. Bytes 13 and 14 give the identifier, 1 * 256 + 2 = 258. Read the other way round,
    // neither number would match the trace below.
    bridge->tdTag[4] = 0x00;
    bridge->tdTag[5] = 0x01;
    bridge->tdTag[6] = 0x2C;
    bridge->tdTag[13] = 0x01;
    bridge->tdTag[14] = 0x02;
    automaton().SetMaintenanceBridge(std::move(bridge));
    CKIVEvent tag(RORORODUZ_COMP, AUTO_EVENT);
    tag.SetUserType(42);
    EXPECT_EQ(automaton().TreatAllCscDispenserAll(tag), AUTOMATON_NEXT_STATE);
    EXPECT_TRUE(bench.TracedAnywhere("card container tag - id 258, bytes 0 0, quantity 300"));
    // Card container 1, whose insertion was opened above, is box 12 for the bridge. Its pending
    // action is cancelled once the tag has been read.
    EXPECT_EQ(bridgeCalls, std::vector<std::string>{"CancelTDHopperAction 12"});
    EXPECT_TRUE(automaton().IsCardInsertionStarted());
}

TEST_F(MaintenanceContainersTest, ACardHopperPutIntoServiceLeavesForThePeripheralStatesAndARefusalAnswersFive) {
    // Both insertion states must react alike to the dispenser's answer. Each round enters its
    // state anew, because the direct calls only announce the next state.
    for (const int state : {STATE_MAINTENANCE_CSC_INSERTION, STATE_MAINTENANCE_TFC_INSERTION}) {
        Enter(state);
        ASSERT_EQ(automaton().GetState(), state);
        CKIVEvent done(CSC_DISPENSER_COMP, AUTO_EVENT);
        done.SetUserType(25);
        done.SetStatus(0);
        // Status 0 is a refusal: the handler answers AUTOMATON_FAILED and the state stays, so the
        // same event with status 1 can still complete the insertion afterwards.
        EXPECT_EQ(automaton().TreatAllMediaDispenserAll(done), AUTOMATON_FAILED) << state;
        EXPECT_EQ(automaton().GetState(), state);
        done.SetStatus(1);
        EXPECT_EQ(automaton().TreatAllMediaDispenserAll(done), AUTOMATON_NEXT_STATE) << state;
        EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_PERIPH_STATE) << state;
    }
}

}  // namespace
