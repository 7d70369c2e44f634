#pragma once
// Factory of the "CTimeWatcher" key.
#include "KivBase/IComponentFactory.h"

class CTimeWatcherFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
