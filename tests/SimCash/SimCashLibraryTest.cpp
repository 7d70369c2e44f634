// The cash library stand-in through dlopen, as the service binds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Library.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/ECmdType.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/IAutoEvent.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "Services/Inta/ICmdAgent.h"
#include "Services/Inta/ICmdBoxSecurity.h"
#include "Services/Inta/ICmdHopper.h"
#include "Services/Inta/IntaExports.h"
#include "Services/Inta/IReturnEvent.h"
#include "sim/drivers/cash/SimCashControl.h"
#include "sim/drivers/client/SimControlClient.h"
#include "tests/support/TestRoot.h"

using namespace std::chrono_literals;

namespace {

// Loads the cash library, drives its peripheral objects through their interfaces and checks the
// events they send back. CreateAndStart gets the agent from an export, creates the instance and
// starts the acceptor with the recording sinks, which keep the events in order of arrival with the
// thread they came on. One fixture steers the simulator through a control object in the same
// process, the other through its socket. Some commands report before the call returns and others
// later from the library's thread, so the tests read the record at once or wait for it
// accordingly.
struct Event {
    // True when the event came through OnAutoEvent, false when it came through OnReturnEvent.
    bool automatic;
    std::string component;
    std::uint32_t command;
    std::uint32_t typeCode;
    std::uint32_t eventType;
    std::vector<std::uint8_t> data;
    // The thread that called the sink; comparing it with the test's own thread tells an answer
    // given inside the call from one given later.
    std::thread::id thread;
};

// Both sink interfaces end in Add, so return and automatic events share one list and their
// relative order can be checked.
class RecordingSinks : public IReturnEvent, public IAutoEvent {
public:
    std::uint32_t OnReturnEvent(std::string, std::string component, std::string, std::uint32_t command, std::uint32_t,
                                std::uint32_t typeCode, std::uint32_t eventType, const void* data,
                                std::uint32_t length) override {
        return Add(false, component, command, typeCode, eventType, data, length);
    }
    std::uint32_t OnAutoEvent(std::string, std::string component, std::string, std::uint32_t command, std::uint32_t,
                              std::uint32_t typeCode, std::uint32_t eventType, const void* data,
                              std::uint32_t length) override {
        return Add(true, component, command, typeCode, eventType, data, length);
    }
    // Gives a copy taken under the lock, so a test can walk it while the library adds more. Events
    // are appended and not removed, so an index noted earlier still points to the same event.
    std::vector<Event> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Matches command and event type over the whole record, and ignores the component and the kind
    // of event. An earlier match also counts, so a test that repeats a command needs a narrower
    // check.
    bool Has(std::uint32_t command, std::uint32_t eventType) {
        for (const Event& e : Events()) {
            if (e.command == command && e.eventType == eventType) return true;
        }
        return false;
    }

private:
    // Runs on the thread that raises the event, which is why the thread id is taken here. The
    // payload is copied, so the record does not depend on the library's buffer; a null pointer is
    // fine with length 0 and gives an empty vector.
    std::uint32_t Add(bool automatic, const std::string& component, std::uint32_t command, std::uint32_t typeCode,
                      std::uint32_t eventType, const void* data, std::uint32_t length) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::lock_guard lock(m_mutex);
        m_events.push_back({automatic, component, command, typeCode, eventType,
                            std::vector<std::uint8_t>(bytes, bytes + length), std::this_thread::get_id()});
        return 0;
    }
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

class SimCashLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_library.Load(KIV_SIMCASH_LIBRARY)) << m_library.Error();
        // The export is a function that hands out the control object, so it is looked up and
        // called in one step. The fixture keeps the pointer without deleting it.
        m_control = m_library.Symbol<SimCashControlFn>(kSimCashControlExport)();
        ASSERT_NE(m_control, nullptr);
    }

    // Creates the instance "Rororoduz" and starts its peripheral object.
    void CreateAndStart() {
        ICmdAgent* agent = nullptr;
        ASSERT_EQ(m_library.Symbol<GetPeripheralInterfaceFn>(kGetPeripheralInterfaceExport)(&agent), 0u);
        ASSERT_EQ(agent->Initialise(nullptr), 0u);
        ASSERT_EQ(agent->CreateInstance("Rororoduz", &m_peripherals, &m_types), 0u);
        // The list holds the common base, so the wanted interface is reached with dynamic_cast,
        // which gives null when the object does not have it.
        m_acceptor = dynamic_cast<ICmdAcceptor*>(m_peripherals.at(0));
        ASSERT_NE(m_acceptor, nullptr);
        // Second from the end: with 15 entries this is index 13, just before the indicator.
        m_security = dynamic_cast<ICmdBoxSecurity*>(m_peripherals.at(m_peripherals.size() - 2));
        ASSERT_NE(m_security, nullptr);
        // The same recorder serves as both sinks. The box security entry is the same object as the
        // acceptor, so its events arrive here too; a hopper needs its own Start.
        ASSERT_EQ(m_acceptor->Start(&m_sinks, &m_sinks), 0u);
    }

    // An accepted refund completes on the library's thread: a test waits for it before the sinks go.
    bool RefundCompleted() {
        return testsupport::WaitFor([&] {
            const auto all = m_sinks.Events();
            // Any return event of the command counts, whatever its event type.
            return std::any_of(all.begin(), all.end(),
                               [](const Event& e) { return !e.automatic && e.command == cash::CMD_REFUND; });
        });
    }

    testsupport::TestRoot m_root;
    // Declared before the library: members are destroyed in reverse order, so the library object
    // goes while the sinks still exist.
    RecordingSinks m_sinks;
    platform::Library m_library;
    ISimCashControl* m_control = nullptr;
    std::vector<ICmdPeripheral*> m_peripherals;
    std::vector<std::uint32_t> m_types;
    ICmdAcceptor* m_acceptor = nullptr;
    ICmdBoxSecurity* m_security = nullptr;
};

}  // namespace

TEST_F(SimCashLibrary, ExportsServeTheCashBlockAndListTheInstanceInTheLibraryOrder) {
    auto byName = m_library.Symbol<GetPeripheralInterfaceByNameFn>(kGetPeripheralInterfaceByNameExport);
    std::vector<ICmdAgent*> agents;
    // Each accepted name adds one agent to the list without clearing it, hence 3 afterwards; the
    // refused name adds none.
    for (const char* name : {"*", "RororoduzBlock:*", "RororoduzBlock:RORORODUZ"}) EXPECT_EQ(byName(&agents, name), 0u);
    EXPECT_EQ(byName(&agents, "RororoduzBlock:OTHER"), INTA_RESULT_PERIPHERAL_FAILURE);
    ASSERT_EQ(agents.size(), 3u);
    std::string name;
    agents[0]->GetAgentName(&name);
    EXPECT_EQ(name, "RORORODUZ");

    CreateAndStart();
    // One acceptor, 12 hoppers, the box security and the indicator: 1 + 12 + 1 + 1 = 15. The
    // hoppers fill indexes 1 to 12, so box n is at index n + 1.
    ASSERT_EQ(m_types.size(), 15u);
    EXPECT_EQ(m_types.front(), ECMDTYPE_ACCEPTOR);
    for (std::size_t i = 1; i <= 12; ++i) {
        EXPECT_EQ(m_types[i], ECMDTYPE_HOPPER);
        EXPECT_NE(dynamic_cast<ICmdHopper*>(m_peripherals[i]), nullptr);
    }
    EXPECT_EQ(m_types[13], ECMDTYPE_BOXSECURITY);
    EXPECT_EQ(m_types[14], ECMDTYPE_INDICATOR);
    EXPECT_EQ(m_peripherals[0], m_peripherals[13]);  // one object, one ICmdPeripheral part
    std::string component;
    m_peripherals[2]->GetComponentName(&component);
    EXPECT_EQ(component, "Rororoduz_TillHopper");
    std::vector<ICmdPeripheral*> again;
    std::vector<std::uint32_t> againTypes;
    ICmdAgent* agent = agents[0];
    // This agent came from the other export, yet it knows the instance made by CreateAndStart; the
    // refusal leaves the output list empty.
    EXPECT_EQ(agent->CreateInstance("Rororoduz", &again, &againTypes), INTA_RESULT_INSTANCE_EXISTS);
    EXPECT_TRUE(again.empty());
}

TEST_F(SimCashLibrary, LockIsConfirmedOnTheCallersThreadBeforeItReturns) {
    CreateAndStart();
    // No wait follows this call: the confirmation has to be in the record already when it returns,
    // and on the thread that made the call.
    EXPECT_EQ(m_acceptor->Lock(0, 60000, 0, 0), 0u);
    const auto events = m_sinks.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].command, EXEC_LOCK);
    EXPECT_EQ(events[0].eventType, INTA_EVENT_SUCCESS);
    EXPECT_EQ(events[0].component, "Rororoduz");
    EXPECT_EQ(events[0].data, std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    EXPECT_EQ(m_acceptor->Unlock(0, 0), 0u);
    EXPECT_TRUE(m_sinks.Has(EXEC_UNLOCK, INTA_EVENT_SUCCESS));
}

TEST_F(SimCashLibrary, QueuedCommandCompletesOnTheLibraryThreadOrIsRefusedWhenNotTaken) {
    CreateAndStart();
    EXPECT_EQ(m_acceptor->AcceptPayment(150, 60, 3), 0u);
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_sinks.Has(cash::CMD_ACCEPT_PAYMENT, 1); }));
    EXPECT_NE(m_sinks.Events().back().thread, std::this_thread::get_id());

    // With the command thread held nobody takes the command, and Encash gives up after 50 ms
    // instead of the usual wait.
    m_control->SetTakeTimeout(50ms);
    m_control->HoldCommandThread(true);
    EXPECT_EQ(m_acceptor->Encash(), INTA_RESULT_PERIPHERAL_FAILURE);
    m_control->HoldCommandThread(false);
    // A long limit again, so that a slow machine does not get PayBack refused like the Encash
    // before it.
    m_control->SetTakeTimeout(10s);
    EXPECT_EQ(m_acceptor->PayBack(), 0u);
    // PayBack was asked after Encash, so its completion is the moment to look: an Encash still in
    // the queue would have had its turn.
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_sinks.Has(cash::CMD_PAYBACK, 1); }));
    EXPECT_FALSE(m_sinks.Has(cash::CMD_ENCASH, 1));  // withdrawn, never run

    const auto calls = m_control->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "AcceptPayment(150,60,3)"), calls.end());
}

TEST_F(SimCashLibrary, ScriptsAnswerTheNextCallsThenTheNormalAnswer) {
    CreateAndStart();
    // The count is the number of calls that get this result: two are busy, the third is accepted.
    // Only that third one completes, and the test has to wait for it.
    m_control->Script("Refund", INTA_RESULT_BUSY, 2);
    EXPECT_EQ(m_acceptor->Refund(5), INTA_RESULT_BUSY);
    EXPECT_EQ(m_acceptor->Refund(5), INTA_RESULT_BUSY);
    EXPECT_EQ(m_acceptor->Refund(5), 0u);
    EXPECT_TRUE(RefundCompleted());
    m_control->Script("IsMoneyReturnPossible", 0, -1);
    m_control->SetRefundPossible(false);
    // Starts as true, so the false found below must have been written by the call.
    bool possible = true;
    EXPECT_EQ(m_acceptor->IsMoneyReturnPossible(20, &possible), 0u);
    EXPECT_FALSE(possible);
}

TEST_F(SimCashLibrary, DoorsAndElementStateAnswers) {
    CreateAndStart();
    EXPECT_EQ(m_security->GetDoorsStatus(), 0u);
    // The status is the second of two events, so waiting for it means that the completion is in
    // the record as well.
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_sinks.Has(cash::CMD_GET_DOORS_STATUS, cash::EVT_DOORS_STATUS); }));
    auto events = m_sinks.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].automatic);  // the completion of 1003 first
    EXPECT_EQ(events[1].data.size(), sizeof(cash::RororoduzDoorsStatus));
    EXPECT_EQ(events[1].data[9], 1);  // door 0 locked

    EXPECT_EQ(m_acceptor->GetElementState(), 0u);
    events = m_sinks.Events();
    ASSERT_EQ(events.size(), 3u);  // raised before the call returned
    EXPECT_EQ(events[2].eventType, static_cast<std::uint32_t>(cash::EVT_ELEMENT_STATE));
    EXPECT_EQ(events[2].data.size(), 84u);

    // With this answer the call still succeeds but raises nothing. The count goes from 3 to 4
    // through the event raised by hand below, whose 80 bytes tell it from the normal 84.
    m_control->SetElementStateAnswer(ESimAnswer::Never, {});
    EXPECT_EQ(m_acceptor->GetElementState(), 0u);
    m_control->RaiseAutoEvent(cash::CMD_ELEMENT_STATE, cash::EVT_ELEMENT_STATE, std::vector<std::uint8_t>(80));
    EXPECT_EQ(m_sinks.Events().size(), 4u);
    EXPECT_EQ(m_sinks.Events().back().data.size(), 80u);
}

namespace {

// The library steered through its control socket, as another process would.
class SimCashSocket : public SimCashLibrary {
protected:
    // The base must have loaded the library before an instance can be created from it.
    void SetUp() override {
        SimCashLibrary::SetUp();
        CreateAndStart();
    }
    std::string Send(const std::string& command) { return m_socket.Send(command); }
    // The events from a noted position on. A position past the end is cut to the size, which gives
    // an empty list instead of an invalid range.
    std::vector<Event> From(std::size_t first) {
        const auto events = m_sinks.Events();
        return std::vector<Event>(events.begin() + static_cast<std::ptrdiff_t>(std::min(first, events.size())),
                                  events.end());
    }
    // Reads the fixed record at the start of a payload. memcpy avoids any demand on the alignment
    // of the byte buffer; when the payload is too short the test fails and the missing fields stay
    // zero.
    template <class Record>
    static Record As(const Event& event) {
        Record record{};
        EXPECT_GE(event.data.size(), sizeof(Record));
        std::memcpy(&record, event.data.data(), std::min(sizeof(Record), event.data.size()));
        return record;
    }
    // Reads a list that a record points to. The slot's offset counts from the start of the
    // payload, not from the slot, and its element size must equal that of the type asked for, or
    // the entries would be read at wrong places.
    template <class Element>
    static std::vector<Element> ListOf(const Event& event, const cash::SListSlot& slot) {
        EXPECT_EQ(slot.elementSize, sizeof(Element));
        EXPECT_LE(slot.offset + slot.count * sizeof(Element), event.data.size());
        std::vector<Element> items(slot.count);
        // An empty list is skipped because data() of an empty vector may be null, which memcpy
        // does not accept.
        if (slot.count > 0) std::memcpy(items.data(), event.data.data() + slot.offset, slot.count * sizeof(Element));
        return items;
    }

    // Addresses the instance by the name that CreateAndStart gives it.
    SimControlClient m_socket{"Rororoduz", ESimLibrary::Cash};
};

}  // namespace

TEST_F(SimCashSocket, APaymentTakesItsCoinsReportsAtItsPriceAndEncashes) {
    EXPECT_EQ(Send("coin 100"), "ERR no payment takes money");
    ASSERT_EQ(m_acceptor->AcceptPayment(300, 60, 3), 0u);
    // Money is refused until the payment has started, and that happens on the library's thread, so
    // the test waits before it sends a coin.
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_sinks.Has(cash::CMD_ACCEPT_PAYMENT, cash::EVT_PAYMENT_STARTED); }));
    EXPECT_EQ(Send("payment"), "OK 1 300 0");
    // Marks the place in the record from which the payment's own events are counted.
    const std::size_t first = m_sinks.Events().size();
    EXPECT_EQ(Send("coin 100"), "OK");
    EXPECT_EQ(Send("coin 200"), "OK");
    EXPECT_EQ(Send("note 1000"), "ERR no payment takes money");  // the price is reached
    auto events = From(first);
    // Two insertions and the end of the transaction, which comes by itself when 100 + 200 reaches
    // the price of 300. They are in the record once the socket has answered, so no wait is needed.
    ASSERT_EQ(events.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(events[i].automatic);
        EXPECT_EQ(events[i].eventType, static_cast<std::uint32_t>(cash::EVT_MONEY_INSERTED));
        EXPECT_NE(events[i].thread, std::this_thread::get_id());
    }
    // What is left of the price after the coin: 300 - 100 = 200, then 200 - 200 = 0.
    EXPECT_EQ(As<cash::RororoduzMoneyInsertion>(events[0]).remaining, 200);
    EXPECT_EQ(As<cash::RororoduzMoneyInsertion>(events[1]).remaining, 0);
    EXPECT_EQ(As<cash::RororoduzMoneyInsertion>(events[1]).value, 200u);
    EXPECT_EQ(As<cash::RororoduzMoneyInsertion>(events[1]).kind, cash::MONEY_KIND_COIN);
    ASSERT_EQ(events[2].command, static_cast<std::uint32_t>(cash::CMD_ACCEPT_PAYMENT));
    ASSERT_EQ(events[2].eventType, static_cast<std::uint32_t>(cash::EVT_TRANSACTION_END));
    const auto report = As<cash::RororoduzPaymentReport>(events[2]);
    EXPECT_EQ(report.price, 300u);
    EXPECT_EQ(report.inserted, 300u);
    EXPECT_EQ(report.changePossible, 1);
    const auto items = ListOf<cash::RororoduzMoneyEntry>(events[2], report.money);
    ASSERT_EQ(items.size(), 2u);
    // Comparing the sum leaves open which of the two coins is listed first.
    EXPECT_EQ(items[0].value + items[1].value, 300u);

    ASSERT_EQ(m_acceptor->Encash(), 0u);
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_sinks.Has(cash::CMD_ENCASH, INTA_EVENT_SUCCESS); }));
    // Skips the three payment events, leaving the encashed amount and the completion that the wait
    // above saw.
    events = From(first + 3);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventType, static_cast<std::uint32_t>(cash::EVT_ENCASHED));  // before the completion
    EXPECT_EQ(As<std::uint32_t>(events[0]), 300u);
    EXPECT_EQ(Send("payment"), "OK 0 0 0");
}

TEST_F(SimCashSocket, PaybackAndRefundReportTheirMoney) {
    ASSERT_EQ(m_acceptor->AcceptPayment(500, 60, 3), 0u);
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_sinks.Has(cash::CMD_ACCEPT_PAYMENT, cash::EVT_PAYMENT_STARTED); }));
    // 50 + 50 + 100 = 200 stays below the price of 500, so the payment does not end by itself and
    // DenyPayment has to close it before the payback.
    EXPECT_EQ(Send("coin 50"), "OK");
    EXPECT_EQ(Send("coin 50"), "OK");
    EXPECT_EQ(Send("note 100"), "OK");
    ASSERT_EQ(m_acceptor->DenyPayment(0, 0), 0u);
    EXPECT_EQ(Send("coin 50"), "ERR no payment takes money");
    ASSERT_EQ(m_acceptor->PayBack(), 0u);
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_sinks.Has(cash::CMD_PAYBACK, INTA_EVENT_SUCCESS); }));
    ASSERT_TRUE(m_sinks.Has(cash::CMD_PAYBACK, cash::EVT_PAYBACK_REPORT));
    Event payback;
    for (const Event& e : m_sinks.Events())
        if (e.eventType == static_cast<std::uint32_t>(cash::EVT_PAYBACK_REPORT)) payback = e;
    const auto report = As<cash::RororoduzPaybackReport>(payback);
    EXPECT_EQ(report.toPayBack, 200u);
    EXPECT_EQ(report.paidBack, 200u);
    const auto items = ListOf<cash::RororoduzMoneyEntry>(payback, report.money);
    // Equal pieces share an entry: three inserted pieces make two entries, the coins with count 2
    // and the banknote.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].count, 2u);  // the two 50 coins in one entry
    EXPECT_EQ(items[1].kind, cash::MONEY_KIND_BANKNOTE);

    for (const bool possible : {true, false}) {
        m_control->SetRefundPossible(possible);
        // Taken anew for both turns, since the record still holds the earlier refund's events.
        const std::size_t first = m_sinks.Events().size();
        ASSERT_EQ(m_acceptor->Refund(70), 0u);
        // The report and the completion, in that order.
        ASSERT_TRUE(testsupport::WaitFor([&] { return From(first).size() == 2; }));
        const Event refund = From(first)[0];
        EXPECT_EQ(refund.eventType, static_cast<std::uint32_t>(cash::EVT_REFUND_REPORT));
        const auto figures = As<cash::RororoduzRefundReport>(refund);
        EXPECT_EQ(figures.asked, 70u);
        // A refund that is not possible is still accepted and reported: 70 asked, 0 refunded and
        // no money entries.
        EXPECT_EQ(figures.refunded, possible ? 70u : 0u);
        EXPECT_EQ(ListOf<cash::RororoduzMoneyEntry>(refund, figures.money).size(), possible ? 1u : 0u);
    }
}

TEST_F(SimCashSocket, DoorSensorsMoveTheDoorsStatus) {
    EXPECT_EQ(Send("door 0 unlocked"), "OK");
    EXPECT_EQ(Send("door 0 opened"), "OK");
    EXPECT_EQ(Send("door 12 opened"), "ERR no door 12");
    EXPECT_EQ(Send("door 0 ajar"), "ERR unknown command");
    auto events = m_sinks.Events();
    // One event for each accepted command; the refused door number and the unknown state raise
    // none.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].command, static_cast<std::uint32_t>(cash::CMD_DOOR_SENSOR));
    EXPECT_EQ(events[1].eventType, static_cast<std::uint32_t>(cash::EVT_DOOR_OPENED));
    EXPECT_EQ(events[1].data, std::vector<std::uint8_t>(4, 0));
    ASSERT_EQ(m_security->GetDoorsStatus(), 0u);
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_sinks.Has(cash::CMD_GET_DOORS_STATUS, cash::EVT_DOORS_STATUS); }));
    const auto doors = As<cash::RororoduzDoorsStatus>(m_sinks.Events().back());
    EXPECT_EQ(doors.doors[0].open, 1);
    EXPECT_EQ(doors.doors[0].locked, 0);
    EXPECT_EQ(Send("door 0 closed"), "OK");
    EXPECT_EQ(Send("door 0 locked"), "OK");
    ASSERT_EQ(m_security->GetDoorsStatus(), 0u);
    // The first doors status is still in the record, so looking for one would succeed at once. Two
    // sensor events, two answers and two more sensor events make 6; the new completion is the
    // seventh and the new status the eighth.
    ASSERT_TRUE(testsupport::WaitFor([&] {
        const auto all = m_sinks.Events();
        return all.back().eventType == static_cast<std::uint32_t>(cash::EVT_DOORS_STATUS) && all.size() > 6;
    }));
    const auto closed = As<cash::RororoduzDoorsStatus>(m_sinks.Events().back());
    EXPECT_EQ(closed.doors[0].open, 0);
    EXPECT_EQ(closed.doors[0].locked, 1);
}

TEST_F(SimCashSocket, BoxMovementsNameTheBoxByItsListIndexWithTheirContent) {
    // The content is given as type:count pairs, so 0:5,2:3 means five of type 0 and three of type
    // 2.
    EXPECT_EQ(Send("box extracted 1 serial 77 content 0:5,2:3"), "OK");
    EXPECT_EQ(Send("box inserted 11"), "OK");
    EXPECT_EQ(Send("box inserted 12"), "ERR no box 12");
    const auto events = m_sinks.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventType, static_cast<std::uint32_t>(cash::EVT_BOX_EXTRACTED));
    const auto report = As<cash::RororoduzBoxReport>(events[0]);
    // The report counts from the acceptor at index 0, so box 1 is reported as 2 and box 11 as 12.
    EXPECT_EQ(report.boxIndex, 2u);  // the acceptor comes first
    EXPECT_EQ(report.serialNumber, 77u);
    const auto pairs = ListOf<cash::RororoduzBoxContent>(events[0], report.content);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].type, 2u);
    EXPECT_EQ(pairs[1].count, 3u);
    EXPECT_EQ(events[1].eventType, static_cast<std::uint32_t>(cash::EVT_BOX_INSERTED));
    EXPECT_EQ(As<cash::RororoduzBoxReport>(events[1]).boxIndex, 12u);
    // A movement sent without content gives an empty list, not a missing one.
    EXPECT_EQ(As<cash::RororoduzBoxReport>(events[1]).content.count, 0u);
}

TEST_F(SimCashSocket, EachBoxKeepsItsTagAndTheModuleStatusIsScripted) {
    auto* box = dynamic_cast<ICmdHopper*>(m_peripherals.at(4));  // box 3
    ASSERT_NE(box, nullptr);
    // CreateAndStart started the acceptor alone; without this the tag events of the box would not
    // reach the recorder.
    ASSERT_EQ(box->Start(&m_sinks, &m_sinks), 0u);
    EXPECT_EQ(Send("tag 3"), "OK eb030000000000000000000000000000");
    EXPECT_EQ(Send("tag 3 0102030405060708090a0b0c0d0e0f10"), "OK");
    EXPECT_EQ(Send("tag 3 0102"), "ERR a tag holds 16 bytes");
    // The two-byte tag was refused just before, so what is read here is still the full tag set
    // earlier.
    ASSERT_EQ(box->ReadTag(), 0u);
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_sinks.Has(cash::CMD_READ_TAG, INTA_EVENT_SUCCESS); }));
    const auto read = As<cash::RororoduzTagData>(m_sinks.Events().back());
    // The words are stored with the lowest byte first: 01 02 03 04 reads as 0x04030201, and the
    // last four bytes 0d 0e 0f 10 as 0x100f0e0d.
    EXPECT_EQ(read.hopperId, 0x04030201u);
    EXPECT_EQ(read.amount, 0x100f0e0du);
    cash::RororoduzTagData written;
    written.hopperId = 0x11;
    ASSERT_EQ(box->WriteTag(&written), 0u);
    // The id 0x11 takes the first four bytes and the fields left untouched are written as zeros.
    // Box 2 keeps its own tag, which the next line checks.
    EXPECT_EQ(Send("tag 3"), "OK 11000000000000000000000000000000");
    EXPECT_EQ(Send("tag 2"), "OK ea030000000000000000000000000000");

    EXPECT_EQ(Send("module-status 1 S02 0123"), "OK");
    ASSERT_EQ(m_acceptor->GetPeripheralModuleStatus(1), 0u);
    const Event status = m_sinks.Events().back();
    EXPECT_EQ(status.command, static_cast<std::uint32_t>(cash::CMD_GET_MODULE_STATUS));
    const auto record = As<cash::RororoduzModuleStatus>(status);
    EXPECT_EQ(record.module, 1u);
    ASSERT_EQ(record.status.length, 8u);
    // The text lies behind the record at the slot's offset. It is built with its length of 8, so
    // no terminating zero is relied on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(status.data.data()) + record.status.offset, 8), "S02 0123");
}

TEST_F(SimCashSocket, AnyEventCallsAndScriptsAndNoAlarmWithoutAHost) {
    EXPECT_EQ(Send("event auto 4242 7 data 0a0b comp Other"), "OK");
    EXPECT_EQ(Send("event return 806 2 comp"), "OK");
    // A single hex digit is not a whole byte, so the command is refused and raises no event, as
    // the count of 2 below confirms.
    EXPECT_EQ(Send("event auto 1 2 data 0"), "ERR 0");
    const auto events = m_sinks.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].automatic);
    EXPECT_EQ(events[0].component, "Other");
    EXPECT_EQ(events[0].data, (std::vector<std::uint8_t>{0x0a, 0x0b}));
    EXPECT_FALSE(events[1].automatic);
    EXPECT_EQ(events[1].component, "");
    // A result code can be given in hexadecimal; the final 1 limits it to one call, so the second
    // Refund is accepted.
    EXPECT_EQ(Send("script Refund 0x80002001 1"), "OK");
    EXPECT_EQ(m_acceptor->Refund(5), 0x80002001u);
    EXPECT_EQ(m_acceptor->Refund(5), 0u);
    EXPECT_TRUE(RefundCompleted());
    // Removes the refunds from the call log, so that it afterwards holds the one call made next.
    EXPECT_EQ(Send("clear-calls"), "OK");
    m_acceptor->CHSTxnFinish();
    EXPECT_EQ(Send("calls"), "OK CHSTxnFinish()");
    // The agent was initialised with a null pointer, so there is no host tool to take the alarm
    // and the command reports that.
    EXPECT_EQ(Send("alarm set ALARM_TD_NOT_IN_POSTION"), "ERR no host alarm tool");
    EXPECT_EQ(Send("wobble"), "ERR unknown command");
}
