/*
 * Keeps a map from instance name to the peripheral made for it and answers the host's questions
 * from that map. Initialise must come first, as CreateInstance passes the data manager on to the
 * new peripheral. CreateInstance has CreatePeriph build the peripheral and its list of pairs, then
 * stores the record, which owns the peripheral until DeleteInstance. The pointers handed to the
 * host are the same ones the record holds, so they end with the instance.
 */
#include "rororoduz/src/CRororoduzInstance.h"

#include <memory>
#include <new>

#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

CRororoduzInstance::CRororoduzInstance(IRororoduzDriverFactory* driverFactory, const RororoduzTimings& timings)
    : m_pDriverFactory(driverFactory), m_Timings(timings) {}

// Serves "*", "RororoduzBlock:*" and "RororoduzBlock:RORORODUZ". The match is exact, so the bare
// block name is turned down.
bool CRororoduzInstance::ServesBlockName(const std::string& blockName) {
    const std::string block = kBlockName;
    return blockName == "*" || blockName == block + ":*" || blockName == block + ":" + kAgentName;
}

std::uint32_t CRororoduzInstance::Initialise(IDataManager* dataManager) {
    m_pDataManager = dataManager;
    m_bInitialised = true;
    return INTA_RESULT_OK;
}

// Deletes nothing itself: as long as one instance is left, it answers
// INTA_RESULT_INSTANCES_REMAIN.
std::uint32_t CRororoduzInstance::StopAgent() {
    if (!m_bInitialised) return INTA_RESULT_NOT_STARTED;
    return m_Instances.empty() ? INTA_RESULT_OK : INTA_RESULT_INSTANCES_REMAIN;
}

std::uint32_t CRororoduzInstance::CreateInstance(std::string instanceName, std::vector<ICmdPeripheral*>* peripherals,
                                                 std::vector<std::uint32_t>* typeCodes) {
    // Cleared ahead of the checks, so a refused call leaves the caller with empty lists and no
    // stale pointers.
    if (peripherals) peripherals->clear();
    if (typeCodes) typeCodes->clear();
    if (!peripherals || !typeCodes) return INTA_RESULT_PERIPHERAL_FAILURE;
    if (m_Instances.contains(instanceName)) return INTA_RESULT_INSTANCE_EXISTS;
    if (!m_bInitialised) return INTA_RESULT_NOT_STARTED;

    RororoduzInstanceRecord record;
    record.instanceName = instanceName;
    if (const std::uint32_t result = CreatePeriph(record); result != INTA_RESULT_OK) return result;
    *peripherals = record.peripherals;
    *typeCodes = record.typeCodes;
    // The move empties the record, so the caller's copies have to be taken before it.
    m_Instances.emplace(std::move(instanceName), std::move(record));
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzInstance::CreatePeriph(RororoduzInstanceRecord& record) {
    std::unique_ptr<CRororoduzPeriph> periph;
    try {
        periph = std::make_unique<CRororoduzPeriph>(record.instanceName, m_AgentName, m_pDataManager, m_pDriverFactory,
                                                    m_Timings);
    } catch (const std::bad_alloc&) {
        return INTA_RESULT_CREATION_FAILED;
    }
    CRororoduzPeriph& p = *periph;
    // One pointer stands for the peripheral in its acceptor, box security and indicator pairs.
    ICmdPeripheral* const self = static_cast<ICmdAcceptor*>(&p);
    const auto add = [&record](std::uint32_t type, ICmdPeripheral* peripheral) {
        record.typeCodes.push_back(type);
        record.peripherals.push_back(peripheral);
    };
    // This pair must stay first, because DeleteInstance deletes the front pointer.
    add(ECMDTYPE_ACCEPTOR, self);
    for (ICmdPeripheral* box : p.BoxPeripherals()) add(ECMDTYPE_HOPPER, box);
    add(ECMDTYPE_BOXSECURITY, self);
    add(ECMDTYPE_INDICATOR, self);
    // Released only after the last pair is in, so that an exception from a push_back still frees
    // the peripheral.
    periph.release();  // the record's first pair owns it now
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzInstance::DeleteInstance(std::string instanceName) {
    const auto it = m_Instances.find(instanceName);
    if (it == m_Instances.end()) return INTA_RESULT_INSTANCE_EXISTS;
    const std::vector<ICmdPeripheral*>& peripherals = it->second.peripherals;
    // Only the front pointer is deleted: later pairs repeat it, and the box pointers were obtained
    // from that same peripheral. The list lives in the map entry, so the erase has to follow.
    if (!peripherals.empty()) delete peripherals.front();
    m_Instances.erase(it);
    return INTA_RESULT_OK;
}

// A null pointer is skipped and still answers OK, whereas GetInstanceCount and the list calls
// refuse it.
std::uint32_t CRororoduzInstance::GetAgentName(std::string* name) {
    if (name) *name = m_AgentName;
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzInstance::GetBlockName(std::string* name) {
    if (name) *name = kBlockName;
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzInstance::GetSupportedTypes(std::uint32_t* typeMask) {
    if (typeMask) *typeMask = cash::kAgentTypes;
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzInstance::ListInstances(std::vector<IntaInstanceRecord>* instances) {
    if (!instances) return INTA_RESULT_PERIPHERAL_FAILURE;
    instances->clear();
    for (const auto& [name, record] : m_Instances) instances->push_back(record);
    return INTA_RESULT_OK;
}

// Adds one list per instance to each vector, in name order, behind whatever the caller already has
// there.
std::uint32_t CRororoduzInstance::ListInstancePeripherals(std::vector<std::vector<ICmdPeripheral*>>* peripherals,
                                                          std::vector<std::vector<std::uint32_t>>* typeCodes) {
    if (!peripherals || !typeCodes) return INTA_RESULT_PERIPHERAL_FAILURE;
    for (const auto& [name, record] : m_Instances) {
        peripherals->push_back(record.peripherals);
        typeCodes->push_back(record.typeCodes);
    }
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzInstance::GetInstanceCount(std::uint32_t* count) {
    if (!count) return INTA_RESULT_PERIPHERAL_FAILURE;
    *count = static_cast<std::uint32_t>(m_Instances.size());
    return INTA_RESULT_OK;
}
