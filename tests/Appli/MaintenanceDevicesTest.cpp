// The maintenance automaton's handlers of the cash service, the token
// containers, the dispensers and the smaller devices, with their units.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/maintenance/boxes/ContainerTag.h"
#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devices/MaintenanceBoxBooking.h"
#include "Data/EquipmentEventRecords.h"
#include "kivtools/CTrace.h"
#include "kivtools/ReverseBytes.h"
#include "SaleTestSupport.h"
#include "Services/maintenancereceipt/CTokenDumpAction.h"
#include "tests/support/ApplicationNeighbourFakes.h"
#include "tests/support/FakeMaintenanceCash.h"
#include "tests/support/FakeMaintenanceMmi.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/FakeReceiptPage.h"
#include "tests/support/FakeTokenDispenser.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/RecordingCentralProxy.h"
#include "tests/support/TestRoot.h"

namespace {

using saletest::TraceRecorder;

// Searches by substring and ignores the level, so a test passes on part of a line at whatever
// level it was traced.
bool HasPart(const TraceRecorder& trace, const std::string& part) {
    for (const auto& [level, text] : trace.lines)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

// Builds an event with its user type and status. Left at their defaults, the last two arguments
// give an AUTO_EVENT with status 1, so tests name a status mainly where a handler must see another
// one.
CKIVEvent Event(EComponentId source, std::int16_t userType, std::int16_t status = 1, EEventType type = AUTO_EVENT) {
    CKIVEvent event(source, type);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

// Starts from an all-zero record and copies three 32-bit fields in host byte order: the box at
// offset 0, the amount at 24, the hopper value at 32. A record nobody filled therefore reads as
// box 0, which the test of events without a record depends on.
MaintenanceBoxRecord BoxRecord(std::int32_t box, std::int32_t amount = 0, std::int32_t hopperValue = 0) {
    MaintenanceBoxRecord record{};
    std::memcpy(record.data(), &box, 4);
    std::memcpy(record.data() + 24, &amount, 4);
    std::memcpy(record.data() + 32, &hopperValue, 4);
    return record;
}

// Wraps the box record in data tag 14, the tag RecordingBridge reads back. The hopper value stays
// 0, so a test that needs one has to build its record with BoxRecord.
CKIVEvent BoxEvent(std::int16_t userType, std::int32_t box, std::int32_t amount = 0) {
    CKIVEvent event = Event(RORORODUZ_COMP, userType);
    const MaintenanceBoxRecord record = BoxRecord(box, amount);
    EXPECT_EQ(event.AddData(14, record.data(), record.size()), 0);
    return event;
}

// ---- units ---------------------------------------------------------------

TEST(ContainerTagTest, FieldsAreBigEndianAndReverseBytesCopiesShortRuns) {
    // Three fields are laid over the 16 bytes, high byte first. Bytes 4 to 6 are the amount: 00 01
    // 00 gives 256. Bytes 11 and 12 are the operator, 0x1234. Bytes 13 and 14 are the container:
    // 0x0102 gives 258. Distinct values per byte would expose a swapped order or a shifted offset.
    std::array<std::uint8_t, 16> bytes{};
    bytes[4] = 0x00;
    bytes[5] = 0x01;
    bytes[6] = 0x00;
    bytes[13] = 0x01;
    bytes[14] = 0x02;
    bytes[11] = 0x12;
    bytes[12] = 0x34;
    const ContainerTag tag = ContainerTag::FromBytes(bytes);
    EXPECT_EQ(tag.ContainerId(), 258);
    EXPECT_EQ(tag.Amount(), 256);
    EXPECT_EQ(tag.OperatorId(), 0x1234);
    // Setting the top amount byte shows that all three bytes count and that the result is not
    // sign-extended: FF 01 00 must read as the positive 0xFF0100.
    bytes[4] = 0xFF;
    EXPECT_EQ(ContainerTag::FromBytes(bytes).Amount(), 0xFF0100);

    const std::uint8_t source[2] = {7, 9};
    std::uint8_t target[2] = {1, 1};
    // The three lengths cover the edges of the reversal: 0 writes nothing, 1 copies a single byte
    // and leaves its neighbour alone, and 2 turns 7, 9 into 9, 7.
    ReverseBytes(source, target, 0);
    EXPECT_EQ(target[0], 1);
    ReverseBytes(source, target, 1);
    EXPECT_EQ(target[0], 7);
    EXPECT_EQ(target[1], 1);
    ReverseBytes(source, target, 2);
    EXPECT_EQ(target[0], 9);
    EXPECT_EQ(target[1], 7);
}

// A bridge that records what it is told and answers what a test sets.
class RecordingBridge : public CNullMaintenanceBridge {
public:
    // Notes only the user type in the call list; the box block goes to lastRecord, so tests can
    // tell apart two events of the same type.
    int TreatRororoduzEvt(const CKIVEvent& event, bool, CMaintenanceReceiptPrinter*, bool* print) override {
        calls.push_back("TreatRororoduzEvt " + std::to_string(event.GetUserType()));
        // Cleared before reading, because the result of GetData is ignored: an event that carries
        // no block leaves zeros here instead of the previous event's record.
        lastRecord = {};
        (void)event.GetData(14, lastRecord.data(), lastRecord.size());
        *print = somethingToPrint;
        return 0;
    }
    // Keeps both times, so a test can check that the box's former time was read before the new one
    // overwrote its counter.
    int TreatBoxData(int kind, const MaintenanceBoxRecord&, std::int64_t previous, std::int64_t now) override {
        calls.push_back("TreatBoxData " + std::to_string(kind));
        previousTime = previous;
        currentTime = now;
        return 0;
    }
    // Hands out whatever tag the test stored in tdTag, so the tag has to be set before the event
    // that makes the automaton read it. The second output is left untouched.
    int GetTDHopperEntry(MaintenanceBoxEntry& tag, int&) override {
        tag = tdTag;
        calls.push_back("GetTDHopperEntry");
        return 0;
    }
    int CancelTDHopperActions() override {
        calls.push_back("CancelTDHopperActions");
        return 0;
    }
    // Logs the box identifier taken from the record, not the hopper number: the token hoppers 0
    // and 1 appear here as boxes 9 and 10.
    int RecordTDHopperInsertion(const MaintenanceBoxRecord& record) override {
        calls.push_back("RecordTDHopperInsertion " + std::to_string(BoxIdOf(record)));
        return 0;
    }
    // Gives back a fixed reference and success, so the caller always continues as if the report
    // had been accepted.
    int ReportTokenEvent(int hopper, int dumped, int& reference) override {
        calls.push_back("ReportTokenEvent " + std::to_string(hopper) + " " + std::to_string(dumped));
        reference = 77;
        return 0;
    }
    int ReportTokenContainerInsertion(std::uint16_t id, std::uint16_t counter, int&) override {
        calls.push_back("ReportTokenContainerInsertion " + std::to_string(id) + " " + std::to_string(counter));
        return 0;
    }
    int DoorClosedHopperExHouseKeeping() override {
        calls.push_back("DoorClosedHopperExHouseKeeping");
        return 0;
    }
    int ReportEvent111(int recycler, std::int32_t dumped) override {
        calls.push_back("ReportEvent111 " + std::to_string(recycler) + " " + std::to_string(dumped));
        return 0;
    }
    // Matches by the start of the call text. A bare method name counts every user type, while a
    // longer prefix narrows it; note that "TreatBoxData 1" would also match a call ending in 12.
    int Count(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

    // Calls in the order they came, so comparing the whole list checks the sequence as well as the
    // content.
    std::vector<std::string> calls;
    bool somethingToPrint = false;
    MaintenanceBoxEntry tdTag{};
    // Both times start at -1, a value the tests never pass, so it stands for "no booking seen
    // yet".
    std::int64_t previousTime = -1;
    std::int64_t currentTime = -1;
    MaintenanceBoxRecord lastRecord{};  // the box block of the last event treated
};

TEST(MaintenanceBoxBookingTest, EachBoxBooksItsCountersAndNamesItsCheckoutStep) {
    struct Case {
        std::int32_t box;
        int step;
        std::map<int, std::int64_t> after;  // -1: the time
        const char* bridge;
    };
    // Each row gives the box, the returned checkout step, the counters expected to change and the
    // bridge call. Boxes 0 and 1 add the record's amount, 100 + 40 = 140; boxes 11 and 12 add its
    // hopper value, 100 + 7 = 107. Box 14 sets three counters back to 0. Boxes 2 and 3 only note
    // the time, and box 7 changes nothing; none of these three reaches the bridge.
    const Case cases[] = {
        {0, 5, {{1008, -1}, {1032, 100 + 40}, {1038, 0}, {1039, 0}}, "TreatBoxData 0"},
        {1, 4, {{1007, -1}, {1031, 100 + 40}}, "TreatBoxData 1"},
        {11, 6, {{1013, -1}, {1028, 100 + 7}}, "TreatBoxData 2"},
        {12, 7, {{1014, -1}, {1029, 100 + 7}}, "TreatBoxData 3"},
        {14, 8, {{1015, -1}, {1004, 0}, {1005, 0}, {1006, 0}}, "TreatBoxData 4"},
        {2, 9, {{1011, -1}}, nullptr},
        {3, 0, {{1012, -1}}, nullptr},
        {7, 0, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        saletest::FakeCounters counters;
        // Time counters start at 1000 and the others at 100. The two different bases let the loop
        // below recognise a change in either group, including a change to 0.
        for (int index : {1007, 1008, 1011, 1012, 1013, 1014, 1015}) (void)counters.Put(index, 1000);
        for (int index : {1004, 1005, 1006, 1028, 1029, 1031, 1032, 1038, 1039}) (void)counters.Put(index, 100);
        RecordingBridge bridge;
        EXPECT_EQ(BookBoxExtraction(counters, &bridge, BoxRecord(c.box, 40, 7), 5000, nullptr), c.step);
        std::map<int, std::int64_t> changed;
        // Collects every counter that left its base value, so a booking that touches a counter
        // outside the row also fails the comparison. The new time 5000 is turned into -1, the mark
        // used in the table.
        for (const auto& [index, value] : counters.values) {
            const bool time = index == 1007 || index == 1008 || (index >= 1011 && index <= 1015);
            if ((time && value != 1000) || (!time && value != 100)) changed[index] = value == 5000 ? -1 : value;
        }
        std::map<int, std::int64_t> expected;
        for (const auto& [index, value] : c.after)
            if (!(value == 100 && index != 1004)) expected[index] = value;
        EXPECT_EQ(changed, expected);
        if (c.bridge != nullptr) {
            EXPECT_EQ(bridge.calls, std::vector<std::string>{c.bridge});
            // The bridge must get the old time, 1000, along with the new one. This only holds if
            // the booking reads the time counter before storing 5000 in it.
            EXPECT_EQ(bridge.previousTime, 1000);
            EXPECT_EQ(bridge.currentTime, 5000);
        } else {
            EXPECT_TRUE(bridge.calls.empty());
        }
    }
}

TEST(MaintenanceReportRecordTest, TheHopperReportPutsEachNamedSlotsUnitValueAndQuantity) {
    // Each pair is quantity first, then slot. Both name slot 1, which puts the repeated-slot case
    // into the same record as the slots nobody names.
    const std::array<equipmentevent::DispensedSlot, 2> pairs = {equipmentevent::DispensedSlot{3, 1},
                                                                equipmentevent::DispensedSlot{5, 1}};
    const std::array<std::uint16_t, 5> units = {10, 20, 50, 100, 200};
    EquipmentEventAgent agent;
    agent.agentId = 0x1234;
    agent.agentType = 4;
    const STransactionReport report = equipmentevent::HopperReportRecord(900, pairs, units, agent, 77);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&report);
    // The fields are copied out with memcpy because several start at odd offsets, such as the
    // amount at 21, where reading through a wider pointer would not be allowed.
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v = 0;
        std::memcpy(&v, bytes + at, 2);
        return v;
    };
    EXPECT_EQ(u32(0), 1u);
    EXPECT_EQ(u32(4), 0u);
    EXPECT_EQ(u32(8), 77u);
    EXPECT_EQ(bytes[17], 115);
    EXPECT_EQ(u16(18), 0x1234);
    EXPECT_EQ(bytes[20], 4);
    EXPECT_EQ(u32(21), 900u);
    // Slot 1 named twice: the second pair's quantity.
    EXPECT_EQ(u16(25 + 4), 20);
    // Five slots of four bytes start at offset 25, each with a 16-bit unit value followed by a
    // 16-bit quantity. Slot 1 lies at 29: the unit value 20 from units[1], then quantity 5 at 31.
    // The later pair replaces the 3; the quantities are not summed to 8.
    EXPECT_EQ(u16(25 + 4 + 2), 5);
    // Slots without a pair stay zero altogether, so even their unit value is left out of the
    // report.
    for (std::size_t slot : {0u, 2u, 3u, 4u}) EXPECT_EQ(u32(25 + 4 * slot), 0u) << slot;
    // The slots end at 25 + 5 * 4 = 45. Everything behind them must be zero, so no stray memory
    // goes out with the report.
    for (std::size_t at = 45; at < sizeof report; ++at) ASSERT_EQ(bytes[at], 0) << at;
    // The encashment record shares the layout, with its type at byte 17 and its amount at 21. A
    // negative amount checks that the sign survives.
    const STransactionReport encash = equipmentevent::EncashmentRecord(114, -5, agent, 1);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&encash)[17], 114);
    std::int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&encash) + 21, 4);
    EXPECT_EQ(value, -5);
}

// ---- the automaton on its neighbours ---------------------------------------

class Alarms : public testsupport::NullAlarmComponent {
public:
    // An alarm reads 1 while its component and number are in the set, otherwise 0. The call
    // succeeds either way, so an alarm nobody raised looks lowered and not unknown.
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        record.value = raised.count({component, alarm}) != 0 ? 1 : 0;
        return 0;
    }
    std::set<std::pair<int, int>> raised;
};

using FakePage = testsupport::FakeReceiptPage;

class TokenDispenser : public testsupport::CallRecorder, public testsupport::FakeTokenDispenser {};

// Reports an open session that is not being resumed, and keeps the argument of each
// KeepAgentSession call. The list belongs to the fixture, so it keeps growing over several Start
// calls in one test.
class Session : public IAgentSessionState {
public:
    bool IsAgentSessionOpen() override { return true; }
    bool IsResumingAgentSession() override { return false; }
    void KeepAgentSession(bool resume) override { kept.push_back(resume); }
    std::vector<bool> kept;
};

// The neighbours are members declared before the automaton. Members are destroyed in reverse
// order, so the automaton goes first and its pointers to the neighbours stay valid to the end.
// Only the automaton, the counters and the trace start anew with Start; the recordings of the
// screen, cash and central fakes, the raised alarms and the cash door flag carry over, which is
// why many tests compare counts before and after.
class MaintenanceDevicesTest : public ::testing::Test {
protected:
    void SetUp() override { Start(""); }

    // A fresh automaton on the neighbours with these "GeneralConfig" lines.
    void Start(const std::string& settings, bool withCash = true, bool withPrinter = false) {
        // The old automaton goes before its neighbours change. It owns the recording bridge, so
        // from here until the new bridge is installed the raw bridge pointer must not be used.
        automaton.reset();
        counters.values.clear();
        // Written before the automaton is constructed and activated, so that the test's settings
        // are the ones it works with.
        root.WriteFile("Data/Parameters/Maintenance.ini", "[GeneralConfig]\n" + settings);
        mode.components[MAINTENANCE_COUNTER_COMP] = &counters;
        mode.components[KIVMMI_COMP] = &mmi;
        mode.components[PARAM_COMP] = &parameters;
        mode.components[ALARM_COMP] = &alarms;
        mode.components[CENTRAL_PROXY_COMP] = &proxy;
        // The component map outlives the automaton. An absent neighbour must therefore be erased
        // explicitly, or a former Start would leave it registered.
        if (withCash)
            mode.components[RORORODUZ_COMP] = &cash;
        else
            mode.components.erase(RORORODUZ_COMP);
        if (withPrinter)
            mode.components[RECEIPT_COMP] = &page;
        else
            mode.components.erase(RECEIPT_COMP);
        trace.lines.clear();
        automaton = std::make_unique<CMaintenanceAutomaton>(nullptr, APPLICATION_COMP, &trace);
        ASSERT_EQ(automaton->Activate(), AUTOMATON_OK);
        // The raw pointer is taken before the move gives the bridge to the automaton. As the
        // bridge is installed after Activate, the activation's own calls are not in its list.
        auto recording = std::make_unique<RecordingBridge>();
        bridge = recording.get();
        automaton->SetMaintenanceBridge(std::move(recording));
        automaton->SetSessionState(&session);
        // The agent may handle the dispensers' containers.
        automaton->SetAgentRights(0, 201, AgentFunctionRights{1, 0, 60000, 60000});
    }
    // Enters `state` (a default entry only sets it), then forwards `event`.
    int In(int state, const CKIVEvent& event) {
        // The result of entering the state is dropped; callers get only the result of the event. A
        // test whose state may move on by itself has to check GetState after Place.
        Place(state);
        return automaton->ForwardEvent(event);
    }
    void Place(int state) { (void)automaton->EnterState(state); }
    // The central system's remote command (31 coin dump, 32 token dump) for a store or a container.
    void Central(std::int16_t command, std::int16_t number) {
        // The number travels as a 16-bit value under tag 17, and the command is the user type. The
        // result is ignored because the tests look at the answers and moves that the fakes
        // recorded.
        CKIVEvent event(CENTRAL_PROXY_COMP, AUTO_EVENT);
        event.SetUserType(command);
        EXPECT_EQ(event.AddData(17, &number, sizeof number), 0);
        (void)automaton->ForwardEvent(event);
    }
    std::int64_t Counter(int index) const { return counters.Value(index); }

    testsupport::TestRoot root;
    testsupport::FakeModeAccess mode;
    saletest::FakeCounters counters;
    testsupport::FakeMaintenanceMmi mmi;
    testsupport::FakeParameters parameters;
    Alarms alarms;
    testsupport::RecordingCentralProxy proxy;
    testsupport::FakeMaintenanceCash cash;
    FakePage page;
    TokenDispenser dispenser;
    Session session;
    TraceRecorder trace;
    std::unique_ptr<CMaintenanceAutomaton> automaton;
    // Not owned: it points into the current automaton and is replaced by each Start.
    RecordingBridge* bridge = nullptr;
};

TEST_F(MaintenanceDevicesTest, ABoxEventWithoutItsRecordIsIgnoredNotBookedToBoxZero) {
    (void)counters.Put(1032, 5);
    // 911 and 913 lie one byte to either side of 912, so a block that is slightly short or long is
    // refused just like no block at all. The blocks are zero-filled and would name box 0 if they
    // were accepted.
    for (std::size_t size : {0u, 911u, 913u}) {
        CKIVEvent event = Event(RORORODUZ_COMP, 15);
        if (size != 0) {
            std::vector<std::uint8_t> record(size, 0);
            ASSERT_EQ(event.AddData(14, record.data(), record.size()), 0);
        }
        EXPECT_EQ(In(STATE_MAINTENANCE_MENU_SELECTION, event), AUTOMATON_OK) << size;
    }
    // 1008 and 1032 are the counters that an extraction of box 0 changes. That they stay at 0 and
    // 5 shows that the event was dropped before the booking.
    EXPECT_EQ(Counter(1008), 0);
    EXPECT_EQ(Counter(1032), 5);
    EXPECT_TRUE(bridge->calls.empty());
    EXPECT_TRUE(cash.Calls().empty());
    EXPECT_TRUE(HasPart(trace, "box event 15 without its box record, ignored"));
}

TEST_F(MaintenanceDevicesTest, TakingOutABoxSetsItsFlagsByTheDoorAndBooksIt) {
    // Door closed: every box but box 1 is marked auto-extracted; box 1's flags stay.
    cash.doorOpen = false;
    // The arguments of the recorded flag call are box, extracted, automatic. Boxes 0 to 14 make
    // 15; without box 1 that leaves the 14 calls counted below.
    EXPECT_EQ(In(STATE_MAINTENANCE_MENU_SELECTION, BoxEvent(15, 1, 250)), AUTOMATON_OK);
    std::vector<std::string> flags;
    for (const std::string& call : cash.Calls())
        if (call.rfind("SetHopperExtractionState", 0) == 0) flags.push_back(call);
    EXPECT_EQ(flags.size(), 14u);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), "SetHopperExtractionState 1 1 1"), 0);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), "SetHopperExtractionState 0 1 1"), 1);
    EXPECT_EQ(Counter(1031), 250);
    EXPECT_NE(Counter(1007), 0);
    EXPECT_EQ(bridge->Count("TreatBoxData 1"), 1);
    EXPECT_EQ(bridge->Count("TreatRororoduzEvt 15"), 1);
    // Door open: only the box itself, extracted and not automatic.
    cash.doorOpen = true;
    // The cash fake still holds the calls of the closed-door part, so only those recorded after
    // this position are looked at.
    const std::size_t before = cash.Calls().size();
    EXPECT_EQ(In(STATE_MAINTENANCE_MENU_SELECTION, BoxEvent(15, 14)), AUTOMATON_OK);
    const std::vector<std::string> all = cash.Calls();
    std::vector<std::string> marked;
    for (auto call = all.begin() + static_cast<std::ptrdiff_t>(before); call != all.end(); ++call)
        if (call->rfind("SetHopperExtractionState", 0) == 0) marked.push_back(*call);
    EXPECT_EQ(marked, std::vector<std::string>{"SetHopperExtractionState 14 1 0"});
}

TEST_F(MaintenanceDevicesTest, BoxFourteenStartsItsCheckoutStepOnlyWhileACheckoutRuns) {
    for (bool checkout : {false, true}) {
        Start("");
        SCOPED_TRACE(checkout);
        (void)counters.Put(1004, 3);
        if (checkout) (void)automaton->PushCheckoutAction(0);
        // Looks the queue up through the fixture at each call, so it sees the step appear with the
        // checkout and vanish with the event.
        const auto waits = [this] {
            const std::vector<std::int32_t>& queue = automaton->Checkout().Queue();
            return std::find(queue.begin(), queue.end(), CHECKOUT_BILL_TRASH_BOX_EXTRACTION) != queue.end();
        };
        EXPECT_EQ(waits(), checkout);
        EXPECT_EQ(In(STATE_MAINTENANCE_MENU_SELECTION, BoxEvent(15, 14)), AUTOMATON_OK);
        // The counter falls from 3 to 0 in both rounds: the booking does not depend on a checkout,
        // only the queue does.
        EXPECT_EQ(Counter(1004), 0);
        EXPECT_FALSE(waits());
    }
}

TEST_F(MaintenanceDevicesTest, AnExtractionWhoseBoxIsMissingOpensItsActionMenuUnlessACheckoutRuns) {
    struct Case {
        std::int32_t box;
        bool inPlace;
        int state;  // the state after the event
    };
    const Case cases[] = {{2, false, STATE_MAINTENANCE_COIN_ACTION},
                          {14, false, STATE_MAINTENANCE_BANKNOTE_ACTION},
                          {2, true, STATE_MAINTENANCE_PERIPH_STATE}};
    for (const Case& c : cases) {
        Start("");
        SCOPED_TRACE(c.box);
        // The alarm number is the box plus 33, so box 2 uses alarm 35. While it is raised the box
        // counts as in place and the peripheral state stays; with no such alarm, box 2 leads to
        // the coin actions and box 14 to the banknote actions.
        if (c.inPlace) alarms.raised = {{RORORODUZ_COMP, c.box + 33}};
        (void)In(STATE_MAINTENANCE_PERIPH_STATE, BoxEvent(15, c.box));
        // The alarms fake survives Start, so the set is emptied here to keep one case's alarm out
        // of the next.
        alarms.raised.clear();
        EXPECT_EQ(automaton->GetState(), c.state);
    }
}

TEST_F(MaintenanceDevicesTest, WhileAShakeWindowIsClosedTheHoppersEventIsHeldAndPassesWhenItOpens) {
    Start("bShakeProcessOn=1\nShakeHopperTimer=500\n");
    ASSERT_TRUE(automaton->Settings().shakeProcessOn);
    // The first event of a box passes at once and closes that box's window. Its time in counter
    // 1011 shows that it was really booked.
    EXPECT_EQ(In(STATE_MAINTENANCE_MENU_SELECTION, BoxEvent(15, 2)), AUTOMATON_OK);
    const std::int64_t first = Counter(1011);
    EXPECT_NE(first, 0);
    (void)counters.Put(1011, 0);
    // The window is closed: the next insertion is held and changes nothing.
    EXPECT_EQ(automaton->TreatAllRororoduzAll(BoxEvent(14, 2)), AUTOMATON_OK);
    // The bare method name counts all user types: the one call is the first extraction, so the
    // insertion was not treated.
    EXPECT_EQ(bridge->Count("TreatRororoduzEvt"), 1);
    // Box 3 has its own window.
    EXPECT_EQ(automaton->TreatAllRororoduzAll(BoxEvent(15, 3)), AUTOMATON_OK);
    EXPECT_NE(Counter(1012), 0);
    // The timer opens box 2's window: the held insertion passes and closes it again.
    CKIVEvent expiry = Event(SELF_COMP, 17, 0, TIMER_EVENT);
    EXPECT_EQ(automaton->TreatAllSelfTimer(expiry), AUTOMATON_OK);
    EXPECT_EQ(bridge->Count("TreatRororoduzEvt 14"), 1);
    // Two extractions have passed by now, the first of box 2 and the one of box 3, so this is 2.
    // The held extraction leaves it at 2, the next expiry makes it 3, and a further expiry finds
    // nothing held and leaves it at 3.
    const int taken = bridge->Count("TreatRororoduzEvt 15");
    // Closed again behind it: the next extraction is held until the next expiry, which passes it once.
    EXPECT_EQ(automaton->TreatAllRororoduzAll(BoxEvent(15, 2)), AUTOMATON_OK);
    EXPECT_EQ(bridge->Count("TreatRororoduzEvt 15"), taken);
    EXPECT_EQ(automaton->TreatAllSelfTimer(expiry), AUTOMATON_OK);
    EXPECT_EQ(bridge->Count("TreatRororoduzEvt 15"), taken + 1);
    EXPECT_EQ(automaton->TreatAllSelfTimer(expiry), AUTOMATON_OK);
    EXPECT_EQ(bridge->Count("TreatRororoduzEvt 15"), taken + 1);
    EXPECT_EQ(bridge->Count("TreatRororoduzEvt 14"), 1);
}

TEST_F(MaintenanceDevicesTest, DeviceCommandResultsShowTheirScreenInTheirStateOnly) {
    struct Case {
        int state;
        std::int16_t userType;
        std::int16_t status;
        std::function<void(CKIVEvent&)> fill;
        const char* screen;  // null: nothing shown
    };
    // The returned closure outlives this call, so tag and value are captured by copy; references
    // to the parameters would dangle.
    auto int32 = [](std::uint16_t tag, std::int32_t value) {
        return [=](CKIVEvent& e) { ASSERT_EQ(e.AddInt(tag, value), 0); };
    };
    auto none = [](CKIVEvent&) {};
    // The same event type leads to different screens by state: 53 gives screen 77 in state 195,
    // screen 75 in state 192 and none in state 4. Amounts are shown in tenths: 1230 becomes 123,
    // and 505 becomes 50 in state 195 but 50.5 in state 204. For type 58 the report's 3 and the
    // 500 in counter 686 give "3 * 50".
    const Case cases[] = {
        {195, 53, 1, none, "DisplayDeviceAmountResult 77 4 -"},
        {195, 53, 0, none, "DisplayDeviceAmountResult 77 2 -"},
        {192, 53, 1, none, "DisplayDeviceCommandResult 75 1 -"},
        {4, 53, 1, none, nullptr},
        {198, 54, 1, [](CKIVEvent& e) { ASSERT_EQ(e.AddData(30, "V1.2", 5), 0); },
         "DisplayDeviceCommandResult 81 1 V1.2"},
        {196, 55, 1, int32(33, 1230), "DisplayDeviceCommandResult 80 1 123"},
        {130, 56, 0, none, "DisplayDeviceCommandResult 82 2 -"},
        {195, 57, 1, int32(32, 505), "DisplayDeviceAmountResult 77 1 50"},
        {204, 62, 1, int32(32, 505), "DisplayDeviceAmountResult 87 1 50.5"},
        {200, 58, 1,
         [](CKIVEvent& e) {
             const std::uint32_t report[5] = {900, 3, 0, 1, 4};
             ASSERT_EQ(e.AddData(31, report, sizeof report), 0);
         },
         "DisplayDeviceAmountResult 83 1 3 * 50"},
    };
    (void)counters.Put(686, 500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen != nullptr ? c.screen : "none");
        CKIVEvent event = Event(RORORODUZ_COMP, c.userType, c.status);
        c.fill(event);
        Place(c.state);
        // Guards the case itself: if entering the state had moved on, the screen below would
        // belong to another state.
        ASSERT_EQ(automaton->GetState(), c.state);
        // Taken after Place, so screens shown by the entry are not mistaken for the result of the
        // event.
        const std::size_t before = mmi.Calls().size();
        (void)automaton->TreatAllRororoduzAll(event);
        std::vector<std::string> shown;
        const std::vector<std::string> all = mmi.Calls();
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].rfind("DisplayDevice", 0) == 0) shown.push_back(all[i]);
        EXPECT_EQ(shown, c.screen != nullptr ? std::vector<std::string>{c.screen} : std::vector<std::string>{});
    }
}

TEST_F(MaintenanceDevicesTest, AnEncashResultAlsoSendsItsEquipmentEventReportWithNewUdLog) {
    Start("New UD Log=1\n");
    // The agent of the intervention, cut to 16 and 8 bits.
    MaintenanceAgentProfile profile;
    // Both values are wider than their report fields: 0x10005 keeps its low 16 bits, 5, and 0x103
    // its low 8 bits, 3.
    profile.agentId = 0x10005;
    profile.agentType = 0x103;
    automaton->SetAgentProfile(profile);
    Place(206);
    CKIVEvent event = Event(RORORODUZ_COMP, 55);
    ASSERT_EQ(event.AddInt(33, 4321), 0);
    (void)automaton->TreatAllRororoduzAll(event);
    const std::vector<STransactionReport> reports = proxy.Reports();
    ASSERT_EQ(reports.size(), 1u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&reports[0]);
    EXPECT_EQ(bytes[17], 114);
    std::uint16_t agent = 0;
    std::memcpy(&agent, bytes + 18, 2);
    EXPECT_EQ(agent, 5);
    EXPECT_EQ(bytes[20], 3);
    std::int32_t value = 0;
    std::memcpy(&value, bytes + 21, 4);
    // The report carries the amount as received, 4321, not the tenths the screen shows.
    EXPECT_EQ(value, 4321);
}

TEST_F(MaintenanceDevicesTest, TheCentralCoinDumpAnswersItsCommandAndClearsItsLists) {
    for (std::int16_t status : {0, 1}) {
        Start("");
        // The cash fake records both rounds.
        const int round = status + 1;
        Place(STATE_MAINTENANCE_MENU_SELECTION);
        Central(31, 2);
        ASSERT_EQ(cash.Count("MoveIntoBox 6 2 65535"), round);
        (void)In(STATE_MAINTENANCE_MENU_SELECTION, Event(RORORODUZ_COMP, 29, status));
        // The result is answered with code 38 and its outcome: status 0 gives 2, status 1 gives 1.
        // Only the good result makes the automaton refresh the hopper information, hence no
        // refresh after the first round and one after the second.
        EXPECT_EQ(proxy.Completions().back(), (std::pair<std::int32_t, std::int32_t>{38, status == 0 ? 2 : 1}));
        EXPECT_EQ(cash.Count("RefreshHopperInformation"), status == 0 ? 0 : 1);
        // Nothing pending nor marked any more: the next command moves its store alone.
        Central(31, 3);
        EXPECT_EQ(cash.Count("MoveIntoBox 2 3 65535"), round);
        // Had store 2 stayed in the lists, the command for store 3 would have moved it again and
        // this count would exceed the round.
        EXPECT_EQ(cash.Count("MoveIntoBox 6 2 65535"), round);
    }
}

TEST_F(MaintenanceDevicesTest, AMoveIntoBoxReportTellsTheBridgeOfEachRecyclerThatDumped) {
    Place(STATE_MAINTENANCE_MENU_SELECTION);
    Central(31, 1);
    CKIVEvent event = Event(RORORODUZ_COMP, 10);
    // Only the last four values are dumped quantities, one per recycler from 0 to 3. Here they are
    // 12, 0, 0, 3, so recyclers 0 and 3 are reported and the zeros are skipped. The leading 1 and
    // 5 must not show up in a report.
    const std::uint32_t report[8] = {1, 5, 0, 0, 12, 0, 0, 3};
    ASSERT_EQ(event.AddData(15, report, sizeof report), 0);
    (void)In(STATE_MAINTENANCE_MENU_SELECTION, event);
    EXPECT_EQ(bridge->calls,
              (std::vector<std::string>{"TreatRororoduzEvt 10", "ReportEvent111 0 12", "ReportEvent111 3 3"}));
}

// ---- dispensers and token containers -----------------------------------------

CKIVEvent DumpEvent(std::int16_t userType, std::int16_t status, std::vector<std::int32_t> counts) {
    // The counts go out as 32-bit values under tag 24, one per hopper. An empty list adds no block
    // at all, which is how a test sends a result that lacks its count.
    CKIVEvent event = Event(CST_DISPENSER_COMP, userType, status);
    if (!counts.empty()) {
        EXPECT_EQ(event.AddData(24, counts.data(), counts.size() * 4), 0);
    }
    return event;
}

TEST_F(MaintenanceDevicesTest, AContainerEventInTheDispenserTestGoesToTheContainerHandler) {
    Place(STATE_MAINTENANCE_CST_DISPENSOR_TEST);
    (void)automaton->ForwardEvent(Event(CST_DISPENSER_COMP, 14));
    // The two trace lines tell the paths apart: the container handler announces itself, and the
    // dispenser test's own handler must stay silent.
    EXPECT_TRUE(HasPart(trace, "TreatInsertionExtractionToKenDispensorEvent - START"));
    EXPECT_FALSE(HasPart(trace, "STATE_MAINTENANCE_CST_DISPENSOR_TEST received an event"));
}

TEST_F(MaintenanceDevicesTest, ATwoHopperDumpBooksBothHoppersAndACentralDumpIsBookedOnce) {
    // Registered once for the whole test, since Start does not touch this entry; each automaton
    // started below finds the dispenser.
    mode.components[CST_DISPENSER_COMP] = &dispenser;
    for (bool central : {false, true}) {
        Start("");
        SCOPED_TRACE(central);
        (void)counters.Put(1018, 10);
        if (central) {
            Place(STATE_MAINTENANCE_MENU_SELECTION);
            Central(32, 3);
        }
        // The dump's entry lists the containers 1 and 2.
        Place(STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER);
        (void)automaton->ForwardEvent(DumpEvent(40, 0, {3, 0}));
        // The counts {3, 0} are added per hopper: counter 1018 goes from 10 to 13 and 1019 stays
        // 0. The second hopper is still reported to the bridge, with 0 dumped.
        EXPECT_EQ(Counter(1018), 13);
        EXPECT_EQ(Counter(1019), 0);
        EXPECT_EQ(bridge->Count("ReportTokenEvent 1 3"), 1);
        EXPECT_EQ(bridge->Count("ReportTokenEvent 2 0"), 1);
        // The screen fake keeps its calls over both rounds, so one dump screen per round gives 1
        // and then 2.
        EXPECT_EQ(mmi.Count("DisplayTokenDump 1 0 2 0 4 1"), central ? 2 : 1);
        if (central) {
            EXPECT_EQ(proxy.Completions().back(), (std::pair<std::int32_t, std::int32_t>{40, 1}));
            // Answered once: the next command starts another dump, not busy.
            Place(STATE_MAINTENANCE_MENU_SELECTION);
            Central(32, 3);
            // Still the single answer of the finished dump: a refused second command would have
            // been answered at once and made this 2.
            EXPECT_EQ(proxy.Completions().size(), 1u);
        }
    }
    // A central dump result without its count answers 2 and books nothing.
    Start("");
    Place(STATE_MAINTENANCE_MENU_SELECTION);
    Central(32, 3);
    (void)In(STATE_MAINTENANCE_MENU_SELECTION, DumpEvent(37, 0, {}));
    EXPECT_EQ(proxy.Completions().back(), (std::pair<std::int32_t, std::int32_t>{40, 2}));
    EXPECT_EQ(Counter(1018), 0);
}

TEST_F(MaintenanceDevicesTest, TheTokenReadersFirmwareAndSamIdAreShown) {
    Place(STATE_TD_READER_FIRMWARE_VER);
    CKIVEvent firmware = Event(CST_DISPENSER_COMP, 42);
    const std::uint8_t bytes[8] = {1, 2, 3, 4, 9, 9, 9, 9};
    ASSERT_EQ(firmware.AddData(26, bytes, sizeof bytes), 0);
    (void)automaton->ForwardEvent(firmware);
    (void)automaton->ForwardEvent(Event(CST_DISPENSER_COMP, 42, 0));
    EXPECT_EQ(mmi.Count("DisplayFirmwareVersion 96 1 1.2.3.4"), 1);
    EXPECT_EQ(mmi.Count("DisplayFirmwareVersion 96 0 -"), 1);
    Place(STATE_TD_READER_SAMID);
    CKIVEvent sam = Event(CST_DISPENSER_COMP, 41);
    // The 11 bytes are not filled up with zeros and shown. The event is dropped, leaving only the
    // trace line checked below.
    const std::uint8_t id[11] = {};
    ASSERT_EQ(sam.AddData(25, id, sizeof id), 0);
    (void)automaton->ForwardEvent(sam);
    EXPECT_EQ(mmi.Count("DisplaySamId 1 0 0 0 0 0 0 0 0 0 0 0 0"), 0);
    EXPECT_TRUE(HasPart(trace, "SAM identifier of another size, not used"));
}

// Puts the hopper number at offset 80 of a 100-byte record under tag 23. Hoppers count from 0, so
// 1 is the second one.
CKIVEvent ContainerEvent(std::int16_t userType, std::int32_t hopper) {
    CKIVEvent event = Event(CST_DISPENSER_COMP, userType);
    std::uint8_t record[100] = {};
    std::memcpy(record + 80, &hopper, 4);
    EXPECT_EQ(event.AddData(23, record, sizeof record), 0);
    return event;
}

TEST_F(MaintenanceDevicesTest, AnInsertedContainersTagIsReadThenItsQuantityAskedAndItsPutIntoServiceBooked) {
    // The tag names container 0x0102 = 258 and holds 0x000100 = 256 tokens. It is set before the
    // insertion because the automaton fetches it through GetTDHopperEntry.
    bridge->tdTag[13] = 0x01;
    bridge->tdTag[14] = 0x02;
    bridge->tdTag[5] = 0x01;
    (void)automaton->EnterState(STATE_MAINTENANCE_MENU_SELECTION);
    // The deferred transition is only stored here. The next forwarded event, an unrelated one,
    // carries it out and enters the insertion state with the container event.
    automaton->DeferTransition(STATE_MAINTENANCE_CST_INSERTION, ContainerEvent(14, 1));
    (void)automaton->ForwardEvent(Event(MODEMNGR_COMP, 99));
    ASSERT_EQ(automaton->GetState(), STATE_MAINTENANCE_CST_INSERTION);
    EXPECT_EQ(bridge->Count("RecordTDHopperInsertion 10"), 1);
    // The cash service's tag read re-enters 31 with the tag.
    EXPECT_EQ(automaton->ForwardEvent(Event(RORORODUZ_COMP, 39)), AUTOMATON_OK);
    EXPECT_EQ(mmi.Count("DisplayContainerInsertion 10 2 258 0 0"), 1);
    EXPECT_EQ(bridge->Count("CancelTDHopperActions"), 1);
    // The put into service of the second hopper books the tag's container and amount.
    EXPECT_EQ(automaton->ForwardEvent(Event(CST_DISPENSER_COMP, 25, 1)), AUTOMATON_OK);
    EXPECT_EQ(automaton->GetState(), STATE_MAINTENANCE_PERIPH_STATE);
    // The second hopper's quantity goes to counter 1017 and its container to 458. Both come from
    // the tag read earlier, as the event for the put into service carries neither.
    EXPECT_EQ(Counter(1017), 256);
    EXPECT_EQ(Counter(458), 258);
    EXPECT_EQ(bridge->Count("ReportTokenContainerInsertion"), 1);
    // Box 10, the second token hopper, loses both its extracted and its automatic flag once its
    // container is in service.
    EXPECT_EQ(cash.Count("SetHopperExtractionState 10 0 0"), 1);
}

TEST_F(MaintenanceDevicesTest, APutIntoServiceGoesToThePeripheralStatesWhenAlarmedAndFailsWithoutBooking) {
    struct Case {
        bool alarmed;
        bool inTdMenu;
        std::int16_t status;
        int result;
        int state;
    };
    const Case cases[] = {
        {true, true, 1, AUTOMATON_OK, STATE_MAINTENANCE_PERIPH_STATE},
        {false, true, 1, AUTOMATON_OK, STATE_MAINTENANCE_TD_ACTION},
        {false, false, 0, AUTOMATON_FAILED, STATE_MAINTENANCE_TD_ACTION},
    };
    for (const Case& c : cases) {
        Start("");
        // Gives each case its own number in a failure message: 11, 10 and 0.
        SCOPED_TRACE(c.status * 10 + c.alarmed);
        // The container put in from the token actions (or not) carries 20 tokens on its tag.
        bridge->tdTag = {};
        // Byte 6 is the lowest of the three amount bytes, so the tag holds 20 tokens; byte 14
        // makes it container 9. The container happens to share its number with the first token
        // hopper's box, hence both nines in the screen call.
        bridge->tdTag[6] = 20;
        bridge->tdTag[14] = 9;
        Place(c.inTdMenu ? STATE_MAINTENANCE_TD_ACTION : STATE_MAINTENANCE_MENU_SELECTION);
        automaton->DeferTransition(STATE_MAINTENANCE_CST_INSERTION, ContainerEvent(14, 0));
        (void)automaton->ForwardEvent(Event(MODEMNGR_COMP, 99));
        ASSERT_EQ(automaton->GetState(), STATE_MAINTENANCE_CST_INSERTION);
        const int shown = mmi.Count("DisplayContainerInsertion 9 2 9 0 0");
        (void)automaton->ForwardEvent(Event(RORORODUZ_COMP, 39));
        ASSERT_EQ(mmi.Count("DisplayContainerInsertion 9 2 9 0 0"), shown + 1);
        if (c.alarmed) alarms.raised = {{CST_DISPENSER_COMP, 48}};
        // Called directly, the handler only announces the change to the peripheral states by
        // returning AUTOMATON_NEXT_STATE, so the first case expects that instead of its table
        // result. The token action state has already been entered when the handler returns, so the
        // state itself is checked only for those cases.
        EXPECT_EQ(
            automaton->TreatAllMediaDispenserAll(Event(CST_DISPENSER_COMP, 25, c.status)),
            c.result == AUTOMATON_OK && c.state == STATE_MAINTENANCE_PERIPH_STATE ? AUTOMATON_NEXT_STATE : c.result);
        if (c.state == STATE_MAINTENANCE_TD_ACTION) {
            EXPECT_EQ(automaton->GetState(), c.state);
        }
        // The quantity reaches the first hopper's counter only with a good status; the failed put
        // into service leaves it at 0.
        EXPECT_EQ(Counter(1016), c.status != 0 ? 20 : 0);
        alarms.raised.clear();
    }
}

TEST_F(MaintenanceDevicesTest, TheTrashBoxResultStoresItsIdAndAnswersTheCentralCommandOrShowsTheFailure) {
    // 0 has to come first: the central fake keeps its answers over both rounds, and the check that
    // nothing was answered would fail after the round with 4711.
    for (int id : {0, 4711}) {
        Start("");
        // The trash box's tag names the container.
        bridge->tdTag[13] = static_cast<std::uint8_t>(id >> 8);
        bridge->tdTag[14] = static_cast<std::uint8_t>(id & 0xFF);
        (void)automaton->EnterState(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS);
        (void)automaton->ForwardEvent(Event(RORORODUZ_COMP, 39));
        EXPECT_EQ(Counter(1037), id);
        if (id != 0) {
            // A container number other than 0 shows screen code 8 and answers the central system
            // with 43 and 0. Number 0 shows code 9 and sends no answer.
            EXPECT_EQ(mmi.Count("DisplayContainerInsertion 13 8 4711 0 0"), 1);
            EXPECT_EQ(proxy.Completions().back(), (std::pair<std::int32_t, std::int32_t>{43, 0}));
        } else {
            EXPECT_EQ(mmi.Count("DisplayContainerInsertion 13 9 0 0 0"), 1);
            EXPECT_TRUE(proxy.Completions().empty());
        }
    }
    // The trash box's tag read goes on to the result.
    bridge->tdTag[13] = 0x00;
    bridge->tdTag[14] = 0x07;
    const int recorded = bridge->Count("RecordTDHopperInsertion 13");
    (void)automaton->EnterState(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS);
    // Entering the state already records the insertion for box 13; the tag read afterwards leads
    // on to the result state and stores the number 7.
    EXPECT_EQ(bridge->Count("RecordTDHopperInsertion 13"), recorded + 1);
    (void)automaton->ForwardEvent(Event(RORORODUZ_COMP, 39));
    EXPECT_EQ(automaton->GetState(), STATE_MAINTENANCE_TD_TRASHBOX_INSERT_RESULT);
    EXPECT_EQ(Counter(1037), 7);
}

// ---- servitude and the smaller handlers -----------------------------------------

CKIVEvent DoorEvent(std::int32_t door, std::int32_t state, int firstDoorByte = -1) {
    // Carries the door under tag 3, its state under tag 4 and, if asked for, the states of all
    // doors as a 12-byte block under tag 1. A negative last argument leaves that block out.
    CKIVEvent event = Event(SERVITUDE_COMP, 1);
    EXPECT_EQ(event.AddInt(3, door), 0);
    EXPECT_EQ(event.AddInt(4, state), 0);
    if (firstDoorByte >= 0) {
        std::uint8_t doors[12] = {static_cast<std::uint8_t>(firstDoorByte)};
        EXPECT_EQ(event.AddData(1, doors, sizeof doors), 0);
    }
    return event;
}

// A door event of the intrusion test shows the doors' states on the screen, never the error screen.
TEST_F(MaintenanceDevicesTest, TheIntrusionTestShowsTheDoorStatesOfEachDoorEvent) {
    Place(STATE_MAINTENANCE_INTRUSION_TEST);
    const int errors = mmi.Count("SendMaintMsg 145");
    EXPECT_EQ(automaton->TreatAllServitudeAll(DoorEvent(0, 1, 1)), AUTOMATON_OK);
    EXPECT_EQ(mmi.lastMaintMsg.command, 113);
    EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kSubCode), 36);
    // The 12 bytes are read as three 32-bit values. With only the first byte set they are 1, 0, 0,
    // as the trace line below also shows.
    EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kValues), 1);
    EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kValues + 4), 0);
    EXPECT_EQ(maintmsg::GetText(mmi.lastMaintMsg).rfind("TO_MMI_", 0), 0u);
    EXPECT_EQ(mmi.Count("SendMaintMsg 145"), errors);
    EXPECT_TRUE(HasPart(trace, "In CreateIntrusionScreen() - doors state : 1 0 0"));
    // Without the doors' bytes: the error screen.
    EXPECT_EQ(automaton->TreatAllServitudeAll(DoorEvent(0, 1)), AUTOMATON_OK);
    EXPECT_EQ(mmi.Count("SendMaintMsg 145"), errors + 1);
}

TEST_F(MaintenanceDevicesTest, DoorEventsFollowTheAuditResetAndEndTheDegradedIdentificationAndTheIntervention) {
    // Idle, door 2: only the two frame lines.
    Place(STATE_MAINTENANCE_IDLE);
    // Drops what entering the idle state traced, so the exact count of two lines covers the event
    // alone.
    trace.lines.clear();
    EXPECT_EQ(automaton->TreatAllServitudeAll(DoorEvent(2, 0)), AUTOMATON_OK);
    ASSERT_EQ(trace.lines.size(), 2u);
    EXPECT_EQ(trace.lines[0].second, "TreatAllServitudeAll - Begin");
    EXPECT_EQ(trace.lines[1].second, "TreatAllServitudeAll - END");
    // Opened and closed follow the audit-register reset flag.
    EXPECT_EQ(automaton->TreatAllServitudeAll(DoorEvent(0, 0)), AUTOMATON_OK);
    EXPECT_EQ(automaton->TreatAllServitudeAll(DoorEvent(1, 1)), AUTOMATON_OK);
    // Door 0 with state 0 sets the flag and door 1 with state 1 takes it back. As the whole list
    // is compared, this also proves that the event of door 2 never reached the cash service.
    EXPECT_EQ(cash.Calls(), (std::vector<std::string>{"ResetAR 1", "ResetAR 0"}));
    EXPECT_EQ(bridge->Count("DoorClosedHopperExHouseKeeping"), 1);

    // The degraded identification ends on a closed door, even without the cash service.
    Start("", false);
    Place(STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
    ASSERT_EQ(automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
    EXPECT_EQ(automaton->TreatAllServitudeAll(DoorEvent(0, 1)), AUTOMATON_NEXT_STATE);
    // The handler was called directly, so the change is only requested: the target is read with
    // GetNextState, not GetState.
    EXPECT_EQ(automaton->GetNextState(), STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION);

    // The end of intervention stays while a door is open and ends once all are closed.
    Start("");
    // Set before the state is entered and left so until the end. Both events name door 2 with
    // state 1 and differ only in the doors' block, so it is that block, 1 and then 0, that holds
    // or ends the intervention.
    cash.doorOpen = true;
    (void)automaton->EnterState(STATE_MAINTENANCE_END_OF_INTERVENTION);
    ASSERT_EQ(automaton->GetState(), STATE_MAINTENANCE_END_OF_INTERVENTION);
    EXPECT_EQ(automaton->ForwardEvent(DoorEvent(2, 1, 1)), AUTOMATON_OK);
    EXPECT_EQ(automaton->GetState(), STATE_MAINTENANCE_END_OF_INTERVENTION);
    (void)automaton->ForwardEvent(DoorEvent(2, 1, 0));
    EXPECT_EQ(automaton->GetState(), STATE_MAINTENANCE_IDLE);
}

// Alarm events carry the component and the alarm number as 16-bit values under tags 0 and 1, and
// the alarm's value as a 32-bit one under tag 2.
CKIVEvent AlarmEvent(std::int16_t component, std::int16_t alarm, std::int32_t value) {
    CKIVEvent event = Event(ALARM_COMP, 0, 0, ALARM_EVENT);
    EXPECT_EQ(event.AddShort(0, component), 0);
    EXPECT_EQ(event.AddShort(1, alarm), 0);
    EXPECT_EQ(event.AddInt(2, value), 0);
    return event;
}

TEST_F(MaintenanceDevicesTest, APowerCutIsNotedInEveryStateAndLeadsToItsStateFromThePeripheralStates) {
    Place(STATE_MAINTENANCE_CHANGE_MODE);
    (void)automaton->ForwardEvent(AlarmEvent(12, 4, 1));
    // The cut is remembered even where it causes no change of state; from the peripheral states
    // the same alarm leads to the power cut state.
    EXPECT_TRUE(automaton->AgentPowerCut());
    EXPECT_EQ(automaton->GetState(), STATE_MAINTENANCE_CHANGE_MODE);
    EXPECT_TRUE(HasPart(trace, "In TreatAllAlarmAlarm() - Power alarm cut off raised 1"));
    Place(STATE_MAINTENANCE_PERIPH_STATE);
    (void)automaton->ForwardEvent(AlarmEvent(12, 4, 1));
    EXPECT_EQ(automaton->GetState(), STATE_MAINTENANCE_AGENT_POWER_CUT);
    // The state-3 alarm refresh (a power cut leads from state 3 to 54, so a fresh automaton).
    Start("");
    Place(STATE_MAINTENANCE_PERIPH_STATE);
    ASSERT_EQ(automaton->GetState(), STATE_MAINTENANCE_PERIPH_STATE);
    const int shown = mmi.Count("DisplayPeripheralStates");
    (void)automaton->ForwardEvent(Event(ALARM_COMP, 3));
    EXPECT_TRUE(HasPart(trace, "In TreatAllAlarmAutoEvent() - updating peripheral state"));
    EXPECT_EQ(mmi.Count("DisplayPeripheralStates"), shown + 1);
}

TEST_F(MaintenanceDevicesTest, DownloadFilesAreListedByTheirStatusAndAnUnknownStatusShowsNothing) {
    Place(STATE_MAINTENANCE_LOAD_OPERATION_DATA);
    // Names travel as UTF-16 under tag 0, while the screen fake lists them as plain strings. User
    // type 0 reports a single file and type 1 the end of the download.
    auto file = [](std::int16_t userType, std::int16_t status, const char16_t* name) {
        CKIVEvent event = Event(VERSION_COMP, userType, status);
        EXPECT_EQ(event.AddWString(0, name), 0);
        return event;
    };
    // The entry's own failed download start is not counted.
    const int sent = mmi.Count("SendMaintMsg 119");
    (void)automaton->ForwardEvent(file(0, 7, u"A.dat"));
    EXPECT_TRUE(mmi.loadLines.empty());
    EXPECT_EQ(mmi.Count("SendMaintMsg 119"), sent);
    (void)automaton->ForwardEvent(file(0, 0, u"A.dat"));
    (void)automaton->ForwardEvent(file(0, 2, u"B.dat"));
    // Status 0 lists a file as loaded, 1, and status 2 as failed, 0. A.dat shows that the earlier
    // unknown status 7 left no entry that could block the later good one.
    EXPECT_EQ(mmi.loadLines, (std::map<std::string, int>{{"A.dat", 1}, {"B.dat", 0}}));
    EXPECT_EQ(mmi.Count("DisplayLoadOperationData 2 0"), 1);
    (void)automaton->ForwardEvent(file(1, 2, u""));
    // The failed end: status 0.
    EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kStatus), 0);
    // Three messages came after the baseline: one for each of the two listed files and one for the
    // end.
    EXPECT_EQ(mmi.Count("SendMaintMsg 119"), sent + 3);
}

// The first initialisation's download: a good end keeps the agent session, a failed one goes back.
TEST_F(MaintenanceDevicesTest, TheFirstInitialisationsGoodEndKeepsTheAgentSession) {
    // Status 0 is the good end for these events, unlike the device events, where 1 is good. The
    // recorded false is the resume argument: the session is kept without being marked for
    // resuming.
    EXPECT_EQ(In(STATE_MAINTENANCE_FIRST_INIT, Event(VERSION_COMP, 1, 0)), AUTOMATON_OK);
    EXPECT_EQ(session.kept, std::vector<bool>{false});
    (void)In(STATE_MAINTENANCE_FIRST_INIT, Event(VERSION_COMP, 1, 1));
    EXPECT_EQ(automaton->GetState(), STATE_MAINTENANCE_PERIPH_STATE);
    // Still one entry, so the failed end went to the peripheral states without touching the
    // session again.
    EXPECT_EQ(session.kept.size(), 1u);
}

TEST_F(MaintenanceDevicesTest, ThePrinterTestsResultFollowsThePrinterStatus) {
    Place(STATE_MAINTENANCE_PRINTER_TEST);
    // Pairs of printer status and shown result: 0 and 2 count as good, while 1, 3 and the unlisted
    // 9 count as failed. The event's own status is 1 in all cases, so only the value under tag 0
    // can make the difference.
    const std::pair<std::int16_t, int> cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {9, 0}};
    for (const auto& [status, result] : cases) {
        CKIVEvent event = Event(RECEIPT_COMP, 5, 1);
        ASSERT_EQ(event.AddShort(0, status), 0);
        (void)automaton->ForwardEvent(event);
        EXPECT_EQ(mmi.lastMaintMsg.command, 140) << status;
        EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kSubCode), 40) << status;
        EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kStatus), result) << status;
    }
}

TEST_F(MaintenanceDevicesTest, AHeaderOfKindMinusOneTakesTheFirstActionsCode) {
    Start("", true, true);
    CMaintenanceReceiptPrinter* printer = automaton->MaintenanceReceiptPrinter();
    ASSERT_NE(printer, nullptr);
    // Without an action the kind stays none.
    EXPECT_EQ(automaton->BuildMaintenanceReceipt(-1, -1), 5);
    EXPECT_EQ(printer->GetHeader().GetKind(), -1);
    ASSERT_EQ(printer->AddAction(52), 0);
    EXPECT_EQ(automaton->BuildMaintenanceReceipt(-1, 9), 5);
    EXPECT_EQ(printer->GetHeader().GetKind(), 52);
    // The printer's header takes no extra value.
    EXPECT_EQ(printer->GetHeader().GetExtra(), -1);
    EXPECT_EQ(printer->GetHeader().GetStationId(), mode.stationId);
    // A kind given explicitly wins over the recorded action: the header takes 1 although action 52
    // is still there.
    EXPECT_EQ(automaton->BuildMaintenanceReceipt(1, -1), 5);
    EXPECT_EQ(printer->GetHeader().GetKind(), 1);
    // Without a printer nothing is built and the answer is the same.
    Start("", true, false);
    EXPECT_EQ(automaton->MaintenanceReceiptPrinter(), nullptr);
    EXPECT_EQ(automaton->BuildMaintenanceReceipt(-1, -1), 5);
}

TEST_F(MaintenanceDevicesTest, AShakeWindowTreatsItsLatestEventOnlyWhenTheHopperSettledElsewhere) {
    struct Case {
        std::vector<std::int16_t> events;
        int passedAfter;  // the user type treated at the window's end; 0: none
    };
    // The first event passes at once and closes the window; each later one replaces the held
    // event. After 14, 15, 14 the hopper is back where the passed event left it, so nothing is
    // treated. After 14, 15 it has changed, so the held 15 is treated when the window ends.
    const Case cases[] = {{{14, 15, 14}, 0}, {{14, 15}, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events.size());
        Start("bShakeProcessOn=1\nShakeHopperTimer=500\n");
        // Each event's block has its own amount, so the one passed on is known by it.
        std::int32_t amount = 100;
        for (std::int16_t userType : c.events)
            (void)In(STATE_MAINTENANCE_MENU_SELECTION, BoxEvent(userType, 2, amount++));
        const int before = bridge->Count("TreatRororoduzEvt 15");
        EXPECT_EQ(automaton->TreatAllSelfTimer(Event(SELF_COMP, 17, 0, TIMER_EVENT)), AUTOMATON_OK);
        EXPECT_EQ(bridge->Count("TreatRororoduzEvt 15") - before, c.passedAfter == 15 ? 1 : 0);
        if (c.passedAfter == 15) {
            // In this case the insertion carried 100 and the extraction 101, which leaves amount
            // at 102. The record passed on must therefore hold 101, proving that the held event
            // kept its own data.
            EXPECT_EQ(bridge->lastRecord, BoxRecord(2, amount - 1));
        }
        // Nothing stays held: the next expiry passes nothing.
        const std::size_t calls = bridge->calls.size();
        EXPECT_EQ(automaton->TreatAllSelfTimer(Event(SELF_COMP, 17, 0, TIMER_EVENT)), AUTOMATON_OK);
        EXPECT_EQ(bridge->calls.size(), calls);
    }
}

}  // namespace
