// The built cash library, loaded as the host loads it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Library.h"
#include "Services/Inta/ECmdType.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "Services/Inta/ICmdAgent.h"
#include "Services/Inta/ICmdBoxSecurity.h"
#include "Services/Inta/ICmdHopper.h"
#include "Services/Inta/IntaExports.h"
#include "tests/support/CRecordingHost.h"
#include "tests/support/TestRoot.h"

namespace {

using testsupport::CRecordingHost;

// m_root is declared before m_library, so it is constructed first and still exists when the
// library member is destroyed. The agent pointer comes from the library and is not deleted here;
// it must not be used once the library is gone.
class RororoduzLibraryTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can call through both
    // function pointers and m_agent without checking them again.
    void SetUp() override {
        ASSERT_TRUE(m_library.Load(KIV_RORORODUZ_LIBRARY)) << m_library.Error();
        m_get = m_library.Symbol<GetPeripheralInterfaceFn>(kGetPeripheralInterfaceExport);
        m_getByName = m_library.Symbol<GetPeripheralInterfaceByNameFn>(kGetPeripheralInterfaceByNameExport);
        ASSERT_NE(m_get, nullptr);
        ASSERT_NE(m_getByName, nullptr);
        ASSERT_EQ(m_get(&m_agent), INTA_RESULT_OK);
        ASSERT_NE(m_agent, nullptr);
    }

    testsupport::TestRoot m_root;
    platform::Library m_library;
    GetPeripheralInterfaceFn m_get = nullptr;
    GetPeripheralInterfaceByNameFn m_getByName = nullptr;
    ICmdAgent* m_agent = nullptr;
};

TEST_F(RororoduzLibraryTest, OnlyTheTwoExportsAreVisible) {
    // Symbols the library holds, each of its own code or of a library it links.
    const char* const hidden[] = {
        "g_pRororoduzPeriph",
        "_ZN18CRororoduzInstance10InitialiseEP12IDataManager",
        "_ZN16CRororoduzPeriphC1ENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_P12IDataManagerP23"
        "IRororoduzDriverFactoryRK16RororoduzTimings",
        "_Z21ReadPrivateProfileIntSt17basic_string_viewIcSt11char_traitsIcEES2_iS2_",
    };
    for (const char* name : hidden) {
        EXPECT_EQ(m_library.Symbol<void*>(name), nullptr) << name;
    }
    // A null output pointer is answered with the failure code by both exports, even for a name
    // that would otherwise be served.
    EXPECT_EQ(m_get(nullptr), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(m_getByName(nullptr, "*"), INTA_RESULT_PERIPHERAL_FAILURE);
}

// Names are matched exactly: a change of case, a trailing blank, a missing part after the colon or
// the block name alone is refused.
TEST_F(RororoduzLibraryTest, BlockNamesServed) {
    struct Case {
        const char* name;
        bool served;
    };
    const Case cases[] = {{"*", true},
                          {"RororoduzBlock:*", true},
                          {"RororoduzBlock:RORORODUZ", true},
                          {"RororoduzBlock", false},
                          {"RororoduzBlock:", false},
                          {"rororoduzblock:*", false},
                          {"RororoduzBlock:RORORODUZ ", false},
                          {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with one null entry to show that a served name appends the agent behind
        // what is there, and that a refused name leaves the list as it was.
        std::vector<ICmdAgent*> agents{nullptr};
        EXPECT_EQ(m_getByName(&agents, c.name), c.served ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE);
        EXPECT_EQ(agents, c.served ? (std::vector<ICmdAgent*>{nullptr, m_agent}) : std::vector<ICmdAgent*>{nullptr});
    }
}

TEST_F(RororoduzLibraryTest, AgentNamesAndTypes) {
    std::string text;
    EXPECT_EQ(m_agent->GetAgentName(&text), INTA_RESULT_OK);
    EXPECT_EQ(text, "RORORODUZ");
    EXPECT_EQ(m_agent->GetBlockName(&text), INTA_RESULT_OK);
    EXPECT_EQ(text, "RororoduzBlock");
    std::uint32_t types = 0;
    EXPECT_EQ(m_agent->GetSupportedTypes(&types), INTA_RESULT_OK);
    // 0x6000 is 0x4000 | 0x2000, the types CreateInstance gives to entry 0 and to the twelve
    // boxes. The 0x80 and 0x200 it lists last are not part of this mask.
    EXPECT_EQ(types, 0x6000u);
}

// One test for the whole life of the agent: the library's one agent lives as long as it stays loaded.
TEST_F(RororoduzLibraryTest, InstancesAreCreatedListedAndDeleted) {
    // The agent is handed a pointer to this local, so the test deletes its instances before the
    // body ends.
    CRecordingHost host;
    // Both lists start with a stale entry, so the checks below show that a refused creation
    // empties its outputs instead of leaving them alone.
    std::vector<ICmdPeripheral*> peripherals{nullptr};
    std::vector<std::uint32_t> types{7};

    EXPECT_EQ(m_agent->StopAgent(), INTA_RESULT_NOT_STARTED);
    EXPECT_EQ(m_agent->CreateInstance("Rororoduz", &peripherals, &types), INTA_RESULT_NOT_STARTED);
    EXPECT_TRUE(peripherals.empty());
    EXPECT_TRUE(types.empty());
    // The missing output list is noticed before the state of the agent: it is still not started
    // here, yet the answer is the general failure code.
    EXPECT_EQ(m_agent->CreateInstance("Rororoduz", nullptr, &types), INTA_RESULT_PERIPHERAL_FAILURE);

    m_agent->m_HostContext = 0;
    EXPECT_EQ(m_agent->Initialise(&host), INTA_RESULT_OK);
    // Stopping with no instance succeeds and does not take the agent back to its first state,
    // since the creation that follows is accepted without another Initialise.
    EXPECT_EQ(m_agent->StopAgent(), INTA_RESULT_OK);
    ASSERT_EQ(m_agent->CreateInstance("Rororoduz", &peripherals, &types), INTA_RESULT_OK);
    // Fifteen entries are one cash device, twelve boxes and the same cash device twice more under
    // its other two types. The ASSERT guards the indexed reads below.
    ASSERT_EQ(peripherals.size(), 15u);
    const std::vector<std::uint32_t> expectedTypes{0x4000, 0x2000, 0x2000, 0x2000, 0x2000, 0x2000, 0x2000, 0x2000,
                                                   0x2000, 0x2000, 0x2000, 0x2000, 0x2000, 0x80,   0x200};
    EXPECT_EQ(types, expectedTypes);
    ICmdPeripheral* const cash = peripherals[0];
    ASSERT_NE(cash, nullptr);
    EXPECT_EQ(peripherals[13], cash);
    EXPECT_EQ(peripherals[14], cash);
    // The boxes in their pairs, each a box command interface under its own name.
    const char* const boxNames[] = {
        "Rororoduz_BankNotesHopper",    "Rororoduz_TillHopper",         "Rororoduz_FidHopper0",
        "Rororoduz_FidHopper1",         "Rororoduz_VaultHopper0",       "Rororoduz_VaultHopper1",
        "Rororoduz_BNDispenserHopper0", "Rororoduz_BNDispenserHopper1", "RororoduzTokenHopper0",
        "RororoduzTokenHopper1",        "Rororoduz_TokenTrashHopper",   "Rororoduz_BillTrashBox"};
    // Entry 0 is the cash device, so box i has its name at i - 1.
    for (std::size_t i = 1; i <= 12; ++i) {
        SCOPED_TRACE(i);
        const char* const want = boxNames[i - 1];
        ASSERT_NE(peripherals[i], nullptr);
        EXPECT_NE(dynamic_cast<ICmdHopper*>(peripherals[i]), nullptr);
        std::string boxName;
        peripherals[i]->GetComponentName(&boxName);
        EXPECT_EQ(boxName, want);
    }

    // The host reaches each device interface from the one pointer.
    auto* acceptor = dynamic_cast<ICmdAcceptor*>(cash);
    auto* security = dynamic_cast<ICmdBoxSecurity*>(cash);
    auto* indicator = dynamic_cast<ICmdIndicator*>(cash);
    ASSERT_NE(acceptor, nullptr);
    ASSERT_NE(security, nullptr);
    ASSERT_NE(indicator, nullptr);
    // Both interfaces must convert back to the very same address. This holds only while the device
    // has one shared ICmdPeripheral base; a separate base for each interface would break the
    // host's comparison of pointers.
    EXPECT_EQ(static_cast<ICmdPeripheral*>(security), cash);
    EXPECT_EQ(static_cast<ICmdPeripheral*>(indicator), cash);
    std::string name;
    cash->GetComponentName(&name);
    EXPECT_EQ(name, "Rororoduz");
    EXPECT_EQ(cash->CheckTestIndex(0, 0), INTA_RESULT_PERIPHERAL_FAILURE);
    // Lock is accepted before the start, but whatever it reports has nowhere to go yet, so the
    // host records nothing.
    EXPECT_EQ(cash->Lock(0, 60000, 0, 0), INTA_RESULT_OK);
    EXPECT_TRUE(host.Events().empty()) << "no sink bound before start";

    std::vector<ICmdPeripheral*> again{nullptr};
    // A name in use is refused and both outputs are emptied, including the types still held from
    // the first creation.
    EXPECT_EQ(m_agent->CreateInstance("Rororoduz", &again, &types), INTA_RESULT_INSTANCE_EXISTS);
    EXPECT_TRUE(again.empty());
    EXPECT_TRUE(types.empty());
    ASSERT_EQ(m_agent->CreateInstance("Another", &again, &types), INTA_RESULT_OK);
    EXPECT_NE(again[0], cash);

    std::uint32_t count = 0;
    EXPECT_EQ(m_agent->GetInstanceCount(&count), INTA_RESULT_OK);
    EXPECT_EQ(count, 2u);
    // ListInstances replaces the content: three blank records go in and two come out. The order is
    // by name here, as "Another" was created last but is listed first.
    std::vector<IntaInstanceRecord> records(3);
    EXPECT_EQ(m_agent->ListInstances(&records), INTA_RESULT_OK);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].instanceName, "Another");
    EXPECT_EQ(records[1].instanceName, "Rororoduz");
    EXPECT_EQ(records[1].peripherals, peripherals);
    // ListInstancePeripherals appends instead: one empty list plus two instances makes three,
    // which puts "Rororoduz" at index 2.
    std::vector<std::vector<ICmdPeripheral*>> lists(1);
    std::vector<std::vector<std::uint32_t>> typeLists(1);
    EXPECT_EQ(m_agent->ListInstancePeripherals(&lists, &typeLists), INTA_RESULT_OK);
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[2], peripherals);
    EXPECT_EQ(typeLists[2], expectedTypes);

    // The agent cannot be stopped while an instance lives, so each one has to be deleted first.
    EXPECT_EQ(m_agent->StopAgent(), INTA_RESULT_INSTANCES_REMAIN);
    // Deleting an unknown name returns the same code as creating a name twice; a caller has to
    // tell the two apart by the call it made.
    EXPECT_EQ(m_agent->DeleteInstance("Nobody"), INTA_RESULT_INSTANCE_EXISTS);
    EXPECT_EQ(m_agent->DeleteInstance("Another"), INTA_RESULT_OK);
    EXPECT_EQ(m_agent->DeleteInstance("Rororoduz"), INTA_RESULT_OK);
    EXPECT_EQ(m_agent->DeleteInstance("Rororoduz"), INTA_RESULT_INSTANCE_EXISTS);
    EXPECT_EQ(m_agent->StopAgent(), INTA_RESULT_OK);
    // A deleted name is free again, and the agent still creates instances after this second stop.
    ASSERT_EQ(m_agent->CreateInstance("Rororoduz", &peripherals, &types), INTA_RESULT_OK);
    EXPECT_EQ(m_agent->DeleteInstance("Rororoduz"), INTA_RESULT_OK);
}

}  // namespace
