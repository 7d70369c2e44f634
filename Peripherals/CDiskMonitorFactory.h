#pragma once
// Factory of the "CDiskMonitor" key.
#include "KivBase/IComponentFactory.h"

class CDiskMonitorFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
