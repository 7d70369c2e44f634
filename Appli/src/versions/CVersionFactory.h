#pragma once
// Factory of the "CVersion" key: the version manager with the catalogue
// reader of format 0, its packages checked by the security agent.
#include "KivBase/IComponentFactory.h"

class CVersionFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
