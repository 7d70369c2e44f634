#pragma once
// The stand-in's agent "RORORODUZ": one instance at a time per name, each
// with the peripheral object and its boxes, listed as the cash library lists
// them (acceptor, boxes, box security, indicator), and its control socket
// (CSimCashCommands).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Services/Inta/ICmdAgent.h"
#include "sim/drivers/cash/CSimCashState.h"
#include "sim/drivers/cash/CSimCashThreads.h"

class CSimCashBox;
class CSimCashCommands;
class CSimCashPeriph;
class IDataManager;

class CSimCashAgent : public ICmdAgent {
public:
    explicit CSimCashAgent(CSimCashState& state);
    ~CSimCashAgent() override;

    std::uint32_t Initialise(IDataManager* dataManager) override;
    std::uint32_t StopAgent() override;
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

    IDataManager* DataManager();
    CSimCashThreads& Threads() { return m_threads; }
    // The peripheral object of the most recent instance, or null.
    CSimCashPeriph* LastPeriph();

private:
    struct Instance {
        IntaInstanceRecord record;
        std::unique_ptr<CSimCashPeriph> periph;
        std::vector<std::unique_ptr<CSimCashBox>> boxes;
        std::unique_ptr<CSimCashCommands> commands;  // last: its socket goes before the peripherals
    };

    CSimCashState& m_state;
    CSimCashThreads m_threads;
    std::mutex m_mutex;
    IDataManager* m_dataManager = nullptr;
    bool m_initialised = false;
    std::map<std::string, Instance> m_instances;
    CSimCashPeriph* m_lastPeriph = nullptr;
};
