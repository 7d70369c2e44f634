#pragma once
// Factory of the "CParameters" key: a new parameters component.
#include "KivBase/IComponentFactory.h"

class CParametersFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
