#pragma once
// The agent of the simulated driver library: one per library, serving the
// block "SimBlock"; each instance is a CSimInstance named by the host.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Services/Inta/ICmdAgent.h"

class CSimInstance;

class CSimAgent : public ICmdAgent {
public:
    static constexpr const char* kAgentName = "SIMPERIPHERALS";
    static constexpr const char* kBlockName = "SimBlock";

    CSimAgent();
    ~CSimAgent() override;

    // The names GetPeripheralInterfaceByName serves: "*", "SimBlock:*", "SimBlock:SIMPERIPHERALS".
    static bool Serves(const std::string& blockName);

    std::uint32_t Initialise(IDataManager* dataManager) override;
    std::uint32_t StopAgent() override;
    // Settings "SimRefuseInstance=1" in the instance's section refuses with INTA_RESULT_CREATION_FAILED.
    std::uint32_t CreateInstance(std::string instanceName, std::vector<ICmdPeripheral*>* peripherals,
                                 std::vector<std::uint32_t>* typeCodes) override;
    std::uint32_t DeleteInstance(std::string instanceName) override;
    std::uint32_t GetAgentName(std::string* name) override;
    std::uint32_t GetBlockName(std::string* name) override;
    std::uint32_t GetSupportedTypes(std::uint32_t* typeMask) override;
    std::uint32_t ListInstances(std::vector<IntaInstanceRecord>* instances) override;
    std::uint32_t ListInstancePeripherals(std::vector<std::vector<ICmdPeripheral*>>* peripherals,
                                          std::vector<std::vector<std::uint32_t>>* typeCodes) override;
    std::uint32_t GetInstanceCount(std::uint32_t* count) override;

private:
    std::mutex m_mutex;
    bool m_initialised = false;
    IDataManager* m_dataManager = nullptr;
    std::map<std::string, std::unique_ptr<CSimInstance>> m_instances;
};
