/*
 * Builds the user-interface component from the caller's id and the factory's checkout history,
 * passing ownership out.
 */
#include "mmi/CMMIFactory.h"

#include <memory>

#include "mmi/CKIVMMI.h"

ComponentPtr CMMIFactory::Create(std::int32_t componentId) {
    CKIVMMI::Options options;
    options.checkoutHistory = m_checkoutHistory;
    return OwnedComponent(std::make_unique<CKIVMMI>(static_cast<std::uint32_t>(componentId), std::move(options)));
}
