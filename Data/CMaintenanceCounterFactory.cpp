/*
 * Builds a maintenance counter, casting the signed id to unsigned, and passes on its ownership.
 */
#include "Data/CMaintenanceCounterFactory.h"

#include <memory>

#include "Data/CMaintenanceCounter.h"

ComponentPtr CMaintenanceCounterFactory::Create(std::int32_t componentId) {
    return OwnedComponent(std::make_unique<CMaintenanceCounter>(static_cast<std::uint32_t>(componentId)));
}
