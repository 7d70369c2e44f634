#pragma once
// Factory of the "CFileCom" key.
#include "KivBase/IComponentFactory.h"

class CFileComFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
