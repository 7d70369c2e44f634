/*
 * Builds a new CParameters on each call and passes its ownership on.
 */
#include "Data/CParametersFactory.h"

#include <memory>

#include "Data/CParameters.h"

ComponentPtr CParametersFactory::Create(std::int32_t componentId) {
    return OwnedComponent(std::make_unique<CParameters>(static_cast<std::uint32_t>(componentId)));
}
