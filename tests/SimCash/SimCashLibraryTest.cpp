// The cash library stand-in through dlopen, as the service binds it.
#include <gtest/gtest.h>

#include <atomic>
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
#include "tests/support/TestRoot.h"

using namespace std::chrono_literals;

namespace {

struct Event {
    bool automatic;
    std::string component;
    std::uint32_t command;
    std::uint32_t typeCode;
    std::uint32_t eventType;
    std::vector<std::uint8_t> data;
    std::thread::id thread;
};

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
    std::vector<Event> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    bool Has(std::uint32_t command, std::uint32_t eventType) {
        for (const Event& e : Events()) {
            if (e.command == command && e.eventType == eventType) return true;
        }
        return false;
    }

private:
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
        m_control = m_library.Symbol<SimCashControlFn>(kSimCashControlExport)();
        ASSERT_NE(m_control, nullptr);
    }

    // Creates the instance "Rororoduz" and starts its peripheral object.
    void CreateAndStart() {
        ICmdAgent* agent = nullptr;
        ASSERT_EQ(m_library.Symbol<GetPeripheralInterfaceFn>(kGetPeripheralInterfaceExport)(&agent), 0u);
        ASSERT_EQ(agent->Initialise(nullptr), 0u);
        ASSERT_EQ(agent->CreateInstance("Rororoduz", &m_peripherals, &m_types), 0u);
        m_acceptor = dynamic_cast<ICmdAcceptor*>(m_peripherals.at(0));
        ASSERT_NE(m_acceptor, nullptr);
        m_security = dynamic_cast<ICmdBoxSecurity*>(m_peripherals.at(m_peripherals.size() - 2));
        ASSERT_NE(m_security, nullptr);
        ASSERT_EQ(m_acceptor->Start(&m_sinks, &m_sinks), 0u);
    }

    testsupport::TestRoot m_root;
    RecordingSinks m_sinks;  // outlives the library's threads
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
    for (const char* name : {"*", "RororoduzBlock:*", "RororoduzBlock:RORORODUZ"}) EXPECT_EQ(byName(&agents, name), 0u);
    EXPECT_EQ(byName(&agents, "RororoduzBlock:OTHER"), INTA_RESULT_PERIPHERAL_FAILURE);
    ASSERT_EQ(agents.size(), 3u);
    std::string name;
    agents[0]->GetAgentName(&name);
    EXPECT_EQ(name, "RORORODUZ");

    CreateAndStart();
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
    EXPECT_EQ(agent->CreateInstance("Rororoduz", &again, &againTypes), INTA_RESULT_INSTANCE_EXISTS);
    EXPECT_TRUE(again.empty());
}

TEST_F(SimCashLibrary, LockIsConfirmedOnTheCallersThreadBeforeItReturns) {
    CreateAndStart();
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

    m_control->SetTakeTimeout(50ms);
    m_control->HoldCommandThread(true);
    EXPECT_EQ(m_acceptor->Encash(), INTA_RESULT_PERIPHERAL_FAILURE);
    m_control->HoldCommandThread(false);
    m_control->SetTakeTimeout(10s);
    EXPECT_EQ(m_acceptor->PayBack(), 0u);
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_sinks.Has(cash::CMD_PAYBACK, 1); }));
    EXPECT_FALSE(m_sinks.Has(cash::CMD_ENCASH, 1));  // withdrawn, never run

    const auto calls = m_control->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "AcceptPayment(150,60,3)"), calls.end());
}

TEST_F(SimCashLibrary, ScriptsAnswerTheNextCallsThenTheNormalAnswer) {
    CreateAndStart();
    m_control->Script("Refund", INTA_RESULT_BUSY, 2);
    EXPECT_EQ(m_acceptor->Refund(5), INTA_RESULT_BUSY);
    EXPECT_EQ(m_acceptor->Refund(5), INTA_RESULT_BUSY);
    EXPECT_EQ(m_acceptor->Refund(5), 0u);
    m_control->Script("IsMoneyReturnPossible", 0, -1);
    m_control->SetRefundPossible(false);
    bool possible = true;
    EXPECT_EQ(m_acceptor->IsMoneyReturnPossible(20, &possible), 0u);
    EXPECT_FALSE(possible);
}

TEST_F(SimCashLibrary, DoorsAndElementStateAnswers) {
    CreateAndStart();
    EXPECT_EQ(m_security->GetDoorsStatus(), 0u);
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

    m_control->SetElementStateAnswer(ESimAnswer::Never, {});
    EXPECT_EQ(m_acceptor->GetElementState(), 0u);
    m_control->RaiseAutoEvent(cash::CMD_ELEMENT_STATE, cash::EVT_ELEMENT_STATE, std::vector<std::uint8_t>(80));
    EXPECT_EQ(m_sinks.Events().size(), 4u);
    EXPECT_EQ(m_sinks.Events().back().data.size(), 80u);
}
