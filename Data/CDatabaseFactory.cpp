#include "Data/CDatabaseFactory.h"

#include "Data/CDatabase.h"

// The mode manager owns what the factories create.
IComponent* CDatabaseFactory::Create(std::int32_t componentId) {
    return new CDatabase(static_cast<std::uint32_t>(componentId));
}
