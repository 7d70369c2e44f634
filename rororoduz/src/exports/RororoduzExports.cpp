// The two exports of libRororoduz_Brenlo.so and the library's one agent.
#include "rororoduz/src/CRororoduzInstance.h"
#include "rororoduz/src/driverfactory/CRororoduzDriverFactory.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/IntaExports.h"

namespace {

// Must stand first: globals of one source file are built in order, so the factory exists before
// the instance that takes its address, and is destroyed after it.
CRororoduzDriverFactory g_DriverFactory;
CRororoduzInstance g_RororoduzInstance{&g_DriverFactory, LoadedLibraryTimings()};

}  // namespace

INTA_EXPORT std::uint32_t GetPeripheralInterface(ICmdAgent** agent) {
    if (!agent) return INTA_RESULT_PERIPHERAL_FAILURE;
    *agent = &g_RororoduzInstance;
    return INTA_RESULT_OK;
}

INTA_EXPORT std::uint32_t GetPeripheralInterfaceByName(std::vector<ICmdAgent*>* agents, std::string blockName) {
    // A null list or an unserved name leaves the list untouched. The pointer added belongs to the
    // library; the caller must not delete it.
    if (!agents || !CRororoduzInstance::ServesBlockName(blockName)) return INTA_RESULT_PERIPHERAL_FAILURE;
    agents->push_back(&g_RororoduzInstance);
    return INTA_RESULT_OK;
}
