// The driver-library mapper on the simulated driver library.
#include "Services/framework/ServiceDllMapper.h"

#include <gtest/gtest.h>

#include "KivBase/IComponentFactory.h"
#include "platform/Library.h"
#include "Services/framework/CFakeDataManager.h"
#include "Services/Inta/ICmdAgent.h"
#include "Services/Inta/IntaExports.h"
#include "tests/Services/ServiceTestSupport.h"

namespace servicetest {
namespace {

// The simulator's agent, reached the way the mapper reaches it.
ICmdAgent* SimAgent() {
    // The caller uses the agent after this function's local `library` is gone, so Release comes
    // before the return. A failed load or a missing export both end in a null pointer, which the
    // test asserts on.
    platform::Library library;
    if (!library.Load(testsupport::SimPeripheralsPath())) return nullptr;
    auto get = library.Symbol<GetPeripheralInterfaceFn>(kGetPeripheralInterfaceExport);
    library.Release();
    ICmdAgent* agent = nullptr;
    if (get) get(&agent);
    return agent;
}

// The mapper is a singleton, so what one Attach binds still counts for the next one in the same
// test. The tests rely on this when they provoke refusals.
class MapperFixture : public ServiceFixture {
protected:
    // Attaches `name` with the data manager of a test service of that name.
    int Attach(EComponentId id, const std::string& name, const std::string& path, std::string* agentName = nullptr,
               std::size_t size = 0, const std::string* peripheralName = nullptr) {
        // The service goes into the member vector because the mapper receives its data manager and
        // the test may attach more components afterwards. It is added even when the attachment is
        // then refused, so `services.size()` grows by one with each call.
        services.push_back(MakeService(id, name));
        services.back()->CreateIntaTools();
        std::vector<ICmdPeripheral*> peripherals;
        // Emptied so that the codes compared after a call are those of that call alone.
        codes.clear();
        return ServiceDllMapper::GetInstance().AttachComponent(id, name, path, agentName, size, peripherals, codes,
                                                               services.back()->GetDataManager(), peripheralName,
                                                               &failure);
    }

    std::vector<OwnedPtr<testsupport::TestService>> services;
    std::vector<std::uint32_t> codes{0xdead};
    std::string failure;
};

// The peripheral codes handed back must be those of each component's own settings section,
// although both come from one library.
TEST_F(MapperFixture, TwoComponentsOnOnePathShareTheLibraryAndGetAnInstanceEach) {
    WriteSettings("FrontCscReader", "SimPeripherals=0x2");
    WriteSettings("BackCscReader", "SimPeripherals=0x2,0x4");
    const std::string path = testsupport::SimPeripheralsPath();
    ASSERT_EQ(Attach(FRONT_READER_COMP, "FrontCscReader", path), 0) << failure;
    EXPECT_EQ(codes, std::vector<std::uint32_t>{0x2});
    ASSERT_EQ(Attach(BACK_READER_COMP, "BackCscReader", path), 0) << failure;
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{0x2, 0x4}));

    // Asked of the library's own agent: two attachments have to show up as two instances there.
    ICmdAgent* agent = SimAgent();
    ASSERT_NE(agent, nullptr);
    std::uint32_t count = 0;
    agent->GetInstanceCount(&count);
    EXPECT_EQ(count, 2u);

    // Bound once per path: the same component again is refused, and so is a
    // second component of the same instance name, which the agent refuses.
    EXPECT_EQ(Attach(FRONT_READER_COMP, "FrontCscReader", path), 1);
    // The text tells the two refusals apart: here the component id is already bound to this path,
    // while below a fresh id gets through to the agent, whose error code for the repeated instance
    // name appears in the text.
    EXPECT_NE(failure.find("already attached"), std::string::npos);
    EXPECT_EQ(Attach(CST_DISPENSER_COMP, "BackCscReader", path), 1);
    EXPECT_NE(failure.find("0x80002002"), std::string::npos);
    // Read again to show that neither refusal left an additional instance behind.
    agent->GetInstanceCount(&count);
    EXPECT_EQ(count, 2u);
}

TEST_F(MapperFixture, AnotherSpellingOfThePathIsAnotherRecord) {
    WriteSettings("FrontCscReader", "SimPeripherals=0x2");
    WriteSettings("Front2", "SimPeripherals=0x2");
    const std::string path = testsupport::SimPeripheralsPath();
    // Turns a path such as /a/lib.so into /a/./lib.so: the same file, but a different string. The
    // path needs at least one slash for this.
    const std::string other = path.substr(0, path.rfind('/')) + "/./" + path.substr(path.rfind('/') + 1);
    ASSERT_EQ(Attach(FRONT_READER_COMP, "FrontCscReader", path), 0) << failure;
    // The same component id is accepted a second time because the path string differs. The
    // instance name has to be a new one, since the agent refuses a repeated name.
    EXPECT_EQ(Attach(FRONT_READER_COMP, "Front2", other), 0) << failure;
}

struct SNameCase {
    std::size_t size;
    const char* expected;
};

TEST_F(MapperFixture, TheAgentNameIsCutToTheBuffer) {
    const std::string path = testsupport::SimPeripheralsPath();
    // The size includes the terminator: 5 leaves room for four characters, "SIMP", and 1024 holds
    // the whole name. With size 0 nothing is written, so the preset text stays.
    const SNameCase cases[] = {{1024, "SIMPERIPHERALS"}, {5, "SIMP"}, {1, ""}, {0, "untouched"}};
    // Each row needs its own id, because a component can be attached only once on one path.
    int id = SERVITUDE_COMP;
    for (const SNameCase& c : cases) {
        const std::string name = "Agent" + std::to_string(c.size);
        std::string agentName = "untouched";
        ASSERT_EQ(Attach(static_cast<EComponentId>(id++), name, path, &agentName, c.size), 0) << failure;
        EXPECT_EQ(agentName, c.expected) << c.size;
    }
}

TEST_F(MapperFixture, ABlockNameTakesTheAgentFromTheByNameExport) {
    const std::string path = testsupport::SimPeripheralsPath();
    for (const char* served : {"*", "SimBlock:*", "SimBlock:SIMPERIPHERALS"}) {
        const std::string block = served;
        // Id and name both come from the number of services so far, which Attach increases:
        // SERVITUDE_COMP and "Block0", then the next id and "Block1". No call can therefore fail
        // for being a repeat.
        EXPECT_EQ(Attach(static_cast<EComponentId>(SERVITUDE_COMP + services.size()),
                         "Block" + std::to_string(services.size()), path, nullptr, 0, &block),
                  0)
            << block;
    }
    // A block name without the colon part is refused, and so is one in the wrong case. The ids go
    // on from the first loop, so the refusal comes from the name and not from an earlier binding.
    for (const char* unknown : {"SimBlock", "simblock:*", ""}) {
        const std::string block = unknown;
        EXPECT_EQ(Attach(static_cast<EComponentId>(SERVITUDE_COMP + services.size()),
                         "Block" + std::to_string(services.size()), path, nullptr, 0, &block),
                  1)
            << block;
        EXPECT_EQ(failure, "the library gives no agent");
    }
}

}  // namespace
}  // namespace servicetest
