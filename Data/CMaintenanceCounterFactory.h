#pragma once
// Factory of the "CMaintenanceCounter" key: a new maintenance-counter component.
#include "KivBase/IComponentFactory.h"

class CMaintenanceCounterFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
