#include "Data/CParametersFactory.h"

#include "Data/CParameters.h"

// The mode manager owns what the factories create.
IComponent* CParametersFactory::Create(std::int32_t componentId) {
    return new CParameters(static_cast<std::uint32_t>(componentId));
}
