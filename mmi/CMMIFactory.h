#pragma once
// Factory of the "CMMIFactory" key: the user-interface component.
#include "KivBase/IComponentFactory.h"

class CMMIFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
