#include "Data/CFinancialCounterFactory.h"

#include "Data/CFinancialCounter.h"

// The mode manager owns what the factories create.
IComponent* CFinancialCounterFactory::Create(std::int32_t componentId) {
    return new CFinancialCounter(static_cast<std::uint32_t>(componentId));
}
