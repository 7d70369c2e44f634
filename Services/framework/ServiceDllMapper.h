#pragma once
// Binds peripheral services to their driver libraries: loads each library
// once per path, obtains its agent through the library's export, hands the
// agent the service's data manager and creates one instance per service.
// Libraries and agents stay until the process ends; a service's stop deletes
// its instance, after which the component can be attached again.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RecursiveLock.h"
#include "Services/Inta/IntaExports.h"

class ICmdAgent;
class ICmdPeripheral;
class IDataManager;

class ServiceDllMapper {
public:
    // One per process by nature: a library and its agent are loaded once into the process.
    static ServiceDllMapper& GetInstance();

    ServiceDllMapper() = default;
    ServiceDllMapper(const ServiceDllMapper&) = delete;
    ServiceDllMapper& operator=(const ServiceDllMapper&) = delete;

    // 0 when the component is attached, 1 otherwise (then `failure`, when
    // given, tells why). `agentName` receives the agent's name cut to
    // `agentNameSize` - 1 characters (nothing for a size of 0). With a
    // peripheral name the agent comes from GetPeripheralInterfaceByName.
    int AttachComponent(std::uint32_t componentId, std::string_view componentName, std::string_view libraryPath,
                        std::string* agentName, std::size_t agentNameSize, std::vector<ICmdPeripheral*>& peripherals,
                        std::vector<std::uint32_t>& typeCodes, IDataManager* dataManager,
                        const std::string* peripheralName, std::string* failure = nullptr);

    // Has the agent delete the component's instance (its threads end with it); 0 when it did,
    // 1 when the component has no instance.
    int DeleteComponentInstance(std::uint32_t componentId);

private:
    struct LibraryRecord {
        GetPeripheralInterfaceFn getInterface = nullptr;
        GetPeripheralInterfaceByNameFn getInterfaceByName = nullptr;
        std::map<std::uint32_t, ICmdAgent*> agents;
        std::map<std::uint32_t, std::string> instances;
    };
    struct LoadedLibrary {
        bool loaded = false;
        GetPeripheralInterfaceFn getInterface = nullptr;
        GetPeripheralInterfaceByNameFn getInterfaceByName = nullptr;
    };
    static LoadedLibrary Load(const std::string& path, std::string& failure);

    platform::RankedMutex m_lock{platform::locks::kServiceLibraries};
    std::map<std::string, LibraryRecord> m_libraries;  // by path, compared as written
};
