#pragma once
// Factory of the "CAlarmMngr" key: a new alarm manager for the identifier.
#include "KivBase/IComponentFactory.h"

class CAlarmMngrFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
