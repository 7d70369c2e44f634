#pragma once
// Factory of the "CDatabase" key: a new database shell component.
#include "KivBase/IComponentFactory.h"

class CDatabaseFactory : public IComponentFactory {
public:
    IComponent* Create(std::int32_t componentId) override;
};
