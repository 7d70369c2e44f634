#pragma once
// Factory of the "CDatabase" key: a new database shell component.
#include "KivBase/IComponentFactory.h"

class CDatabaseFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
