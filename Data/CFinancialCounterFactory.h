#pragma once
// Factory of the "CFinancialCounter" key: a new audit-register component.
#include "KivBase/IComponentFactory.h"

class CFinancialCounterFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
