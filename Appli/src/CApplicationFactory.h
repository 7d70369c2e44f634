#pragma once
// Factory of the "CApplication" key: the application component.
#include "KivBase/IComponentFactory.h"

class CApplicationFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
