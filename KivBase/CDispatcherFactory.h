#pragma once
// Factory of the "CDispatcher" key: the program's one dispatcher for any identifier,
// shared (never destroyed by the mode manager).
#include "KivBase/IComponentFactory.h"

class CDispatcherFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
