/*
 * Attaches services to driver libraries and keeps, per library path, the exports, the agent of
 * each component and its live instance names. An attach finds or loads the library, gets an agent,
 * initialises it and creates the instance, and only success is recorded. A delete removes the
 * instance name but keeps the agent, which a later attach of that component can take up again. One
 * mutex guards the records.
 */
#include "Services/framework/ServiceDllMapper.h"

#include <cstdio>

#include "kivtools/CProcessMonitor.h"
#include "platform/Library.h"
#include "Services/framework/IntaText.h"
#include "Services/Inta/ICmdAgent.h"

namespace {
constexpr std::size_t kMaxText = 1023;
}

ServiceDllMapper& ServiceDllMapper::GetInstance() {
    static ServiceDllMapper mapper;
    return mapper;
}

// Fills `failure` only when loading fails. A missing export is no failure here: its pointer stays
// null and AttachComponent decides whether the other one is enough.
ServiceDllMapper::LoadedLibrary ServiceDllMapper::Load(const std::string& path, std::string& failure) {
    LoadedLibrary loaded;
    if (path.empty()) {
        failure = "no driver library named";
        return loaded;
    }
    platform::Library library;
    if (!library.Load(path)) {
        failure = "cannot load '" + path + "': " + library.Error();
        return loaded;
    }
    loaded.loaded = true;
    loaded.getInterface = library.Symbol<GetPeripheralInterfaceFn>(kGetPeripheralInterfaceExport);
    loaded.getInterfaceByName = library.Symbol<GetPeripheralInterfaceByNameFn>(kGetPeripheralInterfaceByNameExport);
    library.Release();  // drivers stay loaded until the process ends
    return loaded;
}

int ServiceDllMapper::AttachComponent(std::uint32_t componentId, std::string_view componentName,
                                      std::string_view libraryPath, std::string* agentName, std::size_t agentNameSize,
                                      std::vector<ICmdPeripheral*>& peripherals, std::vector<std::uint32_t>& typeCodes,
                                      IDataManager* dataManager, const std::string* peripheralName,
                                      std::string* failure) {
    // Held through loading, agent set-up and recording, so two services naming the same path
    // cannot both find it absent and load it twice.
    std::lock_guard guard(m_lock);
    int result = 1;
    std::string reason;
    const std::string path(libraryPath);
    ICmdAgent* agent = nullptr;
    LoadedLibrary library;

    if (auto it = m_libraries.find(path); it != m_libraries.end()) {
        // One component holds at most one instance per path; it must be deleted before it is
        // attached there again.
        if (it->second.instances.count(componentId)) {
            if (failure) *failure = "component already attached to '" + path + "'";
            return 1;
        }
        library.loaded = true;
        library.getInterface = it->second.getInterface;
        library.getInterfaceByName = it->second.getInterfaceByName;
        // Finds an agent only for a component that was attached here before and then deleted.
        // Another component on the same library has no entry and asks the export for its agent.
        if (auto a = it->second.agents.find(componentId); a != it->second.agents.end()) agent = a->second;
    }
    if (!library.loaded) library = Load(intatext::Cut(path, kMaxText), reason);

    // A peripheral name outranks the remembered agent, which is dropped before the look-up; an
    // empty answer then ends in failure. Without the by-name export, the name is ignored and the
    // plain path is taken.
    if (library.loaded && peripheralName && library.getInterfaceByName) {
        agent = nullptr;
        std::vector<ICmdAgent*> agents;
        library.getInterfaceByName(&agents, intatext::Cut(*peripheralName, kMaxText));
        if (!agents.empty()) agent = agents.front();
    } else if (library.loaded && !agent && library.getInterface) {
        library.getInterface(&agent);
    }
    if (library.loaded && !agent)
        reason = library.getInterface || library.getInterfaceByName
                     ? "the library gives no agent"
                     : "the library has no GetPeripheralInterface export";

    if (agent) {
        agent->m_HostContext = 0;
        agent->Initialise(dataManager);
        const std::string instanceName = intatext::Cut(componentName, kMaxText);
        // Collected locally, so the caller's `typeCodes` keep their old content when the agent
        // refuses the instance.
        std::vector<std::uint32_t> codes;
        const std::uint32_t created = agent->CreateInstance(instanceName, &peripherals, &codes);
        if (created == 0) {
            typeCodes = std::move(codes);
            result = 0;
            // The cut leaves one place for a terminator: a size of 33 gives at most 32 characters.
            // The zero test also keeps the unsigned subtraction from wrapping.
            if (agentName && agentNameSize > 0) {
                std::string name;
                agent->GetAgentName(&name);
                *agentName = intatext::Cut(name, agentNameSize - 1);
            }
            // A path first enters the map here, so a refused first instance leaves no record and
            // the next attempt goes through Load again.
            LibraryRecord& record = m_libraries[path];
            record.getInterface = library.getInterface;
            record.getInterfaceByName = library.getInterfaceByName;
            record.agents[componentId] = agent;
            record.instances[componentId] = instanceName;
        } else {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08x", created);
            reason = std::string("the agent refused the instance '") + instanceName + "': " + code;
        }
        // The process's own monitor: a library's load changes the whole process.
        CProcessMonitor::GetInstance().Sample();
    }
    if (result != 0 && failure) *failure = reason;
    return result;
}

int ServiceDllMapper::DeleteComponentInstance(std::uint32_t componentId) {
    ICmdAgent* agent = nullptr;
    std::string instanceName;
    {
        std::lock_guard guard(m_lock);
        for (auto& [path, record] : m_libraries) {
            const auto instance = record.instances.find(componentId);
            if (instance == record.instances.end()) continue;
            instanceName = instance->second;
            // The agent's entry is left in place, as AttachComponent looks there when the
            // component comes back.
            record.instances.erase(instance);
            if (const auto a = record.agents.find(componentId); a != record.agents.end()) agent = a->second;
            break;
        }
    }
    // The agent joins the instance's threads: no lock is held meanwhile.
    if (!agent) return 1;
    // The name must be the one given to CreateInstance, which is why the record keeps the cut
    // text.
    agent->DeleteInstance(instanceName);
    return 0;
}
