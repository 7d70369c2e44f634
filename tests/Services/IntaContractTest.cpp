// The shapes a driver library built apart relies on.
#include <gtest/gtest.h>

#include <cstddef>

#include "Services/Inta/ECmdType.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/IAutoEvent.h"
#include "Services/Inta/ICmdAgent.h"
#include "Services/Inta/ICmdPeripheral.h"
#include "Services/Inta/IDataManager.h"
#include "Services/Inta/IDMAlarm.h"
#include "Services/Inta/IDMConfig.h"
#include "Services/Inta/IDMLog.h"
#include "Services/Inta/IDMVariable.h"
#include "Services/Inta/IntaExports.h"
#include "Services/Inta/IReturnEvent.h"

namespace {

// Answers 0 to the operations of ICmdAgent, so that the test has an object whose layout it can
// measure. `override` stops the build when the signature of an operation changes.
struct ProbeAgent : ICmdAgent {
    std::uint32_t Initialise(IDataManager*) override { return 0; }
    std::uint32_t StopAgent() override { return 0; }
    std::uint32_t CreateInstance(std::string, std::vector<ICmdPeripheral*>*, std::vector<std::uint32_t>*) override {
        return 0;
    }
    std::uint32_t DeleteInstance(std::string) override { return 0; }
    std::uint32_t GetAgentName(std::string*) override { return 0; }
    std::uint32_t GetBlockName(std::string*) override { return 0; }
    std::uint32_t GetSupportedTypes(std::uint32_t*) override { return 0; }
    std::uint32_t ListInstances(std::vector<IntaInstanceRecord>*) override { return 0; }
    std::uint32_t ListInstancePeripherals(std::vector<std::vector<ICmdPeripheral*>>*,
                                          std::vector<std::vector<std::uint32_t>>*) override {
        return 0;
    }
    std::uint32_t GetInstanceCount(std::uint32_t*) override { return 0; }
};

TEST(IntaContract, HostContextFollowsTheOperationTableAndStartsAtZero) {
    ProbeAgent agent;
    // The distance is taken in bytes from the start of the ICmdAgent part. It has to equal one
    // pointer, 8 bytes on a 64-bit build: the pointer to the operation table comes first, and
    // nothing else may lie before m_HostContext.
    const auto* base = reinterpret_cast<const unsigned char*>(static_cast<ICmdAgent*>(&agent));
    const auto* word = reinterpret_cast<const unsigned char*>(&agent.m_HostContext);
    EXPECT_EQ(word - base, static_cast<std::ptrdiff_t>(sizeof(void*)));
    // `agent` is declared without an initialiser, so the zero has to come from the interface's own
    // default.
    EXPECT_EQ(agent.m_HostContext, 0u);
}

}  // namespace
