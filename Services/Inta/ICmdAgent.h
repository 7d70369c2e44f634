#pragma once
// The agent of a driver library, handed out by its exports (IntaExports.h).
// The host calls it from one thread at a time.
#include <cstdint>
#include <string>
#include <vector>

class ICmdPeripheral;
class IDataManager;

// One instance of an agent: parallel lists of peripherals and their type codes.
struct IntaInstanceRecord {
    std::vector<ICmdPeripheral*> peripherals;
    std::vector<std::uint32_t> typeCodes;
    std::string instanceName;
};

class ICmdAgent {
public:
    ICmdAgent() = default;
    virtual ~ICmdAgent() = default;
    ICmdAgent(const ICmdAgent&) = delete;
    ICmdAgent& operator=(const ICmdAgent&) = delete;

    // Keeps the host's data manager; 0.
    virtual std::uint32_t Initialise(IDataManager* dataManager) = 0;
    // INTA_RESULT_NOT_STARTED before Initialise, INTA_RESULT_INSTANCES_REMAIN
    // while instances exist, else 0.
    virtual std::uint32_t StopAgent() = 0;
    // Empties both lists, then fills them in parallel for a new instance of
    // that name; INTA_RESULT_INSTANCE_EXISTS for a name in use,
    // INTA_RESULT_CREATION_FAILED when the peripherals cannot be made.
    virtual std::uint32_t CreateInstance(std::string instanceName, std::vector<ICmdPeripheral*>* peripherals,
                                         std::vector<std::uint32_t>* typeCodes) = 0;
    // INTA_RESULT_INSTANCE_EXISTS when no instance has that name.
    virtual std::uint32_t DeleteInstance(std::string instanceName) = 0;
    virtual std::uint32_t GetAgentName(std::string* name) = 0;
    virtual std::uint32_t GetBlockName(std::string* name) = 0;
    virtual std::uint32_t GetSupportedTypes(std::uint32_t* typeMask) = 0;
    // Empties the list, then appends a copy of every instance in name order.
    virtual std::uint32_t ListInstances(std::vector<IntaInstanceRecord>* instances) = 0;
    // Appends each instance's lists, in name order, without emptying first.
    virtual std::uint32_t ListInstancePeripherals(std::vector<std::vector<ICmdPeripheral*>>* peripherals,
                                                  std::vector<std::vector<std::uint32_t>>* typeCodes) = 0;
    virtual std::uint32_t GetInstanceCount(std::uint32_t* count) = 0;

    // Right after the operation table; the host writes 0 into it before
    // Initialise. The library never reads it.
    std::uint32_t m_HostContext = 0;
};
