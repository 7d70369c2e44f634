#pragma once
// Creates the peripheral services by component identifier; the mode manager
// owns what it creates. Identifiers without a service built give null.
#include "KivBase/IComponentFactory.h"

class CServicesFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
