#pragma once
// The cash library's agent: binds the host's data manager and makes one cash
// peripheral per instance, handed out as fifteen (type code, peripheral)
// pairs. The host serialises its calls; the agent has no lock.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rororoduz/src/RororoduzTimings.h"
#include "Services/Inta/ICmdAgent.h"

using RororoduzInstanceRecord = IntaInstanceRecord;

class IRororoduzDriverFactory;

class CRororoduzInstance final : public ICmdAgent {
public:
    static constexpr const char* kAgentName = "RORORODUZ";
    static constexpr const char* kBlockName = "RororoduzBlock";
    static constexpr std::size_t kPairCount = 15;

    // A null factory gives the peripherals the library's own drivers; each
    // peripheral waits as `timings` say.
    explicit CRororoduzInstance(IRororoduzDriverFactory* driverFactory = nullptr, const RororoduzTimings& timings = {});
    // Frees the records only: the host deletes its instances first.
    ~CRororoduzInstance() override = default;

    std::uint32_t Initialise(IDataManager* dataManager) override;
    std::uint32_t StopAgent() override;
    // INTA_RESULT_NOT_STARTED before Initialise, as a peripheral needs a data manager.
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

    // Makes the peripheral of the record and fills its fifteen pairs; 0, or
    // INTA_RESULT_CREATION_FAILED with the record left empty.
    std::uint32_t CreatePeriph(RororoduzInstanceRecord& record);

    // The three block names GetPeripheralInterfaceByName serves.
    static bool ServesBlockName(const std::string& blockName);

private:
    std::string m_AgentName = kAgentName;
    bool m_bInitialised = false;
    IDataManager* m_pDataManager = nullptr;
    std::map<std::string, RororoduzInstanceRecord> m_Instances;
    IRororoduzDriverFactory* m_pDriverFactory;
    const RororoduzTimings m_Timings;
};
