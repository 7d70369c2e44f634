/*
 * Creates a log component, gives it the factory's signer and hands over its ownership.
 */
#include "Data/CLogFactory.h"

#include <memory>

#include "Data/CLog.h"

ComponentPtr CLogFactory::Create(std::int32_t componentId) {
    auto log = std::make_unique<CLog>(static_cast<std::uint32_t>(componentId));
    log->SetSigner(m_signer);
    return OwnedComponent(std::move(log));
}
