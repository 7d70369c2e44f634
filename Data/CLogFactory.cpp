#include "Data/CLogFactory.h"

#include "Data/CLog.h"

// The mode manager owns what the factories create.
IComponent* CLogFactory::Create(std::int32_t componentId) {
    auto* log = new CLog(static_cast<std::uint32_t>(componentId));
    log->SetSigner(m_signer);
    return log;
}
