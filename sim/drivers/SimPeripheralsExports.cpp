// The exports of libSimPeripherals.so: one agent for the whole library.
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/IntaExports.h"
#include "sim/drivers/core/CSimAgent.h"

namespace {
// Built on first use, and both exports below hand out this same object, which the library keeps
// owning.
CSimAgent& Agent() {
    static CSimAgent agent;
    return agent;
}
}  // namespace

INTA_EXPORT std::uint32_t GetPeripheralInterface(ICmdAgent** agent) {
    if (agent) *agent = &Agent();
    return 0;
}

// Adds to the caller's list without clearing it; an unserved block name leaves it unchanged.
INTA_EXPORT std::uint32_t GetPeripheralInterfaceByName(std::vector<ICmdAgent*>* agents, std::string blockName) {
    if (!agents || !CSimAgent::Serves(blockName)) return INTA_RESULT_PERIPHERAL_FAILURE;
    agents->push_back(&Agent());
    return 0;
}
