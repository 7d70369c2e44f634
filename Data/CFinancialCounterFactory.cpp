/*
 * Creates a new CFinancialCounter on each call, its signed id converted to unsigned.
 */
#include "Data/CFinancialCounterFactory.h"

#include <memory>

#include "Data/CFinancialCounter.h"

ComponentPtr CFinancialCounterFactory::Create(std::int32_t componentId) {
    return OwnedComponent(std::make_unique<CFinancialCounter>(static_cast<std::uint32_t>(componentId)));
}
