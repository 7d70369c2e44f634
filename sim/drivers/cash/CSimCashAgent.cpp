/*
 * Creates, lists and deletes named sets of simulated cash peripherals. CreateInstance builds a
 * peripheral object, its boxes and its command handler from the current settings, and keeps them
 * in m_instances along with the pointer and type lists given to callers. Those pointers are owned
 * here and stay valid until DeleteInstance. m_mutex guards the map, the data manager and the
 * last-peripheral pointer. Deletion takes the instance out under the lock but ends it outside,
 * because its commands may call back into the agent.
 */
#include "sim/drivers/cash/CSimCashAgent.h"

#include <algorithm>

#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "sim/drivers/cash/CSimCashBox.h"
#include "sim/drivers/cash/CSimCashCommands.h"
#include "sim/drivers/cash/CSimCashPeriph.h"

namespace {
constexpr const char* kAgentName = "RORORODUZ";
constexpr const char* kBlockName = "RororoduzBlock";
// The boxes in the order the cash library lists them.
constexpr const char* kBoxSuffixes[] = {
    "_BankNotesHopper",    "_TillHopper",         "_FidHopper0",  "_FidHopper1",  "_VaultHopper0",     "_VaultHopper1",
    "_BNDispenserHopper0", "_BNDispenserHopper1", "TokenHopper0", "TokenHopper1", "_TokenTrashHopper", "_BillTrashBox",
};
}  // namespace

CSimCashAgent::CSimCashAgent(CSimCashState& state) : m_state(state), m_threads(state) {}

// Defined here, where the box, command and peripheral classes are complete, as their unique_ptr
// members need for deletion.
CSimCashAgent::~CSimCashAgent() = default;

std::uint32_t CSimCashAgent::Initialise(IDataManager* dataManager) {
    std::lock_guard lock(m_mutex);
    m_dataManager = dataManager;
    m_initialised = true;
    return 0;
}

// Refuses before Initialise and while instances exist, so callers delete those first.
std::uint32_t CSimCashAgent::StopAgent() {
    std::lock_guard lock(m_mutex);
    if (!m_initialised) return INTA_RESULT_NOT_STARTED;
    if (!m_instances.empty()) return INTA_RESULT_INSTANCES_REMAIN;
    return 0;
}

std::uint32_t CSimCashAgent::CreateInstance(std::string instanceName, std::vector<ICmdPeripheral*>* peripherals,
                                            std::vector<std::uint32_t>* typeCodes) {
    // Cleared before any check, so a refused call leaves empty lists and not old pointers.
    if (peripherals != nullptr) peripherals->clear();
    if (typeCodes != nullptr) typeCodes->clear();
    std::lock_guard lock(m_mutex);
    if (m_instances.count(instanceName) != 0) return INTA_RESULT_INSTANCE_EXISTS;
    m_state.Record("CreateInstance(" + instanceName + ")");
    m_state.SetCallFile(instanceName);
    // One copy of the settings is used throughout, so a change made meanwhile cannot give a mixed
    // instance.
    const CSimCashState::Settings settings = m_state.GetSettings();

    Instance instance;
    instance.record.instanceName = instanceName;
    instance.periph = std::make_unique<CSimCashPeriph>(m_state, m_threads, instanceName);
    // Both lists grow together, so the type at a given position describes the peripheral at that
    // position.
    auto add = [&instance](ICmdPeripheral* peripheral, std::uint32_t type) {
        instance.record.peripherals.push_back(peripheral);
        instance.record.typeCodes.push_back(type);
    };
    // The one peripheral object is listed under several interfaces, and each cast picks the base
    // that goes with the type code beside it.
    if (settings.withAcceptor) add(static_cast<ICmdAcceptor*>(instance.periph.get()), ECMDTYPE_ACCEPTOR);
    for (int i = 0; i < settings.boxes; ++i) {
        // Index 3 gives "_FidHopper1"; from 12 on the table is used up, so index 12 gives
        // "_ExtraHopper12".
        const std::string suffix = i < 12 ? kBoxSuffixes[i] : "_ExtraHopper" + std::to_string(i);
        instance.boxes.push_back(std::make_unique<CSimCashBox>(m_state, m_threads, *instance.periph,
                                                               instanceName + suffix, static_cast<std::uint32_t>(i)));
        add(static_cast<ICmdHopper*>(instance.boxes.back().get()), ECMDTYPE_HOPPER);
    }
    add(static_cast<ICmdBoxSecurity*>(instance.periph.get()), ECMDTYPE_BOXSECURITY);
    add(static_cast<ICmdIndicator*>(instance.periph.get()), ECMDTYPE_INDICATOR);

    // The function in here locks m_mutex, which is held now, so it must not be called while the
    // commands object is being constructed.
    CSimCashCommands::Parts parts{
        instanceName, m_state, m_threads, *instance.periph, {}, {}, [this] {
                                      return DataManager(); }};
    for (const auto& box : instance.boxes) {
        parts.boxes.push_back(box.get());
        const auto& list = instance.record.peripherals;
        const auto* hopper = static_cast<ICmdPeripheral*>(static_cast<ICmdHopper*>(box.get()));
        // A box's place in the full list depends on the acceptor: box 0 is at 1 with an acceptor
        // and at 0 without. Both casts are needed to get the same base pointer that add stored.
        parts.boxListIndexes.push_back(
            static_cast<std::uint32_t>(std::find(list.begin(), list.end(), hopper) - list.begin()));
    }
    instance.commands = std::make_unique<CSimCashCommands>(std::move(parts));

    if (peripherals != nullptr) *peripherals = instance.record.peripherals;
    if (typeCodes != nullptr) *typeCodes = instance.record.typeCodes;
    m_lastPeriph = instance.periph.get();
    // Moving the instance moves only the owning pointers, so the addresses already handed out and
    // the one in m_lastPeriph stay right.
    m_instances.emplace(instanceName, std::move(instance));
    return 0;
}

std::uint32_t CSimCashAgent::DeleteInstance(std::string instanceName) {
    // Declared outside the locked block so that the peripheral and boxes live until the function
    // returns, after the work below.
    Instance gone;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_instances.find(instanceName);
        // An unknown name gets the same code that CreateInstance returns for a name already in
        // use.
        if (it == m_instances.end()) return INTA_RESULT_INSTANCE_EXISTS;
        if (m_lastPeriph == it->second.periph.get()) m_lastPeriph = nullptr;
        gone = std::move(it->second);
        m_instances.erase(it);
    }
    // Its control socket stops outside the lock: a command may be waiting for the agent.
    gone.commands.reset();
    // As a library joins its threads: what they were given for this instance runs before it goes.
    m_threads.Commands().Hold(false);
    // The instance's objects still exist in gone here, so work left on either thread can use them.
    m_threads.Commands().Run([] {});
    m_threads.Events().Run([] {});
    return 0;
}

std::uint32_t CSimCashAgent::GetAgentName(std::string* name) {
    if (name != nullptr) *name = kAgentName;
    return 0;
}

std::uint32_t CSimCashAgent::GetBlockName(std::string* name) {
    if (name != nullptr) *name = kBlockName;
    return 0;
}

std::uint32_t CSimCashAgent::GetSupportedTypes(std::uint32_t* typeMask) {
    if (typeMask != nullptr) *typeMask = cash::kAgentTypes;
    return 0;
}

std::uint32_t CSimCashAgent::ListInstances(std::vector<IntaInstanceRecord>* instances) {
    if (instances == nullptr) return 0;
    instances->clear();
    std::lock_guard lock(m_mutex);
    // The map orders the records by instance name, not by creation.
    for (const auto& [name, instance] : m_instances) instances->push_back(instance.record);
    return 0;
}

// Appends one inner list per instance and does not clear what the caller passed, unlike
// ListInstances. Either pointer may be null.
std::uint32_t CSimCashAgent::ListInstancePeripherals(std::vector<std::vector<ICmdPeripheral*>>* peripherals,
                                                     std::vector<std::vector<std::uint32_t>>* typeCodes) {
    std::lock_guard lock(m_mutex);
    for (const auto& [name, instance] : m_instances) {
        if (peripherals != nullptr) peripherals->push_back(instance.record.peripherals);
        if (typeCodes != nullptr) typeCodes->push_back(instance.record.typeCodes);
    }
    return 0;
}

std::uint32_t CSimCashAgent::GetInstanceCount(std::uint32_t* count) {
    std::lock_guard lock(m_mutex);
    if (count != nullptr) *count = static_cast<std::uint32_t>(m_instances.size());
    return 0;
}

IDataManager* CSimCashAgent::DataManager() {
    std::lock_guard lock(m_mutex);
    return m_dataManager;
}

// Becomes null when that instance is deleted, even if older ones remain. The pointer is not
// protected after return, so the caller must not use it past DeleteInstance.
CSimCashPeriph* CSimCashAgent::LastPeriph() {
    std::lock_guard lock(m_mutex);
    return m_lastPeriph;
}
