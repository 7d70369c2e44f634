#pragma once
// Factory of the "CDispatcher" key: the program's one dispatcher for any identifier.
#include "KivBase/IComponentFactory.h"

class CDispatcherFactory : public IComponentFactory {
public:
    IComponent* Create(std::int32_t componentId) override;
};
