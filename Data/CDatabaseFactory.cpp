/*
 * Builds a CDatabase for the component number and returns it owned.
 */
#include "Data/CDatabaseFactory.h"

#include <memory>

#include "Data/CDatabase.h"

ComponentPtr CDatabaseFactory::Create(std::int32_t componentId) {
    return OwnedComponent(std::make_unique<CDatabase>(static_cast<std::uint32_t>(componentId)));
}
