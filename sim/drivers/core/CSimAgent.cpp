/*
 * Keeps the driver instances of one agent in a map by name and hands out raw pointers to their
 * peripherals. The host calls Initialise first, since CreateInstance needs the data manager it
 * stores, and deletes the instances before StopAgent gives 0. The methods that touch the map take
 * m_mutex, so calls may come from several threads.
 */
#include "sim/drivers/core/CSimAgent.h"

#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/IDataManager.h"
#include "Services/Inta/IDMConfig.h"
#include "sim/drivers/core/CSimInstance.h"

CSimAgent::CSimAgent() = default;

CSimAgent::~CSimAgent() = default;

bool CSimAgent::Serves(const std::string& blockName) {
    const std::string block = kBlockName;
    return blockName == "*" || blockName == block + ":*" || blockName == block + ":" + kAgentName;
}

std::uint32_t CSimAgent::Initialise(IDataManager* dataManager) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dataManager = dataManager;
    m_initialised = true;
    return 0;
}

std::uint32_t CSimAgent::StopAgent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) return INTA_RESULT_NOT_STARTED;
    if (!m_instances.empty()) return INTA_RESULT_INSTANCES_REMAIN;
    return 0;
}

// The caller's lists are cleared before the first check, so a refused creation leaves them empty.
// Either pointer may be null.
std::uint32_t CSimAgent::CreateInstance(std::string instanceName, std::vector<ICmdPeripheral*>* peripherals,
                                        std::vector<std::uint32_t>* typeCodes) {
    if (peripherals) peripherals->clear();
    if (typeCodes) typeCodes->clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_instances.count(instanceName)) return INTA_RESULT_INSTANCE_EXISTS;
    if (!m_dataManager) return INTA_RESULT_NOT_STARTED;
    IDMConfig* config = nullptr;
    m_dataManager->GetDMConfig(&config);
    std::int32_t refuse = 0;
    // Creation is refused only when a configuration exists, the read succeeds and the value is not
    // zero; a failed read lets the instance be made. The null check must stay first.
    if (config &&
        config->GetVarConfigInt(CSimInstance::kPackageName, instanceName, "SimRefuseInstance", &refuse) == 0 &&
        refuse != 0)
        return INTA_RESULT_CREATION_FAILED;
    auto instance = std::make_unique<CSimInstance>(instanceName, m_dataManager);
    std::vector<ICmdPeripheral*> list;
    std::vector<std::uint32_t> codes;
    instance->Peripherals(list, codes);
    if (peripherals) *peripherals = list;
    if (typeCodes) *typeCodes = codes;
    // Moving the unique_ptr leaves the CSimInstance at its address, so the pointers it has just
    // handed out are not disturbed.
    m_instances.emplace(instanceName, std::move(instance));
    return 0;
}

std::uint32_t CSimAgent::DeleteInstance(std::string instanceName) {
    // Declared outside the locked block so that the instance is destroyed after the mutex is
    // released. Its destructor can then take its time or call the agent without deadlocking on
    // m_mutex.
    std::unique_ptr<CSimInstance> gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_instances.find(instanceName);
        if (it == m_instances.end()) return INTA_RESULT_INSTANCE_EXISTS;
        gone = std::move(it->second);
        m_instances.erase(it);
    }
    return 0;
}

std::uint32_t CSimAgent::GetAgentName(std::string* name) {
    if (name) *name = kAgentName;
    return 0;
}

std::uint32_t CSimAgent::GetBlockName(std::string* name) {
    if (name) *name = kBlockName;
    return 0;
}

// Type codes are combined bit by bit over the instances: codes 1, 4 and 4 give 5, and no instances
// give 0.
std::uint32_t CSimAgent::GetSupportedTypes(std::uint32_t* typeMask) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint32_t mask = 0;
    for (const auto& [name, instance] : m_instances) {
        std::vector<ICmdPeripheral*> list;
        std::vector<std::uint32_t> codes;
        instance->Peripherals(list, codes);
        for (std::uint32_t code : codes) mask |= code;
    }
    if (typeMask) *typeMask = mask;
    return 0;
}

std::uint32_t CSimAgent::ListInstances(std::vector<IntaInstanceRecord>* instances) {
    if (!instances) return 0;
    instances->clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [name, instance] : m_instances) {
        IntaInstanceRecord record;
        record.instanceName = name;
        instance->Peripherals(record.peripherals, record.typeCodes);
        instances->push_back(std::move(record));
    }
    return 0;
}

// Adds one inner list per instance, in the map's name order, to whatever the caller's lists
// already hold; ListInstances clears its list first.
std::uint32_t CSimAgent::ListInstancePeripherals(std::vector<std::vector<ICmdPeripheral*>>* peripherals,
                                                 std::vector<std::vector<std::uint32_t>>* typeCodes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [name, instance] : m_instances) {
        std::vector<ICmdPeripheral*> list;
        std::vector<std::uint32_t> codes;
        instance->Peripherals(list, codes);
        if (peripherals) peripherals->push_back(list);
        if (typeCodes) typeCodes->push_back(codes);
    }
    return 0;
}

std::uint32_t CSimAgent::GetInstanceCount(std::uint32_t* count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (count) *count = static_cast<std::uint32_t>(m_instances.size());
    return 0;
}
