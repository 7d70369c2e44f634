#pragma once
// Factory of the "CTicketProcessing" key.
#include "KivBase/IComponentFactory.h"

class CTicketProcessingFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
