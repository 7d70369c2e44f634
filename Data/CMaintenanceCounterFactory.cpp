#include "Data/CMaintenanceCounterFactory.h"

#include "Data/CMaintenanceCounter.h"

// The mode manager owns what the factories create.
IComponent* CMaintenanceCounterFactory::Create(std::int32_t componentId) {
    return new CMaintenanceCounter(static_cast<std::uint32_t>(componentId));
}
